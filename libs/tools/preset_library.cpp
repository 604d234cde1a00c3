/*
 * Finds, loads, saves and deletes plug-in presets for one insert of a session. Each operation
 * first copies the insert's plug-in reference out of the project, then works on files whose stored
 * plug-in ID is compared with it. Listing walks the library folder and, for VST3 plug-ins, the
 * VST3 preset folders; loading by name searches that same list. A load reads and checks the file
 * before it touches the project, applies one batch of edits and then calls the link, while a save
 * asks the link for the state first and writes afterwards. Nothing is cached between calls, so the
 * folders on disk are the shared state.
 */
#include "tools/preset_library.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "core/file_name.hpp"
#include "tools/plugin_identity.hpp"
#include "tools/plugin_params.hpp"
#include "tools/preset_file.hpp"
#include "tools/vst3_preset.hpp"
#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/real_folder.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "model/base64.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::AppError;

namespace {

constexpr std::string_view kPresetExtension = ".qzpreset";
// Enough to cover the tag at byte 0 and the class ID at bytes 8 to 39. A file shorter than this is
// left out of the listing.
constexpr std::size_t kVst3HeadBytes = 48;
// The starting folder counts as depth 0, so folders at depths 1 to 6 are entered and a seventh
// level is not. Links to folders are followed, and this limit is what ends a link that leads back
// to its own parent.
constexpr int kVst3FolderDepth = 6;
// A VST3 preset holds one plug-in state; this bounds what a hostile file can make us hold.
constexpr std::uint64_t kVst3PresetLimit = 256ull << 20;

// A variable set to the empty string counts as unset. An empty path would otherwise turn the
// folders built from it into relative ones, looked up below the working directory.
std::optional<fs::path> environment_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
}

// USERPROFILE where it is set, else the home folder.
std::optional<fs::path> user_folder() {
    if (auto profile = environment_folder("USERPROFILE")) return profile;
    return environment_folder("HOME");
}

AppError io_failure(const core::FileError& error) { return AppError::io(error.text, error.error_number); }

// Gives a pointer rather than a copy. The load and save below call this again when they need the
// insert's fields, instead of keeping a pointer across calls that may change the session.
AppResult<const m::PluginInsert*> find_plugin_insert(const m::Project& project, m::InsertId id) {
    auto found = script::find_plugin_insert(project, id);
    if (!found) return std::unexpected(found.error());
    return found->insert;
}

// Returns the plug-in reference by value, so it stays usable after the session is edited or a
// plug-in is started.
AppResult<m::PluginRef> preset_target(const ScriptSession& session, m::InsertId id) {
    auto insert = find_plugin_insert(session.project(), id);
    if (!insert) return std::unexpected(insert.error());
    return (*insert)->plugin;
}

// Drops the last extension only: "warm.pad.qzpreset" gives "warm.pad". This is the name that
// listings show and that a load matches against and returns.
std::string preset_file_stem(const fs::path& path) { return core::display_path(path.stem()); }
std::string shown(const fs::path& path) { return core::display_path(path); }
// These words are stored in preset files and compared exactly on load, so changing one would make
// files already written fail that comparison.
std::string format_word(m::PluginFormat format) { return format == m::PluginFormat::Vst3 ? "VST3" : "CLAP"; }

// A folder's entries in path order; an unreadable folder has none.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // An error while stepping ends the walk and keeps the entries read so far. The sort afterwards
    // matters because a directory iterator gives no fixed order, and load picks the first match in
    // the list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A subfolder's files are inserted where the subfolder itself sorts among its neighbours. A folder
// is entered even when its own name ends in ".vstpreset", since the directory test comes first.
void collect_vst3(const fs::path& folder, int depth, std::vector<fs::path>& out) {
    for (const fs::path& entry : sorted_entries(folder)) {
        std::error_code ec;
        if (fs::is_directory(entry, ec)) {
            if (depth < kVst3FolderDepth) collect_vst3(entry, depth + 1, out);
        } else if (core::equal_ascii_nocase(core::display_path(entry.extension()), ".vstpreset")) {
            out.push_back(entry);
        }
    }
}

