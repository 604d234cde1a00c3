#include "graph/audio_signature.hpp"

#include <array>
#include <cstdint>

namespace daw::graph {
namespace {

std::uint8_t byte(std::string_view head, std::size_t i) { return static_cast<std::uint8_t>(head[i]); }

// A frame header of MPEG audio, layers I to III.
bool mpeg_sync(std::string_view head) {
    if (byte(head, 0) != 0xFF || (byte(head, 1) & 0xE0) != 0xE0) return false;
    const unsigned version = (byte(head, 1) >> 3) & 3;
    const unsigned layer = (byte(head, 1) >> 1) & 3;
    const unsigned bitrate = byte(head, 2) >> 4;
    const unsigned rate = (byte(head, 2) >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

}  // namespace

bool looks_like_audio(std::string_view head) {
    if (head.size() < 12) return false;
    const std::string_view tag = head.substr(0, 4);
    if ((tag == "RIFF" || tag == "RF64" || tag == "BW64") && head.substr(8, 4) == "WAVE") return true;
    for (std::string_view magic : std::array<std::string_view, 4>{"fLaC", "OggS", "ID3", "\x1A\x45\xDF\xA3"})
        if (head.starts_with(magic)) return true;
    return mpeg_sync(head);
}

}  // namespace daw::graph
