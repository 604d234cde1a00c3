/*
 * Builds RON text in one growing string while a stack holds a frame for each open container or
 * wrapper. Calls must nest: an opener pushes a frame, `item()` or `field()` places the separators
 * before each entry, and the matching closer pops the frame. The first failure sets a flag that
 * turns later writing calls into no-ops, so callers need not test after each step. `finish()`
 * reports that failure, or a frame still open, and otherwise hands the text over.
 */
#include "ron/writer.hpp"

#include <charconv>

#include "core/number_text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::ron {

std::string Error::to_string() const {
    if (line == 0 && column == 0) return message;
    return std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

void append_unicode_escape(std::string& out, char32_t c) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
    out += "\\u{";
    out.append(buf, res.ptr);
    out += '}';
}

// ASCII bytes that stand for themselves inside a quoted text.
constexpr auto kPlainAscii = [] {
    std::array<bool, 128> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<std::size_t>(c)] = true;
    plain['"'] = plain['\''] = plain['\\'] = false;
    return plain;
}();

}  // namespace

Writer::Writer(Layout layout, std::size_t depth_limit) : layout_(layout), depth_limit_(depth_limit) {}

void Writer::fail(std::string message) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(message);
}

std::expected<std::string, Error> Writer::finish() && {
    // Tested before the stack, because a failure usually leaves frames open and its own message
    // must win over "unclosed value".
    if (failed_) return std::unexpected(Error{std::move(error_), 0, 0});
    if (!stack_.empty()) return std::unexpected(Error{"unclosed value at the end of the text", 0, 0});
    return std::move(out_);
}

void Writer::new_line_(std::size_t level) {
    out_ += layout_.line_end;
    for (std::size_t i = 0; i < level; ++i) out_ += layout_.indent;
}

// Only checks the depth; the caller must push the frame itself. With a limit of 2, the third
// nested container or wrapper fails.
bool Writer::enter_() {
    if (stack_.size() >= depth_limit_) {
        fail("exceeded recursion limit");
        return false;
    }
    return true;
}

void Writer::open_(char open, char close, bool spread) {
    if (failed_) return;
    if (!enter_()) return;
    out_ += open;
    stack_.push_back({close, spread, 0});
    // Counts spread frames only, so a list inside a one-line tuple is not indented an extra step
    // for the tuple.
    if (spread) ++level_;
}

void Writer::close_() {
    if (failed_) return;
    if (stack_.empty()) {
        fail("a container closed that was never opened");
        return;
    }
    Frame f = stack_.back();
    stack_.pop_back();
    if (f.spread) {
        // The level drops before the line break so that the closing bracket lines up with the line
        // that opened it. A container without items skips the comma and the break and stays "[]".
        --level_;
        if (f.items > 0) {
            out_ += ',';
            new_line_(level_);
        }
    }
    out_ += f.close;
}

void Writer::item() {
    if (failed_) return;
    if (stack_.empty()) {
        fail("an item written outside a container");
        return;
    }
    Frame& f = stack_.back();
    if (f.spread) {
        // The comma belongs to the previous item; the one after the last item comes from
        // `close_()`. A spread list of 1 and 2 thus gets a break before each number, "," after
        // each, and "]" on its own line.
        if (f.items > 0) out_ += ',';
        new_line_(level_);
    } else if (f.items > 0) {
        out_ += ',';
        // Tuples keep one blank after the comma in a spread layout.
        if (f.close == ')' && layout_.spread && !f.spread) out_ += ' ';
    }
    ++f.items;
}

void Writer::begin_record(std::string_view type_name) {
    if (failed_) return;
    if (layout_.record_names) out_ += type_name;
    open_('(', ')', layout_.spread);
}

void Writer::begin_struct_variant(std::string_view variant_name) {
    if (failed_) return;
    out_ += variant_name;
    open_('(', ')', layout_.spread);
}

void Writer::field(std::string_view key) {
    item();
    // Tested after `item()`, which itself fails when no container is open; the key must not be
    // written then.
    if (failed_) return;
    out_ += key;
    out_ += layout_.spread ? ": " : ":";
}

