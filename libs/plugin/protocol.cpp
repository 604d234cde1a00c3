#include "plugin/protocol.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/utf8.hpp"
#include "ron/reader.hpp"
#include "ron/writer.hpp"

namespace daw::plugin {

namespace {

using ron::kRequired;

constexpr std::string_view kFormatNames[] = {"Clap", "Vst3"};
constexpr std::string_view kRequestNames[] = {"Load",      "Params",    "ParamsOf",    "ParamTexts",
                                              "ParamFromText", "SaveState", "LoadState",   "OpenEditor",
                                              "CloseEditor",   "EditorState", "Shutdown"};
constexpr std::string_view kResponseNames[] = {"Scanned", "Loaded", "Params", "Texts", "Value",
                                               "State",   "Editor", "Done",   "Error"};
static_assert(std::size(kRequestNames) == std::variant_size_v<Request>);
static_assert(std::size(kResponseNames) == std::variant_size_v<Response>);

FrameError invalid_data(std::string text) { return {FrameError::Kind::InvalidData, std::move(text), {}}; }

// ---- writing ----------------------------------------------------------------------------------

void write_format(ron::Writer& w, PluginFormat f) { w.write_unit_variant(kFormatNames[static_cast<std::size_t>(f)]); }

void write_descriptor(ron::Writer& w, const PluginDescriptor& d) {
    auto rec = w.record("PluginDescriptor");
    write_format(rec.field("format"), d.format);
    rec.field("path", d.path)
        .field("id", d.id)
        .field("name", d.name)
        .field("vendor", d.vendor)
        .field("version", d.version)
        .field("description", d.description)
        .field("features", d.features);
}

void write_param(ron::Writer& w, const ParamInfo& p) {
    auto rec = w.record("ParamInfo");
    rec.field("id", p.id)
        .field("name", p.name)
        .field("module", p.module)
        .field("min", p.min)
        .field("max", p.max)
        .field("default", p.default_value)
        .field("value", p.value)
        .field("stepped", p.stepped)
        .field("automatable", p.automatable)
        .field("hidden", p.hidden)
        .field("read_only", p.read_only)
        .field("text", p.text)
        .field("edited", p.edited);
}

template <class T, class F>
void write_list(ron::Writer& w, const std::vector<T>& items, F&& each) {
    w.begin_list();
    for (const auto& item : items) {
        w.item();
        each(w, item);
    }
    w.end_list();
}

void write_loaded(ron::Writer& w, const LoadedPlugin& p) {
    auto rec = w.record("LoadedPlugin");
    write_descriptor(rec.field("descriptor"), p.descriptor);
    write_list(rec.field("params"), p.params, write_param);
    rec.field("input_channels", p.input_channels)
        .field("output_channels", p.output_channels)
        .field("latency", p.latency)
        .field("has_editor", p.has_editor)
        .field("sidechain_channels", p.sidechain_channels);
}

struct RequestWriter {
    ron::Writer& w;
    void operator()(const requests::Load& m) {
        auto rec = w.struct_variant("Load");
        rec.field("version", m.version);
        write_format(rec.field("format"), m.format);
        rec.field("path", m.path)
            .field("plugin_id", m.plugin_id)
            .field("sample_rate", m.sample_rate)
            .field("max_frames", m.max_frames)
            .field("block", m.block)
            .field("sidechain", m.sidechain);
    }
    void operator()(const requests::Params&) { w.write_unit_variant("Params"); }
    void operator()(const requests::ParamsOf& m) { w.newtype_variant("ParamsOf", m.ids); }
    void operator()(const requests::ParamTexts& m) {
        w.struct_variant("ParamTexts").field("id", m.id).field("values", m.values);
    }
    void operator()(const requests::ParamFromText& m) {
        w.struct_variant("ParamFromText").field("id", m.id).field("text", m.text);
    }
    void operator()(const requests::SaveState&) { w.write_unit_variant("SaveState"); }
    void operator()(const requests::LoadState& m) { w.newtype_variant("LoadState", m.state); }
    void operator()(const requests::OpenEditor& m) {
        w.struct_variant("OpenEditor").field("title", m.title).field("owner", m.owner).field("hidden", m.hidden);
    }
    void operator()(const requests::CloseEditor&) { w.write_unit_variant("CloseEditor"); }
    void operator()(const requests::EditorState&) { w.write_unit_variant("EditorState"); }
    void operator()(const requests::Shutdown&) { w.write_unit_variant("Shutdown"); }
};

struct ResponseWriter {
    ron::Writer& w;
    void operator()(const responses::Scanned& m) {
        w.begin_newtype_variant("Scanned");
        write_list(w, m.plugins, write_descriptor);
        w.end_wrapper();
    }
    void operator()(const responses::Loaded& m) {
        w.begin_newtype_variant("Loaded");
        write_loaded(w, m.plugin);
        w.end_wrapper();
    }
    void operator()(const responses::Params& m) {
        w.begin_newtype_variant("Params");
        write_list(w, m.params, write_param);
        w.end_wrapper();
    }
    void operator()(const responses::Texts& m) { w.newtype_variant("Texts", m.texts); }
    void operator()(const responses::Value& m) { w.newtype_variant("Value", m.value); }
    void operator()(const responses::State& m) { w.newtype_variant("State", m.state); }
    void operator()(const responses::Editor& m) {
        w.struct_variant("Editor").field("open", m.open).field("width", m.width).field("height", m.height);
    }
    void operator()(const responses::Done&) { w.write_unit_variant("Done"); }
    void operator()(const responses::Error& m) { w.newtype_variant("Error", m.text); }
};

template <class Visitor, class Message>
std::expected<std::string, FrameError> text_of(const Message& message) {
    ron::Writer w(ron::Layout::compact());
    std::visit(Visitor{w}, message);
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(invalid_data(text.error().message));
    return std::move(*text);
}

// ---- reading ----------------------------------------------------------------------------------

bool read_format(ron::Reader& r, PluginFormat& f) {
    std::size_t index = 0;
    if (!r.variant(kFormatNames, index)) return false;
    f = static_cast<PluginFormat>(index);
    return true;
}

constexpr ron::Key kDescriptorKeys[] = {{"format"},           {"path", kRequired},    {"id", kRequired},
                                        {"name", kRequired},  {"vendor", kRequired},  {"version", kRequired},
                                        {"description", kRequired}, {"features", kRequired}};
bool read_descriptor(ron::Reader& r, PluginDescriptor& d) {
    d = {};
    return r.record("PluginDescriptor", kDescriptorKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return read_format(r, d.format);
            case 1: return r.read(d.path);
            case 2: return r.read(d.id);
            case 3: return r.read(d.name);
            case 4: return r.read(d.vendor);
            case 5: return r.read(d.version);
            case 6: return r.read(d.description);
            default: return r.read(d.features);
        }
    });
}

