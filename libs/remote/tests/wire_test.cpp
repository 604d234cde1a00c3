#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "remote/wire.hpp"

namespace daw::remote {
namespace {

// A client frame: masked with a fixed key, the length in the form asked for.
std::string client_frame(unsigned opcode, std::string_view payload, bool fin = true, int length_form = 0,
                         bool masked = true) {
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const std::uint64_t n = payload.size();
    const int form = length_form ? length_form : (n <= 125 ? 7 : n <= 65535 ? 16 : 64);
    const char mask_bit = masked ? static_cast<char>(0x80) : 0;
    if (form == 7) out += static_cast<char>(mask_bit | static_cast<char>(n));
    else if (form == 16) {
        out += static_cast<char>(mask_bit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(mask_bit | 127);
        for (int s = 56; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xFF);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) out.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) out += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return out;
}

std::string head_of_size(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nX: ";
    head.append(size - head.size() - 4, 'a');
    head += "\r\n\r\n";
    return head;
}

TEST(HttpHead, ReadsRequestLineAndHeaders) {
    BufferReader reader("GET /index.html?v=2 HTTP/1.1\r\nHost: 10.0.0.2:8080\r\n  UpGrade :  WebSocket \r\nnocolon\r\n\r\n");
    auto request = read_http_request(reader);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/index.html?v=2");
    ASSERT_EQ(request->headers.size(), 2u);
    EXPECT_EQ(*request->header("upgrade"), "WebSocket");
    EXPECT_EQ(*request->header("host"), "10.0.0.2:8080");
    EXPECT_TRUE(is_websocket_upgrade(*request));
}

TEST(HttpHead, RefusesWhatIsNotAShortHttpHead) {
    struct Case {
        std::string bytes;
        std::string error;  // empty: accepted
    };
    const std::string tls("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    for (const Case& c : std::vector<Case>{
             {head_of_size(8192), ""},
             {head_of_size(8193), "request head too long"},
             {tls, "not an HTTP request (https:// is not served)"},
             {"get / HTTP/1.1\r\n\r\n", "not an HTTP request (https:// is not served)"},
             {"GET\r\n\r\n", "not an HTTP request"},
             {"GET / HTTP/1.1\r\nHost: x\r\n", "connection closed"},
         }) {
        BufferReader reader(c.bytes);
        auto request = read_http_request(reader);
        if (c.error.empty()) EXPECT_TRUE(request) << c.bytes.size();
        else {
            ASSERT_FALSE(request) << c.error;
            EXPECT_EQ(request.error().message(), c.error);
        }
    }
}

TEST(HttpHead, InvalidBytesInHeadersBecomeReplacementCharacters) {
    BufferReader reader("GET / HTTP/1.1\r\nName: a\xff" "b\r\n\r\n");
    auto request = read_http_request(reader);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request->header("name"), "a\xEF\xBF\xBD" "b");
}

