#pragma once
// A small JSON document tree and its text writers. Objects keep their members in the order they
// were added, so the text form shows keys in the order a writer chose; sort_members() turns a
// tree into the key-ordered form used for comparisons. Numbers keep their kind: non-negative
// integers, negative integers and floats (a float made from a 32-bit value remembers it, so its
// text is the shortest form of the 32-bit value). Non-finite floats become null.
//
// Number text: integers in plain decimal; a float with the fewest significant digits that read
// back to the same value, in plain notation with at least one digit after the point while the
// decimal exponent of its first digit lies in -5..15 (32-bit: -6..12), else in exponent form
// ("1e+16", "2.5e-7").
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace daw::core {

class Json {
public:
    enum class Type : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;

    Json() = default;
    static Json null() { return Json(); }
    static Json boolean(bool b);
    static Json integer(std::int64_t v);
    static Json unsigned_integer(std::uint64_t v);
    static Json number(double v);  // null when not finite
    static Json number(float v);   // remembers the 32-bit value; null when not finite
    static Json string(std::string s);
    static Json array(Array items = {});
    static Json object(Object members = {});

    Type type() const;
    bool is_null() const { return type() == Type::Null; }
    bool is_object() const { return type() == Type::Object; }
    bool is_array() const { return type() == Type::Array; }
    bool is_string() const { return type() == Type::String; }
    bool is_number() const;

    bool as_bool() const { return std::get<bool>(v_); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
    std::int64_t as_negative() const { return std::get<std::int64_t>(v_); }
    // A float's value, widened from 32 bits where it was made from a float.
    double as_float() const;
    bool is_float32() const { return std::holds_alternative<float>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Object building: appends a member (no check for an existing key).
    Json& add(std::string key, Json value);
    // Array building.
    Json& push(Json value);
    // The member's value, or null when the object has no such key (first match).
    const Json* find(std::string_view key) const;

    // Sorts every object's members by key, byte order, at every depth.
    void sort_members();

    // Exact JSON equality: objects by members (in order), numbers by kind and value, so 1 and
    // 1.0 differ; a 32-bit float compares as its widened value.
    friend bool operator==(const Json& a, const Json& b);

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, float, std::string, Array, Object> v_;
};

// Text of a float as JSON numbers are written here.
std::string json_number_text(double value);
std::string json_number_text(float value);
// Appends the quoted, escaped string.
void append_json_string(std::string& out, std::string_view text);

// Compact text: no blanks or line breaks.
void write_json_compact(std::string& out, const Json& value);
std::string json_compact(const Json& value);
// Pretty text: one member or element per line, `indent` blanks per level, "[]" and "{}" for empty
// containers, no final line break.
void write_json_pretty(std::string& out, const Json& value, int indent = 2);
std::string json_pretty(const Json& value, int indent = 2);

}  // namespace daw::core
