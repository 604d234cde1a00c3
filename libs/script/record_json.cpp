/*
 * Streams JSON into the sink piece by piece, with two stacks for what is still open: frames_ for
 * objects and lists, wrappers_ for options, newtypes and newtype variants. Text goes through emit,
 * which sends it to the sink, or into key_ while a map key is being collected. The first failure
 * silences later output, but the stacks keep moving, so closings still pair up. What the sink has
 * received by then stays there, so its bytes count only if finish reports success.
 */
#include "script/record_json.hpp"

#include <charconv>

#include "core/json_text.hpp"
#include "core/utf8.hpp"

namespace daw::script {

void RecordJsonWriter::emit(std::string_view text) {
    if (error_) return;
    if (key_)
        *key_ += text;
    else
        sink_(text);
}

void RecordJsonWriter::fail(std::string message) {
    if (!error_) error_ = std::move(message);
}

std::expected<void, std::string> RecordJsonWriter::finish() const {
    if (error_) return std::unexpected(*error_);
    return {};
}

void RecordJsonWriter::write_bool(bool value) { emit(value ? "true" : "false"); }

void RecordJsonWriter::write_signed(std::int64_t value) {
    // The longest result is the 20 characters of -9223372036854775808; to_chars adds no
    // terminator, so the length comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    emit(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void RecordJsonWriter::write_unsigned(std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    emit(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void RecordJsonWriter::write_float(float value) { emit(core::json_number_text(value)); }
void RecordJsonWriter::write_double(double value) { emit(core::json_number_text(value)); }

void RecordJsonWriter::write_text(std::string_view text) {
    // Key text is collected raw, as map_value quotes and escapes the whole key once.
    if (key_) {
        emit(text);
        return;
    }
    std::string quoted;
    core::append_json_string(quoted, text);
    emit(quoted);
}

void RecordJsonWriter::write_path(const std::filesystem::path& path) {
    if (!core::is_valid_utf8(path.native())) {
        fail("path contains invalid UTF-8 characters");
        return;
    }
    write_text(path.native());
}

void RecordJsonWriter::write_none() { emit("null"); }
void RecordJsonWriter::write_unit_variant(std::string_view name) { write_text(name); }

void RecordJsonWriter::open(std::string_view text, std::string_view close) {
    emit(text);
    frames_.push_back(Frame{std::string(close), 0, false});
}

void RecordJsonWriter::close() {
    if (frames_.empty()) return;
    emit(frames_.back().close);
    frames_.pop_back();
}

void RecordJsonWriter::begin_record(std::string_view) { open("{", "}"); }

void RecordJsonWriter::begin_struct_variant(std::string_view variant_name) {
    std::string head = "{";
    core::append_json_string(head, variant_name);
    head += ":{";
    // One brace closes the fields, the other the object around them, as in {"Name":{"a":1}}.
    open(head, "}}");
}

void RecordJsonWriter::field(std::string_view key) {
    item();
    std::string name;
    core::append_json_string(name, key);
    name += ':';
    emit(name);
}

void RecordJsonWriter::end_record() { close(); }
void RecordJsonWriter::begin_list() { open("[", "]"); }
void RecordJsonWriter::end_list() { close(); }
void RecordJsonWriter::begin_map() {
    open("{", "}");
    frames_.back().map = true;
}

void RecordJsonWriter::item() {
    if (frames_.empty()) return;
    // The comma goes before the second and later items, so none trails the last one.
    if (frames_.back().items++ > 0) emit(",");
    // Inside a map every item begins with its key, collected until its value begins.
    if (frames_.back().map) key_.emplace();
}

// Ends the key. For a Send variant holding 5, item opens the buffer, begin_newtype_variant adds
// Send( and the number adds 5, end_wrapper adds the bracket, and this writes "Send(5)": to the
// sink. key_ is reset before emit, or the name would land in the buffer again.
void RecordJsonWriter::map_value() {
    if (!key_) return;
    std::string key = std::move(*key_);
    key_.reset();
    std::string name;
    core::append_json_string(name, key);
    name += ':';
    emit(name);
}

void RecordJsonWriter::end_map() { close(); }

// A present option is written as its bare value, so the closing text is empty, but end_wrapper
// still needs an entry to pop.
void RecordJsonWriter::begin_some() { wrappers_.emplace_back(); }

void RecordJsonWriter::begin_newtype_variant(std::string_view variant_name) {
    if (key_) {
        emit(variant_name);
        emit("(");
        wrappers_.emplace_back(")");
        return;
    }
    std::string head = "{";
    core::append_json_string(head, variant_name);
    head += ':';
    emit(head);
    wrappers_.emplace_back("}");
}

void RecordJsonWriter::begin_newtype(std::string_view) { wrappers_.emplace_back(); }

void RecordJsonWriter::end_wrapper() {
    if (wrappers_.empty()) return;
    emit(wrappers_.back());
    wrappers_.pop_back();
}

}  // namespace daw::script
