#pragma once
// The command handler: runs one window command on the window's session and returns the text the
// status line shows next (none leaves it as it is). Failures and successes share that one channel.
#include <optional>
#include <string>

#include "gui/backend.hpp"
#include "gui/gui_command.hpp"

namespace daw::gui {

std::optional<std::string> handle_control_command(GuiBackend& backend, GuiCommand command);

// The largest number that follows the bare word in a track name (trimmed, an optional "+",
// at most 4294967295), plus one; 1 when no name counts.
std::uint32_t next_track_number(const model::Project& project, std::string_view word);

// Ends running recordings before a transport change; none when nothing records.
std::optional<std::string> finish_recording(script::ScriptSession& session);

// "Path is not valid Unicode" (translated) for a path whose text is not UTF-8.
std::expected<std::string, std::string> path_as_text(const fs::path& path);

}  // namespace daw::gui
