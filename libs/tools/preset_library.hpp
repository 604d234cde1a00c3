#pragma once
// Named plug-in states: the program's own preset files, one folder per plug-in below a preset root
// folder, and VST3 preset files found in the standard VST3 preset folders or named by path. A
// preset is listed for an insert, loaded into it as one undoable edit, saved from it and deleted.
// The library keeps no state: each call reads the folders afresh.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "script/session.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
using script::AppResult;
using script::ScriptSession;

inline constexpr std::size_t kMaxPresetNameLength = 120;

struct PresetEntry {
    std::string name;    // the file stem
    fs::path path;
    std::string source;  // "library" or "vstpreset"
    // A file in the plug-in's library folder that cannot be read as a preset is listed with its
    // reader's error, which loading it by name gives too.
    std::optional<std::string> error;
    bool operator==(const PresetEntry&) const = default;
};

// What the library needs of the session's running plug-ins.
class PresetPluginLink {
public:
    virtual ~PresetPluginLink() = default;
    // After a load changed the insert's saved state: hands it to the running instance.
    virtual AppResult<void> hand_over_saved_state(ScriptSession& session, model::InsertId insert) = 0;
    // The running instance's state now. The outer error is that of finding the running instance;
    // the inner one is the plug-in client's text.
    virtual AppResult<std::expected<std::vector<std::uint8_t>, std::string>> current_state(ScriptSession& session,
                                                                                          model::InsertId insert) = 0;
};

// The session's running plug-ins: a loaded state reaches the insert's running instance at once (a
// plug-in not running yet gets it when it starts), and a saved preset holds the state the
// instance has now, starting it if need be. An insert that cannot run fails with "plugin insert
// {} is not running: {}" (the failure recorded for the insert, or "unknown reason").
PresetPluginLink& running_plugins();

// The "PLOVATEK_PRESETS" folder when set and not empty, else "Documents/Plovatek Sonavel/Presets"
// in the user's folder (USERPROFILE, else HOME); none without either.
std::optional<fs::path> preset_root_folder();
// The root joined with the safe name of the plug-in; "no folder for presets (neither USERPROFILE
// nor PLOVATEK_PRESETS)" without a root.
AppResult<fs::path> plugin_preset_folder(const model::PluginRef& plugin);
// "Documents/VST3 Presets" in the user's folder, "VST3 Presets" in ProgramData when set, then the
// VST3 preset folders of Linux (~/.vst3/presets, /usr/share/vst3/presets,
// /usr/local/share/vst3/presets).
std::vector<fs::path> vst3_preset_folders();
// Characters no file name may hold become "_"; blanks trimmed, trailing dots and spaces removed;
// nothing left gives "_".
std::string safe_file_name(std::string_view name);
// Whether a class ID read from a VST3 preset file names the plug-in: equal ignoring ASCII case,
// directly or with the first three ID groups in the other byte order.
bool vst3_class_matches(std::string_view file_class, std::string_view plugin_id);
// The .vstpreset files below a folder, depth first in path order, down to six folder levels.
std::vector<fs::path> collect_vst3_preset_files(const fs::path& folder);

AppResult<std::vector<PresetEntry>> list_plugin_presets(const ScriptSession& session, model::InsertId insert);
// Returns the loaded preset's name.
AppResult<std::string> load_plugin_preset_into_insert(ScriptSession& session, model::InsertId insert,
                                                      std::string_view name, PresetPluginLink& link);
// Returns the written file's path.
AppResult<fs::path> save_insert_preset(ScriptSession& session, model::InsertId insert, std::string_view name,
                                       PresetPluginLink& link);
// True when a preset file was deleted, false when there is none of that name.
AppResult<bool> delete_library_preset(const ScriptSession& session, model::InsertId insert, std::string_view name);

}  // namespace daw::tools
