/*
 * Builds, compares and writes JSON trees held in one variant per value. The factories choose the
 * variant's alternative, type() maps it back to a kind, and comparison and writers branch on that
 * kind before they call an accessor. Both writers walk the tree recursively, append to a string
 * the caller owns, and share the code for scalars, so compact and pretty text differ only in
 * blanks and line breaks.
 */
#include "core/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/number_text.hpp"

namespace daw::core {

Json Json::boolean(bool b) {
    Json j;
    j.v_ = b;
    return j;
}
Json Json::integer(std::int64_t v) {
    Json j;
    // Non-negative values go into the unsigned alternative, so integer(5) equals
    // unsigned_integer(5) and the signed alternative holds only negatives.
    if (v >= 0)
        j.v_ = static_cast<std::uint64_t>(v);
    else
        j.v_ = v;
    return j;
}
Json Json::unsigned_integer(std::uint64_t v) {
    Json j;
    j.v_ = v;
    return j;
}
Json Json::number(double v) {
    Json j;
    // A value that is not finite leaves j as it was constructed, which is null.
    if (std::isfinite(v)) j.v_ = v;
    return j;
}
Json Json::number(float v) {
    // Stored as a float rather than widened, because the text depends on it: 0.1f is written as
    // 0.1, while its widened value would need 0.10000000149011612.
    Json j;
    if (std::isfinite(v)) j.v_ = v;
    return j;
}
Json Json::string(std::string s) {
    Json j;
    j.v_ = std::move(s);
    return j;
}
Json Json::array(Array items) {
    Json j;
    j.v_ = std::move(items);
    return j;
}
Json Json::object(Object members) {
    Json j;
    j.v_ = std::move(members);
    return j;
}

Json::Type Json::type() const {
    // The indices follow the order of the alternatives in v_'s declaration, so a change there must
    // be made here too. Double (4) and float (5) share one kind.
    switch (v_.index()) {
        case 0: return Type::Null;
        case 1: return Type::Bool;
        case 2: return Type::Unsigned;
        case 3: return Type::Negative;
        case 4:
        case 5: return Type::Float;
        case 6: return Type::String;
        case 7: return Type::Array;
        default: return Type::Object;
    }
}

bool Json::is_number() const {
    Type t = type();
    return t == Type::Unsigned || t == Type::Negative || t == Type::Float;
}

// Throws std::bad_variant_access for anything but the two float alternatives, integers included.
double Json::as_float() const {
    if (const float* f = std::get_if<float>(&v_)) return static_cast<double>(*f);
    return std::get<double>(v_);
}

// The value must already be an object: a null one is not converted but makes std::get throw. The
// reference points into the vector, so a later add to the same object may invalidate it.
Json& Json::add(std::string key, Json value) {
    Object& o = std::get<Object>(v_);
    o.emplace_back(std::move(key), std::move(value));
    return o.back().second;
}

// Needs an array, and returns a reference that lasts no longer than the one from add.
Json& Json::push(Json value) {
    Array& a = std::get<Array>(v_);
    a.push_back(std::move(value));
    return a.back();
}

const Json* Json::find(std::string_view key) const {
    const Object* o = std::get_if<Object>(&v_);
    // Anything but an object counts as having no members, so a lookup on it gives null instead of
    // throwing.
    if (!o) return nullptr;
    for (const Member& m : *o)
        if (m.first == key) return &m.second;
    return nullptr;
}

void Json::sort_members() {
    if (Object* o = std::get_if<Object>(&v_)) {
        // A stable sort keeps members with equal keys in the order they were added, so find still
        // returns the same one afterwards.
        std::stable_sort(o->begin(), o->end(), [](const Member& a, const Member& b) { return a.first < b.first; });
        for (Member& m : *o) m.second.sort_members();
    } else if (Array* a = std::get_if<Array>(&v_)) {
        for (Json& item : *a) item.sort_members();
    }
}

bool operator==(const Json& a, const Json& b) {
    Json::Type ta = a.type();
    // Equal kinds are settled first, so the accessors below find the alternative they ask for and
    // cannot throw.
    if (ta != b.type()) return false;
    switch (ta) {
        case Json::Type::Null: return true;
        case Json::Type::Bool: return a.as_bool() == b.as_bool();
        case Json::Type::Unsigned: return a.as_unsigned() == b.as_unsigned();
        case Json::Type::Negative: return a.as_negative() == b.as_negative();
        // Both sides are widened to double: 0.5f equals 0.5, but 0.1f differs from 0.1.
        case Json::Type::Float: return a.as_float() == b.as_float();
        case Json::Type::String: return a.as_string() == b.as_string();
        case Json::Type::Array: return a.as_array() == b.as_array();
        // Members are compared pairwise as a vector; to ignore their order, call sort_members() on
        // both trees first.
        case Json::Type::Object: return a.as_object() == b.as_object();
    }
    return false;
}

namespace {

// Plain notation inside [lo, hi] of the first digit's decimal exponent, else exponent form.
template <class F>
std::string number_text(F value, int lo, int hi) {
    // The factories turn such values into null already, but json_number_text can also be called
    // directly.
    if (!std::isfinite(value)) return "null";
    // -0.0 compares equal to 0, so only signbit tells the two apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same value. At
    // most 24 characters are needed for a double, so the buffer cannot run out.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    int exponent = 0;
    const char* exp_begin = sci.data() + e_pos + 1;
    // from_chars accepts a minus sign but no plus, and would leave the exponent at 0.
    if (*exp_begin == '+') ++exp_begin;
    std::from_chars(exp_begin, sci.data() + sci.size(), exponent);
    if (exponent >= lo && exponent <= hi) return ron_float_text(value);
    // The exponent is written again from the integer because to_chars pads it to two digits:
    // 2.5e-07 has exponent -7, below both lower bounds, and becomes 2.5e-7.
    std::string out(sci.substr(0, e_pos));
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
}

void append_number(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::Type::Unsigned: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, value.as_unsigned());
            out.append(buf, r.ptr);
            return;
        }
        case Json::Type::Negative: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, value.as_negative());
            out.append(buf, r.ptr);
            return;
        }
        default:
            // The stored width picks the overload, and with it the digits and the range of plain
            // notation.
            if (value.is_float32())
                out += json_number_text(static_cast<float>(value.as_float()));
            else
                out += json_number_text(value.as_float());
    }
}

