/*
 * Reads a preset record from JSON text with a hand-written recursive-descent reader, and turns
 * such a record back into JSON text. read_preset_file loads the bytes, requires valid UTF-8, hands
 * them to parse_preset_file and then checks the format name. The reader walks the text with one
 * cursor that its routines share, so each routine relies on the previous one having left the
 * cursor at the right byte. A failure is thrown as soon as it is found, carrying a line and column
 * worked out from that cursor, and parse_preset_file turns it into an error result.
 */
#include "tools/preset_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/json_text.hpp"
#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"

namespace daw::tools {

namespace {

// The level that brings the counter to zero is refused, so 127 brackets may be open at once and
// the 128th fails.
constexpr int kNestingLimit = 128;
// A preset is a plug-in state of a few kilobytes to a few megabytes; this only bounds what a
// hostile file can make us hold.
constexpr std::uint64_t kPresetFileLimit = 256ull << 20;

// Thrown by fail_at and caught in parse_preset_file; it carries the error out through the nested
// readers without each of them passing a result back.
struct ParseFailure {
    PresetParseError error;
};

// One member of a record: its name, and whether the record is incomplete without it.
struct Field {
    std::string_view name;
    bool required = true;
};
// The order is part of the format: the index picks the case in read_file and is the position in
// the array form. Optional members must stay at the end, because read_array_form only looks at the
// first absent one.
constexpr std::array<Field, 4> kFileFields{{{"format"}, {"plugin"}, {"state"}, {"note", false}}};
constexpr std::array<Field, 3> kPluginFields{{{"format"}, {"id"}, {"name"}}};

// What a value of the wrong type turned out to be, as the messages describe it.
std::string float_description(double value) {
    // std::to_chars gives the shortest text that reads back as the same value. The plus sign of an
    // exponent is dropped and a bare whole number gets a fraction: 1e20 comes out as "1e+20" and
    // is shown as `1e20`, while 5.0 comes out as "5" and is shown as `5.0`.
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), ec == std::errc() ? end : buffer.data());
    std::erase(text, '+');
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return fmt::format("floating point `{}`", text);
}

std::string string_description(std::string_view text) { return "string " + core::quoted_text(text); }

class RecordReader {
public:
    explicit RecordReader(std::string_view text) : t_(text) {}

    PresetFile read_file() {
        PresetFile file;
        read_record("struct PresetFile", kFileFields, [&](std::size_t field) {
            switch (field) {
                case 0: file.format = read_string(); break;
                case 1: file.plugin = read_plugin(); break;
                case 2: file.state = read_string(); break;
                default: file.note = read_string(); break;
            }
        });
        // Only white space may follow the record.
        if (peek()) fail_peeked("trailing characters");
        return file;
    }

private:
    // ---- positions and failures

    [[noreturn]] void fail_at(std::string message, std::size_t index) const {
        // fail_peeked passes pos_ + 1, which lies one past the text when the input has ended.
        index = std::min(index, t_.size());
        const std::string_view before = t_.substr(0, index);
        const std::size_t line_start = before.rfind('\n');
        PresetParseError error;
        error.message = std::move(message);
        error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        error.column = line_start == std::string_view::npos ? index : index - line_start - 1;
        throw ParseFailure{std::move(error)};
    }
    // Where reading stands (the bytes consumed so far).
    [[noreturn]] void fail(std::string message) const { fail_at(std::move(message), pos_); }
    // Counting the byte looked at as read.
    [[noreturn]] void fail_peeked(std::string message) const { fail_at(std::move(message), pos_ + 1); }

    // The next byte after white space, without taking it.
    std::optional<char> peek() {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
        if (pos_ == t_.size()) return std::nullopt;
        return t_[pos_];
    }
    // Unlike peek, this does not step over white space, so it is the one to use inside words,
    // numbers and escapes: "- 1" must not pass as a number.
    std::optional<char> peek_raw() const { return pos_ < t_.size() ? std::optional<char>(t_[pos_]) : std::nullopt; }

