#pragma once
// Opening other programs' projects. Both importers (DAWproject archives and Cubase projects) run
// one pipeline: read the file, make a scratch session that owns the plug-in listing and the
// decoded audio, decode the audio files the project names, build and validate the project, make
// the real session around it and hand it the decoded audio. What cannot be carried over becomes
// an ImportNote; only a broken file, a failed system call or an invalid project is an error.
// A failed import leaves no session behind, nor any file it wrote into the "Audio" folder beside
// a DAWproject archive; files a finished import wrote there are reused by the next import. The plug-in listing made for the
// import stays with the new session as its catalog, so the session's next listing need not scan.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/interchange_notes.hpp"
#include "tools/plugin_identity.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::interchange {

namespace fs = std::filesystem;
using script::AppResult;
using script::ScriptSession;

struct ImportOptions {
    // The installed plug-ins that devices are matched against. Absent: the importer lists them
    // (through the per-user scan cache) when the project uses plug-ins.
    std::optional<std::vector<tools::PluginDescriptor>> catalog;
};

// The imported project's session and what was not carried over, in the order it was found.
struct ImportResult {
    ScriptSession session;
    std::vector<ImportNote> notes;
};

// ---- the steps both importers share

// The canonical file, its folder (the new session's base folder) and the project name: the file
// name without its last extension, or `fallback` when that leaves nothing.
struct ImportStart {
    fs::path file;
    fs::path folder;
    std::string name;
};
AppResult<ImportStart> start_import(const fs::path& path, std::string_view fallback_name);

// A session around an empty project of that name (48000 Hz, 120 BPM) in the folder.
AppResult<ScriptSession> scratch_session(const ImportStart& start);

// The plug-ins to match against when the project uses any: the options' catalog, else the
// scratch session's listing. None when the project uses none.
std::vector<tools::PluginDescriptor> import_plugin_list(ScriptSession& scratch, const ImportOptions& options,
                                                 bool uses_plugins);

// An audio file to decode; `position` is the reference's place in the reader's list (from 0), and
// its source gets the ID position + 1.
struct DecodeRequest {
    DecodeRequest(std::size_t position, fs::path path, std::string shown = {})
        : position(position), path(std::move(path)), shown(std::move(shown)) {}
    std::size_t position = 0;
    fs::path path;
    std::string shown;  // the file as a failure's note names it; empty: the path
};
// A decoded reference: its source and the decoded length in seconds.
struct DecodedSource {
    model::AudioSourceId id;
    double seconds = 0.0;
};
using SourceTable = std::map<std::size_t, DecodedSource>;

// Decodes the requests into the scratch session's cache at the rate, in parallel; each success
// becomes a source of `project` and an entry of the table, each failure a MissingAudio note with
// the request's shown name or path, in request order.
SourceTable decode_import_sources(ScriptSession& scratch, const std::vector<DecodeRequest>& requests,
                                  std::uint32_t sample_rate, model::Project& project, std::vector<ImportNote>& notes);

// Validates the built project, makes its session in the start's folder and gives it the scratch
// session's decoded audio, and the plug-in list as its catalog when the list is not empty.
AppResult<ScriptSession> finish_import(model::Project project, const ImportStart& start, ScriptSession scratch,
                                       std::vector<tools::PluginDescriptor> catalog);

// Moves the scratch session's decoded-audio cache and the warnings of its decoding into the
// session; the rest of the scratch session ends here.
void adopt_decoded_audio(ScriptSession& session, ScriptSession scratch);

// ---- callers

enum class ProjectFileKind { Own, Dawproject, Cpr };
// By the file name's extension alone, ASCII letters compared without case: "dawproject",
// "cpr", anything else (or none) the program's own project file.
ProjectFileKind project_file_kind(const fs::path& path);

// A DAWproject archive or a Cubase project, told apart by project_file_kind; the program's own
// project file is refused here.
AppResult<ImportResult> import_foreign_project(const fs::path& path, const ImportOptions& options = {});

// The command line's project opening: a DAWproject archive or a Cubase project is imported (its
// notes become the session's warnings, as load_project gives them), anything else is opened as the program's own project file.
AppResult<ScriptSession> open_or_import_project(const fs::path& path);

// `load_project`: replaces the session's project with the file's as one undoable edit. The path
// is joined to the session's base folder; the loaded project's source paths are joined to the
// file's folder. An import matches plug-ins against the session's catalog (listing them, and
// keeping the list in the session, when it has none). On failure the session is unchanged.
AppResult<void> import_project_file(ScriptSession& session, const fs::path& path, const ImportOptions& options = {});

}  // namespace daw::interchange