void Writer::end_record() { close_(); }
void Writer::begin_list() { open_('[', ']', layout_.spread); }
void Writer::end_list() { close_(); }
void Writer::begin_map() { open_('{', '}', layout_.spread); }
void Writer::map_value() {
    if (failed_) return;
    out_ += layout_.spread ? ": " : ":";
}
void Writer::end_map() { close_(); }
void Writer::begin_tuple() { open_('(', ')', false); }
void Writer::end_tuple() {
    if (failed_) return;
    if (stack_.empty()) {
        fail("a container closed that was never opened");
        return;
    }
    // The top frame must be a tuple's. Popping a spread frame here would leave `level_` one too
    // high for everything after it.
    stack_.pop_back();
    out_ += ')';
}

void Writer::begin_some() {
    if (failed_) return;
    if (!enter_()) return;
    out_ += "Some(";
    // The wrapped value is written without `item()`, so the frame starts with one item counted.
    // The frame is still needed for the depth limit and for noticing a missing `end_wrapper()`.
    stack_.push_back({')', false, 1});
}

void Writer::begin_newtype_variant(std::string_view variant_name) {
    if (failed_) return;
    if (!enter_()) return;
    out_ += variant_name;
    out_ += '(';
    stack_.push_back({')', false, 1});
}

void Writer::begin_newtype(std::string_view type_name) {
    if (failed_) return;
    if (!enter_()) return;
    if (layout_.record_names) out_ += type_name;
    out_ += '(';
    stack_.push_back({')', false, 1});
}

void Writer::end_wrapper() {
    if (failed_) return;
    if (stack_.empty()) {
        fail("a container closed that was never opened");
        return;
    }
    stack_.pop_back();
    out_ += ')';
}

void Writer::write_bool(bool value) {
    if (failed_) return;
    out_ += value ? "true" : "false";
}

void Writer::write_signed(std::int64_t value) {
    if (failed_) return;
    // The longest value, the 64-bit minimum, takes 20 characters with its sign, so the result's
    // error code needs no test.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void Writer::write_unsigned(std::uint64_t value) {
    if (failed_) return;
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void Writer::write_float(float value) {
    if (failed_) return;
    out_ += core::ron_float_text(value);
}

void Writer::write_double(double value) {
    if (failed_) return;
    out_ += core::ron_float_text(value);
}

void Writer::write_none() {
    if (failed_) return;
    out_ += "None";
}

void Writer::write_unit_variant(std::string_view name) {
    if (failed_) return;
    out_ += name;
}

void Writer::write_text(std::string_view text) {
    if (failed_) return;
    // The whole text is checked before the opening quote is written, so the decoding loop below
    // meets only well-formed sequences.
    if (!core::is_valid_utf8(text)) {
        fail("text contains invalid UTF-8 characters");
        return;
    }
    out_.reserve(out_.size() + text.size() + 2);
    out_ += '"';
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Bytes that need no escape are gathered and appended in one piece. For a"b the run is a,
        // then the quote is escaped, then b forms the next run.
        std::size_t run = i;
        while (run < n && static_cast<unsigned char>(text[run]) < 0x80 &&
               kPlainAscii[static_cast<unsigned char>(text[run])])
            ++run;
        out_.append(text.data() + i, run - i);
        i = run;
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\0': out_ += "\\0"; break;
                case '\t': out_ += "\\t"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '"': out_ += "\\\""; break;
                case '\'': out_ += "\\'"; break;
                case '\\': out_ += "\\\\"; break;
                default: append_unicode_escape(out_, c); break;
            }
            ++i;
            continue;
        }
        // `next_code_point` moves `i` past the sequence, so `i - at` is its length in bytes. A
        // character that needs no escape is copied as those original bytes, not encoded again.
        const std::size_t at = i;
        const char32_t cp = core::next_code_point(text, i);
        if (core::needs_unicode_escape(cp))
            append_unicode_escape(out_, cp);
        else
            out_.append(text.data() + at, i - at);
    }
    out_ += '"';
}

void Writer::write_path(const std::filesystem::path& path) {
    if (failed_) return;
    // Binding to a std::string needs a platform whose native path type is narrow, as on POSIX.
    const std::string& native = path.native();
    // `write_text` would also refuse these bytes; checking first gives the message that names a
    // path.
    if (!core::is_valid_utf8(native)) {
        fail("path contains invalid UTF-8 characters");
        return;
    }
    write_text(native);
}

}  // namespace daw::ron
