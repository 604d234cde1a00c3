/*
 * Describes each file dialog as data and holds the rules that run it, without drawing anything. A
 * spec function says what to ask for, open_file_dialog turns the spec into state, list_folder
 * supplies the rows, and resolve_typed_path makes a full path of typed text. choose_in_dialog then
 * decides whether a path is entered, accepted, refused or needs a question. File system calls
 * report through error codes, and messages are returned as English text for the caller to show.
 * Names are handled as raw bytes, with separate checks for valid UTF-8.
 */
#include "shell/file_dialog.hpp"

#include <algorithm>
#include <system_error>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "shell/file_drop.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {

const FileFilter kDawproject{"DAWproject (Cubase, Bitwig, Studio One)", {"dawproject"}};

std::optional<fs::path> parent_folder(const std::optional<fs::path>& path) {
    // A bare "song.orvo" has no folder, and the root is its own parent; both give none.
    if (!path || !path->has_parent_path() || path->parent_path() == *path) return std::nullopt;
    return path->parent_path();
}

std::optional<std::string> extension_of(const fs::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, so ".orvo" has no extension, while "Mix.tar.GZ" has "gz".
    // A name that ends in a dot has an empty extension, which is not the same as none.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return core::ascii_lower(std::string_view(name).substr(dot + 1));
}

}  // namespace

std::optional<fs::path> save_start(const std::optional<fs::path>& project_path, const std::optional<fs::path>& other) {
    // A project path without a folder gives none; `other` is not tried in its place.
    return project_path ? parent_folder(project_path) : parent_folder(other);
}

const std::vector<std::string>& video_extensions() {
    static const std::vector<std::string> list{"mp4", "m4v", "mov",  "mkv", "avi",  "wmv",    "webm",
                                               "mpg", "mpeg", "mts", "m2ts", "3gp", "qzvideo"};
    return list;
}

FileDialogSpec open_project_dialog_spec() {
    return {FileDialogKind::OpenOne,
            "Open Sonavel project",
            {{"Projects", {kProjectExtensions.begin(), kProjectExtensions.end()}},
             {"Sonavel project", {"orvo"}},
             {"Cubase project", {"cpr"}},
             kDawproject},
            "",
            std::nullopt};
}

FileDialogSpec save_project_dialog_spec(std::string_view project_name, const std::optional<fs::path>& project_path,
                                        const std::optional<fs::path>& suggested_path) {
    // The spec carries project_save_path along, so that choose_in_dialog can ask about the file
    // that will really be written.
    return {FileDialogKind::Save, "Save Sonavel project", {{"Sonavel project", {"orvo"}}},
            std::string(project_name) + ".orvo", save_start(project_path, suggested_path), &project_save_path};
}

FileDialogSpec export_dawproject_dialog_spec(std::string_view project_name, const std::optional<fs::path>& project_path,
                                             const std::optional<fs::path>& suggested_path) {
    return {FileDialogKind::Save, "Export as DAWproject", {kDawproject}, std::string(project_name) + ".dawproject",
            save_start(project_path, suggested_path), &dawproject_export_path};
}

FileDialogSpec import_media_dialog_spec() {
    std::vector<std::string> all{"wav", "flac", "mp3", "ogg", "mid", "midi"};
    // The combined list comes first among the filters because a new dialog state starts at filter
    // 0.
    all.insert(all.end(), video_extensions().begin(), video_extensions().end());
    return {FileDialogKind::OpenMany,
            "Import audio, MIDI or video into Sonavel",
            {{"Audio, MIDI or video", all},
             {"Audio", {"wav", "flac", "mp3", "ogg"}},
             {"MIDI", {"mid", "midi"}, false},
             {"Video", video_extensions()}},
            "",
            std::nullopt};
}

FileDialogSpec project_folder_dialog_spec(const fs::path& start) {
    // May be none when no ancestor exists; open_file_dialog then falls back to the home folder.
    return {FileDialogKind::Folder, "Where shall we save the project?", {}, "", first_existing_folder(start)};
}

bool filter_accepts(const FileFilter& filter, const fs::path& path) {
    const auto ext = extension_of(path);
    // The extension is already in lower case and compared exactly, so filter lists must be in
    // lower case too. A name without an extension passes no filter.
    return ext && std::ranges::find(filter.extensions, *ext) != filter.extensions.end();
}

fs::path project_save_path(fs::path chosen) {
    // "Demo" becomes "Demo.orvo", but "Demo 1.2" stays, since "2" counts as its extension.
    if (!extension_of(chosen)) chosen += ".orvo";
    return chosen;
}

fs::path with_extension(fs::path chosen, std::string_view extension) {
    // A missing extension compares unequal as well, so "mix" and "mix.txt" both get the suffix,
    // while "Mix.WAV" stays for "wav".
    if (extension_of(chosen) != core::ascii_lower(extension)) chosen += "." + std::string(extension);
    return chosen;
}

fs::path dawproject_export_path(fs::path chosen) { return with_extension(std::move(chosen), "dawproject"); }

std::optional<fs::path> first_existing_folder(const fs::path& start) {
    std::error_code ec;
    for (fs::path at = start; !at.empty(); at = at.parent_path()) {
        if (fs::is_directory(at, ec)) return at;
        // The root's parent is the root itself, so without this stop the loop would not end. A
        // relative path runs out to an empty one instead. A folder that can't be examined counts
        // as missing, and the walk goes on upwards.
        if (at == at.parent_path()) break;
    }
    return std::nullopt;
}