// The first bytes of a regular file, when it has that many.
std::optional<std::string> read_head(const fs::path& path, std::size_t size) {
    auto file = core::open_regular_file(path);
    if (!file) return std::nullopt;
    std::string head(size, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. End of file or a read error before the full size gives no head at all, not a short
    // one.
    while (got < size) {
        const ssize_t n = ::read(file->fd(), head.data() + got, size - got);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return head;
}

// The 32 bytes of a VST3 preset file's class ID as text.
std::string vst3_file_class(std::string_view bytes) { return core::lossy_utf8(bytes.substr(8, 32)); }

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && core::equal_ascii_nocase(text.substr(text.size() - suffix.size()), suffix);
}

// Checks the plug-in format before opening the file, then the tag, then the class ID, and unpacks
// the state last, so each refusal names the first thing that does not fit.
AppResult<std::vector<std::uint8_t>> vst3_preset_state(const fs::path& file, const m::PluginRef& target) {
    if (target.format != m::PluginFormat::Vst3) return script::invalid(".vstpreset is for VST3 plugins");
    auto bytes = core::read_file(file, kVst3PresetLimit);
    if (!bytes) return std::unexpected(AppError::io(bytes.error().text, bytes.error().error_number));
    // The class ID occupies bytes 8 to 39, so 40 bytes must be there before it is cut out. With
    // fewer the ID would come out short, and below 8 bytes substr would throw.
    if (bytes->size() < 40 || !bytes->starts_with("VST3")) return script::invalid(fmt::format("{} is not a .vstpreset", shown(file)));
    const std::string file_class = vst3_file_class(*bytes);
    if (!vst3_class_matches(file_class, target.id))
        return script::invalid(fmt::format("{} is for another plugin (class {}), not {}", shown(file), file_class, target.name));
    auto state = vst3_preset_to_state({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    if (!state) return script::invalid(fmt::format("{}: no component state in it", shown(file)));
    return std::move(*state);
}

// The ID and the format word must both match exactly, because the CLAP and VST3 builds of a
// plug-in do not share a state format. The base64 text is decoded only after that.
AppResult<std::vector<std::uint8_t>> library_preset_state(const fs::path& file, const m::PluginRef& target) {
    auto preset = read_preset_file(file);
    if (!preset) return std::unexpected(preset.error());
    if (preset->plugin.id != target.id || preset->plugin.format != format_word(target.format))
        return script::invalid(fmt::format("{} is for {} ({}), not {}", shown(file), preset->plugin.name,
                                           preset->plugin.format, target.name));
    auto state = m::base64_decode(preset->state);
    if (!state) return script::invalid(fmt::format("{}: damaged state", shown(file)));
    return std::move(*state);
}

// A folder that already exists is no error: create_directories then returns false and leaves the
// error code clear, so only the code is tested. Missing parents are made as well.
AppResult<void> create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(script::io_error(folder, ec));
    return {};
}

// Fetching a running instance hands it the insert's saved state when that changed. A plug-in
// that is not running is not started for a load: the state waits in the project for its start.
class RunningPlugins final : public PresetPluginLink {
public:
    AppResult<void> hand_over_saved_state(ScriptSession& session, m::InsertId insert) override {
        if (!script::session_plugin_instances(session).running.contains(insert)) return {};
        auto running = running_plugin_insert(session, insert);
        if (!running) return std::unexpected(running.error());
        return {};
    }
    AppResult<std::expected<std::vector<std::uint8_t>, std::string>> current_state(ScriptSession& session,
                                                                                  m::InsertId insert) override {
        auto running = running_plugin_insert(session, insert);
        if (!running) return std::unexpected(running.error());
        auto state = (*running)->save_plugin_state();
        // std::unexpect builds the inner error, so the outer result still counts as a success. The
        // caller can then tell a plug-in that gave no state from an insert whose instance could
        // not be had.
        if (!state) return std::expected<std::vector<std::uint8_t>, std::string>(std::unexpect, state.error().message());
        return std::move(*state);
    }
};

}  // namespace

PresetPluginLink& running_plugins() {
    // The object has no fields, so one serves all sessions. As a function-local static it is built
    // on first use and lives until the program ends, which keeps the returned reference valid.
    static RunningPlugins link;
    return link;
}

std::optional<fs::path> preset_root_folder() {
    if (auto presets = environment_folder("PLOVATEK_PRESETS")) return presets;
    if (auto user = user_folder()) return *user / "Documents" / "Plovatek Sonavel" / "Presets";
    return std::nullopt;
}

AppResult<fs::path> plugin_preset_folder(const m::PluginRef& plugin) {
    auto root = preset_root_folder();
    if (!root) return script::invalid("no folder for presets (neither USERPROFILE nor PLOVATEK_PRESETS)");
    // With the root /p and a plug-in named "A/B" this gives /p/A_B, one level and not two.
    // Plug-ins whose names come out alike share a folder, so list, load and delete also compare
    // the stored ID.
    return *root / safe_file_name(plugin.name);
}

// The folders need not exist, as an absent one simply lists nothing. Their order matters: when two
// of them hold presets of the same name, a load by name takes the one from the earlier folder.
std::vector<fs::path> vst3_preset_folders() {
    std::vector<fs::path> folders;
    if (auto user = user_folder()) folders.push_back(*user / "Documents" / "VST3 Presets");
    if (auto common = environment_folder("ProgramData")) folders.push_back(*common / "VST3 Presets");
    if (auto home = environment_folder("HOME")) folders.push_back(*home / ".vst3" / "presets");
    folders.push_back("/usr/share/vst3/presets");
    folders.push_back("/usr/local/share/vst3/presets");
    return folders;
}

std::string safe_file_name(std::string_view name) { return core::file_safe_name(name, "_"); }

bool vst3_class_matches(std::string_view file_class, std::string_view plugin_id) {
    // Swapping keeps letter case, so both comparisons may ignore it.
    if (core::equal_ascii_nocase(file_class, plugin_id)) return true;
    // An ID that cannot be swapped gives no value here and therefore no match.
    auto swapped = vst3_class_id_swapped(plugin_id);
    return swapped && core::equal_ascii_nocase(file_class, *swapped);
}

std::vector<fs::path> collect_vst3_preset_files(const fs::path& folder) {
    std::vector<fs::path> files;
    collect_vst3(folder, 0, files);
    return files;
}

// Library files come first, then VST3 files in folder order, and a load by name relies on this to
// prefer the library.
AppResult<std::vector<PresetEntry>> list_plugin_presets(const ScriptSession& session, m::InsertId insert) {
    auto target = preset_target(session, insert);
    if (!target) return std::unexpected(target.error());
    auto folder = plugin_preset_folder(*target);
    if (!folder) return std::unexpected(folder.error());
    std::vector<PresetEntry> entries;
    for (const fs::path& path : sorted_entries(*folder)) {
        if (path.extension() != kPresetExtension) continue;
        auto preset = read_preset_file(path);
        // A file that cannot be read has no known owner, so it is shown with its error. A readable
        // one that belongs to another plug-in is skipped without a word.
        if (!preset) entries.push_back({preset_file_stem(path), path, "library", preset.error().message()});
        else if (preset->plugin.id == target->id) entries.push_back({preset_file_stem(path), path, "library", std::nullopt});
    }
    if (target->format != m::PluginFormat::Vst3) return entries;
    for (const fs::path& vst3_folder : vst3_preset_folders())
        for (const fs::path& path : collect_vst3_preset_files(vst3_folder)) {
            // Only the head is read, which keeps a large preset collection cheap to list. A file
            // with a good head but a damaged body is therefore listed without an error and fails
            // when it is loaded.
            auto head = read_head(path, kVst3HeadBytes);
            if (head && head->starts_with("VST3") && vst3_class_matches(vst3_file_class(*head), target->id))
                entries.push_back({preset_file_stem(path), path, "vstpreset", std::nullopt});
        }
    return entries;
}

AppResult<std::string> load_plugin_preset_into_insert(ScriptSession& session, m::InsertId insert, std::string_view name,
                                                      PresetPluginLink& link) {
    auto target = preset_target(session, insert);
    if (!target) return std::unexpected(target.error());
    const std::string_view trimmed = core::trim_white_space(name);
    fs::path file;
    // The ending decides between a path and a name. "Bass/Pad.vstpreset" is resolved as a session
    // path, while "Pad" is looked up in the list; "Pad.qzpreset" is a path too and does not search
    // the library.
    if (ends_with_ascii_nocase(trimmed, ".vstpreset") || ends_with_ascii_nocase(trimmed, kPresetExtension)) {
        file = script::resolve_session_path(session, fs::path(std::string(trimmed)));
    } else {
        auto listed = list_plugin_presets(session, insert);
        if (!listed) return std::unexpected(listed.error());
        // An exact match wins over one that ignores case. With "Pad" and "pad" both listed, "pad"
        // finds its own file, and "PAD" takes whichever comes first in the list.
        auto found = std::find_if(listed->begin(), listed->end(), [&](const PresetEntry& e) { return e.name == trimmed; });
        if (found == listed->end())
            found = std::find_if(listed->begin(), listed->end(),
                                 [&](const PresetEntry& e) { return core::equal_ascii_nocase(e.name, trimmed); });
        if (found == listed->end())
            return script::invalid(fmt::format("{} has no preset \"{}\" (plugin_presets lists them)", target->name, trimmed));
        file = found->path;  // a listed file that cannot be read fails below with its reader's error
    }

    // Both readers check that the file belongs to the target plug-in. All reading is done before
    // the first edit is built, so a bad file leaves the project as it was.
    auto state = core::equal_ascii_nocase(core::display_path(file.extension()), ".vstpreset")
                     ? vst3_preset_state(file, *target)
                     : library_preset_state(file, *target);
    if (!state) return std::unexpected(state.error());

    auto current = find_plugin_insert(session.project(), insert);
    if (!current) return std::unexpected(current.error());
    std::vector<m::Edit> edits;
    edits.emplace_back(ed::SetPluginState{insert, m::PluginState(std::move(*state))});
    // Parameter values kept on the insert belong to the old state and would otherwise stay beside
    // the new one. Each gets a change to nullopt: with values for parameters 3 and 7, the batch
    // holds the state edit and one parameter edit with two changes.
    if (!(*current)->params.empty()) {
        ed::SetPluginParams cleared{insert, {}};
        for (const auto& [param, value] : (*current)->params) cleared.changes.emplace_back(param, std::nullopt);
        edits.emplace_back(std::move(cleared));
    }
    if (auto applied = script::apply_session_edit(session, ed::Batch{std::move(edits)}); !applied)
        return std::unexpected(applied.error());
    // Must follow the edit, because the link hands over the state that the project has saved by
    // now. An error here does not take the edit back.
    if (auto handed = link.hand_over_saved_state(session, insert); !handed) return std::unexpected(handed.error());
    return preset_file_stem(file);
}

AppResult<fs::path> save_insert_preset(ScriptSession& session, m::InsertId insert, std::string_view name,
                                       PresetPluginLink& link) {
    auto target = preset_target(session, insert);
    if (!target) return std::unexpected(target.error());
    auto state = link.current_state(session, insert);
    if (!state) return std::unexpected(state.error());
    // The outer result was tested above; this tests the inner one, which carries the plug-in's own
    // text.
    if (!*state) return script::invalid(fmt::format("the plugin did not give its state: {}", state->error()));
    // Refers into the result above, which has to stay alive until the file is written.
    const std::vector<std::uint8_t>& bytes = **state;

    const std::string_view trimmed = core::trim_white_space(name);
    if (ends_with_ascii_nocase(trimmed, ".vstpreset")) {
        if (target->format != m::PluginFormat::Vst3) return script::invalid(".vstpreset is for VST3 plugins");
        const fs::path file = script::resolve_session_path(session, fs::path(std::string(trimmed)));
        std::error_code ec;
        (void)fs::symlink_status(file, ec);
        // No error means that something has this name. symlink_status does not follow links, so a
        // link whose target is gone counts as existing too.
        if (!ec) return script::invalid(fmt::format("{} already exists", shown(file)));
        // The class ID as the plug-in's own files give it on this system; readers take both orders.
        auto preset = write_vst3_preset(target->id, bytes);
        if (!preset) return script::invalid("the plugin's state cannot be written as a .vstpreset");
        if (auto made = create_folders(file.parent_path()); !made) return std::unexpected(made.error());
        const std::string_view text(reinterpret_cast<const char*>(preset->data()), preset->size());
        // Replace::Never keeps the refusal in force for a file that appears after the check above.
        if (auto written = core::write_file_atomic(file, text, core::Replace::Never); !written)
            return std::unexpected(io_failure(written.error()));
        return file;
    }

    // Counts characters after trimming, not bytes: 120 two-byte letters pass although they take
    // 240 bytes, and a name of blanks has length 0 and is refused.
    if (const std::size_t length = core::utf8_length(trimmed); length < 1 || length > kMaxPresetNameLength)
        return script::invalid(fmt::format("a preset name has 1 to {} characters", kMaxPresetNameLength));
    auto folder = plugin_preset_folder(*target);
    if (!folder) return std::unexpected(folder.error());
    // The plug-in's folder and the preset's name come from the plug-in and the script: a link in
    // the place of either is refused rather than written through.
    if (auto made = create_folders(folder->parent_path()); !made) return std::unexpected(made.error());
    // create_folders would accept a link to a folder as an existing folder, so it makes just the
    // levels above, and the plug-in's own level goes through this call.
    if (auto real = core::open_real_folder(folder->parent_path(), folder->filename()); !real)
        return std::unexpected(io_failure(real.error()));
    // The extension is added after the name is made safe, so "Lead/1" becomes "Lead_1.qzpreset".
    // Names that come out alike mean the same file, and saving again replaces it.
    const fs::path file = *folder / (safe_file_name(trimmed) + std::string(kPresetExtension));
    if (std::error_code ec; fs::is_symlink(file, ec))
        return script::invalid(fmt::format("{} is a link; a preset is only written as a file", shown(file)));
    // Looked up only now, after the link has had the session to work on. The insert's note goes
    // into the file; a load does not read it back into the insert.
    auto owner = find_plugin_insert(session.project(), insert);
    if (!owner) return std::unexpected(owner.error());
    const PresetFile record{std::string(kPresetFormat),
                            {format_word(target->format), target->id, target->name},
                            m::base64_encode(bytes),
                            (*owner)->note};
    const std::string temp_prefix = core::display_path(file.filename()) + ".partial";
    if (auto written = core::write_file_atomic(file, preset_file_text(record), core::Replace::Allow, temp_prefix); !written)
        return std::unexpected(io_failure(written.error()));
    return file;
}

AppResult<bool> delete_library_preset(const ScriptSession& session, m::InsertId insert, std::string_view name) {
    auto target = preset_target(session, insert);
    if (!target) return std::unexpected(target.error());
    auto folder = plugin_preset_folder(*target);
    if (!folder) return std::unexpected(folder.error());
    // Builds the file name with the same steps as a save, so the name a preset was saved under
    // finds it again. Letter case is not evened out here, unlike in a load.
    const fs::path file = *folder / (safe_file_name(core::trim_white_space(name)) + std::string(kPresetExtension));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    // The file is read before it is removed, to compare its plug-in ID. One that cannot be read as
    // a preset is kept, and its error is returned.
    auto preset = read_preset_file(file);
    if (!preset) return std::unexpected(preset.error());
    if (preset->plugin.id != target->id) return script::invalid(fmt::format("{} belongs to another plugin", shown(file)));
    if (!fs::remove(file, ec) || ec) return std::unexpected(script::io_error(file, ec));
    return true;
}

}  // namespace daw::tools
