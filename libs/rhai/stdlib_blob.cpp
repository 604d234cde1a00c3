// BLOB functions: packed bytes, read and written as bytes, numbers in either byte order, and
// text. Positions count from the end when negative; a byte value keeps its lowest 8 bits.
// Functions that change the BLOB they are called on: set, push, append, insert, pop, shift,
// remove, reverse, pad, clear, truncate, chop, split, drain, retain, splice, write_*.
#include <algorithm>
#include <bit>
#include <cstring>

#include "rhai/stdlib.hpp"
#include "core/start_up.hpp"

namespace rhai {

using namespace stdlib;

namespace {

// Masking makes any integer usable as a byte without an error: 300 is stored as 44 and -1 as 255.
std::uint8_t byte_of(const Value& v) { return static_cast<std::uint8_t>(v.as_int() & 0xff); }

// Called with the size a BLOB is about to reach, before it grows, so a refused call leaves the
// BLOB as it was. A configured maximum of 0 means no limit, and a size equal to the limit still
// passes. BLOBs share the limit for arrays, and the error names "array" too.
Result<Value> check_blob(const CallContext& ctx, std::size_t size) {
    std::size_t limit = ctx.limits().max_array_size ? ctx.limits().max_array_size : SIZE_MAX;
    if (size > limit) return std::unexpected(Error::too_large("array"));
    return Value();
}

// Copies n bytes out and does no bounds check, so callers must pass a span already clamped to from
// + n <= b.size().
Blob part(const Blob& b, std::size_t from, std::size_t n) {
    return Blob(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// The bytes [start, start + count) clamped into the BLOB, from a position and count or a range.
void span_of(std::span<Value> a, std::size_t at, std::size_t len, std::size_t& from, std::size_t& n) {
    // `at` is the index of the first position argument. The flags past_end and no_length are
    // dropped here; code that needs them calls item_span itself.
    const ItemSpan span = item_span(a, at, len);
    from = span.from;
    n = span.n;
}

// Up to eight bytes at [from, from + n) as a 64-bit word: little-endian fills the low bytes,
// big-endian the high ones; bytes that are not there are zeros.
std::uint64_t read_word(const Blob& b, std::size_t from, std::size_t n, bool big) {
    // The cap keeps the loop inside buf; in a longer span only the first eight bytes count.
    n = std::min<std::size_t>(n, 8);
    unsigned char buf[8] = {};
    for (std::size_t i = 0; i < n; ++i) buf[i] = b[from + i];
    std::uint64_t w = 0;
    // buf[0] lands in the lowest byte for little-endian and in the highest for big-endian. Bytes
    // 01 02 read as 0x0201 (513) little-endian, but as 0x0102000000000000 big-endian, because the
    // six missing bytes are the low ones.
    for (int i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(buf[big ? 7 - i : i]) << (8 * i);
    return w;
}

// Mirror of read_word: the word read from a span goes back as the same bytes in the same order.
// Only the first eight bytes of a longer span are written, the rest keep their values.
void write_word(Blob& b, std::size_t from, std::size_t n, std::uint64_t w, bool big) {
    n = std::min<std::size_t>(n, 8);
    for (std::size_t i = 0; i < n; ++i) {
        // Big-endian starts from the top byte of the full 64-bit word, not of the span. With n = 2
        // the shifts are 56 and 48, so 0x0102000000000000 gives 01 02; little-endian shifts by 0
        // and 8 and takes the low bytes.
        const std::size_t shift = big ? 8 * (7 - i) : 8 * i;
        b[from + i] = static_cast<std::uint8_t>(w >> shift);
    }
}

// `parse_le_int` and friends: one form with a position and a count, one with a range.
void add_parse(Registry& r, const char* name, bool big, bool floating) {
    // One callable serves both signatures, since span_of reads either form starting at argument 1.
    NativeFn fn = [big, floating](CallContext&, std::span<Value> a) -> Result<Value> {
        std::size_t from, n;
        span_of(a, 1, a[0].as_blob().size(), from, n);
        const std::uint64_t w = read_word(a[0].as_blob(), from, n, big);
        // The word is taken as the bit pattern of a double, not converted as a number. The two
        // bytes 3F F0 read big-endian already give 1.0, as the zeros fill the low end.
        if (floating) return Value(std::bit_cast<double>(w));
        // The sign is the top bit of the word: eight FF bytes give -1, while a single FF read
        // little-endian gives 255.
        return Value(static_cast<std::int64_t>(w));
    };
    r.add(name, {Kind::Blob, Kind::Int, Kind::Int}, fn);
    r.add(name, {Kind::Blob, Kind::Range}, fn);
}

void add_write_number(Registry& r, const char* name, bool big) {
    // `at` is where the value sits: index 3 after a position and a count, index 2 after a range.
    auto write = [big](std::span<Value> a, std::size_t at) -> Result<Value> {
        std::size_t from, n;
        span_of(a, 1, a[0].as_blob().size(), from, n);
        const Value& v = a[at];
        // A float is written as its bit pattern, so 1.0 goes out big-endian as 3F F0 and then
        // zeros.
        const std::uint64_t w = v.is_float() ? std::bit_cast<std::uint64_t>(v.as_float()) : static_cast<std::uint64_t>(v.as_int());
        write_word(a[0].blob_mut(), from, n, w, big);
        return Value();
    };
    for (Kind k : {Kind::Int, Kind::Float}) {
        r.add(name, {Kind::Blob, Kind::Int, Kind::Int, k}, [write](CallContext&, std::span<Value> a) { return write(a, 3); });
        r.add(name, {Kind::Blob, Kind::Range, k}, [write](CallContext&, std::span<Value> a) { return write(a, 2); });
    }
}

// `write_utf8` and `write_ascii`: the text's bytes into the span, as many as fit; `write_ascii`
// leaves out characters outside ASCII.
void add_write_text(Registry& r, const char* name, bool ascii_only) {
    auto write = [ascii_only](std::span<Value> a, std::size_t at) -> Result<Value> {
        std::size_t from, n;
        span_of(a, 1, a[0].as_blob().size(), from, n);
        // A copy, because the filter below must not change the caller's string.
        std::string text = a[at].as_string();
        // In UTF-8 every byte of a character outside ASCII is 0x80 or higher, so dropping single
        // bytes drops whole characters: "aéb" leaves "ab". The cast is needed because char may be
        // signed.
        if (ascii_only) std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // The cut counts bytes, not characters. When the text is shorter than the span, the bytes
        // after it stay unchanged.
        n = std::min(n, text.size());
        if (n) std::memcpy(a[0].blob_mut().data() + from, text.data(), n);
        return Value();
    };
    r.add(name, {Kind::Blob, Kind::Int, Kind::Int, Kind::String}, [write](CallContext&, std::span<Value> a) { return write(a, 3); });
    r.add(name, {Kind::Blob, Kind::Range, Kind::String}, [write](CallContext&, std::span<Value> a) { return write(a, 2); });
}

// Making BLOBs, their size, and single bytes.
DAW_START_UP void register_blob_basics(Registry& r) {
    r.add("blob", {}, RHAI_FN { return Value(Blob{}); });
    // A negative length counts as 0 and gives an empty BLOB; the limit is checked before the
    // memory is taken.
    r.add("blob", {Kind::Int}, RHAI_FN {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, a[0].as_int()));
        if (auto c = check_blob(ctx, n); !c) return c;
        return Value(Blob(n, 0));
    });
    r.add("blob", {Kind::Int, Kind::Int}, RHAI_FN {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, a[0].as_int()));
        if (auto c = check_blob(ctx, n); !c) return c;
        return Value(Blob(n, byte_of(a[1])));
    });
    r.add("to_blob", {Kind::String}, RHAI_FN { return Value(Blob(a[0].as_string().begin(), a[0].as_string().end())); });
    r.add("as_string", {Kind::Blob}, RHAI_FN { return Value(blob_text(a[0].as_blob())); });
    r.add("to_array", {Kind::Blob}, RHAI_FN {
        Array out;
        for (std::uint8_t b : a[0].as_blob()) out.push_back(Value(static_cast<std::int64_t>(b)));
        return Value(std::move(out));
    });
    r.add("len", {Kind::Blob}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].as_blob().size())); });
    r.add("is_empty", {Kind::Blob}, RHAI_FN { return Value(a[0].as_blob().empty()); });
    r.add("contains", {Kind::Blob, Kind::Int}, RHAI_FN {
        const Blob& b = a[0].as_blob();
        // the value is taken as a byte, as every byte a BLOB is given
        return Value(std::find(b.begin(), b.end(), byte_of(a[1])) != b.end());
    });
    // A position outside the BLOB gives 0 rather than an error, so the result alone does not tell
    // it from a stored zero byte.
    r.add("get", {Kind::Blob, Kind::Int}, RHAI_FN {
        auto i = item_position(a[1].as_int(), a[0].as_blob().size());
        return Value(static_cast<std::int64_t>(i ? a[0].as_blob()[*i] : 0));
    });
    // A position outside the BLOB is ignored: nothing is written and the BLOB does not grow.
    r.add("set", {Kind::Blob, Kind::Int, Kind::Int}, RHAI_FN {
        if (auto i = item_position(a[1].as_int(), a[0].as_blob().size())) a[0].blob_mut()[*i] = byte_of(a[2]);
        return Value();
    });
    r.add("push", {Kind::Blob, Kind::Int}, RHAI_FN {
        if (auto c = check_blob(ctx, a[0].as_blob().size() + 1); !c) return c;
        a[0].blob_mut().push_back(byte_of(a[1]));
        return Value();
    });
    r.add("append", {Kind::Blob, Kind::Int}, RHAI_FN {
        if (auto c = check_blob(ctx, a[0].as_blob().size() + 1); !c) return c;
        a[0].blob_mut().push_back(byte_of(a[1]));
        return Value();
    });
    for (Kind k : {Kind::Blob, Kind::String, Kind::Char}) {
        r.add("append", {Kind::Blob, k}, RHAI_FN {
            Blob extra;
            if (a[1].is_blob()) {
                // The bytes are copied first, so growing the target cannot disturb the source of
                // the insert, even when a BLOB is appended to itself.
                extra = a[1].as_blob();
            } else {
                std::string text = a[1].is_string() ? a[1].as_string() : std::string();
                // A character is added as its UTF-8 bytes, so "é" makes the BLOB two bytes longer.
                if (a[1].is_char()) daw::core::append_utf8(text, a[1].as_char());
                extra.assign(text.begin(), text.end());
            }
            if (auto c = check_blob(ctx, a[0].as_blob().size() + extra.size()); !c) return c;
            Blob& b = a[0].blob_mut();
            b.insert(b.end(), extra.begin(), extra.end());
            return Value();
        });
    }
    // The position is clamped, never refused. For three bytes, -1 becomes 2 and inserts before the
    // last byte, -9 becomes 0, and 10 becomes 3, which appends.
    r.add("insert", {Kind::Blob, Kind::Int, Kind::Int}, RHAI_FN {
        if (auto c = check_blob(ctx, a[0].as_blob().size() + 1); !c) return c;
        Blob& b = a[0].blob_mut();
        std::int64_t i = a[1].as_int();
        const auto n = static_cast<std::int64_t>(b.size());
        if (i < 0) i = std::max<std::int64_t>(0, n + i);
        b.insert(b.begin() + std::min(i, n), byte_of(a[2]));
        return Value();
    });
}

