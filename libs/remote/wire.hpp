#pragma once
// The remote control's wire layer on its TCP port: the HTTP/1.1 request head, the plain answers,
// the WebSocket handshake and frames. Everything reads through ByteReader, so the same code runs
// on a socket with a deadline and on a buffer (tests, fuzzing).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace daw::remote {

struct RemoteError {
    enum class Kind { Invalid, Io, TimedOut, Closed };
    Kind kind = Kind::Io;
    std::string text;

    static RemoteError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
    static RemoteError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static RemoteError timed_out() { return {Kind::TimedOut, "timed out"}; }
    static RemoteError closed() { return {Kind::Closed, "connection closed"}; }
    const std::string& message() const { return text; }
};

template <class T>
using RemoteResult = std::expected<T, RemoteError>;

// Hands out bytes; 0 bytes read is an error (Closed), never a success.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    [[nodiscard]] virtual RemoteResult<std::size_t> read_some(char* out, std::size_t size) = 0;
    // Reads exactly `size` bytes.
    [[nodiscard]] RemoteResult<void> read_exact(char* out, std::size_t size);
};

class BufferReader final : public ByteReader {
public:
    explicit BufferReader(std::string_view bytes) : bytes_(bytes) {}
    RemoteResult<std::size_t> read_some(char* out, std::size_t size) override;

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

inline constexpr std::size_t kMaxHeadBytes = 8192;
inline constexpr std::size_t kMaxMessageBytes = 65536;

struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, both trimmed

    // The value of the first header of that (lower-case) name.
    const std::string* header(std::string_view name) const;
};

[[nodiscard]] RemoteResult<HttpRequest> read_http_request(ByteReader& reader);
bool is_websocket_upgrade(const HttpRequest& request);
// A browser's upgrade carries the page's origin; one from another site's page (which could guess
// pairing codes from any browser on the network) names another origin than "http://" and the
// request's Host. Clients that send no Origin are not browsers and pass.
bool origin_matches_host(const HttpRequest& request);
// A page of another site reaches this server by a name of that site made to point here (DNS
// rebinding); its requests then carry the site's name as Host, and its origin matches that Host.
// So a Host must name this machine itself: "localhost" or an IP literal among `local_ips` (as
// inet_ntop writes them; loopback is always in), with the server's port (port 80 may be left out).
bool host_is_this_machine(std::string_view host, std::uint16_t port, const std::vector<std::string>& local_ips);
// Every request: its Host names this machine; an upgrade's Origin matches it too.
bool request_allowed(const HttpRequest& request, std::uint16_t port, const std::vector<std::string>& local_ips);

// The whole answer: head and body.
std::string http_response(std::string_view status, std::string_view content_type, std::string_view body);

// The Sec-WebSocket-Accept value for a client's key (already trimmed).
std::string websocket_accept(std::string_view key);
// The 101 answer, or "no Sec-WebSocket-Key".
[[nodiscard]] RemoteResult<std::string> websocket_handshake_response(const HttpRequest& request);

enum class WsOpcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct WsText { std::string text; };
struct WsBinary { std::string bytes; };
struct WsPing { std::string payload; };
struct WsClose {};
using WsMessage = std::variant<WsText, WsBinary, WsPing, WsClose>;

[[nodiscard]] RemoteResult<WsMessage> ws_read_message(ByteReader& reader);
// One unmasked, final frame with its header.
std::string ws_frame(WsOpcode opcode, std::string_view payload);

}  // namespace daw::remote
