#pragma once
// RON text reader: a pull reader driven by the type being read. Every call returns false on
// failure and the first failure is kept with the place where reading stopped, so a record reader
// is a list of its keys and one line per key:
//
//     bool read_value(ron::Reader& r, Send& s) {
//         static constexpr ron::Key keys[] = {{"target", ron::kRequired}, {"gain_db"}};
//         return r.record("Send", keys, [&](std::size_t key) {
//             switch (key) {
//                 case 0: return r.read(s.target);
//                 default: return r.read(s.gain_db);
//             }
//         });
//     }
//
// Unknown keys are skipped (their value must still be well-formed RON), a key given twice and a
// missing required key fail. Values of bool, integer, float, text, path, std::vector (list),
// std::optional (option), std::map (map; a later duplicate key wins), std::pair, std::tuple and
// std::array (tuples of exactly that many members) are read by `read`; any other type through a
// `read_value(Reader&, T&)` found by argument lookup.
#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ron/error.hpp"
#include "ron/writer.hpp"  // detail traits

namespace daw::ron {

struct ReadOptions {
    // Extensions enabled before the text's own attributes.
    bool implicit_some = false;
    bool unwrap_newtypes = false;
    bool unwrap_variant_newtypes = false;
    std::size_t depth_limit = kDefaultDepthLimit;
    // Whether the top-level record may carry its type name.
    bool top_level_name = false;
};

// One key of a record, in the order in which the record declares (and writes) its keys.
struct Key {
    std::string_view name;
    bool required = false;
};
inline constexpr bool kRequired = true;
// Records have at most this many keys.
inline constexpr std::size_t kMaxKeys = 128;

class Reader;

template <class T>
bool read_value(Reader& r, T& value) = delete;

class Reader {
public:
    explicit Reader(std::string_view text, ReadOptions options = {});

    // Checks the text is UTF-8 and reads the whitespace, comments and extension attributes at its
    // head. Call once before the top-level value.
    bool begin();
    // After the top-level value: only whitespace and comments may follow.
    bool end();

    bool ok() const { return !failed_; }
    // The first failure, with its line and column.
    Error error() const;
    // Fails at the next token (or at `at`, a byte offset); always returns false.
    bool fail(std::string_view message);
    bool fail_at(std::size_t at, std::string_view message);

    // Scalars.
    bool read_bool(bool& out);
    bool read_unsigned(std::uint64_t max, std::uint64_t& out);
    bool read_signed(std::int64_t min, std::int64_t max, std::int64_t& out);
    bool read_float(float& out);
    bool read_double(double& out);
    bool read_text(std::string& out);
    bool read_path(std::filesystem::path& out);
    // Any well-formed value, of any shape.
    bool skip_value();

    // The next character after whitespace and comments ('\0' at the end of the text).
    char peek();
    // True (and consumed) when the next character after whitespace and comments is `c`.
    bool eat(char c);
    bool expect(char c);

    // Records. `record` reads an optional type name, "(", the fields and ")"; `record_fields`
    // reads the fields and ")" after an "(" that the caller has read (struct variants).
    template <class F>
    bool record(std::string_view type_name, std::span<const Key> keys, F&& read_field);
    template <class F>
    bool record_fields(std::string_view type_name, std::span<const Key> keys, F&& read_field);

    // Enumerations: the variant name, refused when it is not one of `names`.
    bool variant(std::span<const std::string_view> names, std::size_t& index);
    bool identifier(std::string_view& out);
    // A variant's data: "(" value [","] ")".
    bool open_payload();
    bool close_payload();
    // A variant whose one datum is a record: "(" record ")", or with unwrap_variant_newtypes the
    // record's fields straight inside the variant's parentheses.
    template <class F>
    bool variant_record(std::string_view type_name, std::span<const Key> keys, F&& read_field);
    // A variant with named fields: "(" fields ")" after the variant name.
    template <class F>
    bool struct_variant(std::string_view variant_name, std::span<const Key> keys, F&& read_field) {
        return open_payload() && record_fields(variant_name, keys, std::forward<F>(read_field));
    }

    // Newtypes such as identifiers: "(" inner ")", the type name before it, or the bare inner
    // value with unwrap_newtypes.
    template <class T>
    bool newtype(std::string_view type_name, T& inner);
    template <class T>
    bool option(std::optional<T>& out);
    // Lists "[" ... "]"; `each` reads one element.
    template <class F>
    bool list(F&& each) {
        return sequence('[', ']', std::forward<F>(each));
    }
    template <class F>
    bool sequence(char open, char close, F&& each);
    template <class... T>
    bool tuple(T&... members);

    template <class T>
    bool read(T& v);

    // Used by the templates.
    bool enter();
    void leave() { --depth_; }
    bool at_key();  // an identifier followed by ":"
    bool next_item(char close, bool& more, bool first);
    bool record_head(std::string_view type_name);
    bool record_key(std::string_view type_name, std::span<const Key> keys, std::bitset<kMaxKeys>& seen,
                    std::size_t& index, bool& done, bool first);
    bool record_tail(std::string_view type_name, std::span<const Key> keys, const std::bitset<kMaxKeys>& seen);
    bool tuple_member(std::size_t index, std::size_t count);
    bool tuple_tail(std::size_t count);
    std::size_t position() const { return pos_; }

private:
    bool skip_blank();
    bool attributes();
    bool number_token(std::size_t& start, std::size_t& stop);
    bool skip_text();
    bool skip_raw_text();
    bool skip_char();
    bool read_escape(std::string& out);
    bool skip_inner(char close);

