#pragma once
// RON text writer. The writer lays the text out itself (line ends, indentation, separators), so a
// record writer only names its fields and values:
//
//     void write_value(ron::Writer& w, const Send& s) {
//         auto rec = w.record("Send");
//         rec.field("target", s.target);
//         if (s.gain_db != 0.0f) rec.field("gain_db", s.gain_db);
//     }
//
// Values of bool, integer, float, text, path, std::vector (list), std::optional (option),
// std::map (map in key order), std::pair, std::tuple and std::array (tuples) are written by
// `value`; any other type through a `write_value(Writer&, const T&)` found by argument lookup.
#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ron/error.hpp"

namespace daw::ron {

// How the text is laid out. The project file uses `pretty()`; machine-read texts `compact()`.
struct Layout {
    // Spread every record, list, map and struct variant over lines, one item a line, each item
    // followed by a comma. Otherwise everything stands on one line without blanks.
    bool spread = true;
    std::string_view line_end = "\r\n";
    std::string_view indent = "    ";
    // Write a record's type name before its "(".
    bool record_names = false;

    // CR LF, four spaces, every container spread, no record names.
    static constexpr Layout pretty() { return {}; }
    // One line, "name:value" and "," with no blanks, no record names.
    static constexpr Layout compact() { return {.spread = false, .line_end = "", .indent = "", .record_names = false}; }
};

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... T>
struct is_tuple_like<std::tuple<T...>> : std::true_type {};
template <class T, std::size_t N>
struct is_tuple_like<std::array<T, N>> : std::true_type {};
}  // namespace detail

// What every writer of records shares, whatever text it lays out: the walk of a generic value
// (see the top of this header) into the writer's scalars and containers, and tuples, newtypes and
// record scopes built on them. `Out` derives from it and supplies write_bool .. end_wrapper.
template <class Out>
class ValueWriter {
public:
    template <class T>
    void value(const T& v);

    template <class... T>
    void tuple(const T&... members) {
        out().begin_tuple();
        (member_(members), ...);
        out().end_tuple();
    }
    template <class T>
    void newtype(std::string_view type_name, const T& inner) {
        out().begin_newtype(type_name);
        value(inner);
        out().end_wrapper();
    }
    template <class T>
    void newtype_variant(std::string_view variant_name, const T& inner) {
        out().begin_newtype_variant(variant_name);
        value(inner);
        out().end_wrapper();
    }

    // A record, closed when the returned object goes out of scope.
    class Record {
    public:
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        ~Record() { w_.end_record(); }
        template <class T>
        Record& field(std::string_view key, const T& v) {
            w_.field(key);
            w_.value(v);
            return *this;
        }
        // A field whose value the caller writes itself.
        Out& field(std::string_view key) {
            w_.field(key);
            return w_;
        }

    private:
        friend class ValueWriter;
        explicit Record(Out& w) : w_(w) {}
        Out& w_;
    };
    [[nodiscard]] Record record(std::string_view type_name) {
        out().begin_record(type_name);
        return Record(out());
    }
    [[nodiscard]] Record struct_variant(std::string_view variant_name) {
        out().begin_struct_variant(variant_name);
        return Record(out());
    }

private:
    Out& out() { return static_cast<Out&>(*this); }
    template <class T>
    void member_(const T& v) {
        out().item();
        value(v);
    }
};

class Writer : public ValueWriter<Writer> {
public:
    explicit Writer(Layout layout = Layout::pretty(), std::size_t depth_limit = kDefaultDepthLimit);

    // Scalars.
    void write_bool(bool value);
    void write_signed(std::int64_t value);
    void write_unsigned(std::uint64_t value);
    void write_float(float value);
    void write_double(double value);
    void write_text(std::string_view text);
    void write_path(const std::filesystem::path& path);
    void write_none();
    void write_unit_variant(std::string_view name);

    // Containers. Every item of a spread container begins with `item()`; for a record that is
    // `field(key)`, for a map entry `item()` then the key value then `map_value()`.
    void begin_record(std::string_view type_name);
    void begin_struct_variant(std::string_view variant_name);  // the name is always written
    void field(std::string_view key);
    void end_record();
    void begin_list();
    void end_list();
    void begin_map();
    void map_value();
    void end_map();
    void item();
    // Tuples stand on one line: "(a, b, c)".
    void begin_tuple();
    void end_tuple();
    // "Some(" value ")", "Name(" value ")" for a variant with one datum, and "(" value ")" (with
    // the type name only when the layout writes record names) for a newtype such as an
    // identifier.
    void begin_some();
    void begin_newtype_variant(std::string_view variant_name);
    void begin_newtype(std::string_view type_name);
    void end_wrapper();

    // Fails the writer; the first failure is kept and the text is dropped.
    void fail(std::string message);
    bool ok() const { return !failed_; }

    // The finished text, or the first failure.
    std::expected<std::string, Error> finish() &&;
    const std::string& text() const { return out_; }

private:
    struct Frame {
        char close;
        bool spread;
        std::uint32_t items;
    };
    bool enter_();
    void open_(char open, char close, bool spread);
    void close_();
    void new_line_(std::size_t level);

    Layout layout_;
    std::size_t depth_limit_;
    std::string out_;
    std::vector<Frame> stack_;
    std::size_t level_ = 0;  // spread containers open: the indentation of their items
    bool failed_ = false;
    std::string error_;
};

template <class Out>
template <class T>
void ValueWriter<Out>::value(const T& v) {
    Out& w = out();
    if constexpr (std::is_same_v<T, bool>) {
        w.write_bool(v);
    } else if constexpr (std::is_enum_v<T>) {
        write_value(w, v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        w.write_signed(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.write_unsigned(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.write_float(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.write_double(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.write_text(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        w.write_path(v);
    } else if constexpr (detail::is_vector<T>::value) {
        w.begin_list();
        for (const auto& e : v) {
            w.item();
            value(e);
        }
        w.end_list();
    } else if constexpr (detail::is_optional<T>::value) {
        if (v) {
            w.begin_some();
            value(*v);
            w.end_wrapper();
        } else {
            w.write_none();
        }
    } else if constexpr (detail::is_map<T>::value) {
        w.begin_map();
        for (const auto& [k, e] : v) {
            w.item();
            value(k);
            w.map_value();
            value(e);
        }
        w.end_map();
    } else if constexpr (detail::is_tuple_like<T>::value) {
        w.begin_tuple();
        std::apply([&](const auto&... m) { (member_(m), ...); }, v);
        w.end_tuple();
    } else {
        write_value(w, v);
    }
}

// Writes one value as a whole text.
template <class T>
std::expected<std::string, Error> to_text(const T& v, Layout layout = Layout::pretty(),
                                          std::size_t depth_limit = kDefaultDepthLimit) {
    Writer w(layout, depth_limit);
    w.value(v);
    return std::move(w).finish();
}

}  // namespace daw::ron