    void open_level() {
        // Expects the cursor on the opening bracket, which it then takes. The limit also bounds
        // the recursion of skip_value, so deeply nested input ends in an error, not in an
        // exhausted stack.
        if (--depth_left_ == 0) fail_peeked("recursion limit exceeded");
        ++pos_;
    }
    // The closing bracket is not taken here; the caller steps over it.
    void close_level() { ++depth_left_; }

    // A record-level failure (missing, repeated or too few members) is placed where the record's
    // end would have been read: behind white space and the closing bracket, when it is there.
    [[noreturn]] void fail_record(std::string message, char closing) {
        if (peek() == closing) ++pos_;
        fail(std::move(message));
    }

    // ---- records

    template <std::size_t N>
    void read_record(std::string_view expected, const std::array<Field, N>& fields,
                     const std::function<void(std::size_t)>& read_field) {
        // A record may be written as an object with named members or as an array with the members
        // in field order; both end up in the same read_field callback.
        auto c = peek();
        if (!c) fail("EOF while parsing a value");
        if (*c == '{') return read_object_form(fields, read_field);
        if (*c == '[') return read_array_form(expected, fields, read_field);
        fail_wrong_type(expected);
    }

    template <std::size_t N>
    void read_object_form(const std::array<Field, N>& fields, const std::function<void(std::size_t)>& read_field) {
        open_level();
        // Tracks known members only, so an unknown key may be repeated without an error.
        std::array<bool, N> seen{};
        for (bool first = true;; first = false) {
            if (!next_member(first)) break;
            const std::string key = read_string_body();
            auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == key; });
            if (field != fields.end() && seen[field - fields.begin()])
                fail_record(fmt::format("duplicate field `{}`", key), '}');
            auto colon = peek();
            if (!colon) fail_peeked("EOF while parsing an object");
            if (*colon != ':') fail_peeked("expected `:`");
            ++pos_;
            // Unknown members are ignored, but their values must still be well-formed JSON.
            if (field == fields.end()) {
                skip_value();
            } else {
                seen[field - fields.begin()] = true;
                read_field(static_cast<std::size_t>(field - fields.begin()));
            }
        }
        for (std::size_t i = 0; i < N; ++i)
            if (fields[i].required && !seen[i]) fail_record(fmt::format("missing field `{}`", fields[i].name), '}');
        // next_member stops in front of the closing brace without taking it.
        ++pos_;
        close_level();
    }

    // Whether another member follows; consumes the comma in front of it.
    bool next_member(bool first) {
        // On true the cursor is on the quote of the next key; on false it is still on the closing
        // brace.
        auto c = peek();
        if (!c) fail_peeked("EOF while parsing an object");
        if (*c == '}') return false;
        if (first) {
            if (*c != '"') fail_peeked("key must be a string");
            return true;
        }
        if (*c != ',') fail_peeked("expected `,` or `}`");
        ++pos_;
        c = peek();
        if (!c) fail_peeked("EOF while parsing a value");
        if (*c == '}') fail_peeked("trailing comma");
        if (*c != '"') fail_peeked("key must be a string");
        return true;
    }

    // Whether another element follows; consumes the comma in front of it.
    bool next_element(bool first) {
        // On true the cursor is on the first byte after the comma and white space, which need not
        // start a valid value; the value's own reader finds that out. On false it is still on the
        // closing bracket.
        auto c = peek();
        if (!c) fail_peeked("EOF while parsing a list");
        if (*c == ']') return false;
        if (first) return true;
        if (*c != ',') fail_peeked("expected `,` or `]`");
        ++pos_;
        c = peek();
        if (!c) fail_peeked("EOF while parsing a value");
        if (*c == ']') fail_peeked("trailing comma");
        return true;
    }

    template <std::size_t N>
    void read_array_form(std::string_view expected, const std::array<Field, N>& fields,
                         const std::function<void(std::size_t)>& read_field) {
        open_level();
        std::size_t count = 0;
        // The count is tested first, so after N elements next_element is not called and what
        // follows is judged below.
        for (; count < N && next_element(count == 0); ++count) read_field(count);
        // A file record with three elements is accepted, as only the note is absent. A plug-in
        // record with two fails with "invalid length 2, expected struct PresetPlugin with 3
        // elements"; the number expected includes optional members.
        if (count < N && fields[count].required)
            fail_record(fmt::format("invalid length {}, expected {} with {} elements", count, expected, N), ']');
        // The array must end here.
        auto c = peek();
        if (!c) fail_peeked("EOF while parsing a list");
        // Anything but a closing bracket can only turn up here once all N elements are read,
        // because next_element handles the earlier ones. A further element is an error, unlike an
        // unknown key in the object form.
        if (*c == ',') {
            ++pos_;
            fail_peeked(peek() == ']' ? "trailing comma" : "trailing characters");
        }
        if (*c != ']') fail_peeked("trailing characters");
        ++pos_;
        close_level();
    }

    PresetPlugin read_plugin() {
        PresetPlugin plugin;
        read_record("struct PresetPlugin", kPluginFields, [&](std::size_t field) {
            // The index follows kPluginFields: 0 is the format, 1 the ID and 2 the name.
            std::string text = read_string();
            (field == 0 ? plugin.format : field == 1 ? plugin.id : plugin.name) = std::move(text);
        });
        return plugin;
    }

    // There is no allowance for null, even for an optional member: a null `note` fails with
    // "invalid type: null, expected a string". Leave the member out instead.
    std::string read_string() {
        auto c = peek();
        if (!c) fail("EOF while parsing a value");
        if (*c != '"') fail_wrong_type("a string");
        return read_string_body();
    }

    // ---- values of the wrong type

    [[noreturn]] void fail_wrong_type(std::string_view expected) {
        const char c = t_[pos_];
        std::string found;
        if (c == '"') found = string_description(read_string_body());
        else if (c == '[') found = "sequence";
        else if (c == '{') found = "map";
        else if (c == 'n') read_word("null"), found = "null";
        else if (c == 't') read_word("true"), found = "boolean `true`";
        else if (c == 'f') read_word("false"), found = "boolean `false`";
        else if (c == '-' || (c >= '0' && c <= '9')) found = number_description();
        else fail_peeked("expected value");
        fail(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // What follows the word is not looked at; in "nullx" the x fails at the next read, which
    // expects a comma or a closing bracket.
    void read_word(std::string_view word) {
        for (char expected : word) {
            auto c = peek_raw();
            if (!c) fail("EOF while parsing a value");
            ++pos_;
            if (*c != expected) fail("expected ident");
        }
    }

    // ---- numbers

    void digits() {
        while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    }
    // Steps over a number; true when it has a fraction or an exponent.
    bool scan_number() {
        // Expects the cursor on a minus sign or a digit.
        if (t_[pos_] == '-') ++pos_;
        auto c = peek_raw();
        if (!c) fail("EOF while parsing a value");
        ++pos_;
        if (*c == '0') {
            // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
            if (auto next = peek_raw(); next && *next >= '0' && *next <= '9') fail_peeked("invalid number");
        } else if (*c >= '1' && *c <= '9') {
            digits();
        } else {
            fail("invalid number");
        }
        bool is_float = false;
        // At least one digit must follow a point or an exponent, so "1." and "1e+" fail.
        auto required_digit = [&] {
            auto d = peek_raw();
            if (!d) fail_peeked("EOF while parsing a value");
            if (*d < '0' || *d > '9') fail_peeked("invalid number");
            digits();
        };
        if (peek_raw() == '.') {
            ++pos_;
            is_float = true;
            required_digit();
        }
        if (auto e = peek_raw(); e == 'e' || e == 'E') {
            ++pos_;
            is_float = true;
            if (auto sign = peek_raw(); sign == '+' || sign == '-') ++pos_;
            required_digit();
        }
        return is_float;
    }

    std::string number_description() {
        const std::size_t start = pos_;
        const bool is_float = scan_number();
        const std::string token(t_.substr(start, pos_ - start));
        const bool negative = token.front() == '-';
        if (!is_float) {
            std::uint64_t magnitude = 0;
            // The sign is skipped because the magnitude is read as unsigned. A value too large for
            // 64 bits sets ec and falls through to the float path.
            auto [ptr, ec] = std::from_chars(token.data() + (negative ? 1 : 0), token.data() + token.size(), magnitude);
            (void)ptr;
            // "-0" is the float -0.0; integers beyond 64 bits are read as floats.
            if (ec == std::errc() && !negative) return fmt::format("integer `{}`", magnitude);
            // The bound is the magnitude of the lowest signed 64-bit integer, so
            // -9223372036854775808 is still described as an integer and anything below it as a
            // float.
            if (ec == std::errc() && magnitude != 0 && magnitude <= (1ull << 63))
                return fmt::format("integer `-{}`", magnitude);
        }
        const double value = std::strtod(token.c_str(), nullptr);
        // A number such as 1e999 becomes infinity and is refused here. Numbers under unknown keys
        // only pass through scan_number, so their size does not matter.
        if (!std::isfinite(value)) fail("number out of range");
        return float_description(value);
    }

    // ---- strings

    // The string at pos_ (an opening quote), with escapes decoded.
    std::string read_string_body() {
        ++pos_;
        std::string out;
        for (;;) {
            const std::size_t run = pos_;
            // The cast matters where char is signed: bytes of multi-byte characters would be
            // negative there and be taken for control characters.
            while (pos_ < t_.size() && t_[pos_] != '"' && t_[pos_] != '\\' && static_cast<unsigned char>(t_[pos_]) >= 0x20)
                ++pos_;
            const std::string_view plain = t_.substr(run, pos_ - run);
            // A run ends at an ASCII byte or at the end of the text, so it cannot cut a valid
            // multi-byte character in two. The failure is placed at the end of the run, not at the
            // bad byte.
            if (!core::is_valid_utf8(plain)) fail("invalid unicode code point");
            out += plain;
            if (pos_ == t_.size()) fail("EOF while parsing a string");
            const char c = t_[pos_++];
            if (c == '"') return out;
            // Raw line breaks and tabs inside a string end up here; they have to be written as
            // escapes.
            if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
            read_escape(out);
        }
    }

    // The backslash has already been taken.
    void read_escape(std::string& out) {
        auto c = peek_raw();
        if (!c) fail("EOF while parsing a string");
        ++pos_;
        switch (*c) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: fail("invalid escape");
        }
        const std::uint32_t first = hex_escape();
        if (first >= 0xDC00 && first <= 0xDFFF) fail("lone leading surrogate in hex escape");
        // Outside the surrogate range, one escape is the whole character.
        if (first < 0xD800 || first > 0xDBFF) return core::append_utf8(out, first);
        for (char expected : {'\\', 'u'}) {
            auto next = peek_raw();
            if (!next) fail("EOF while parsing a string");
            ++pos_;
            if (*next != expected) fail("unexpected end of hex escape");
        }
        const std::uint32_t second = hex_escape();
        if (second < 0xDC00 || second > 0xDFFF) fail("lone leading surrogate in hex escape");
        core::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    }

    // Takes exactly four digits in either case; 00e9 builds up to 14 * 16 + 9 = 0xE9.
    std::uint32_t hex_escape() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            auto c = peek_raw();
            if (!c) fail("EOF while parsing a string");
            ++pos_;
            int digit = -1;
            if (*c >= '0' && *c <= '9') digit = *c - '0';
            else if (*c >= 'a' && *c <= 'f') digit = *c - 'a' + 10;
            else if (*c >= 'A' && *c <= 'F') digit = *c - 'A' + 10;
            if (digit < 0) fail("invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    // ---- values read over

    void skip_value() {
        // Checks the syntax as strictly as for known members, including escapes and UTF-8 in
        // strings, and builds no value for the caller.
        auto c = peek();
        if (!c) fail("EOF while parsing a value");
        switch (*c) {
            case '"': read_string_body(); return;
            case 'n': read_word("null"); return;
            case 't': read_word("true"); return;
            case 'f': read_word("false"); return;
            case '[':
                open_level();
                for (bool first = true; next_element(first); first = false) skip_value();
                ++pos_;
                close_level();
                return;
            case '{':
                open_level();
                // Repeated keys are not noticed at this level.
                for (bool first = true; next_member(first); first = false) {
                    read_string_body();
                    auto colon = peek();
                    if (!colon) fail_peeked("EOF while parsing an object");
                    if (*colon != ':') fail_peeked("expected `:`");
                    ++pos_;
                    skip_value();
                }
                ++pos_;
                close_level();
                return;
            default:
                if (*c == '-' || (*c >= '0' && *c <= '9')) {
                    scan_number();
                    return;
                }
                fail_peeked("expected value");
        }
    }

    // A view only: the text must outlive the reader.
    std::string_view t_;
    // Never goes past the size of the text; fail_wrong_type and scan_number index with it directly
    // and rely on a byte being there.
    std::size_t pos_ = 0;
    int depth_left_ = kNestingLimit;
};

}  // namespace