TEST(WebSocketHandshake, AnswersTheKeyOfTheStandardsExample) {
    EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    HttpRequest request{"GET", "/ws", {{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}}};
    EXPECT_EQ(*websocket_handshake_response(request),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_EQ(websocket_handshake_response(HttpRequest{"GET", "/ws", {}}).error().message(), "no Sec-WebSocket-Key");
}

TEST(RequestGate, OnlyRequestsNamingThisMachineWithItsOriginPass) {
    // The machine has 192.168.1.5 and fe80::1 on its interfaces; the server listens on 8080.
    const std::vector<std::string> local{"192.168.1.5", "fe80::1"};
    struct Case {
        std::optional<std::string> host, origin;
        bool upgrade;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             {"192.168.1.5:8080", std::nullopt, false, true},
             {"192.168.1.5:8080", std::nullopt, true, true},  // no Origin: not a browser
             {"192.168.1.5:8080", "http://192.168.1.5:8080", true, true},
             {"192.168.1.5:8080", "HTTP://192.168.1.5:8080", true, true},
             {"localhost:8080", "http://localhost:8080", true, true},
             {"LocalHost:8080", std::nullopt, false, true},
             {"127.0.0.1:8080", "http://127.0.0.1:8080", true, true},
             {"[::1]:8080", "http://[::1]:8080", true, true},
             {"[fe80::1]:8080", std::nullopt, false, true},
             {"[FE80:0::1]:8080", std::nullopt, false, true},  // the same address, written otherwise
             // A rebound name: equal in Host and Origin, but not this machine's.
             {"evil.example:8080", "http://evil.example:8080", true, false},
             {"evil.example:8080", std::nullopt, false, false},
             {"192.168.1.5.nip.io:8080", std::nullopt, false, false},
             {"192.168.1.6:8080", std::nullopt, false, false},  // another machine's address
             {"192.168.1.5:8081", std::nullopt, false, false},  // another port
             {"192.168.1.5", std::nullopt, false, false},        // the port left out (not 80)
             {"192.168.1.5:", std::nullopt, false, false},
             {"192.168.1.5:08080x", std::nullopt, false, false},
             {"[192.168.1.5]:8080", std::nullopt, false, false},
             {"::1:8080", std::nullopt, false, false},
             {"[::1:8080", std::nullopt, false, false},
             {std::nullopt, std::nullopt, false, false},
             {"192.168.1.5:8080", "http://evil.example", true, false},
             {"192.168.1.5:8080", "http://192.168.1.5:8081", true, false},
             {"192.168.1.5:8080", "https://192.168.1.5:8080", true, false},  // another scheme
             {"192.168.1.5:8080", "null", true, false},
             {"192.168.1.5:8080", "http://evil.example", false, true},  // Origin matters on the upgrade
         }) {
        HttpRequest request{"GET", c.upgrade ? "/ws" : "/", {}};
        if (c.host) request.headers.emplace_back("host", *c.host);
        if (c.origin) request.headers.emplace_back("origin", *c.origin);
        if (c.upgrade) request.headers.emplace_back("upgrade", "websocket");
        EXPECT_EQ(request_allowed(request, 8080, local), c.allowed)
            << c.host.value_or("(no host)") << " " << c.origin.value_or("(no origin)") << (c.upgrade ? " upgrade" : "");
    }
    EXPECT_TRUE(host_is_this_machine("192.168.1.5", 80, local));
}

TEST(WebSocketFrames, ReadsMessagesWithinTheLimits) {
    const std::string big(65536, 'x');
    struct Case {
        std::string bytes;
        std::string result;  // "text:<n>", "binary:<n>", "ping:<payload>", "close", or the error
    };
    const std::string part(30000, 'y');
    for (const Case& c : std::vector<Case>{
             {client_frame(1, "hello"), "text:5"},
             {client_frame(1, big, true, 64), "text:65536"},
             {client_frame(2, big), "binary:65536"},
             {client_frame(1, part, false) + client_frame(0, part), "text:60000"},
             {client_frame(1, part, false) + client_frame(0, part, false) + client_frame(0, part), "message too long"},
             {client_frame(1, big + "z", true, 64), "frame too long"},
             {client_frame(1, "hi", true, 0, false), "a client's frames are masked"},
             {client_frame(0, "hi"), "a continuation without a message"},
             {client_frame(3, "hi"), "unknown WebSocket opcode"},
             {client_frame(1, "\xc3\x28"), "text is not UTF-8"},
             {client_frame(10, "pong") + client_frame(9, "abc"), "ping:abc"},
             {client_frame(8, "bye"), "close"},
             {client_frame(1, "cut").substr(0, 5), "connection closed"},
         }) {
        BufferReader reader(c.bytes);
        auto m = ws_read_message(reader);
        std::string got;
        if (!m) got = m.error().message();
        else if (auto* t = std::get_if<WsText>(&*m)) got = "text:" + std::to_string(t->text.size());
        else if (auto* b = std::get_if<WsBinary>(&*m)) got = "binary:" + std::to_string(b->bytes.size());
        else if (auto* p = std::get_if<WsPing>(&*m)) got = "ping:" + p->payload;
        else got = "close";
        EXPECT_EQ(got, c.result);
    }
    // A 64-bit length near 2^63 is refused before anything is allocated.
    std::string huge = {static_cast<char>(0x81), static_cast<char>(0xFF), static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0};
    BufferReader reader(huge);
    EXPECT_EQ(ws_read_message(reader).error().message(), "frame too long");
}

TEST(WebSocketFrames, ServerFramesUseTheShortestLengthForm) {
    for (const auto& [size, header] : std::vector<std::pair<std::size_t, std::string>>{
             {0, std::string("\x81\x00", 2)},
             {125, std::string("\x81\x7d", 2)},
             {126, std::string("\x81\x7e\x00\x7e", 4)},
             {65535, std::string("\x81\x7e\xff\xff", 4)},
             {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
         }) {
        const std::string frame = ws_frame(WsOpcode::Text, std::string(size, 'a'));
        EXPECT_EQ(frame.substr(0, header.size()), header) << size;
        EXPECT_EQ(frame.size(), header.size() + size);
    }
}

}  // namespace
}  // namespace daw::remote
