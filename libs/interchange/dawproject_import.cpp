#include "interchange/dawproject_import.hpp"

#include <algorithm>
#include <cmath>

#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"
#include "core/utf8.hpp"
#include "tools/plugin_params.hpp"
#include "graph/audio_cache.hpp"
#include "script/session_import.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

void scale_insert(m::PluginInsert& insert, const ParamScales& scales) {
    for (auto& [parameter, lane] : insert.automation) {
        auto scale = scales.find({insert.id, parameter});
        if (scale == scales.end() || lane.empty()) continue;
        for (m::AutomationPoint& point : lane) point.value = imported_param_value(point.value, scale->second);
    }
}

bool has_scaled_automation(const m::PluginInsert& insert, const ParamScales& scales) {
    for (const auto& [parameter, lane] : insert.automation)
        if (scales.contains({insert.id, parameter})) return true;
    return false;
}

// Files written for this import take their final names once they decoded; the rest go. The
// decoded sources and the cache follow the files to their final names.
AppResult<void> name_decoded_audio(ScriptSession& scratch, AudioExtraction& extraction,
                                   const std::vector<DecodeRequest>& requests, const std::vector<ExtractedAudio>& files,
                                   const SourceTable& table, m::Project& project) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto decoded = table.find(requests[i].position);
        if (decoded == table.end()) {
            extraction.discard(files[i]);
            continue;
        }
        if (!files[i].final_name) continue;
        auto kept = extraction.keep(files[i]);
        if (!kept) {
            extraction.remove_all();
            return std::unexpected(kept.error());
        }
        for (m::AudioSource& source : project.audio_sources.mut())
            if (source.id == decoded->second.id) {
                graph::rename_cached_file(script::session_audio_cache(scratch), source.path, *kept);
                source.path = *kept;
            }
    }
    return {};
}

// Files the archive names outside its own folder play from where they are: the project now
// depends on them, and the user is told which they are (each once).
void note_outside_files(const DawprojectReader& reader, const std::vector<DecodeRequest>& requests,
                        const SourceTable& table, const m::Project& project, const fs::path& folder,
                        std::vector<ImportNote>& notes) {
    std::vector<fs::path> noted;
    for (const DecodeRequest& request : requests) {
        const auto decoded = table.find(request.position);
        if (!reader.audio_files[request.position].external || decoded == table.end()) continue;
        for (const m::AudioSource& source : project.audio_sources) {
            if (source.id != decoded->second.id) continue;
            const fs::path inside = source.path.lexically_relative(folder);
            if (!inside.empty() && *inside.begin() != "..") continue;
            if (std::find(noted.begin(), noted.end(), source.path) != noted.end()) continue;
            noted.push_back(source.path);
            notes.push_back(ImportNote::named(ImportNote::Kind::OutsideAudio, core::display_path(source.path)));
        }
    }
}

}  // namespace

double imported_param_value(double value, const ParamScale& scale) {
    if (!(scale.min < scale.max)) return value;
    const double unit = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    const double range = scale.max - scale.min;
    if (!scale.stepped) return scale.min + unit * range;
    return scale.min + std::min(std::floor(unit * (range + 1.0)), range);
}

void scale_imported_automation(m::Project& project, const ParamScales& scales) {
    for (std::size_t t = 0; t < project.tracks.size(); ++t) {
        const m::Track& track = std::as_const(project.tracks)[t];
        const bool any = (track.instrument && has_scaled_automation(*track.instrument, scales)) ||
                         std::ranges::any_of(track.inserts, [&](const m::PluginInsert& i) { return has_scaled_automation(i, scales); });
        if (!any) continue;
        m::Track& changed = project.tracks[t];
        if (changed.instrument) scale_insert(*changed.instrument, scales);
        for (std::size_t i = 0; i < changed.inserts.size(); ++i)
            if (has_scaled_automation(std::as_const(changed.inserts)[i], scales)) scale_insert(changed.inserts[i], scales);
    }
    for (std::size_t i = 0; i < project.master_inserts.size(); ++i)
        if (has_scaled_automation(std::as_const(project.master_inserts)[i], scales))
            scale_insert(project.master_inserts[i], scales);
}

