#pragma once
// The phone remote panel without drawing: what it says while the server is off or on, the code a
// first start makes, and the settings the server starts with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "remote/server.hpp"
#include "shell/settings.hpp"

namespace daw::mixer {

// One line of the panel: its text, palette colour and size in points.
struct PhoneLine {
    std::string text;
    int colour = 14;
    float size = 12.0f;
    bool operator==(const PhoneLine&) const = default;
};

// The status block: the lines above the QR code, the address the code holds (none: no code), and
// the lines below it.
struct PhonePanel {
    std::vector<PhoneLine> above;
    std::optional<std::string> qr_text;
    std::vector<PhoneLine> below;
};
// `code`: the settings' code, shown when the status names none. `osc_access`: the lines that say
// who can use OSC, shown while it is on.
PhonePanel phone_panel(const std::optional<remote::RemoteStatus>& status, std::string_view code,
                       const std::optional<std::string>& error, const std::vector<std::string>& osc_access = {});

// The server's settings from the window's: a first start draws a code (true when it did, so the
// caller saves the file). The OSC choice is the phone line's third field.
remote::RemoteSettings phone_remote_settings(shell::Settings& settings, bool& code_made);

// The OSC senders the user typed (commas or blanks between them): the IP addresses, and the
// pieces that are none.
struct OscSenderList {
    std::vector<std::string> addresses, not_addresses;
};
OscSenderList osc_sender_list(std::string_view text);
// In plain words, who can use OSC and whether it may record and undo.
std::vector<std::string> osc_access_lines(const shell::Settings& settings);

}  // namespace daw::mixer
