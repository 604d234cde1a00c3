#include "remote/wire.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/utf8.hpp"
#include "core/crypto_library.hpp"

namespace daw::remote {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace

RemoteResult<void> ByteReader::read_exact(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        auto n = read_some(out + done, size - done);
        if (!n) return std::unexpected(n.error());
        done += *n;
    }
    return {};
}

RemoteResult<std::size_t> BufferReader::read_some(char* out, std::size_t size) {
    if (at_ >= bytes_.size()) return std::unexpected(RemoteError::closed());
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
    return n;
}

const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

RemoteResult<HttpRequest> read_http_request(ByteReader& reader) {
    std::string head;
    for (;;) {
        if (head.size() >= 4 && head.ends_with("\r\n\r\n")) break;
        if (head.size() > kMaxHeadBytes - 1) return std::unexpected(RemoteError::invalid("request head too long"));
        char c = 0;
        if (auto r = reader.read_exact(&c, 1); !r) return std::unexpected(r.error());
        if (head.empty() && !(c >= 'A' && c <= 'Z'))
            return std::unexpected(RemoteError::invalid("not an HTTP request (https:// is not served)"));
        head += c;
    }
    const std::string text = core::lossy_utf8(head);
    HttpRequest request;
    std::size_t line_start = 0;
    bool first = true;
    while (line_start <= text.size()) {
        std::size_t end = text.find("\r\n", line_start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + line_start, end - line_start);
        if (first) {
            std::vector<std::string_view> tokens;
            std::size_t i = 0;
            while (i < line.size() && tokens.size() < 2) {
                while (i < line.size() && is_blank(line[i])) ++i;
                const std::size_t s = i;
                while (i < line.size() && !is_blank(line[i])) ++i;
                if (i > s) tokens.push_back(line.substr(s, i - s));
            }
            if (tokens.size() < 2) return std::unexpected(RemoteError::invalid("not an HTTP request"));
            request.method = tokens[0];
            request.path = tokens[1];
            first = false;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string name(trim(line.substr(0, colon)));
            for (char& ch : name) ch = ascii_lower(ch);
            request.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
        }
        if (end == text.size()) break;
        line_start = end + 2;
    }
    return request;
}

bool is_websocket_upgrade(const HttpRequest& request) {
    const std::string* value = request.header("upgrade");
    return value && equals_ignoring_case(*value, "websocket");
}

bool origin_matches_host(const HttpRequest& request) {
    const std::string* origin = request.header("origin");
    if (!origin) return true;
    const std::string* host = request.header("host");
    if (!host) return false;
    // The page is served over plain HTTP only, so its origin has that scheme.
    constexpr std::string_view kScheme = "http://";
    const std::string_view o = *origin;
    if (o.size() < kScheme.size() || !equals_ignoring_case(o.substr(0, kScheme.size()), kScheme)) return false;
    return equals_ignoring_case(o.substr(kScheme.size()), *host);
}

namespace {

// The address in the text form inet_ntop gives, or none when the text is no IP literal.
std::optional<std::string> normal_ip(std::string_view literal) {
    const std::string text(literal);
    char out[INET6_ADDRSTRLEN] = {};
    unsigned char bytes[16] = {};
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        if (!::inet_ntop(AF_INET, bytes, out, sizeof out)) return std::nullopt;
        return std::string(out);
    }
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        if (!::inet_ntop(AF_INET6, bytes, out, sizeof out)) return std::nullopt;
        return std::string(out);
    }
    return std::nullopt;
}

}  // namespace

bool host_is_this_machine(std::string_view host, std::uint16_t port, const std::vector<std::string>& local_ips) {
    std::string_view name = host, port_text;
    if (name.starts_with('[')) {
        const auto close = name.find(']');
        if (close == std::string_view::npos) return false;
        port_text = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!port_text.empty() && !port_text.starts_with(':')) return false;
        if (!port_text.empty()) port_text.remove_prefix(1);
        if (!name.empty() && name.find(':') == std::string_view::npos) return false;  // [1.2.3.4] is no v6 form
    } else {
        if (std::count(name.begin(), name.end(), ':') > 1) return false;  // a v6 literal must be bracketed
        if (const auto colon = name.find(':'); colon != std::string_view::npos) {
            port_text = name.substr(colon + 1);
            name = name.substr(0, colon);
        }
        if (name.empty()) return false;
    }
    if (port_text.empty()) {
        if (port != 80 || host.ends_with(':')) return false;
    } else {
        if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoul(std::string(port_text)) != port) return false;
    }
    if (!host.starts_with('[') && equals_ignoring_case(name, "localhost")) return true;
    const std::optional<std::string> ip = normal_ip(name);
    if (!ip) return false;
    if (*ip == "127.0.0.1" || *ip == "::1") return true;
    return std::find(local_ips.begin(), local_ips.end(), *ip) != local_ips.end();
}

