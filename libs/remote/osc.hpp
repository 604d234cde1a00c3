#pragma once
// OSC 1.0 packets (messages and bundles, with the 1.1 argument tags) and the addresses the remote
// control understands. Parsing is all or nothing: one bad byte drops the whole datagram.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "remote/action.hpp"

namespace daw::remote {

struct OscMidi { std::array<std::uint8_t, 4> bytes{}; };  // port, status, data 1, data 2
struct OscBlob { std::string bytes; };
using OscArg = std::variant<std::int64_t, double, std::string, bool, OscBlob, OscMidi>;

struct OscMessage {
    std::string address;
    std::vector<OscArg> args;
};

inline constexpr int kMaxOscDepth = 9;

std::optional<std::vector<OscMessage>> parse_osc_packet(std::string_view bytes);
// The action of one message, or none when the address or its values are not understood.
std::optional<RemoteAction> osc_action(const OscMessage& message);
// A fader's travel (0..1, 100/127 is 0 dB) in dB, to 0.01 dB.
double fader_to_db(double position);

}  // namespace daw::remote