// Arrays and objects must be handled by the caller, since the default case takes what is left for
// a number.
void write_scalar(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::Type::Null: out += "null"; return;
        case Json::Type::Bool: out += value.as_bool() ? "true" : "false"; return;
        case Json::Type::String: append_json_string(out, value.as_string()); return;
        default: append_number(out, value);
    }
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void write_pretty(std::string& out, const Json& value, int indent, int depth) {
    if (value.is_array()) {
        const Json::Array& a = value.as_array();
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out += ',';
            newline(out, indent, depth + 1);
            write_pretty(out, a[i], indent, depth + 1);
        }
        // Back at the container's own depth: with indent 2, the element of a top-level [1] gets
        // two blanks and the closing bracket none.
        newline(out, indent, depth);
        out += ']';
    } else if (value.is_object()) {
        const Json::Object& o = value.as_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (i) out += ',';
            newline(out, indent, depth + 1);
            append_json_string(out, o[i].first);
            out += ": ";
            write_pretty(out, o[i].second, indent, depth + 1);
        }
        newline(out, indent, depth);
        out += '}';
    } else {
        write_scalar(out, value);
    }
}

}  // namespace

std::string json_number_text(double value) { return number_text(value, -5, 15); }
std::string json_number_text(float value) { return number_text(value, -6, 12); }

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the bytes not yet copied. Plain stretches are appended in one piece when an escape
    // or the end is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are copied unchanged, so UTF-8 stays as it is.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    // Copies what follows the last escape, or the whole text if there was none.
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// Appends without clearing out, which lets the recursion build the whole text in one string.
void write_json_compact(std::string& out, const Json& value) {
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& item : value.as_array()) {
            if (!first) out += ',';
            first = false;
            write_json_compact(out, item);
        }
        out += ']';
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.as_object()) {
            if (!first) out += ',';
            first = false;
            append_json_string(out, key);
            out += ':';
            write_json_compact(out, member);
        }
        out += '}';
    } else {
        write_scalar(out, value);
    }
}

std::string json_compact(const Json& value) {
    std::string out;
    write_json_compact(out, value);
    return out;
}

void write_json_pretty(std::string& out, const Json& value, int indent) { write_pretty(out, value, indent, 0); }

std::string json_pretty(const Json& value, int indent) {
    std::string out;
    out.reserve(128);
    write_json_pretty(out, value, indent);
    return out;
}

}  // namespace daw::core