// Taking bytes out, and cutting and joining BLOBs.
DAW_START_UP void register_blob_edits(Registry& r) {
    // An empty BLOB gives 0 and is left alone; back() and pop_back() need at least one byte.
    r.add("pop", {Kind::Blob}, RHAI_FN {
        if (a[0].as_blob().empty()) return Value(std::int64_t{0});
        Blob& b = a[0].blob_mut();
        const std::uint8_t v = b.back();
        b.pop_back();
        return Value(static_cast<std::int64_t>(v));
    });
    // Like `pop` but at the front, where each remaining byte moves down one place, so the cost
    // grows with the length.
    r.add("shift", {Kind::Blob}, RHAI_FN {
        if (a[0].as_blob().empty()) return Value(std::int64_t{0});
        Blob& b = a[0].blob_mut();
        const std::uint8_t v = b.front();
        b.erase(b.begin());
        return Value(static_cast<std::int64_t>(v));
    });
    // When there is no such position, the result is 0 and nothing is removed.
    r.add("remove", {Kind::Blob, Kind::Int}, RHAI_FN {
        auto i = exact_position(a[1].as_int(), a[0].as_blob().size());
        if (!i) return Value(std::int64_t{0});
        Blob& b = a[0].blob_mut();
        const std::uint8_t v = b[*i];
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(*i));
        return Value(static_cast<std::int64_t>(v));
    });
    r.add("reverse", {Kind::Blob}, RHAI_FN {
        std::reverse(a[0].blob_mut().begin(), a[0].blob_mut().end());
        return Value();
    });
    r.add("clear", {Kind::Blob}, RHAI_FN {
        a[0] = Value(Blob{});
        return Value();
    });
    // The integer is the total length wanted, not the number of bytes to add: three bytes padded
    // to 5 gain two. A target at or below the current size, negative ones included, returns early,
    // so the later casts to unsigned see positive numbers.
    r.add("pad", {Kind::Blob, Kind::Int, Kind::Int}, RHAI_FN {
        const std::int64_t n = a[1].as_int();
        if (n <= static_cast<std::int64_t>(a[0].as_blob().size())) return Value();
        // Padding checks its own target before growing, under a text of its own.
        if (ctx.limits().max_array_size && static_cast<std::uint64_t>(n) > ctx.limits().max_array_size)
            return std::unexpected(Error::make(ErrorKind::DataTooLarge, "Size of BLOB too large"));
        a[0].blob_mut().resize(static_cast<std::size_t>(n), byte_of(a[2]));
        return Value();
    });
    // Only ever shortens, keeping the first n bytes; a negative n empties the BLOB.
    r.add("truncate", {Kind::Blob, Kind::Int}, RHAI_FN {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, a[1].as_int()));
        if (n < a[0].as_blob().size()) a[0].blob_mut().resize(n);
        return Value();
    });
    // Keeps the last n bytes by erasing len - n from the front: five bytes chopped to 2 lose the
    // first three.
    r.add("chop", {Kind::Blob, Kind::Int}, RHAI_FN {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, a[1].as_int()));
        const std::size_t len = a[0].as_blob().size();
        if (n < len) a[0].blob_mut().erase(a[0].blob_mut().begin(), a[0].blob_mut().begin() + static_cast<std::ptrdiff_t>(len - n));
        return Value();
    });
    // INT64_MAX as the count asks for everything from the position to the end.
    r.add("extract", {Kind::Blob, Kind::Int}, RHAI_FN {
        const ItemSpan span = item_span(a[1].as_int(), INT64_MAX, a[0].as_blob().size());
        return Value(part(a[0].as_blob(), span.from, span.n));
    });
    // The tail must be copied before the resize drops it. Splitting five bytes at 2 leaves two in
    // place and returns the other three.
    r.add("split", {Kind::Blob, Kind::Int}, RHAI_FN {
        std::size_t from, n;
        clamp_range(a[1].as_int(), INT64_MAX, a[0].as_blob().size(), from, n);
        Blob tail = part(a[0].as_blob(), from, n);
        a[0].blob_mut().resize(from);
        return Value(std::move(tail));
    });
    for (Kind k : {Kind::Int, Kind::Range}) {
        // The list includes the BLOB itself and is shared by the registrations below. `splice`
        // adds one more kind at the end, so it has to come after the others.
        std::vector<Kind> kinds = k == Kind::Range ? std::vector{Kind::Blob, Kind::Range} : std::vector{Kind::Blob, Kind::Int, Kind::Int};
        r.add("extract", kinds, RHAI_FN {
            std::size_t from, n;
            span_of(a, 1, a[0].as_blob().size(), from, n);
            return Value(part(a[0].as_blob(), from, n));
        });
        // An empty span changes nothing, except that `retain` from past the end keeps nothing.
        for (bool keep : {false, true}) {
            // Both names cut the BLOB into the span and the rest; `keep` decides which piece stays
            // and which is returned. For 1 2 3 4 5 with two bytes from position 1, `drain` leaves
            // 1 4 5 and returns 2 3, and `retain` does the reverse.
            r.add(keep ? "retain" : "drain", kinds, [keep](CallContext&, std::span<Value> a) -> Result<Value> {
                ItemSpan span = item_span(a, 1, a[0].as_blob().size());
                // The span is reset to nothing and the code goes on, so the BLOB ends up empty and
                // all its bytes are returned. With no_length set, this case falls to the test
                // below instead.
                if (keep && span.past_end && !span.no_length) span = {0, 0, false, false};
                else if (span.n == 0) return Value(Blob{});
                // A reference into a[0], so both pieces must be complete before a[0] is assigned.
                const Blob& b = a[0].as_blob();
                Blob inside = part(b, span.from, span.n);
                Blob outside = part(b, 0, span.from);
                outside.insert(outside.end(), b.begin() + static_cast<std::ptrdiff_t>(span.from + span.n), b.end());
                a[0] = Value(keep ? std::move(inside) : std::move(outside));
                // Tests the same flag as the line above with the choices swapped, so it moves the
                // piece that has not been moved yet.
                return Value(keep ? std::move(outside) : std::move(inside));
            });
        }
        // An empty span, or one past the end, appends the bytes.
        kinds.push_back(Kind::Blob);
        // The new bytes are the last argument, at index 2 or 3 depending on the form. The limit is
        // checked against the final size, so replacing 2 of 5 bytes with 4 is checked as 7. The
        // insert uses the iterator that erase returns, as the erased position is no longer valid.
        r.add("splice", kinds, RHAI_FN {
            ItemSpan span = item_span(a, 1, a[0].as_blob().size());
            if (span.n == 0) span.from = a[0].as_blob().size();
            const Blob& with = a[a.size() - 1].as_blob();
            if (auto c = check_blob(ctx, a[0].as_blob().size() - span.n + with.size()); !c) return c;
            Blob& b = a[0].blob_mut();
            const auto at = b.begin() + static_cast<std::ptrdiff_t>(span.from);
            b.insert(b.erase(at, at + static_cast<std::ptrdiff_t>(span.n)), with.begin(), with.end());
            return Value();
        });
    }
}

}  // namespace

DAW_START_UP void register_blobs(Registry& r) {
    register_blob_basics(r);
    register_blob_edits(r);
    // The flags are byte order, then integer or float. Reading needs a name for each type because
    // the bytes do not tell it; the write functions choose by the kind of their argument.
    add_parse(r, "parse_le_int", false, false);
    add_parse(r, "parse_be_int", true, false);
    add_parse(r, "parse_le_float", false, true);
    add_parse(r, "parse_be_float", true, true);
    add_write_number(r, "write_le", false);
    add_write_number(r, "write_be", true);
    add_write_text(r, "write_utf8", false);
    // The same function as `write_utf8` under a second name.
    add_write_text(r, "write", false);
    add_write_text(r, "write_ascii", true);
}

}  // namespace rhai
