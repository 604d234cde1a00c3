#pragma once
// What did not happen when a window or phone command is refused: the frame its refusal is shown
// in ("The clip was not moved: {}"), the library's reason in the place of "{}".
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace daw::gui {

struct RefusalFrame {
    std::size_t command = 0;        // the command's variant number
    std::string_view frame;         // English, holding one "{}"
    std::string_view instead = {};  // English: what to do where the place takes no file
};

// The frame of a command's refusals; none for a command whose body frames its own (its refusals
// say different things, or it says them in every language) and for one that is unwrapped first.
std::optional<RefusalFrame> refusal_frame(std::size_t command);
std::span<const RefusalFrame> refusal_frames();
// The commands that frame their own refusals, and those unwrapped before they run.
std::span<const std::size_t> self_framed_commands();

// A command's refusal as the window and the phone show it (gui::framed_refusal): the command's
// frame around the reason; none stays none.
std::optional<std::string> framed_command_refusal(std::size_t command, std::optional<std::string> reason);

}  // namespace daw::gui