bool request_allowed(const HttpRequest& request, std::uint16_t port, const std::vector<std::string>& local_ips) {
    const std::string* host = request.header("host");
    if (!host || !host_is_this_machine(*host, port, local_ips)) return false;
    return !is_websocket_upgrade(request) || origin_matches_host(request);
}

std::string http_response(std::string_view status, std::string_view content_type, std::string_view body) {
    std::string out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: ";
    out += content_type;
    out += "\r\nContent-Length: ";
    out += std::to_string(body.size());
    // No other site's page may frame ours, where a tap could be steered onto its buttons.
    out += "\r\nCache-Control: no-store\r\nContent-Security-Policy: frame-ancestors 'none'\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string websocket_accept(std::string_view key) {
    std::string input(key);
    input += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    core::crypto().EVP_Digest(input.data(), input.size(), digest.data(), &length, core::crypto().EVP_sha1(), nullptr);
    std::array<unsigned char, 64> encoded{};
    const int n = core::crypto().EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n));
}

RemoteResult<std::string> websocket_handshake_response(const HttpRequest& request) {
    const std::string* key = request.header("sec-websocket-key");
    if (!key) return std::unexpected(RemoteError::invalid("no Sec-WebSocket-Key"));
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           websocket_accept(trim(*key)) + "\r\n\r\n";
}

RemoteResult<WsMessage> ws_read_message(ByteReader& reader) {
    std::optional<WsOpcode> kind;  // the message in progress
    std::string message;
    for (;;) {
        unsigned char head[2];
        if (auto r = reader.read_exact(reinterpret_cast<char*>(head), 2); !r) return std::unexpected(r.error());
        const bool fin = (head[0] & 0x80) != 0;
        const unsigned opcode = head[0] & 0x0F;
        std::uint64_t length = head[1] & 0x7F;
        if (length == 126 || length == 127) {
            const std::size_t bytes = length == 126 ? 2 : 8;
            unsigned char ext[8];
            if (auto r = reader.read_exact(reinterpret_cast<char*>(ext), bytes); !r) return std::unexpected(r.error());
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | ext[i];
            if (length > kMaxMessageBytes) return std::unexpected(RemoteError::invalid("frame too long"));
        }
        if ((head[1] & 0x80) == 0) return std::unexpected(RemoteError::invalid("a client's frames are masked"));
        unsigned char key[4];
        if (auto r = reader.read_exact(reinterpret_cast<char*>(key), 4); !r) return std::unexpected(r.error());
        std::string payload(static_cast<std::size_t>(length), '\0');
        if (auto r = reader.read_exact(payload.data(), payload.size()); !r) return std::unexpected(r.error());
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);

        switch (opcode) {
        case 0:
            if (!kind) return std::unexpected(RemoteError::invalid("a continuation without a message"));
            if (message.size() + payload.size() > kMaxMessageBytes)
                return std::unexpected(RemoteError::invalid("message too long"));
            message += payload;
            break;
        case 1:
        case 2:
            kind = static_cast<WsOpcode>(opcode);
            message = std::move(payload);
            break;
        case 8: return WsMessage{WsClose{}};
        case 9: return WsMessage{WsPing{std::move(payload)}};
        case 10: continue;
        default: return std::unexpected(RemoteError::invalid("unknown WebSocket opcode"));
        }
        if (fin) {
            if (*kind == WsOpcode::Binary) return WsMessage{WsBinary{std::move(message)}};
            if (!core::is_valid_utf8(message))
                return std::unexpected(RemoteError::invalid("text is not UTF-8"));
            return WsMessage{WsText{std::move(message)}};
        }
    }
}

std::string ws_frame(WsOpcode opcode, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 10);
    out += static_cast<char>(0x80 | static_cast<unsigned>(opcode));
    const std::uint64_t n = payload.size();
    if (n <= 125) {
        out += static_cast<char>(n);
    } else if (n <= 65535) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

}  // namespace daw::remote
