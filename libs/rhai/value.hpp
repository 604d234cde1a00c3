#pragma once
// Script values: a small tagged value with shared, copy-on-write payloads for strings, arrays,
// object maps and function pointers. Copying a Value never copies a container; changing one copies
// it only when another holder still shares it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "rhai/key_map.hpp"

namespace rhai {

class Value;
struct FnDef;
using Array = std::vector<Value>;
using Map = KeyMap<Value>;  // keys in byte order
using Blob = std::vector<std::uint8_t>;

// What the size limits count in a value with everything inside it, as the language counts it:
// array items (with a BLOB's bytes), map entries and string bytes, of the value and of every
// array, map, BLOB and string within it.
struct DataSizes {
    std::uint64_t arrays = 0, maps = 0, strings = 0;
    DataSizes& operator+=(const DataSizes& o) {
        arrays += o.arrays;
        maps += o.maps;
        strings += o.strings;
        return *this;
    }
    DataSizes& operator-=(const DataSizes& o) {
        arrays -= o.arrays;
        maps -= o.maps;
        strings -= o.strings;
        return *this;
    }
    friend bool operator==(const DataSizes&, const DataSizes&) = default;
};

namespace detail {
// The head of every payload: its holders' count, kept in the payload itself so that a value is
// a type word and one pointer, the language's own sixteen bytes. Only a shared cell has weak
// holders (the run's list of the cells it made); the strong holders together count as one of
// them, so a cell's memory outlives its value until the last weak holder lets go.
struct Counted {
    std::atomic<std::uint32_t> refs{1};
    std::atomic<std::uint32_t> weaks{1};
};
// A payload with nothing to count.
template <class T>
struct Node : Counted {
    T v;
    template <class... A>
    explicit Node(A&&... a) : v(std::forward<A>(a)...) {}
};
// A payload with the bytes it was last counted at in this thread's total of live script data.
// Arrays and maps also keep their data sizes once summed, until they are changed other than
// through the calls that keep them (Value::array_mut_sized and add_item_sizes).
template <class T>
struct Box : Counted {
    T v;
    std::size_t counted = 0;
    std::size_t counted_items = 0;  // maps: entries when last counted
    DataSizes sizes{};
    bool sized = false;
    explicit Box(T x) : v(std::move(x)) {}
};
// Strings and BLOBs hold no items to sum, and most strings are short: their box is the bytes'
// count alone.
template <>
struct Box<std::string> : Counted {
    std::string v;
    std::size_t counted = 0;
    explicit Box(std::string x) : v(std::move(x)) {}
};
template <>
struct Box<Blob> : Counted {
    Blob v;
    std::size_t counted = 0;
    explicit Box(Blob x) : v(std::move(x)) {}
};
using Words = Node<std::array<std::int64_t, 2>>;  // a range's ends, a timestamp's two words
}  // namespace detail

enum class Type : std::uint8_t {
    Unit, Bool, Int, Float, Char, String, Array, Map, FnPtr, Range, RangeInclusive, Timestamp, Shared, Blob, Iter
};

// What `range(from, to, step)`, `bits` and `chars` give: a source of items that only a `for`
// loop walks (the language calls it a range and offers no function on it). Walking it does not
// use it up.
struct Iter {
    enum class Kind : std::uint8_t { Ints, Floats, Bits, Chars };
    Kind kind = Kind::Ints;
    std::int64_t from = 0, to = 0, step = 1;  // Bits: the integer, its first bit and the bit count
    double ffrom = 0, fto = 0, fstep = 1;
    std::string text_utf8;  // Chars: decoded as walked, a quarter of the memory of the code points

    static Iter ints(std::int64_t from, std::int64_t to, std::int64_t step) {
        Iter i;
        i.from = from;
        i.to = to;
        i.step = step;
        return i;
    }
    static Iter floats(double from, double to, double step) {
        Iter i;
        i.kind = Kind::Floats;
        i.ffrom = from;
        i.fto = to;
        i.fstep = step;
        return i;
    }
    static Iter bits(std::int64_t x, std::int64_t first, std::int64_t count) {
        Iter i = ints(x, first, count);
        i.kind = Kind::Bits;
        return i;
    }
    static Iter text(std::string utf8) {
        Iter i;
        i.kind = Kind::Chars;
        i.text_utf8 = std::move(utf8);
        return i;
    }