AppResult<void> convert_stepped_automation(ScriptSession& session) {
    const std::vector<const m::PluginInsert*> inserts = m::iter_project_inserts(session.project());
    if (inserts.empty()) return {};
    script::start_imported_plugins(session);
    ParamScales scales;
    for (const m::PluginInsert* insert : m::iter_project_inserts(session.project())) {
        if (insert->automation.empty()) continue;
        auto params = tools::plugin_param_list(session, insert->id);
        if (!params) continue;
        for (const plugin::ParamInfo& param : *params)
            if (insert->automation.contains(param.id) && param.min < param.max)
                scales[{insert->id, param.id}] = ParamScale{param.min, param.max, param.stepped};
    }
    if (scales.empty()) return {};
    m::Project converted = session.project();
    scale_imported_automation(converted, scales);
    auto controller = m::controller_new(std::move(converted), script::kSessionHistoryLimit);
    if (!controller) return std::unexpected(script::model_error(controller.error()));
    session.controller = std::move(*controller);
    session.analysis_redo.clear();
    return {};
}

AppResult<ImportResult> import_dawproject(const fs::path& path, const ImportOptions& options) {
    auto start = start_import(path, "DAWproject");
    if (!start) return std::unexpected(start.error());
    auto archive = DawprojectArchive::open(start->file);
    if (!archive) return std::unexpected(archive.error());
    auto xml = archive->read_entry("project.xml");
    if (!xml) return std::unexpected(xml.error());
    auto document = parse_dawproject_xml(*xml);
    if (!document) return std::unexpected(document.error());
    xml->clear();
    xml->shrink_to_fit();

    const pugi::xml_node root = (*document)->document_element();
    DawprojectReader reader = new_dawproject_reader(**document);
    read_dawproject_transport(reader, root);
    const bool uses_plugins = document_has_element(**document, "Vst3Plugin", "ClapPlugin");
    auto scratch = scratch_session(*start);
    if (!scratch) return std::unexpected(scratch.error());
    std::vector<tools::PluginDescriptor> catalog = import_plugin_list(*scratch, options, uses_plugins);

    const DeviceSources sources{catalog, *archive, start->folder};
    if (pugi::xml_node structure = child_element(root, "Structure"))
        read_dawproject_structure(reader, structure, std::nullopt, sources);
    if (pugi::xml_node arrangement = child_element(root, "Arrangement")) read_dawproject_arrangement(reader, arrangement);

    const std::uint32_t sample_rate = choose_import_sample_rate(reader);
    AudioExtraction extraction(*archive, start->folder);
    std::vector<DecodeRequest> requests;
    std::vector<ExtractedAudio> extracted;
    std::vector<std::size_t> unresolved;
    for (std::size_t i = 0; i < reader.audio_files.size(); ++i) {
        auto file = extraction.extract(reader.audio_files[i]);
        if (!file) return std::unexpected(file.error());
        if (!*file) {
            unresolved.push_back(i);
            continue;
        }
        requests.push_back({i, (*file)->path, (*file)->final_name ? reader.audio_files[i].path : std::string()});
        extracted.push_back(std::move(**file));
    }
    m::Project project = m::project_new_from_string(start->name, sample_rate, reader.tempo_bpm);
    project.time_signature = reader.time_signature;
    project.master_gain_db = reader.master_gain_db;
    const SourceTable table = decode_import_sources(*scratch, requests, sample_rate, project, reader.notes);
    if (auto named = name_decoded_audio(*scratch, extraction, requests, extracted, table, project); !named)
        return std::unexpected(named.error());
    for (std::size_t i : unresolved) {
        const auto kind = extraction.too_large(reader.audio_files[i]) ? ImportNote::Kind::TooLargeAudio
                                                                     : ImportNote::Kind::MissingAudio;
        reader.notes.push_back(ImportNote::named(kind, reader.audio_files[i].path));
    }
    note_outside_files(reader, requests, table, project, start->folder, reader.notes);
    build_project_from_dawproject(reader, project, table);

    // A project that cannot be opened leaves nothing of itself beside the archive.
    auto session = finish_import(std::move(project), *start, std::move(*scratch), std::move(catalog));
    if (!session) {
        extraction.remove_all();
        return std::unexpected(session.error());
    }
    if (auto converted = convert_stepped_automation(*session); !converted) {
        extraction.remove_all();
        return std::unexpected(converted.error());
    }
    return ImportResult{std::move(*session), finish_dawproject_reader(std::move(reader))};
}

}  // namespace daw::interchange