    std::string_view text_;
    ReadOptions options_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool failed_ = false;
    std::size_t error_pos_ = 0;
    std::string error_;
};

template <class F>
bool Reader::record(std::string_view type_name, std::span<const Key> keys, F&& read_field) {
    if (!record_head(type_name)) return false;
    return record_fields(type_name, keys, std::forward<F>(read_field));
}

template <class F>
bool Reader::record_fields(std::string_view type_name, std::span<const Key> keys, F&& read_field) {
    std::bitset<kMaxKeys> seen;
    bool first = true;
    for (;;) {
        std::size_t index = 0;
        bool done = false;
        if (!record_key(type_name, keys, seen, index, done, first)) return false;
        first = false;
        if (done) return record_tail(type_name, keys, seen);
        if (!read_field(index)) return fail("invalid value");
    }
}

template <class F>
bool Reader::variant_record(std::string_view type_name, std::span<const Key> keys, F&& read_field) {
    if (!open_payload()) return false;
    if (options_.unwrap_variant_newtypes && (peek() == ')' || at_key())) {
        // The fields stand straight inside the variant's parentheses, which close the record.
        return record_fields(type_name, keys, std::forward<F>(read_field));
    }
    if (!record(type_name, keys, std::forward<F>(read_field))) return false;
    return close_payload();
}

template <class T>
bool Reader::newtype(std::string_view type_name, T& inner) {
    char c = peek();
    if (!ok()) return false;
    const std::size_t at = pos_;
    if (c == '(' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
        if (c != '(') {
            std::string_view name;
            if (!identifier(name)) return false;
            if (name != type_name) {
                if (options_.unwrap_newtypes) {
                    pos_ = at;
                    return read(inner);
                }
                return fail_at(at, "expected " + std::string(type_name) + ", found `" + std::string(name) + "`");
            }
        }
        if (!open_payload()) return false;
        if (!read(inner)) return false;
        return close_payload();
    }
    if (options_.unwrap_newtypes) return read(inner);
    return fail("expected " + std::string(type_name) + " in parentheses");
}

template <class T>
bool Reader::option(std::optional<T>& out) {
    char c = peek();
    if (!ok()) return false;
    const std::size_t at = pos_;
    if (c == 'N' || c == 'S') {
        std::string_view name;
        if (!identifier(name)) return false;
        if (name == "None") {
            out.reset();
            return true;
        }
        if (name == "Some" && peek() == '(') {
            if (!open_payload()) return false;
            T v{};
            if (!read(v)) return false;
            if (!close_payload()) return false;
            out = std::move(v);
            return true;
        }
        pos_ = at;
    }
    if (options_.implicit_some) {
        T v{};
        if (!read(v)) return false;
        out = std::move(v);
        return true;
    }
    return fail_at(at, "expected an option (None or Some(...))");
}

template <class F>
bool Reader::sequence(char open, char close, F&& each) {
    if (peek() != open) {
        if (!ok()) return false;
        return fail(open == '[' ? "expected a list" : "expected a sequence");
    }
    ++pos_;
    if (!enter()) return false;
    bool first = true;
    for (;;) {
        bool more = false;
        if (!next_item(close, more, first)) return false;
        if (!more) break;
        first = false;
        if (!each()) return false;
    }
    leave();
    return true;
}

template <class... T>
bool Reader::tuple(T&... members) {
    constexpr std::size_t count = sizeof...(T);
    if (!expect('(')) return false;
    if (!enter()) return false;
    std::size_t i = 0;
    bool good = ((tuple_member(i, count) && read(members) && (++i, true)) && ...);
    if (!good) return false;
    return tuple_tail(count);
}

template <class T>
bool Reader::read(T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return read_bool(v);
    } else if constexpr (std::is_enum_v<T>) {
        return read_value(*this, v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        std::int64_t x = 0;
        if (!read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), x)) return false;
        v = static_cast<T>(x);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        std::uint64_t x = 0;
        if (!read_unsigned(std::numeric_limits<T>::max(), x)) return false;
        v = static_cast<T>(x);
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        return read_float(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return read_double(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_text(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return read_path(v);
    } else if constexpr (detail::is_vector<T>::value) {
        v.clear();
        return list([&] {
            v.emplace_back();
            return read(v.back());
        });
    } else if constexpr (detail::is_optional<T>::value) {
        return option(v);
    } else if constexpr (detail::is_map<T>::value) {
        v.clear();
        if (peek() != '{') return ok() && fail("expected a map");
        ++pos_;
        if (!enter()) return false;
        bool first = true;
        for (;;) {
            bool more = false;
            if (!next_item('}', more, first)) return false;
            if (!more) break;
            first = false;
            typename T::key_type key{};
            typename T::mapped_type value{};
            if (!read(key) || !expect(':') || !read(value)) return false;
            v.insert_or_assign(std::move(key), std::move(value));
        }
        leave();
        return true;
    } else if constexpr (detail::is_tuple_like<T>::value) {
        return std::apply([&](auto&... m) { return tuple(m...); }, v);
    } else {
        return read_value(*this, v);
    }
}

// Reads one whole text as a value of type T with the given options: the head, the value, and
// nothing but whitespace and comments after it.
template <class T>
std::expected<T, Error> from_text(std::string_view text, ReadOptions options = {}) {
    Reader r(text, options);
    T value{};
    if (r.begin() && r.read(value) && r.end()) return value;
    return std::unexpected(r.error());
}

}  // namespace daw::ron