constexpr ron::Key kParamKeys[] = {
    {"id", kRequired},          {"name", kRequired},   {"module", kRequired},    {"min", kRequired},
    {"max", kRequired},         {"default", kRequired}, {"value", kRequired},    {"stepped", kRequired},
    {"automatable", kRequired}, {"hidden", kRequired}, {"read_only", kRequired}, {"text"},
    {"edited"}};
bool read_param(ron::Reader& r, ParamInfo& p) {
    p = {};
    return r.record("ParamInfo", kParamKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.id);
            case 1: return r.read(p.name);
            case 2: return r.read(p.module);
            case 3: return r.read(p.min);
            case 4: return r.read(p.max);
            case 5: return r.read(p.default_value);
            case 6: return r.read(p.value);
            case 7: return r.read(p.stepped);
            case 8: return r.read(p.automatable);
            case 9: return r.read(p.hidden);
            case 10: return r.read(p.read_only);
            case 11: return r.read(p.text);
            default: return r.read(p.edited);
        }
    });
}

template <class T, class F>
bool read_list(ron::Reader& r, std::vector<T>& out, F&& each) {
    out.clear();
    return r.list([&] {
        out.emplace_back();
        return each(r, out.back());
    });
}

constexpr ron::Key kLoadedKeys[] = {{"descriptor", kRequired},      {"params", kRequired},
                                    {"input_channels", kRequired},  {"output_channels", kRequired},
                                    {"latency", kRequired},         {"has_editor", kRequired},
                                    {"sidechain_channels"}};
bool read_loaded_field(ron::Reader& r, LoadedPlugin& p, std::size_t k) {
    switch (k) {
        case 0: return read_descriptor(r, p.descriptor);
        case 1: return read_list(r, p.params, read_param);
        case 2: return r.read(p.input_channels);
        case 3: return r.read(p.output_channels);
        case 4: return r.read(p.latency);
        case 5: return r.read(p.has_editor);
        default: return r.read(p.sidechain_channels);
    }
}

template <class T>
bool payload(ron::Reader& r, T& value) {
    return r.open_payload() && r.read(value) && r.close_payload();
}

constexpr ron::Key kLoadKeys[] = {{"version", kRequired},     {"format", kRequired},     {"path", kRequired},
                                  {"plugin_id", kRequired},   {"sample_rate", kRequired}, {"max_frames", kRequired},
                                  {"block", kRequired},       {"sidechain", kRequired}};
