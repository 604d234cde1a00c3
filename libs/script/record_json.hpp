#pragma once
// Model records as compact JSON, streamed into a sink (the render cache hashes the bytes as they
// come). The member names, their order and the rules for leaving members out are the project
// file's own (model/project_file_text.hpp); only the value forms differ: identifiers as plain
// integers, options as null or the value, enumerations as their variant names, a custom role as
// {"Other": text}, colours and pairs as arrays, saved states as base64 text, maps as objects
// keyed by the key's text (numeric keys in ascending order). A send parameter's automation lane
// is keyed "Send(id)". Floats use the snapshot's number text; non-finite values become null.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project_file_text.hpp"
#include "ron/writer.hpp"

namespace daw::script {

// The value walk, tuples, newtypes and record scopes are the RON writer's (ron::ValueWriter).
class RecordJsonWriter : public ron::ValueWriter<RecordJsonWriter> {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit RecordJsonWriter(Sink sink) : sink_(std::move(sink)) {}

    void write_bool(bool value);
    void write_signed(std::int64_t value);
    void write_unsigned(std::uint64_t value);
    void write_float(float value);
    void write_double(double value);
    void write_text(std::string_view text);
    void write_path(const std::filesystem::path& path);
    void write_none();
    void write_unit_variant(std::string_view name);

    void begin_record(std::string_view type_name);
    void begin_struct_variant(std::string_view variant_name);
    void field(std::string_view key);
    void end_record();
    void begin_list();
    void end_list();
    void begin_map();
    void map_value();
    void end_map();
    void item();
    void begin_tuple() { begin_list(); }
    void end_tuple() { end_list(); }
    void begin_some();
    void begin_newtype_variant(std::string_view variant_name);
    void begin_newtype(std::string_view type_name);
    void end_wrapper();

    void fail(std::string message);
    bool ok() const { return !error_; }
    // Success, or the first failure's text ("path contains invalid UTF-8 characters").
    std::expected<void, std::string> finish() const;

private:
    void emit(std::string_view text);
    void open(std::string_view text, std::string_view close);
    void close();

    Sink sink_;
    struct Frame {
        std::string close;
        std::uint32_t items = 0;
        bool map = false;
    };
    std::vector<Frame> frames_;
    std::vector<std::string> wrappers_;  // what each open wrapper writes when it ends
    // A map key is collected here and written as a JSON string once its value begins.
    std::optional<std::string> key_;
    std::optional<std::string> error_;
};

// The compact JSON text of one record, written into the sink.
template <class T>
std::expected<void, std::string> write_record_json(const T& record, RecordJsonWriter::Sink sink) {
    RecordJsonWriter w(std::move(sink));
    w.value(record);
    return w.finish();
}

// The text itself, for callers that keep it.
template <class T>
std::expected<std::string, std::string> record_json(const T& record) {
    std::string out;
    auto written = write_record_json(record, [&out](std::string_view text) { out += text; });
    if (!written) return std::unexpected(written.error());
    return out;
}

}  // namespace daw::script
