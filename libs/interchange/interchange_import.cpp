#include "interchange/interchange_import.hpp"

#include <fmt/format.h>
#include <system_error>
#include <utility>

#include "interchange/cpr_import.hpp"
#include "interchange/dawproject_import.hpp"
#include "tools/plugin_inserts.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "graph/audio_cache.hpp"
#include "script/file_versions.hpp"
#include "graph/audio_import.hpp"
#include "model/project_load.hpp"
#include "model/validate.hpp"
#include "script/analysis_file.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"

namespace daw::interchange {

namespace m = model;
using script::AppError;

AppResult<ImportStart> start_import(const fs::path& path, std::string_view fallback_name) {
    std::error_code ec;
    fs::path file = fs::canonical(path, ec);
    if (ec) return std::unexpected(script::io_error(path, ec));
    ImportStart start;
    start.folder = file.parent_path();
    start.name = core::display_path(file.stem());
    if (start.name.empty()) start.name = std::string(fallback_name);
    start.file = std::move(file);
    return start;
}

AppResult<ScriptSession> scratch_session(const ImportStart& start) {
    return script::session_from_project(m::project_new_from_string(start.name, 48000, 120.0), start.folder);
}

std::vector<tools::PluginDescriptor> import_plugin_list(ScriptSession& scratch, const ImportOptions& options,
                                                 bool uses_plugins) {
    if (!uses_plugins) return {};
    if (options.catalog) return *options.catalog;
    return tools::list_plugins(scratch, false);
}

SourceTable decode_import_sources(ScriptSession& scratch, const std::vector<DecodeRequest>& requests,
                                  std::uint32_t sample_rate, m::Project& project, std::vector<ImportNote>& notes) {
    std::vector<graph::ImportRequest> jobs;
    jobs.reserve(requests.size());
    for (const DecodeRequest& request : requests) jobs.push_back({request.position + 1, request.path});
    auto results = graph::import_file_list(script::session_audio_cache(scratch), jobs, sample_rate,
                                           graph::import_worker_count());
    SourceTable table;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string shown = requests[i].shown.empty() ? core::display_path(requests[i].path) : requests[i].shown;
        // The note only says the file is not there; the warning says what was wrong with it.
        if (!results[i]) {
            notes.push_back(ImportNote::named(ImportNote::Kind::MissingAudio, shown));
            scratch.warnings.push_back(fmt::format("{}: {}", shown, results[i].error().message()));
            continue;
        }
        if (results[i]->warning) scratch.warnings.push_back(fmt::format("{}: {}", shown, *results[i]->warning));
        m::AudioSource source = script::source_from_import(m::AudioSourceId{jobs[i].id}, *results[i]);
        const double seconds = source.sample_rate == 0
                                   ? 0.0
                                   : static_cast<double>(source.duration_frames) / static_cast<double>(source.sample_rate);
        table[requests[i].position] = DecodedSource{source.id, seconds};
        project.audio_sources.push_back(std::move(source));
    }
    return table;
}

AppResult<ScriptSession> finish_import(m::Project project, const ImportStart& start, ScriptSession scratch,
                                       std::vector<tools::PluginDescriptor> catalog) {
    if (auto valid = m::validate_project(project); !valid) return std::unexpected(script::model_error(valid.error()));
    auto session = script::session_from_project(std::move(project), start.folder);
    if (!session) return std::unexpected(session.error());
    if (!catalog.empty()) {
        session->plugin_catalog = std::move(catalog);
        session->catalog_failures = std::move(scratch.catalog_failures);
    }
    adopt_decoded_audio(*session, std::move(scratch));
    return session;
}

void adopt_decoded_audio(ScriptSession& session, ScriptSession scratch) {
    session.audio_cache = std::move(scratch.audio_cache);
    for (std::string& warning : scratch.warnings) session.warnings.push_back(std::move(warning));
}

ProjectFileKind project_file_kind(const fs::path& path) {
    std::string extension = core::display_path(path.filename().extension());
    if (!extension.empty()) extension.erase(0, 1);
    extension = core::ascii_lower(extension);
    if (extension == "dawproject") return ProjectFileKind::Dawproject;
    if (extension == "cpr") return ProjectFileKind::Cpr;
    return ProjectFileKind::Own;
}

AppResult<ImportResult> import_foreign_project(const fs::path& path, const ImportOptions& options) {
    switch (project_file_kind(path)) {
        case ProjectFileKind::Dawproject: return import_dawproject(path, options);
        case ProjectFileKind::Cpr: return import_cpr(path, options);
        case ProjectFileKind::Own: break;
    }
    return std::unexpected(AppError::invalid("not a DAWproject or Cubase project file"));
}

namespace {

// What an import did not carry over reaches the user as warnings, after those of its decoding.
void note_as_warnings(ScriptSession& session, const fs::path& file, const std::vector<ImportNote>& notes) {
    for (const ImportNote& note : notes)
        session.warnings.push_back(fmt::format("{}: not carried over: {}", core::display_path(file.filename()), note.text()));
}

}  // namespace

AppResult<ScriptSession> open_or_import_project(const fs::path& path) {
    if (project_file_kind(path) == ProjectFileKind::Own) return script::open_project_session(path);
    auto imported = import_foreign_project(path);
    if (!imported) return std::unexpected(imported.error());
    note_as_warnings(imported->session, path, imported->notes);
    return std::move(imported->session);
}

AppResult<void> import_project_file(ScriptSession& session, const fs::path& path, const ImportOptions& options) {
    std::error_code ec;
    const fs::path joined = script::resolve_session_path(session, path);
    const fs::path file = fs::canonical(joined, ec);
    if (ec) return std::unexpected(script::io_error(joined, ec));

    m::Project project;
    // An own project file brings its stored pitch analyses; an import starts without any.
    script::AnalysisRef analyses = std::make_shared<const script::AnalysisStore>();
    // What an import did not carry over, and what its decoding met, reach the script as warnings.
    std::vector<std::string> warnings;
    std::optional<core::FileVersion> read;
    if (project_file_kind(file) == ProjectFileKind::Own) {
        core::FileVersion version;
        auto loaded = m::load_project_file(file, &version);
        if (!loaded) return std::unexpected(script::model_error(loaded.error()));
        project = std::move(*loaded);
        read = version;
        analyses = script::load_stored_analyses(file);
    } else {
        // The session's catalog serves the import, and a catalog the import listed stays with the
        // session.
        ImportOptions listed = options;
        if (!listed.catalog && session.plugin_catalog) listed.catalog = session.plugin_catalog;
        auto imported = import_foreign_project(file, listed);
        if (!imported) return std::unexpected(imported.error());
        project = imported->session.project();
        note_as_warnings(imported->session, file, imported->notes);
        warnings = std::move(imported->session.warnings);
        if (!session.plugin_catalog && imported->session.plugin_catalog) {
            session.plugin_catalog = std::move(imported->session.plugin_catalog);
            session.catalog_failures = std::move(imported->session.catalog_failures);
        }
    }
    script::resolve_source_paths(project, file.parent_path());
    if (auto replaced = script::replace_session_project(session, std::move(project), std::move(analyses)); !replaced)
        return replaced;
    if (read) {
        script::note_project_file(file, *read);
        script::use_key_record(session);
    }
    // Its versions are those of the folder it came from, wherever the script runs.
    session.project_folder = file.parent_path() == session.base_folder ? fs::path() : file.parent_path();
    for (std::string& warning : warnings) session.warnings.push_back(std::move(warning));
    return {};
}

}  // namespace daw::interchange