    // Calls `f(item)` for each item until it returns false. A step whose next item would
    // overflow ends the walk before the item, as the language's does.
    template <class F>
    void walk(F&& f) const;
};

// A function pointer: a function name with arguments bound in front of the call's own. Anonymous
// functions (closures) carry their definition and the shared cells of the variables they capture.
struct FnPtr {
    std::string name;
    std::vector<Value> curry;
    std::shared_ptr<const FnDef> fn;
    std::vector<Value> captures;
    bool is_anonymous() const { return name.starts_with("anon$"); }
};

class Value {
public:
    Value() noexcept : type_(Type::Unit), i_(0) {}
    // Scalars never touch a payload's count. A value moved from is unit.
    Value(const Value& o) noexcept : type_(o.type_), read_only_(o.read_only_), tag_(o.tag_), i_(o.i_) {
        if (held(type_)) p_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value&& o) noexcept : type_(o.type_), read_only_(o.read_only_), tag_(o.tag_), i_(o.i_) { o.become_unit(); }
    // Both assignments take all of `o` before letting go of a payload of their own: `o` may
    // live inside it (an item of the array this value holds).
    Value& operator=(const Value& o) noexcept {
        Value copy(o);
        swap_fields(copy);
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& o) noexcept {
        Value taken(std::move(o));
        swap_fields(taken);
        return *this;
    }
    ~Value() {
        if (held(type_)) release();
    }
    Value(bool b) noexcept : type_(Type::Bool), i_(b ? 1 : 0) {}
    Value(int v) noexcept : type_(Type::Int), i_(v) {}
    Value(std::int64_t v) noexcept : type_(Type::Int), i_(v) {}
    Value(double v) noexcept : type_(Type::Float), f_(v) {}
    Value(std::string s);
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(Array a);
    Value(Map m);
    Value(FnPtr f);
    Value(Blob b);
    Value(Iter i);
    static Value character(char32_t c) noexcept;
    static Value range(std::int64_t start, std::int64_t end, bool inclusive);
    // A point of the monotonic clock, in seconds and the nanoseconds past them, as wide as the
    // language's (seconds of 64 bits, so that a script may move one by billions of years).
    static Value timestamp(std::int64_t seconds, std::int64_t nanoseconds);
    static Value shared(Value inner);  // a cell that several variables and closures hold

    Type type() const noexcept { return type_; }
    // A number the script may attach to any value (`tag`, `set_tag`); copies keep it.
    std::int32_t tag() const noexcept { return tag_; }
    void set_tag(std::int32_t t) noexcept { tag_ = t; }
    // A constant's value handed on as it is, as a function returning `global::K` hands it: the
    // variable, element or property it is then assigned to becomes constant too, as in the
    // language. Reading a variable, `let` and a call's parameters take the value alone.
    bool read_only() const noexcept { return read_only_; }
    void set_read_only(bool on) noexcept { read_only_ = on; }
    bool is_unit() const noexcept { return type_ == Type::Unit; }
    bool is_bool() const noexcept { return type_ == Type::Bool; }
    bool is_int() const noexcept { return type_ == Type::Int; }
    bool is_float() const noexcept { return type_ == Type::Float; }
    bool is_char() const noexcept { return type_ == Type::Char; }
    bool is_string() const noexcept { return type_ == Type::String; }
    bool is_array() const noexcept { return type_ == Type::Array; }
    bool is_map() const noexcept { return type_ == Type::Map; }
    bool is_fn_ptr() const noexcept { return type_ == Type::FnPtr; }
    bool is_range() const noexcept { return type_ == Type::Range || type_ == Type::RangeInclusive; }
    bool is_timestamp() const noexcept { return type_ == Type::Timestamp; }
    bool is_shared() const noexcept { return type_ == Type::Shared; }
    bool is_blob() const noexcept { return type_ == Type::Blob; }
    bool is_iter() const noexcept { return type_ == Type::Iter; }

