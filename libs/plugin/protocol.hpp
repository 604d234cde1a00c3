#pragma once
// The protocol between the workstation and `orvo_plugin_host`: each plug-in instance runs in a
// host process of its own, driven by requests on the host's standard input and answered on its
// standard output. A frame is a little-endian u32 length and a compact RON text; audio never
// travels here (see shared_block.hpp).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "model/plugin.hpp"

namespace daw::ron {
class Reader;
class Writer;
}  // namespace daw::ron

namespace daw::plugin {

inline constexpr std::uint32_t kProtocolVersion = 12;
// Longest frame text in bytes; a frame of exactly this length is valid.
inline constexpr std::uint32_t kMaxControlFrame = 1u << 28;
// Most values one `ParamTexts` request may carry.
inline constexpr std::size_t kMaxTextValues = 8193;

using PluginFormat = model::PluginFormat;

// One plug-in class that a bundle offers.
struct PluginDescriptor {
    PluginFormat format = PluginFormat::Clap;  // missing when read: Clap
    std::filesystem::path path;                // the bundle
    std::string id;                            // the class's identifier inside the bundle
    std::string name;
    std::string vendor;
    std::string version;
    std::string description;
    std::vector<std::string> features;  // "instrument" marks an instrument
    bool operator==(const PluginDescriptor&) const = default;
};

// One parameter of a loaded plug-in; min, max, default and value share the host's scale for the
// plug-in's format.
struct ParamInfo {
    std::uint32_t id = 0;
    std::string name;
    std::string module;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;  // written as `default`
    double value = 0.0;
    bool stepped = false;
    bool automatable = false;
    bool hidden = false;
    bool read_only = false;
    std::optional<std::string> text;  // missing when read: absent
    bool edited = false;              // missing when read: false
    bool operator==(const ParamInfo&) const = default;
};

struct LoadedPlugin {
    PluginDescriptor descriptor;
    std::vector<ParamInfo> params;
    std::uint32_t input_channels = 0;
    std::uint32_t output_channels = 0;
    std::uint32_t latency = 0;
    bool has_editor = false;
    std::uint32_t sidechain_channels = 0;  // missing when read: 0
    bool operator==(const LoadedPlugin&) const = default;
};

namespace requests {
struct Load {
    std::uint32_t version = kProtocolVersion;
    PluginFormat format = PluginFormat::Clap;
    std::filesystem::path path;
    std::string plugin_id;
    std::uint32_t sample_rate = 0;
    std::uint32_t max_frames = 0;
    std::string block;  // base name of the shared block's objects
    bool sidechain = false;
    bool operator==(const Load&) const = default;
};
struct Params { bool operator==(const Params&) const = default; };
struct ParamsOf { std::vector<std::uint32_t> ids; bool operator==(const ParamsOf&) const = default; };
struct ParamTexts {
    std::uint32_t id = 0;
    std::vector<double> values;
    bool operator==(const ParamTexts&) const = default;
};
struct ParamFromText {
    std::uint32_t id = 0;
    std::string text;
    bool operator==(const ParamFromText&) const = default;
};
struct SaveState { bool operator==(const SaveState&) const = default; };
struct LoadState { std::vector<std::uint8_t> state; bool operator==(const LoadState&) const = default; };
struct OpenEditor {
    std::string title;
    std::optional<std::uint64_t> owner;  // missing when read: absent
    bool hidden = false;                 // missing when read: false
    bool operator==(const OpenEditor&) const = default;
};
struct CloseEditor { bool operator==(const CloseEditor&) const = default; };
struct EditorState { bool operator==(const EditorState&) const = default; };
struct Shutdown { bool operator==(const Shutdown&) const = default; };
}  // namespace requests

// Client to host; the alternatives stand in the protocol's variant order.
using Request = std::variant<requests::Load, requests::Params, requests::ParamsOf, requests::ParamTexts,
                             requests::ParamFromText, requests::SaveState, requests::LoadState,
                             requests::OpenEditor, requests::CloseEditor, requests::EditorState,
                             requests::Shutdown>;

namespace responses {
struct Scanned { std::vector<PluginDescriptor> plugins; bool operator==(const Scanned&) const = default; };
struct Loaded { LoadedPlugin plugin; bool operator==(const Loaded&) const = default; };
struct Params { std::vector<ParamInfo> params; bool operator==(const Params&) const = default; };
struct Texts { std::vector<std::optional<std::string>> texts; bool operator==(const Texts&) const = default; };
struct Value { std::optional<double> value; bool operator==(const Value&) const = default; };
struct State { std::vector<std::uint8_t> state; bool operator==(const State&) const = default; };
struct Editor {
    bool open = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Editor&) const = default;
};
struct Done { bool operator==(const Done&) const = default; };
struct Error { std::string text; bool operator==(const Error&) const = default; };
}  // namespace responses