constexpr ron::Key kParamTextsKeys[] = {{"id", kRequired}, {"values", kRequired}};
constexpr ron::Key kParamFromTextKeys[] = {{"id", kRequired}, {"text", kRequired}};
constexpr ron::Key kOpenEditorKeys[] = {{"title", kRequired}, {"owner"}, {"hidden"}};
constexpr ron::Key kEditorKeys[] = {{"open", kRequired}, {"width", kRequired}, {"height", kRequired}};

bool read_request(ron::Reader& r, Request& out) {
    std::size_t index = 0;
    if (!r.variant(kRequestNames, index)) return false;
    switch (index) {
        case 0: {
            requests::Load m;
            if (!r.struct_variant("Load", kLoadKeys, [&](std::size_t k) {
                    switch (k) {
                        case 0: return r.read(m.version);
                        case 1: return read_format(r, m.format);
                        case 2: return r.read(m.path);
                        case 3: return r.read(m.plugin_id);
                        case 4: return r.read(m.sample_rate);
                        case 5: return r.read(m.max_frames);
                        case 6: return r.read(m.block);
                        default: return r.read(m.sidechain);
                    }
                }))
                return false;
            out = std::move(m);
            return true;
        }
        case 1: out = requests::Params{}; return true;
        case 2: {
            requests::ParamsOf m;
            if (!payload(r, m.ids)) return false;
            out = std::move(m);
            return true;
        }
        case 3: {
            requests::ParamTexts m;
            if (!r.struct_variant("ParamTexts", kParamTextsKeys,
                                  [&](std::size_t k) { return k == 0 ? r.read(m.id) : r.read(m.values); }))
                return false;
            out = std::move(m);
            return true;
        }
        case 4: {
            requests::ParamFromText m;
            if (!r.struct_variant("ParamFromText", kParamFromTextKeys,
                                  [&](std::size_t k) { return k == 0 ? r.read(m.id) : r.read(m.text); }))
                return false;
            out = std::move(m);
            return true;
        }
        case 5: out = requests::SaveState{}; return true;
        case 6: {
            requests::LoadState m;
            if (!payload(r, m.state)) return false;
            out = std::move(m);
            return true;
        }
        case 7: {
            requests::OpenEditor m;
            if (!r.struct_variant("OpenEditor", kOpenEditorKeys, [&](std::size_t k) {
                    return k == 0 ? r.read(m.title) : k == 1 ? r.read(m.owner) : r.read(m.hidden);
                }))
                return false;
            out = std::move(m);
            return true;
        }
        case 8: out = requests::CloseEditor{}; return true;
        case 9: out = requests::EditorState{}; return true;
        default: out = requests::Shutdown{}; return true;
    }
}

bool read_response(ron::Reader& r, Response& out) {
    std::size_t index = 0;
    if (!r.variant(kResponseNames, index)) return false;
    switch (index) {
        case 0: {
            responses::Scanned m;
            if (!r.open_payload() || !read_list(r, m.plugins, read_descriptor) || !r.close_payload()) return false;
            out = std::move(m);
            return true;
        }
        case 1: {
            responses::Loaded m;
            if (!r.variant_record("LoadedPlugin", kLoadedKeys,
                                  [&](std::size_t k) { return read_loaded_field(r, m.plugin, k); }))
                return false;
            out = std::move(m);
            return true;
        }
        case 2: {
            responses::Params m;
            if (!r.open_payload() || !read_list(r, m.params, read_param) || !r.close_payload()) return false;
            out = std::move(m);
            return true;
        }
        case 3: {
            responses::Texts m;
            if (!payload(r, m.texts)) return false;
            out = std::move(m);
            return true;
        }
        case 4: {
            responses::Value m;
            if (!payload(r, m.value)) return false;
            out = std::move(m);
            return true;
        }
        case 5: {
            responses::State m;
            if (!payload(r, m.state)) return false;
            out = std::move(m);
            return true;
        }
        case 6: {
            responses::Editor m;
            if (!r.struct_variant("Editor", kEditorKeys, [&](std::size_t k) {
                    return k == 0 ? r.read(m.open) : k == 1 ? r.read(m.width) : r.read(m.height);
                }))
                return false;
            out = m;
            return true;
        }
        case 7: out = responses::Done{}; return true;
        default: {
            responses::Error m;
            if (!payload(r, m.text)) return false;
            out = std::move(m);
            return true;
        }
    }
}

template <class Message, class F>
std::expected<Message, FrameError> parse(std::string_view text, F&& read_message) {
    ron::Reader r(text);
    Message m;
    if (r.begin() && read_message(r, m) && r.end()) return m;
    return std::unexpected(invalid_data(r.error().to_string()));
}