    bool as_bool() const noexcept { return i_ != 0; }
    std::int64_t as_int() const noexcept { return i_; }
    double as_float() const noexcept { return f_; }
    char32_t as_char() const noexcept { return static_cast<char32_t>(i_); }
    std::int64_t range_start() const noexcept { return words()[0]; }
    std::int64_t range_end() const noexcept { return words()[1]; }  // exclusive or inclusive per type
    std::int64_t timestamp_seconds() const noexcept { return words()[0]; }
    std::int64_t timestamp_subsec() const noexcept { return words()[1]; }
    const std::string& as_string() const noexcept { return box<std::string>()->v; }
    const Array& as_array() const noexcept { return box<Array>()->v; }
    const Map& as_map() const noexcept { return box<Map>()->v; }
    const FnPtr& as_fn_ptr() const noexcept { return static_cast<const detail::Node<FnPtr>*>(p_)->v; }
    const Blob& as_blob() const noexcept { return box<Blob>()->v; }
    const Iter& as_iter() const noexcept { return static_cast<const detail::Node<Iter>*>(p_)->v; }

    // Mutable access: copies the payload first when another holder shares it.
    std::string& string_mut();
    Array& array_mut();
    Map& map_mut();
    // The same, keeping the data sizes summed so far: the caller brings them up to date with
    // add_item_sizes (or forget_sizes) for every item it puts in or takes out.
    Array& array_mut_sized();
    Map& map_mut_sized();

    // The value's data sizes; an array's or map's are summed once and kept while it is unchanged.
    DataSizes data_sizes() const;
    // What an item adds to the data sizes of the array (or, `in_map`, the map) holding it.
    static DataSizes item_sizes(const Value& item, bool in_map);
    // An array's or map's kept sizes after an item's share changed from `before` to `after`.
    void add_item_sizes(const DataSizes& after, const DataSizes& before) const;
    void forget_sizes() const;
    FnPtr& fn_ptr_mut();
    Blob& blob_mut();
    // No other value holds this one's payload: changing it in place changes nothing anyone sees.
    bool sole_holder() const noexcept { return !held(type_) || !shared_payload(); }
    // An array about to be kept inside another lets its spare slots go, as the language's copy
    // of it does: a row grown by `push` would otherwise keep up to half its slots empty for as
    // long as the table holds it. Small spares are kept.
    void trim_spare();

    // Shared cells: the value inside, for reading and writing.
    const Value& shared_get() const noexcept { return static_cast<const detail::Node<Value>*>(p_)->v; }
    Value& shared_ref() const noexcept { return static_cast<detail::Node<Value>*>(p_)->v; }
    // The value itself, or the value inside a shared cell.
    const Value& flat() const noexcept { return type_ == Type::Shared ? shared_get() : *this; }
    Value flattened() const { return flat(); }
    const void* payload() const noexcept { return held(type_) ? p_ : nullptr; }

    // Bytes of strings, arrays and maps alive on this thread, roughly; a run compares it with
    // its start to bound the memory a script holds. Call recount() after changing a payload
    // in place so that its growth is counted.
    static std::int64_t live_bytes() noexcept;
    void recount() const;
    void count_delta(std::int64_t bytes) const;

    std::string type_name() const;
    // Display text (print, string interpolation) and debug text (debug, inside containers).
    std::string to_display() const;
    std::string to_debug() const;

    // Language equality: numbers compare across integer and float; other kinds of different
    // types compare unequal.
    friend bool operator==(const Value& a, const Value& b);

private:
    friend class WeakCell;
    Type type_;
    bool read_only_ = false;
    std::int32_t tag_ = 0;
    // A scalar's number or a payload, never both: a range's two ends and a timestamp's two
    // words live in a payload of their own, so that every value, an array's items among them,
    // is two words.
    union {
        std::int64_t i_;
        double f_;
        detail::Counted* p_;
    };