// Host to client, in the protocol's variant order.
using Response = std::variant<responses::Scanned, responses::Loaded, responses::Params, responses::Texts,
                              responses::Value, responses::State, responses::Editor, responses::Done,
                              responses::Error>;

// A failure to read or write a frame.
struct FrameError {
    enum class Kind {
        InvalidData,    // too large, not UTF-8, not a valid message, path not writable as text
        UnexpectedEnd,  // the stream ended inside a frame
        Io,             // the system's error
    };
    Kind kind = Kind::Io;
    std::string text;  // InvalidData: the reason
    std::error_code code;
    std::string message() const;
    bool operator==(const FrameError&) const = default;
};

// The compact RON text of a message, or the reason it cannot be written.
[[nodiscard]] std::expected<std::string, FrameError> message_text(const Request& request);
[[nodiscard]] std::expected<std::string, FrameError> message_text(const Response& response);
// Parses one message text; the error carries the RON reader's message.
[[nodiscard]] std::expected<Request, FrameError> parse_request(std::string_view text);
[[nodiscard]] std::expected<Response, FrameError> parse_response(std::string_view text);

// A whole frame (length and text) of a message.
[[nodiscard]] std::expected<std::string, FrameError> encode_frame(const Request& request);
[[nodiscard]] std::expected<std::string, FrameError> encode_frame(const Response& response);

// Where frames are read from: the host's output pipe, its standard input, or bytes in a test.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `buffer.size()` bytes; 0 only at the end of the stream.
    virtual std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer) = 0;
};

class FdByteSource final : public ByteSource {
public:
    explicit FdByteSource(int fd) : fd_(fd) {}
    std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer) override;

private:
    int fd_;
};

// Writes all of `bytes` to a descriptor (retrying interrupted and partial writes).
[[nodiscard]] std::expected<void, FrameError> write_all(int fd, std::string_view bytes);

// One frame's text; nothing when the stream ended cleanly before or inside the 4 length bytes.
// The text is read in growing pieces, so an announced length costs memory only as bytes arrive.
[[nodiscard]] std::expected<std::optional<std::string>, FrameError> read_frame_text(ByteSource& source);

// The client's side: requests out, answers in.
[[nodiscard]] std::expected<void, FrameError> write_control_frame(int fd, const Request& request);
[[nodiscard]] std::expected<std::optional<Response>, FrameError> read_control_frame(ByteSource& source);
// The host's side: answers out, requests in.
[[nodiscard]] std::expected<void, FrameError> write_host_frame(int fd, const Response& response);
[[nodiscard]] std::expected<std::optional<Request>, FrameError> read_host_frame(ByteSource& source);

// A descriptor's RON form inside a larger text (the plug-in catalog keeps them too).
void write_plugin_descriptor(ron::Writer& writer, const PluginDescriptor& descriptor);
bool read_plugin_descriptor(ron::Reader& reader, PluginDescriptor& descriptor);

// True when some feature is exactly "instrument".
bool is_instrument(const PluginDescriptor& descriptor);
// True when the path's last component (trailing separators ignored) has the extension vst3 in
// any letter case; a component whose only dot leads it has no extension.
bool is_vst3_bundle_path(const std::filesystem::path& path);

}  // namespace daw::plugin
