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

class RecordJsonWriter {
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

    template <class T>
    void value(const T& v);
    template <class... T>
    void tuple(const T&... members) {
        begin_tuple();
        ((item(), value(members)), ...);
        end_tuple();
    }
    template <class T>
    void newtype(std::string_view type_name, const T& inner) {
        begin_newtype(type_name);
        value(inner);
        end_wrapper();
    }
    template <class T>
    void newtype_variant(std::string_view variant_name, const T& inner) {
        begin_newtype_variant(variant_name);
        value(inner);
        end_wrapper();
    }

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
        RecordJsonWriter& field(std::string_view key) {
            w_.field(key);
            return w_;
        }

    private:
        friend class RecordJsonWriter;
        explicit Record(RecordJsonWriter& w) : w_(w) {}
        RecordJsonWriter& w_;
    };
    [[nodiscard]] Record record(std::string_view type_name) {
        begin_record(type_name);
        return Record(*this);
    }
    [[nodiscard]] Record struct_variant(std::string_view variant_name) {
        begin_struct_variant(variant_name);
        return Record(*this);
    }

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

template <class T>
void RecordJsonWriter::value(const T& v) {
    namespace d = ron::detail;
    if constexpr (std::is_same_v<T, bool>) {
        write_bool(v);
    } else if constexpr (std::is_enum_v<T>) {
        write_value(*this, v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        write_signed(v);
    } else if constexpr (std::is_integral_v<T>) {
        write_unsigned(v);
    } else if constexpr (std::is_same_v<T, float>) {
        write_float(v);
    } else if constexpr (std::is_same_v<T, double>) {
        write_double(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        write_text(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        write_path(v);
    } else if constexpr (d::is_vector<T>::value) {
        begin_list();
        for (const auto& e : v) {
            item();
            value(e);
        }
        end_list();
    } else if constexpr (d::is_optional<T>::value) {
        if (v) {
            begin_some();
            value(*v);
            end_wrapper();
        } else {
            write_none();
        }
    } else if constexpr (d::is_map<T>::value) {
        begin_map();
        for (const auto& [k, e] : v) {
            item();
            value(k);
            map_value();
            value(e);
        }
        end_map();
    } else if constexpr (d::is_tuple_like<T>::value) {
        begin_tuple();
        std::apply([this](const auto&... m) { ((item(), value(m)), ...); }, v);
        end_tuple();
    } else {
        write_value(*this, v);
    }
}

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