std::expected<std::string, FrameError> frame_of(std::expected<std::string, FrameError> text) {
    if (!text) return std::unexpected(std::move(text.error()));
    if (text->size() > kMaxControlFrame) return std::unexpected(invalid_data("control frame is too large"));
    const auto n = static_cast<std::uint32_t>(text->size());
    std::string frame;
    frame.reserve(4 + text->size());
    for (int i = 0; i < 4; ++i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
    frame += *text;
    return frame;
}

template <class Message>
std::expected<std::optional<Message>, FrameError> read_message(
    ByteSource& source, std::expected<Message, FrameError> (*parse_text)(std::string_view)) {
    auto text = read_frame_text(source);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::optional<Message>{};
    auto message = parse_text(**text);
    if (!message) return std::unexpected(std::move(message.error()));
    return std::optional<Message>(std::move(*message));
}

}  // namespace

std::string FrameError::message() const {
    switch (kind) {
        case Kind::InvalidData: return text;
        case Kind::UnexpectedEnd: return "the stream ended inside a frame";
        case Kind::Io: break;
    }
    return code.message();
}

std::expected<std::string, FrameError> message_text(const Request& request) { return text_of<RequestWriter>(request); }
std::expected<std::string, FrameError> message_text(const Response& response) {
    return text_of<ResponseWriter>(response);
}
std::expected<Request, FrameError> parse_request(std::string_view text) { return parse<Request>(text, read_request); }
std::expected<Response, FrameError> parse_response(std::string_view text) {
    return parse<Response>(text, read_response);
}

std::expected<std::string, FrameError> encode_frame(const Request& request) { return frame_of(message_text(request)); }
std::expected<std::string, FrameError> encode_frame(const Response& response) {
    return frame_of(message_text(response));
}

std::expected<std::size_t, std::error_code> FdByteSource::read_some(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
}

std::expected<void, FrameError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FrameError{FrameError::Kind::Io, {}, std::error_code(errno, std::generic_category())});
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::optional<std::string>, FrameError> read_frame_text(ByteSource& source) {
    std::array<char, 4> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        auto n = source.read_some(std::span(head).subspan(got));
        if (!n) return std::unexpected(FrameError{FrameError::Kind::Io, {}, n.error()});
        if (*n == 0) return std::optional<std::string>{};  // the writer closed its end between frames
        got += *n;
    }
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
    if (length > kMaxControlFrame) return std::unexpected(invalid_data("control frame is too large"));

    // Grow with the bytes that really arrive: a peer announcing 256 MiB and sending nothing costs
    // one small piece, not the whole announced size.
    std::string text;
    std::size_t filled = 0;
    while (filled < length) {
        if (filled == text.size())
            text.resize(std::min<std::size_t>(length, std::max<std::size_t>(64 * 1024, text.size() * 2)));
        auto n = source.read_some(std::span(text.data() + filled, text.size() - filled));
        if (!n) return std::unexpected(FrameError{FrameError::Kind::Io, {}, n.error()});
        if (*n == 0) return std::unexpected(FrameError{FrameError::Kind::UnexpectedEnd, {}, {}});
        filled += *n;
    }
    if (!core::is_valid_utf8(text)) return std::unexpected(invalid_data("frame text is not valid UTF-8"));
    return std::optional<std::string>(std::move(text));
}

std::expected<void, FrameError> write_control_frame(int fd, const Request& request) {
    auto frame = encode_frame(request);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return write_all(fd, *frame);
}

std::expected<std::optional<Response>, FrameError> read_control_frame(ByteSource& source) {
    return read_message<Response>(source, parse_response);
}

std::expected<void, FrameError> write_host_frame(int fd, const Response& response) {
    auto frame = encode_frame(response);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return write_all(fd, *frame);
}

std::expected<std::optional<Request>, FrameError> read_host_frame(ByteSource& source) {
    return read_message<Request>(source, parse_request);
}

void write_plugin_descriptor(ron::Writer& w, const PluginDescriptor& d) { write_descriptor(w, d); }
bool read_plugin_descriptor(ron::Reader& r, PluginDescriptor& d) { return read_descriptor(r, d); }

bool is_instrument(const PluginDescriptor& descriptor) {
    return std::ranges::find(descriptor.features, std::string_view("instrument")) != descriptor.features.end();
}

bool is_vst3_bundle_path(const std::filesystem::path& path) {
    std::string_view s = path.native();
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    const auto slash = s.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = last.substr(dot + 1);
    constexpr std::string_view kVst3 = "vst3";
    return ext.size() == kVst3.size() && std::ranges::equal(ext, kVst3, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
}

}  // namespace daw::plugin