std::string PresetParseError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

// Checks structure only; any format name is accepted here, and read_preset_file compares it. Only
// ParseFailure is caught, so other exceptions pass through.
std::expected<PresetFile, PresetParseError> parse_preset_file(std::string_view text) {
    try {
        RecordReader reader(text);
        return reader.read_file();
    } catch (ParseFailure& failure) {
        return std::unexpected(std::move(failure.error));
    }
}

script::AppResult<PresetFile> read_preset_file(const std::filesystem::path& path) {
    auto bytes = core::read_file(path, kPresetFileLimit);
    if (!bytes) return std::unexpected(script::AppError::io(bytes.error().text, bytes.error().error_number));
    const std::string shown = core::display_path(path);
    // Checked for the whole file before parsing, so bad bytes anywhere are reported as an I/O
    // error with EILSEQ and not as a parse error with a position.
    if (!core::is_valid_utf8(*bytes))
        return std::unexpected(script::AppError::io(fmt::format("{}: stream did not contain valid UTF-8", shown), EILSEQ));
    auto preset = parse_preset_file(*bytes);
    if (!preset) return script::invalid(fmt::format("{}: not a preset: {}", shown, preset.error().text()));
    // Compared only after a full parse, so a file with another format name and a different layout
    // is reported as "not a preset".
    if (preset->format != kPresetFormat)
        return script::invalid(fmt::format("{}: unknown preset format {}", shown, preset->format));
    return std::move(*preset);
}

std::string preset_file_text(const PresetFile& preset) {
    core::Json plugin = core::Json::object();
    plugin.add("format", core::Json::string(preset.plugin.format));
    plugin.add("id", core::Json::string(preset.plugin.id));
    plugin.add("name", core::Json::string(preset.plugin.name));
    core::Json record = core::Json::object();
    record.add("format", core::Json::string(preset.format));
    record.add("plugin", std::move(plugin));
    record.add("state", core::Json::string(preset.state));
    // An empty note is left out, which the reader accepts because `note` is its one optional
    // member.
    if (!preset.note.empty()) record.add("note", core::Json::string(preset.note));
    return core::json_pretty(record, 2);
}

}  // namespace daw::tools
