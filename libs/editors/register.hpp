#pragma once
// The editors' views: the piano roll and the audio editor in the editor area, and the tool
// windows (export, script console, plug-ins and the windows of subsystems still to come).
namespace daw::shell {
class ViewHost;
}

namespace daw::editors {

void register_editors(shell::ViewHost& host);

// Ids of the tool windows, as the shell's open-window set holds them.
inline constexpr const char* kExportWindow = "export";
inline constexpr const char* kConsoleWindow = "console";
inline constexpr const char* kPluginsWindow = "plugins";
inline constexpr const char* kEditorPanel = "editors";

}  // namespace daw::editors
