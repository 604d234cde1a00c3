#pragma once
// The file dialogs the window draws inside itself (no native dialog library): what each dialog
// asks for (title, filters, default name, starting folder), the folder listing it shows, and the
// rules that turn a chosen name into the path a command receives.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daw::shell {

struct FileFilter {
    std::string name;                 // English; shown through the translation unless `translated` is false
    std::vector<std::string> extensions;  // lower case, without the dot
    bool translated = true;
    bool operator==(const FileFilter&) const = default;
};

enum class FileDialogKind { OpenOne, OpenMany, Save, Folder };

struct FileDialogSpec {
    FileDialogKind kind = FileDialogKind::OpenOne;
    std::string title;  // English
    std::vector<FileFilter> filters;
    std::string default_name;
    std::optional<std::filesystem::path> start_folder;
    // Save: the file a chosen name stands for (none: the name itself). A save never replaces a
    // file that exists without asking, so the question is about this file, not the typed name.
    std::function<std::filesystem::path(std::filesystem::path)> save_path = nullptr;
};

const std::vector<std::string>& video_extensions();

// Where a save dialog starts: the folder of the project's file, else (no project file) the folder
// of `other`; none when that path has no folder.
std::optional<std::filesystem::path> save_start(const std::optional<std::filesystem::path>& project_path,
                                                const std::optional<std::filesystem::path>& other);

FileDialogSpec open_project_dialog_spec();
// `project_name`: the published project's name; `project_path` and `suggested_path` from the
// last status record, whose folders give the starting folder.
FileDialogSpec save_project_dialog_spec(std::string_view project_name, const std::optional<std::filesystem::path>& project_path,
                                        const std::optional<std::filesystem::path>& suggested_path);
FileDialogSpec export_dawproject_dialog_spec(std::string_view project_name,
                                             const std::optional<std::filesystem::path>& project_path,
                                             const std::optional<std::filesystem::path>& suggested_path);
FileDialogSpec import_media_dialog_spec();
// The wizard's folder choice, opening in the first of `start` and its ancestors that exists.
FileDialogSpec project_folder_dialog_spec(const std::filesystem::path& start);

// Whether a file name passes a filter (any ASCII case; the text after the last dot).
bool filter_accepts(const FileFilter& filter, const std::filesystem::path& path);
// A saved project without an extension gets ".orvo"; any other extension stays.
std::filesystem::path project_save_path(std::filesystem::path chosen);
// `chosen` as it is when its extension is `extension` (any ASCII case, without the dot), else with
// "." and `extension` appended to the whole name (mix.txt becomes mix.txt.wav).
std::filesystem::path with_extension(std::filesystem::path chosen, std::string_view extension);
// An export whose extension is not "dawproject" (any ASCII case) gets ".dawproject" appended to
// the whole name.
std::filesystem::path dawproject_export_path(std::filesystem::path chosen);
// The first of `start` and its ancestors that is an existing folder.
std::optional<std::filesystem::path> first_existing_folder(const std::filesystem::path& start);

struct FolderEntry {
    std::filesystem::path path;
    std::string name;  // as text: bytes that are not UTF-8 show as U+FFFD
    bool folder = false;
    bool valid_text = true;  // the name is UTF-8
    std::uint64_t size = 0;
    bool operator==(const FolderEntry&) const = default;
};

// The folder's entries for the dialog: folders first, then the files the filter accepts (every
// file without a filter), each group by name; hidden names (a leading dot) only when asked.
std::expected<std::vector<FolderEntry>, std::string> list_folder(const std::filesystem::path& folder,
                                                                const FileFilter* filter, bool show_hidden = false);

// A typed file name or path, taken relative to the shown folder ("~" is the home folder).
// Gives the English message key of the first rule that fails.
std::expected<std::filesystem::path, std::string> resolve_typed_path(const std::filesystem::path& folder,
                                                                    std::string_view typed,
                                                                    const std::filesystem::path& home);

// The dialog's state between frames, kept by the window.
struct FileDialogState {
    FileDialogSpec spec;
    std::filesystem::path folder;
    std::size_t filter = 0;
    std::string typed;  // the name field
    std::vector<std::filesystem::path> selected;
    std::string error;  // the last refusal, English
    bool show_hidden = false;
};
FileDialogState open_file_dialog(FileDialogSpec spec, const std::filesystem::path& home);

// Where a path leads when the user chooses it in the dialog: into a folder, to a result, or (a
// save onto a file that exists) to the question whether to replace it.
struct DialogChoice {
    enum class Kind { EnterFolder, Accept, Refuse, AskReplace };
    Kind kind = Kind::Refuse;
    std::filesystem::path path;  // Accept and AskReplace of a save: the file its `save_path` gives
    std::string message;  // Refuse: English message key
};
DialogChoice choose_in_dialog(const FileDialogState& state, const std::filesystem::path& chosen);

}  // namespace daw::shell
