/*
 * Turns a weights file, safetensors or a PyTorch checkpoint, into a map from tensor names to
 * shapes and f32 data. read_weights picks the reader by extension. read_safetensors checks each
 * entry of the JSON header against the data and converts its elements. read_checkpoint opens the
 * zip archive, runs Unpickler over data.pkl and hands each named TensorRef to materialise, which
 * loads the storage and follows the strides. Unpickler builds plain values and runs nothing the
 * pickle names. Its arena owns them, so it must outlive every pointer taken from its result.
 */
#include "separate/weights.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>
#include <unistd.h>
#include <zip.h>

#include "core/read_file.hpp"
#include "core/zip_library.hpp"

namespace daw::separate {

// {2, 3} becomes "[2, 3]" and an empty shape "[]".
std::string shape_text(const std::vector<std::uint64_t>& shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
    return out + "]";
}

namespace {

enum class DType { F64, F32, F16, BF16, I64, I32, I16, I8, U8, Bool };

// Both readers multiply by this width to find an element, so it must equal the number of bytes
// element reads for the type. The default covers the one-byte types; a wider new type needs its
// own case.
std::size_t dtype_bytes(DType t) {
    switch (t) {
        case DType::F64:
        case DType::I64: return 8;
        case DType::F32:
        case DType::I32: return 4;
        case DType::F16:
        case DType::BF16:
        case DType::I16: return 2;
        default: return 1;
    }
}

// Widens a 16-bit float exactly by moving the exponent bias from 15 to 127 and the mantissa up 13
// bits. 0x3C00 has exponent 15, which becomes 127, and gives 1.0; 0xC000 gives -2.0.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            // 113 is the exponent of the smallest normal half. Each shift that brings the leading
            // bit up to 0x400 takes one off: 0x0001 needs ten shifts, ends at 103 and gives 2^-24.
            // The leading bit is then masked away, since a normal float implies it.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 31) {
        // Exponent 31 is infinity with a zero mantissa and NaN otherwise; keeping the mantissa
        // keeps the two apart.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

// Element i of little-endian data of type t, as f32.
float element(const std::uint8_t* p, DType t) {
    // The caller has already added the index times the width, so p points at the element itself.
    switch (t) {
        case DType::F64: {
            // A tensor can begin at any byte of the file, so p may not be aligned for the type and
            // the bytes are copied out instead of read through a cast pointer.
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            return static_cast<float>(std::bit_cast<double>(v));
        }
        case DType::F32: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case DType::F16: return half_to_float(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        // A BF16 value is the upper half of an f32: 0x3F80 becomes 0x3F800000, which is 1.0.
        case DType::BF16: return std::bit_cast<float>(static_cast<std::uint32_t>(p[0] | (p[1] << 8)) << 16);
        case DType::I64: {
            std::int64_t v;
            std::memcpy(&v, p, 8);
            // Integers beyond 2^24 may be rounded, as f32 has 24 bits of precision.
            return static_cast<float>(v);
        }
        case DType::I32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        case DType::I16: return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
        case DType::I8: return static_cast<float>(static_cast<std::int8_t>(p[0]));
        case DType::U8: return static_cast<float>(p[0]);
        case DType::Bool: return p[0] ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// The element count of a shape, or nothing when it does not fit 64 bits. An empty shape gives 1,
// so a scalar has one element.
std::optional<std::uint64_t> checked_product(const std::vector<std::uint64_t>& shape) {
    std::uint64_t n = 1;
    for (std::uint64_t d : shape) {
        // Dividing the limit tests for overflow before the multiplication can wrap. A zero
        // dimension is let past to avoid dividing by it.
        if (d != 0 && n > std::numeric_limits<std::uint64_t>::max() / d) return std::nullopt;
        n *= d;
    }
    return n;
}

SeparationError model_error(std::string text) { return SeparationError::model(std::move(text)); }

std::optional<DType> safetensors_dtype(const std::string& name) {
    static const std::pair<const char*, DType> kTypes[] = {
        {"F64", DType::F64}, {"F32", DType::F32}, {"F16", DType::F16}, {"BF16", DType::BF16}, {"I64", DType::I64},
        {"I32", DType::I32}, {"I16", DType::I16}, {"I8", DType::I8},   {"U8", DType::U8},     {"BOOL", DType::Bool}};
    for (const auto& [n, t] : kTypes)
        if (name == n) return t;
    return std::nullopt;
}

// ---- the pickle reader ----------------------------------------------------------------------

// Values live in the reader's arena and refer to each other by plain pointers: a hostile pickle
// can build cycles or nest lists a million deep, and neither may leak or recurse on destruction.
struct Value;
using ValuePtr = Value*;

// Only the two names are kept; nothing is looked up or imported for them.
struct Global {
    std::string module, name;
};
// Names a storage without loading it: key is the entry under data/ in the archive, and elements
// counts elements, not bytes.
struct StorageRef {
    DType type = DType::F32;
    std::string key;
    std::uint64_t elements = 0;
};
// A view into a storage. offset and stride count elements, and shape and stride have the same
// length, which reduce checks before making one.
struct TensorRef {
    StorageRef storage;
    std::uint64_t offset = 0;
    std::vector<std::uint64_t> shape, stride;
};
// Stands for lists and tuples alike; Value::tuple tells them apart.
struct ListValue {
    std::vector<ValuePtr> items;
};
// Keeps the pairs in the order they were set, duplicates included, and a key may be any kind of
// value. Readers go through the pairs in order so that the last one of a key counts.
struct DictValue {
    std::vector<std::pair<ValuePtr, ValuePtr>> items;
};
// Lies on the stack where a group of values begins. pop refuses to take it and pop_to_mark removes
// it together with the values above.
struct Mark {};

// A new Value holds monostate, which also stands for None.
struct Value {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Global, StorageRef, TensorRef, ListValue,
                 DictValue, Mark>
        v;
    bool tuple = false;  // a ListValue that is a tuple
};


// The class name of a torch storage gives its element type. The same name from another module is
// not accepted.
std::optional<DType> storage_dtype(const Global& g) {
    if (g.module != "torch") return std::nullopt;
    static const std::pair<const char*, DType> kTypes[] = {
        {"DoubleStorage", DType::F64}, {"FloatStorage", DType::F32}, {"HalfStorage", DType::F16},
        {"BFloat16Storage", DType::BF16}, {"LongStorage", DType::I64}, {"IntStorage", DType::I32},
        {"ShortStorage", DType::I16}, {"CharStorage", DType::I8},     {"ByteStorage", DType::U8},
        {"BoolStorage", DType::Bool}};
    for (const auto& [n, t] : kTypes)
        if (g.name == n) return t;
    return std::nullopt;
}

// The complete list of globals a pickle may name. In reduce, a name without a branch of its own is
// handled as a tensor rebuild, so an addition here usually needs a branch there.
bool allowed_global(const Global& g) {
    if (storage_dtype(g)) return true;
    if (g.module == "collections" && g.name == "OrderedDict") return true;
    if (g.module == "torch._utils" &&
        (g.name == "_rebuild_tensor_v2" || g.name == "_rebuild_tensor" || g.name == "_rebuild_parameter"))
        return true;
    return false;
}

// 4194304 values, counted over the whole pickle and not just those on the stack, since the arena
// frees nothing until the end.
inline constexpr std::size_t kMaxPickleValues = 1u << 22;

// A stack machine for the part of the pickle format that checkpoints use. It keeps only a view of
// the bytes, so they must outlive the run, and the read position moves on, so one object serves
// one run.
class Unpickler {
public:
    explicit Unpickler(std::string_view data) : data_(data) {}

    // Carries out operations until STOP and returns the top of the stack, still owned by the
    // arena. Anything below it is ignored. Running out of bytes before STOP is an error, even if a
    // value is ready.
    SeparationResult<ValuePtr> run() {
        for (;;) {
            if (pos_ >= data_.size()) return fail("the pickle ends early");
            const auto op = static_cast<std::uint8_t>(data_[pos_++]);
            auto step = execute(op);
            if (!step) return std::unexpected(step.error());
            if (*step) {
                if (stack_.empty()) return fail("the pickle is empty");
                return stack_.back();
            }
        }
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    std::vector<ValuePtr> stack_;
    // Indexed by the numbers in the pickle. Slots not yet written hold null, which memo_get
    // refuses.
    std::vector<ValuePtr> memo_;
    // Each value has its own allocation, so pointers to it stay valid when this vector grows.
    std::vector<std::unique_ptr<Value>> arena_;

    // Gives null once the limit is reached. Callers may pass that straight to push, which reports
    // it, but have to test it before using the value themselves.
    ValuePtr make(auto&& value) {
        if (arena_.size() >= kMaxPickleValues) return nullptr;
        arena_.push_back(std::make_unique<Value>());
        arena_.back()->v = std::forward<decltype(value)>(value);
        return arena_.back().get();
    }

    static std::unexpected<SeparationError> fail(std::string why) {
        return std::unexpected(model_error("not a readable checkpoint: " + why));
    }

    SeparationResult<std::string_view> take(std::size_t n) {
        // pos_ never passes the end, so the subtraction cannot wrap, while pos_ + n could for a
        // huge n.
        if (n > data_.size() - pos_) return fail("the pickle ends early");
        std::string_view out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    // Reads n little-endian bytes, n from 1 to 8. For a signed type the top bit read is carried
    // into the higher bits: the single byte 0xFE gives 254, bit 7 is set, and the result is -2.
    // Eight bytes need no extension, and shifting by 64 would be undefined.
    template <class T>
    SeparationResult<T> integer(std::size_t n) {
        auto bytes = take(n);
        if (!bytes) return std::unexpected(bytes.error());
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>((*bytes)[i])) << (8 * i);
        if constexpr (std::is_signed_v<T>) {
            if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~((std::uint64_t{1} << (8 * n)) - 1);
        }
        return static_cast<T>(v);
    }
    // Turns the null of a full arena into an error in one place and bounds the stack, so
    // operations add values through here.
    SeparationResult<void> push(ValuePtr v) {
        if (!v) return fail("the pickle holds too many values");
        if (stack_.size() >= kMaxPickleStack) return fail("the pickle nests too deeply");
        stack_.push_back(std::move(v));
        return {};
    }
    // A mark counts as the bottom, so an operation cannot take values from outside its group.
    SeparationResult<ValuePtr> pop() {
        if (stack_.empty() || std::holds_alternative<Mark>(stack_.back()->v)) return fail("the pickle's stack runs out");
        ValuePtr v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }
    // The values above the topmost mark, which is removed.
    SeparationResult<std::vector<ValuePtr>> pop_to_mark() {
        std::size_t i = stack_.size();
        while (i > 0 && !std::holds_alternative<Mark>(stack_[i - 1]->v)) --i;
        // i is one past the mark. With dictionary, mark, key, value on the stack, i is 2: key and
        // value are returned and the stack is cut to 1, leaving the dictionary on top.
        if (i == 0) return fail("a mark is missing");
        std::vector<ValuePtr> items(stack_.begin() + static_cast<std::ptrdiff_t>(i), stack_.end());
        stack_.resize(i - 1);
        return items;
    }
    // The value stays on the stack and the memo shares its pointer, so items added to a list later
    // are seen through the memo as well.
    SeparationResult<void> memo_put(std::uint64_t index) {
        if (stack_.empty()) return fail("nothing to remember");
        // The index comes from the pickle and may have 32 bits; without this bound one operation
        // could ask for billions of slots.
        if (index >= kMaxPickleMemo) return fail("the pickle remembers too much");
        if (memo_.size() <= index) memo_.resize(index + 1);
        memo_[index] = stack_.back();
        return {};
    }
    SeparationResult<void> memo_get(std::uint64_t index) {
        if (index >= memo_.size() || !memo_[index]) return fail("a remembered value is missing");
        return push(memo_[index]);
    }
    SeparationResult<void> string_of(std::size_t n) {
        auto bytes = take(n);
        if (!bytes) return std::unexpected(bytes.error());
        return push(make(std::string(*bytes)));
    }
    // A null from make is passed on to push, which reports it, so only the tuple flag needs the
    // test.
    SeparationResult<void> tuple_of(std::vector<ValuePtr> items) {
        auto v = make(ListValue{std::move(items)});
        if (v) v->tuple = true;
        return push(v);
    }
    // Later entries of a key win when read, so setting an item only appends (linear in the items).
    SeparationResult<void> set_items(ValuePtr target, const std::vector<ValuePtr>& pairs) {
        auto* dict = std::get_if<DictValue>(&target->v);
        // An odd count would leave a key without a value and make the loop read past the end.
        if (!dict || pairs.size() % 2) return fail("items set on something that is not a dictionary");
        for (std::size_t i = 0; i < pairs.size(); i += 2) dict->items.emplace_back(pairs[i], pairs[i + 1]);
        return {};
    }
    // Accepts non-negative integers only. A bool is another alternative of the variant and is
    // refused.
    static std::optional<std::uint64_t> whole(const ValuePtr& v) {
        const auto* i = std::get_if<std::int64_t>(&v->v);
        if (!i || *i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(*i);
    }
    // Reads a size or stride, from a tuple or a list. The rank is checked before anything is
    // copied.
    static std::optional<std::vector<std::uint64_t>> whole_tuple(const ValuePtr& v) {
        const auto* list = std::get_if<ListValue>(&v->v);
        if (!list || list->items.size() > kMaxTensorRank) return std::nullopt;
        std::vector<std::uint64_t> out;
        for (const auto& item : list->items) {
            const auto n = whole(item);
            if (!n) return std::nullopt;
            out.push_back(*n);
        }
        return out;
    }

    // Stands in for calling a function: the arguments lie on top with the callable below, and the
    // result is built here from the global's name.
    SeparationResult<void> reduce() {
        auto args = pop();
        if (!args) return std::unexpected(args.error());
        auto callable = pop();
        if (!callable) return std::unexpected(callable.error());
        const auto* g = std::get_if<Global>(&(*callable)->v);
        const auto* a = std::get_if<ListValue>(&(*args)->v);
        if (!g || !a) return fail("a call of something that is not a known function");
        // Arguments are ignored; the entries arrive through later item operations on the new
        // dictionary.
        if (g->module == "collections" && g->name == "OrderedDict") return push(make(DictValue{}));
        if (g->name == "_rebuild_parameter") {
            if (a->items.empty() || !std::holds_alternative<TensorRef>(a->items[0]->v)) return fail("a parameter without a tensor");
            // A parameter is replaced by the tensor it wraps, so read_checkpoint meets a TensorRef
            // either way.
            return push(a->items[0]);
        }
        // _rebuild_tensor_v2(storage, offset, size, stride, ...) and _rebuild_tensor(storage, offset, size, stride)
        if (a->items.size() < 4) return fail("a tensor without its sizes");
        const auto* storage = std::get_if<StorageRef>(&a->items[0]->v);
        const auto offset = whole(a->items[1]);
        const auto shape = whole_tuple(a->items[2]);
        const auto stride = whole_tuple(a->items[3]);
        // materialise walks shape and stride with one index, so their lengths must agree.
        if (!storage || !offset || !shape || !stride || shape->size() != stride->size())
            return fail("a tensor with unusable sizes");
        return push(make(TensorRef{*storage, *offset, *shape, *stride}));
    }

    // True at STOP.
    SeparationResult<bool> execute(std::uint8_t op) {
        if (op == '.') return true;
        auto done = step(op);
        if (!done) return std::unexpected(done.error());
        return false;
    }

    // Each case has to consume exactly the operand bytes of its operation, or the next operand
    // would be taken for an operation. An unknown operation ends the reading because its length is
    // not known.
    SeparationResult<void> step(std::uint8_t op) {
        switch (op) {
            case 0x80: return skip(1);  // PROTO
            // Frames only help readers that stream. The whole pickle is in memory, so the length
            // is passed over.
            case 0x95: return skip(8);  // FRAME
            case '(': return push(make(Mark{}));
            case '}': return push(make(DictValue{}));
            case ']': return push(make(ListValue{}));
            case ')': return tuple_of({});
            case 'N': return push(make(std::monostate{}));
            case 0x88: return push(make(true));
            case 0x89: return push(make(false));
            case 'J': return with_integer<std::int32_t>([&](std::int32_t v) { return push_integer(v); });
            case 'K': return with_integer<std::uint8_t>([&](std::uint8_t v) { return push_integer(v); });
            case 'M': return with_integer<std::uint16_t>([&](std::uint16_t v) { return push_integer(v); });
            case 0x8a: return long1();
            case 'G': return binary_float();
            case 'X':    // BINUNICODE
            case 'T':    // BINSTRING
            case 'B':    // BINBYTES
                return with_integer<std::uint32_t>([&](std::uint32_t n) { return string_of(n); });
            case 0x8c:  // SHORT_BINUNICODE
            case 'U':   // SHORT_BINSTRING
            case 'C':   // SHORT_BINBYTES
                return with_integer<std::uint8_t>([&](std::uint8_t n) { return string_of(n); });
            case 0x8d:  // BINUNICODE8
            case 0x8e:  // BINBYTES8
                return long_string();
            case 't':
            case 'l':
            case 'd': return collect_to_mark(op);
            case 0x85:
            case 0x86:
            // 0x85 gives 1, 0x86 gives 2 and 0x87 gives 3.
            case 0x87: return short_tuple(op - 0x84u);  // TUPLE1..3
            case 'a': return append();
            case 'e': return appends();
            case 's': return set_item();
            case 'u': return set_items_to_mark();
            case 'q': return with_integer<std::uint8_t>([&](std::uint8_t i) { return memo_put(i); });
            case 'r': return with_integer<std::uint32_t>([&](std::uint32_t i) { return memo_put(i); });
            // The next index is the present size of the memo, as the format defines it.
            case 0x94: return memo_put(memo_.size());  // MEMOIZE
            case 'h': return with_integer<std::uint8_t>([&](std::uint8_t i) { return memo_get(i); });
            case 'j': return with_integer<std::uint32_t>([&](std::uint32_t i) { return memo_get(i); });
            case 'c': return global();
            case 0x93: return stack_global();
            case 'R': return reduce();
            case 'b': return build();
            case 'Q': return persistent_storage();
            default: return fail(fmt::format("the pickle operation 0x{:02x} is not read", op));
        }
    }

    SeparationResult<void> skip(std::size_t n) {
        auto bytes = take(n);
        if (!bytes) return std::unexpected(bytes.error());
        return {};
    }

    // A little-endian integer of T's width handed on to `then`.
    template <class T, class Then>
    SeparationResult<void> with_integer(Then then) {
        auto v = integer<T>(sizeof(T));
        if (!v) return std::unexpected(v.error());
        return then(*v);
    }

    SeparationResult<void> push_integer(std::int64_t v) { return push(make(v)); }

    // LONG1: a signed integer of up to 8 bytes, none meaning 0.
    SeparationResult<void> long1() {
        return with_integer<std::uint8_t>([&](std::uint8_t n) -> SeparationResult<void> {
            // Tested before any byte of the number is read, because integer shifts by 8 bits a
            // byte into 64 bits.
            if (n > 8) return fail("an integer beyond 64 bits");
            // integer must not be asked for 0 bytes, as its sign test would shift by 8 * 0 - 1.
            if (n == 0) return push_integer(0);
            auto v = integer<std::int64_t>(n);
            if (!v) return std::unexpected(v.error());
            return push_integer(*v);
        });
    }

    // BINFLOAT, big-endian.
    SeparationResult<void> binary_float() {
        auto bytes = take(8);
        if (!bytes) return std::unexpected(bytes.error());
        std::uint64_t bits = 0;
        // The first byte ends up highest: 0x3F 0xF0 and six zero bytes give 1.0.
        for (char c : *bytes) bits = (bits << 8) | static_cast<std::uint8_t>(c);
        return push(make(std::bit_cast<double>(bits)));
    }

    // BINUNICODE8 and BINBYTES8: a length that must not reach past the pickle.
    SeparationResult<void> long_string() {
        return with_integer<std::uint64_t>([&](std::uint64_t n) -> SeparationResult<void> {
            // Compared in 64 bits, before the cast could cut the length down on a platform with a
            // smaller size_t.
            if (n > data_.size()) return fail("the pickle ends early");
            return string_of(static_cast<std::size_t>(n));
        });
    }

    // TUPLE, LIST and DICT: the values above the topmost mark made into one.
    SeparationResult<void> collect_to_mark(std::uint8_t op) {
        auto items = pop_to_mark();
        if (!items) return std::unexpected(items.error());
        if (op == 't') return tuple_of(std::move(*items));
        if (op == 'l') return push(make(ListValue{std::move(*items)}));
        auto dict = make(DictValue{});
        // push would report this too, but set_items looks into the dictionary first.
        if (!dict) return fail("the pickle holds too many values");
        if (auto set = set_items(dict, *items); !set) return std::unexpected(set.error());
        return push(dict);
    }

    // Takes the top n values in their stack order, so the deepest becomes the first item. A mark
    // among them means the group holds fewer than n.
    SeparationResult<void> short_tuple(std::size_t n) {
        if (stack_.size() < n) return fail("the pickle's stack runs out");
        std::vector<ValuePtr> items(stack_.end() - static_cast<std::ptrdiff_t>(n), stack_.end());
        for (const auto& item : items)
            if (std::holds_alternative<Mark>(item->v)) return fail("the pickle's stack runs out");
        stack_.resize(stack_.size() - n);
        return tuple_of(std::move(items));
    }

    // The list on top of the stack that APPEND and APPENDS add to.
    SeparationResult<ListValue*> top_list() {
        if (stack_.empty()) return fail("the pickle's stack runs out");
        auto* list = std::get_if<ListValue>(&stack_.back()->v);
        // Tuples share ListValue with lists, so the flag has to be tested to keep them unchanged.
        if (!list || stack_.back()->tuple) return fail("an append to something that is not a list");
        return list;
    }

    // The item has to come off first to bring the list to the top. The list stays there for the
    // next append, and only a pointer is stored, so a list may even hold itself.
    SeparationResult<void> append() {
        auto item = pop();
        if (!item) return std::unexpected(item.error());
        auto list = top_list();
        if (!list) return std::unexpected(list.error());
        (*list)->items.push_back(*item);
        return {};
    }

    SeparationResult<void> appends() {
        auto items = pop_to_mark();
        if (!items) return std::unexpected(items.error());
        auto list = top_list();
        if (!list) return std::unexpected(list.error());
        (*list)->items.insert((*list)->items.end(), items->begin(), items->end());
        return {};
    }

    // The value lies above its key, and the dictionary below both stays on the stack.
    SeparationResult<void> set_item() {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        auto key = pop();
        if (!key) return std::unexpected(key.error());
        if (stack_.empty()) return fail("the pickle's stack runs out");
        return set_items(stack_.back(), {*key, *value});
    }

    SeparationResult<void> set_items_to_mark() {
        auto items = pop_to_mark();
        if (!items) return std::unexpected(items.error());
        if (stack_.empty()) return fail("the pickle's stack runs out");
        return set_items(stack_.back(), *items);
    }

    // Both ways of naming a global end here, so one outside the list stops the reading as soon as
    // it is named, before any call with it.
    SeparationResult<void> push_global(const Global& g) {
        if (!allowed_global(g)) return fail(fmt::format("the global {}.{} is refused", g.module, g.name));
        return push(make(g));
    }

    // GLOBAL: "module\nname\n".
    SeparationResult<void> global() {
        const auto line = [&]() -> SeparationResult<std::string> {
            // The search starts at the read position. The length is limited because the name ends
            // up in messages and copies; the newline itself is skipped but not kept.
            const std::size_t end = data_.find('\n', pos_);
            if (end == std::string_view::npos || end - pos_ > 256) return fail("a damaged global name");
            std::string out(data_.substr(pos_, end - pos_));
            pos_ = end + 1;
            return out;
        };
        auto module = line();
        if (!module) return std::unexpected(module.error());
        auto name = line();
        if (!name) return std::unexpected(name.error());
        return push_global(Global{*module, *name});
    }

    SeparationResult<void> stack_global() {
        // The name was pushed last, so it comes off before the module.
        auto name = pop();
        if (!name) return std::unexpected(name.error());
        auto module = pop();
        if (!module) return std::unexpected(module.error());
        const auto* n = std::get_if<std::string>(&(*name)->v);
        const auto* m = std::get_if<std::string>(&(*module)->v);
        if (!n || !m) return fail("a damaged global name");
        return push_global(Global{*m, *n});
    }

    // BUILD: state set on an object; ordered dictionaries keep only their items.
    SeparationResult<void> build() {
        // The state is dropped and the object below it stays as it is.
        auto state = pop();
        if (!state) return std::unexpected(state.error());
        if (stack_.empty()) return fail("the pickle's stack runs out");
        return {};
    }

    // BINPERSID: ('storage', type, key, location, elements).
    SeparationResult<void> persistent_storage() {
        auto pid = pop();
        if (!pid) return std::unexpected(pid.error());
        const auto* t = std::get_if<ListValue>(&(*pid)->v);
        // The fourth item, the location, is not used, so a tensor saved from a GPU reads like one
        // saved from the CPU.
        if (!t || t->items.size() < 5) return fail("an unknown stored object");
        const auto* kind = std::get_if<std::string>(&t->items[0]->v);
        const auto* type = std::get_if<Global>(&t->items[1]->v);
        const auto* key = std::get_if<std::string>(&t->items[2]->v);
        const auto elements = whole(t->items[4]);
        if (!kind || *kind != "storage" || !type || !key || !elements || !storage_dtype(*type))
            return fail("an unknown stored object");
        return push(make(StorageRef{*storage_dtype(*type), *key, *elements}));
    }
};

// ---- the checkpoint archive ------------------------------------------------------------------

struct ZipCloser {
    // Discarding closes the archive without writing anything back.
    void operator()(zip_t* z) const { core::libzip().zip_discard(z); }
};

// An open archive and the folder inside it that holds the entries. It owns the zip handle, so it
// can be moved but not copied.
class Checkpoint {
public:
    static SeparationResult<Checkpoint> open(const std::filesystem::path& path) {
        auto file = core::open_regular_file(path);
        if (!file) return std::unexpected(model_error(file.error().text));
        // Checked on the opened file itself, before libzip reads any of it.
        if (static_cast<std::uint64_t>(file->status().st_size) > kMaxWeightsBytes)
            return std::unexpected(model_error(fmt::format("{}: the weights file is too large", path.string())));
        int error = 0;
        const int fd = file->release();
        // On success libzip owns the descriptor and closes it with the archive; on failure it
        // still belongs to this function, hence the close below.
        zip_t* archive = core::libzip().zip_fdopen(fd, ZIP_RDONLY, &error);
        if (!archive) {
            ::close(fd);
            return std::unexpected(model_error(fmt::format("{}: not a readable checkpoint", path.string())));
        }
        Checkpoint cp;
        // Owned from here on, so each early return below closes the archive.
        cp.zip_.reset(archive);
        cp.path_ = path;
        const zip_int64_t entries = core::libzip().zip_get_num_entries(archive, 0);
        if (entries < 0 || entries > 1000000)
            return std::unexpected(model_error(fmt::format("{}: not a readable checkpoint", path.string())));
        for (zip_int64_t i = 0; i < entries; ++i) {
            const char* name = core::libzip().zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!name) continue;
            const std::string_view n(name);
            // Accepts data.pkl at the top or exactly one folder down. For "archive/data.pkl", 16
            // characters long, the first slash is at 7 = 16 - 9, and the first 8 characters,
            // "archive/", become the prefix. The first match in the archive counts.
            if (n == "data.pkl" || (n.ends_with("/data.pkl") && n.find('/') == n.size() - 9)) {
                cp.prefix_ = std::string(n.substr(0, n.size() - 8));
                break;
            }
        }
        // An empty prefix means either data.pkl at the top or no match at all; looking the name up
        // tells which.
        if (cp.prefix_.empty() && core::libzip().zip_name_locate(archive, "data.pkl", 0) < 0)
            return std::unexpected(model_error(fmt::format("{}: not a readable checkpoint (no data.pkl)", path.string())));
        return cp;
    }

    // Reads one entry in full, its name taken below the prefix. The declared size is held to limit
    // before the buffer is allocated.
    SeparationResult<std::string> entry(const std::string& name, std::uint64_t limit) const {
        const std::string full = prefix_ + name;
        zip_stat_t st;
        core::libzip().zip_stat_init(&st);
        if (core::libzip().zip_stat(zip_.get(), full.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return std::unexpected(model_error(fmt::format("{}: the checkpoint has no {}", path_.string(), full)));
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            return std::unexpected(model_error(fmt::format("{}: {} is packed in an unknown way", path_.string(), full)));
        if (st.size > limit)
            return std::unexpected(model_error(fmt::format("{}: {} is too large", path_.string(), full)));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(core::libzip().zip_fopen(zip_.get(), full.c_str(), 0),
                                                               core::libzip().zip_fclose);
        if (!file) return std::unexpected(model_error(fmt::format("{}: cannot read {}", path_.string(), full)));
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const zip_int64_t n = core::libzip().zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
            // A read may give fewer bytes than asked for, so the loop goes on. 0 before the
            // declared size is reached means the entry is shorter than it says.
            if (n <= 0) return std::unexpected(model_error(fmt::format("{}: cannot read {}", path_.string(), full)));
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> zip_;
    std::filesystem::path path_;
    std::string prefix_;
};

// Copies a strided view into a dense tensor whose last dimension runs fastest.
SeparationResult<Tensor> materialise(const Checkpoint& cp, const TensorRef& ref, const std::string& name) {
    const std::size_t width = dtype_bytes(ref.storage.type);
    // The division keeps elements * width from overflowing in the lines below.
    if (ref.storage.elements > kMaxWeightsBytes / width)
        return std::unexpected(model_error(fmt::format("the tensor {} is too large", name)));
    // The expected size is also the limit, so a longer entry is refused inside entry and a shorter
    // one by the comparison that follows.
    auto bytes = cp.entry("data/" + ref.storage.key, ref.storage.elements * width);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() != ref.storage.elements * width)
        return std::unexpected(model_error(fmt::format("the storage of {} has the wrong size", name)));
    const auto count = checked_product(ref.shape);
    if (!count) return std::unexpected(model_error(fmt::format("the tensor {} is too large", name)));
    // The furthest element the strides reach must lie inside the storage.
    std::uint64_t furthest = ref.offset;
    // With no elements nothing is read, and a dimension of 0 would make shape[d] - 1 wrap.
    if (*count > 0) {
        // Strides are not negative, so the last index in every dimension reaches furthest. Shape
        // {2, 3} with stride {3, 1} and offset 0 gives 1 * 3 + 2 * 1 = 5 and needs 6 elements. The
        // sum is tested before each step, since a wrapped one could look small.
        for (std::size_t d = 0; d < ref.shape.size(); ++d) {
            const std::uint64_t step = ref.shape[d] - 1;
            if (ref.stride[d] != 0 && step > (std::numeric_limits<std::uint64_t>::max() - furthest) / ref.stride[d])
                return std::unexpected(model_error(fmt::format("the tensor {} reaches past its storage", name)));
            furthest += step * ref.stride[d];
        }
        if (furthest >= ref.storage.elements)
            return std::unexpected(model_error(fmt::format("the tensor {} reaches past its storage", name)));
    }
    Tensor t;
    t.shape = ref.shape;
    t.data.resize(static_cast<std::size_t>(*count));
    std::vector<std::uint64_t> index(ref.shape.size(), 0);
    const auto* base = reinterpret_cast<const std::uint8_t*>(bytes->data());
    // The index counts like an odometer. Shape {3, 2} with stride {1, 3} and offset 0 reads
    // elements 0, 3, 1, 4, 2, 5, which is the transpose of a 2 by 3 tensor.
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::uint64_t at = ref.offset;
        for (std::size_t d = 0; d < index.size(); ++d) at += index[d] * ref.stride[d];
        t.data[i] = element(base + at * width, ref.storage.type);
        // Advances the last dimension; one that reaches its size goes back to 0 and carries into
        // the dimension before it.
        for (std::size_t d = index.size(); d-- > 0;) {
            if (++index[d] < ref.shape[d]) break;
            index[d] = 0;
        }
    }
    return t;
}

}  // namespace

SeparationResult<TensorMap> read_safetensors(std::string_view bytes) {
    if (bytes.size() < 8) return std::unexpected(model_error("not a safetensors file: it is too short"));
    std::uint64_t header_size = 0;
    // The size is little-endian, so going from byte 7 down to byte 0 puts byte 7 highest.
    for (int i = 7; i >= 0; --i) header_size = (header_size << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    // The length test above keeps bytes.size() - 8 from wrapping.
    if (header_size > kMaxHeaderBytes || header_size > bytes.size() - 8)
        return std::unexpected(model_error("not a safetensors file: the header size is out of range"));
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(bytes.substr(8, static_cast<std::size_t>(header_size)));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(model_error(std::string("not a safetensors file: ") + e.what()));
    }
    if (!header.is_object()) return std::unexpected(model_error("not a safetensors file: the header is not an object"));
    // The offsets in the header count from here, not from the start of the file.
    const std::string_view data = bytes.substr(8 + static_cast<std::size_t>(header_size));
    TensorMap tensors;
    for (const auto& [name, entry] : header.items()) {
        // This entry holds notes about the file and describes no tensor.
        if (name == "__metadata__") continue;
        const auto bad = [&](std::string_view why) {
            return std::unexpected(model_error(fmt::format("the tensor {} {}", name, why)));
        };
        if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") || !entry.contains("data_offsets"))
            return bad("is described incompletely");
        // The kind is tested before get, which would throw on a mismatch, and the try block above
        // covers only the parsing.
        const auto dtype = entry["dtype"].is_string() ? safetensors_dtype(entry["dtype"].get<std::string>()) : std::nullopt;
        if (!dtype) return bad("has an unknown element type");
        const auto& shape_json = entry["shape"];
        const auto& offsets = entry["data_offsets"];
        if (!shape_json.is_array() || shape_json.size() > kMaxTensorRank || !offsets.is_array() || offsets.size() != 2)
            return bad("is described incompletely");
        Tensor t;
        for (const auto& d : shape_json) {
            // Negative numbers and numbers with a fraction part, even 2.0, are refused.
            if (!d.is_number_unsigned()) return bad("has an unusable shape");
            t.shape.push_back(d.get<std::uint64_t>());
        }
        if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned()) return bad("has unusable offsets");
        const auto begin = offsets[0].get<std::uint64_t>();
        const auto end = offsets[1].get<std::uint64_t>();
        const auto count = checked_product(t.shape);
        if (!count || *count > kMaxWeightsBytes) return bad("is too large");
        // The order matters: begin <= end keeps end - begin from wrapping. A BF16 tensor of shape
        // [2] at [12, 16] passes with 16 - 12 = 2 * 2.
        if (begin > end || end > data.size() || end - begin != *count * dtype_bytes(*dtype))
            return bad("lies outside the file or has the wrong size");
        t.data.resize(static_cast<std::size_t>(*count));
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data()) + begin;
        for (std::uint64_t i = 0; i < *count; ++i) t.data[i] = element(p + i * dtype_bytes(*dtype), *dtype);
        tensors.emplace(name, std::move(t));
    }
    return tensors;
}

// Reads the tensors at one place in the pickle. A place that is missing or holds no tensors gives
// an empty map, not an error, which lets read_weights try the next.
SeparationResult<TensorMap> read_checkpoint(const std::filesystem::path& path, CheckpointPlace place) {
    auto cp = Checkpoint::open(path);
    if (!cp) return std::unexpected(cp.error());
    auto pickle = cp->entry("data.pkl", kMaxHeaderBytes * 10);
    if (!pickle) return std::unexpected(pickle.error());
    // Both the unpickler and the pickle text have to live to the end of the function, as root
    // points into the arena.
    Unpickler unpickler(*pickle);
    auto root = unpickler.run();
    if (!root) return std::unexpected(root.error());
    const DictValue* dict = std::get_if<DictValue>(&(*root)->v);
    if (dict && place != CheckpointPlace::TopLevel) {
        const std::string wanted = place == CheckpointPlace::StateDict ? "state_dict" : "state";
        const DictValue* inner = nullptr;
        // No early exit: the last entry of the wanted name counts, as in a Python dictionary, and
        // if that one is not a dictionary inner becomes null again.
        for (const auto& [key, value] : dict->items)
            if (const auto* k = std::get_if<std::string>(&key->v); k && *k == wanted) inner = std::get_if<DictValue>(&value->v);
        dict = inner;
    }
    TensorMap tensors;
    if (!dict) return tensors;
    for (const auto& [key, value] : dict->items) {
        const auto* name = std::get_if<std::string>(&key->v);
        const auto* ref = std::get_if<TensorRef>(&value->v);
        // Counters, texts and nested dictionaries beside the tensors are passed over.
        if (!name || !ref) continue;
        auto tensor = materialise(*cp, *ref, *name);
        if (!tensor) return std::unexpected(tensor.error());
        // A repeated name replaces the earlier tensor, which keeps the last one set.
        tensors.insert_or_assign(*name, std::move(*tensor));
    }
    return tensors;
}

SeparationResult<TensorMap> read_weights(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which a plain char can hold for
    // bytes outside ASCII.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "safetensors") {
        auto bytes = core::read_file(path, kMaxWeightsBytes);
        if (!bytes) return std::unexpected(model_error(bytes.error().text));
        return read_safetensors(*bytes);
    }
    // The top level is tried first. In a file that keeps its weights under state_dict, the top
    // level has no tensors of its own, so the map is empty and the next place is tried. Each try
    // opens and reads the archive again, and an error ends the search at once.
    for (CheckpointPlace place : {CheckpointPlace::TopLevel, CheckpointPlace::StateDict, CheckpointPlace::State}) {
        auto tensors = read_checkpoint(path, place);
        if (!tensors) return std::unexpected(tensors.error());
        if (!tensors->empty()) return tensors;
    }
    // The file was readable but held no tensors where they are looked for, so the error is of the
    // settings kind and not the model kind.
    return std::unexpected(SeparationError::settings("no weights found in " + path.string()));
}

}  // namespace daw::separate