std::expected<std::vector<FolderEntry>, std::string> list_folder(const fs::path& folder, const FileFilter* filter,
                                                                bool show_hidden) {
    std::error_code ec;
    // With this option a folder the user may not read lists as empty; other failures to open it
    // become the error text.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return std::unexpected(core::display_path(folder) + ": " + ec.message());
    std::vector<FolderEntry> folders, files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error part way through ends the listing but keeps the entries read so far.
        if (ec) break;
        const fs::path& p = it->path();
        const std::string raw = p.filename().native();
        if (!show_hidden && !raw.empty() && raw.front() == '.') continue;
        // Kept apart from the loop's ec, so one unreadable entry, such as a broken link, doesn't
        // cut the listing short. An entry whose type can't be read is treated as a file.
        std::error_code entry_ec;
        const bool is_folder = it->is_directory(entry_ec);
        if (!is_folder && filter && !filter_accepts(*filter, p)) continue;
        // The path keeps the raw bytes for opening the file; the name is only for show and may
        // differ from them.
        FolderEntry entry{p, core::lossy_utf8(raw), is_folder, core::is_valid_utf8(raw), 0};
        if (!is_folder) {
            const auto size = it->file_size(entry_ec);
            entry.size = entry_ec ? 0 : size;
        }
        (is_folder ? folders : files).push_back(std::move(entry));
    }
    const auto by_name = [](const FolderEntry& a, const FolderEntry& b) {
        const std::string la = core::to_lower(a.name), lb = core::to_lower(b.name);
        // Names that differ only in case fall back to an exact comparison, which keeps their order
        // the same each time: "A.wav" before "a.wav".
        return la != lb ? la < lb : a.name < b.name;
    };
    std::ranges::sort(folders, by_name);
    std::ranges::sort(files, by_name);
    folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return folders;
}

std::expected<fs::path, std::string> resolve_typed_path(const fs::path& folder, std::string_view typed,
                                                        const fs::path& home) {
    std::string text(typed);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    if (text.empty()) return std::unexpected("Type a file name.");
    if (!core::is_valid_utf8(text)) return std::unexpected("Path is not valid Unicode");
    fs::path path;
    // Only "~" alone or before a slash means home; "~demo" is an ordinary name. The min keeps
    // substr within the text for a lone "~", where one character is dropped rather than two.
    if (text == "~" || text.starts_with("~/")) path = home / text.substr(std::min<std::size_t>(2, text.size()));
    else path = fs::path(text).is_absolute() ? fs::path(text) : folder / text;
    // Works on the text alone, without looking at the disk: "../mix.wav" typed in /music/demo
    // gives /music/mix.wav. Whether the file exists is left to choose_in_dialog.
    return path.lexically_normal();
}

FileDialogState open_file_dialog(FileDialogSpec spec, const fs::path& home) {
    FileDialogState state;
    // Tries the spec's folder or its nearest existing ancestor, then home in the same way, then
    // the root, so the dialog has a folder to show. The spec is read here and for the name before
    // it is moved into the state.
    state.folder = spec.start_folder.and_then([](const fs::path& p) { return first_existing_folder(p); })
                       .or_else([&] { return first_existing_folder(home); })
                       .value_or(fs::path("/"));
    state.typed = spec.default_name;
    state.spec = std::move(spec);
    return state;
}

DialogChoice choose_in_dialog(const FileDialogState& state, const fs::path& chosen) {
    if (!core::is_valid_utf8(chosen.native())) return {DialogChoice::Kind::Refuse, chosen, "Path is not valid Unicode"};
    std::error_code ec;
    // Tested before the kind of dialog, so a folder is entered in all of them. A Folder dialog
    // therefore gets only EnterFolder or Refuse from this function, never Accept.
    if (fs::is_directory(chosen, ec)) return {DialogChoice::Kind::EnterFolder, chosen, ""};
    switch (state.spec.kind) {
        case FileDialogKind::OpenOne:
        case FileDialogKind::OpenMany:
            if (!fs::exists(chosen, ec)) return {DialogChoice::Kind::Refuse, chosen, "The file does not exist."};
            return {DialogChoice::Kind::Accept, chosen, ""};
        case FileDialogKind::Save: {
            // A path that ends in a slash and isn't an existing folder has no file name to save
            // under.
            if (!chosen.has_filename()) return {DialogChoice::Kind::Refuse, chosen, "Type a file name."};
            if (!fs::is_directory(chosen.parent_path(), ec))
                return {DialogChoice::Kind::Refuse, chosen, "The folder does not exist."};
            // The ending is added before the test for an existing file: typing "Demo" beside an
            // existing "Demo.orvo" asks about "Demo.orvo". The returned path is that file too, so
            // the caller needn't add the ending again.
            const fs::path file = state.spec.save_path ? state.spec.save_path(chosen) : chosen;
            if (fs::exists(file, ec)) return {DialogChoice::Kind::AskReplace, file, ""};
            return {DialogChoice::Kind::Accept, file, ""};
        }
        case FileDialogKind::Folder: break;
    }
    return {DialogChoice::Kind::Refuse, chosen, "Choose a folder."};
}

}  // namespace daw::shell