    // The kinds that hold a payload: from String on, all but none.
    static constexpr bool held(Type t) noexcept { return t >= Type::String; }
    void become_unit() noexcept {
        type_ = Type::Unit;
        read_only_ = false;
        tag_ = 0;
        i_ = 0;
    }
    void swap_fields(Value& o) noexcept {
        std::swap(type_, o.type_);
        std::swap(read_only_, o.read_only_);
        std::swap(tag_, o.tag_);
        std::swap(i_, o.i_);
    }
    void release() noexcept {
        if (p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(type_, p_);
    }
    static void destroy(Type t, detail::Counted* p) noexcept;
    // The payload to change, copied first when another holder shares it.
    bool shared_payload() const noexcept { return p_->refs.load(std::memory_order_acquire) > 1; }
    void replace_payload(detail::Counted* q) noexcept {
        release();
        p_ = q;
    }
    template <class T>
    detail::Box<T>* box() const noexcept {
        return static_cast<detail::Box<T>*>(p_);
    }
    const std::int64_t* words() const noexcept { return static_cast<const detail::Words*>(p_)->v.data(); }
};
static_assert(sizeof(Value) == 16);

// A shared cell held without keeping its value alive: the run's list of the cells it made, to
// empty those that nothing reaches once the run ends.
class WeakCell {
public:
    explicit WeakCell(const Value& cell) noexcept : p_(cell.p_) { p_->weaks.fetch_add(1, std::memory_order_relaxed); }
    WeakCell(WeakCell&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    WeakCell(const WeakCell&) = delete;
    WeakCell& operator=(const WeakCell&) = delete;
    WeakCell& operator=(WeakCell&&) = delete;
    ~WeakCell();
    // The cell while some value still holds it, else unit.
    Value lock() const noexcept;

private:
    detail::Counted* p_;
};

// Floats compare within a tolerance as the language compares them: the machine epsilon when
// their product is zero, else epsilon times the larger magnitude. The language's rules at the
// edges stand (a NaN and a zero are equal, an infinity compares to nothing), so != is not the
// negation of == and <= is not < or ==.
bool float_equal(double x, double y) noexcept;
bool float_not_equal(double x, double y) noexcept;
bool float_less(double x, double y) noexcept;
bool float_less_equal(double x, double y) noexcept;

// Equality as the language's == operator finds it: the same as ==, except that two function
// pointers or two iterators met on the way cannot be compared; then `x` and `y` are set to them.
bool equal_or_incomparable(const Value& a, const Value& b, const Value*& x, const Value*& y);

std::string type_name(Type t);
// The name some of the language's messages give a value's type, unshortened for ranges and
// iterators ("core::ops::range::Range<i64>").
std::string full_type_name(const Value& v);
// Compact JSON of a value: keys in map order, unit as null; other values as their display text
// in quotes where JSON has no form of their own.
std::string to_json(const Value& v);

template <class F>
void Iter::walk(F&& f) const {
    switch (kind) {
    case Kind::Ints:
        for (std::int64_t i = from; step > 0 ? i < to : i > to;) {
            std::int64_t next;
            if (__builtin_add_overflow(i, step, &next) || !f(Value(i))) return;
            i = next;
        }
        return;
    case Kind::Floats:
        for (double x = ffrom; fstep > 0 ? x < fto : x > fto; x += fstep)
            if (!f(Value(x))) return;
        return;
    case Kind::Bits:
        for (std::int64_t i = to; i < to + step && i < 64; ++i)
            if (!f(Value(((static_cast<std::uint64_t>(from) >> i) & 1) != 0))) return;
        return;
    case Kind::Chars:
        for (std::size_t at = 0; at < text_utf8.size();)
            if (!f(Value::character(daw::core::next_code_point(text_utf8, at)))) return;
        return;
    }
}

}  // namespace rhai
