// Any byte stream from a peer must read as a series of frames or fail cleanly: no crash, no hang
// past the deadline, no frame longer than the limit, and every frame that reads is exactly the
// bytes that followed its length.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/local_socket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono_literals;
    namespace p = daw::platform;
    // The stream is written in full before reading, so it must fit the socket buffer.
    if (size < 1 || size > 64 * 1024) return 0;
    auto pair = p::socket_pair();
    if (!pair) return 0;
    auto& [writer, reader] = *pair;
    // The first byte picks the limit, so both the refusing and the accepting paths are reached.
    const std::uint64_t limit = data[0] < 128 ? data[0] : p::kMaxFrameBytes;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!writer.write_all(stream, p::deadline_after(1s))) std::abort();
    writer.shutdown_write();

    std::size_t offset = 0;
    for (;;) {
        auto got = p::read_frame(reader, limit, p::deadline_after(1s));
        if (!got) {
            auto kind = got.error().kind;
            if (kind != p::SocketError::Kind::Closed && kind != p::SocketError::Kind::TooLarge) std::abort();
            break;
        }
        if (got->size() > limit || stream.substr(offset + 4, got->size()) != *got) std::abort();
        offset += 4 + got->size();
    }
    return 0;
}
