// Any bytes from a phone's connection: the request head reader and the WebSocket frame reader
// must end cleanly, never read past the 8 KiB head, and never hand out a message over 64 KiB or
// a text that is not UTF-8. The first byte chooses which reader gets the rest.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"
#include "remote/wire.hpp"

namespace remote = daw::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    remote::BufferReader reader(bytes);
    if (data[0] & 1) {
        auto request = remote::read_http_request(reader);
        if (request) {
            if (request->method.empty() || request->path.empty()) std::abort();
            (void)remote::is_websocket_upgrade(*request);
            (void)remote::origin_matches_host(*request);
            (void)remote::request_allowed(*request, 8740, {"192.168.1.5", "fe80::1"});
            (void)remote::websocket_handshake_response(*request);
        }
        return 0;
    }
    for (int i = 0; i < 16; ++i) {
        auto message = remote::ws_read_message(reader);
        if (!message) break;
        if (auto* text = std::get_if<remote::WsText>(&*message)) {
            if (text->text.size() > remote::kMaxMessageBytes || !daw::core::is_valid_utf8(text->text)) std::abort();
        } else if (auto* binary = std::get_if<remote::WsBinary>(&*message)) {
            if (binary->bytes.size() > remote::kMaxMessageBytes) std::abort();
        }
    }
    return 0;
}
