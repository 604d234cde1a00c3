#pragma once
// The JSON messages a paired phone sends, read into actions; anything outside the vocabulary, or
// with a missing or mistyped key, is dropped whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "remote/action.hpp"

namespace daw::remote {

// The plug-in view the phone wants: an insert and a picture width (160..2560), or none.
struct ViewRequest {
    std::optional<std::uint64_t> insert;
    std::uint32_t width = 1280;
};
// Video pictures in a box of at most this size (160..1920), or off.
struct VideoRequest {
    std::optional<std::uint32_t> size;
};
struct TouchRequest {
    enum class Kind { Down, Move, Up, Wheel };
    std::uint64_t insert = 0;
    double x = 0.0, y = 0.0;
    Kind kind = Kind::Down;
    int wheel_steps = 0;  // -10..10, positive away from the user
    bool real_mouse = false;
};

using PhoneMessage = std::variant<RemoteAction, ViewRequest, VideoRequest, TouchRequest>;

std::optional<PhoneMessage> parse_phone_message(std::string_view text);

}  // namespace daw::remote
