#include "tools/separation_ops.hpp"

#include <fmt/format.h>
#include <system_error>

#include "tools/clip_tools.hpp"
#include "measure/measure_project.hpp"
#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "model/edit.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_sources.hpp"
#include "separate/settings.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
namespace m = model;
using nlohmann::json;
using script::AppError;

namespace {

AppError invalid(std::string text) { return AppError::invalid(std::move(text)); }

bool in_catalogue(const std::vector<separate::CatalogueModel>& catalogue, const std::string& id) {
    for (const separate::CatalogueModel& row : catalogue)
        if (row.id == id) return true;
    return false;
}

// The settings name the rate the network hears; the step resamples the audio to it.
AppResult<SeparationModel> step_model(const separate::InstalledModel& installed) {
    auto settings = separate::read_model_settings_file(installed.settings);
    if (!settings) return std::unexpected(invalid(settings.error().message()));
    return SeparationModel{installed.id, installed.info.name, installed.weights, installed.settings,
                           settings->sample_rate};
}

}  // namespace

AppResult<SeparationModel> choose_separation_model(const std::optional<std::string>& name) {
    if (!name) {
        auto chosen = separate::default_model();
        if (!chosen)
            return std::unexpected(invalid(fmt::format("no separation model on this machine: download_model(\"{}\") fetches one",
                                                       separate::model_catalogue().front().id)));
        return step_model(*chosen);
    }
    for (const separate::InstalledModel& installed : separate::installed_models())
        if (installed.id == *name) return step_model(installed);
    return std::unexpected(invalid(fmt::format(
        "no separation model {} on this machine (separation_models() lists them, download_model(id) fetches one from the catalogue)",
        *name)));
}

json list_separation_models(const std::vector<separate::CatalogueModel>& catalogue) {
    const auto installed = separate::installed_models();
    const auto chosen = separate::default_model();
    json out = json::array();
    for (const separate::InstalledModel& model : installed) {
        std::error_code error;
        const auto bytes = fs::file_size(model.weights, error);
        json stems = json::object();
        for (const auto& [stem, sdr] : model.info.stems_sdr_db) stems[stem] = sdr;
        out.push_back(json{{"id", model.id},
                           {"name", model.info.name},
                           {"task", model.info.task},
                           {"license", model.info.license},
                           {"source", model.info.source},
                           {"measured_on", model.info.measured_on},
                           {"installed", true},
                           {"in_catalog", in_catalogue(catalogue, model.id)},
                           {"is_default", chosen && chosen->id == model.id},
                           {"size_mb", error ? 0.0 : static_cast<double>(bytes) / 1e6},
                           {"vocals_sdr_db", model.info.vocals_sdr_db ? json(*model.info.vocals_sdr_db) : json()},
                           {"stems_sdr_db", std::move(stems)},
                           {"folder", stem_path_text(model.folder)}});
    }
    for (const separate::CatalogueModel& row : catalogue) {
        bool present = false;
        for (const separate::InstalledModel& model : installed) present = present || model.id == row.id;
        if (present) continue;
        out.push_back(json{{"id", row.id},
                           {"name", row.title},
                           {"task", row.task},
                           {"license", row.license},
                           {"source", row.page},
                           {"installed", false},
                           {"in_catalog", true},
                           {"is_default", false},
                           {"size_mb", static_cast<double>(row.weights.size + row.config.size) / 1e6},
                           {"stems", row.stems}});
    }
    return out;
}

AppResult<SeparationResult> separate_clip_op(ScriptSession& session, m::ClipId clip_id,
                                             const std::optional<std::string>& model_name, bool keep,
                                             const SeparationTools& tools) {
    const m::Project copy = session.project();
    const m::Track* owner = nullptr;
    const m::Clip* clip = nullptr;
    for (const m::Track& track : copy.tracks)
        for (const m::Clip& c : track.clips)
            if (!clip && c.id == clip_id) {
                owner = &track;
                clip = &c;
            }
    if (!clip) return std::unexpected(invalid(fmt::format("no audio clip {}", clip_id.value)));
    auto model = choose_separation_model(model_name);
    if (!model) return std::unexpected(model.error());
    auto prepared = script::prepare_clip_sources_in_session(session, copy, {clip_id});
    if (!prepared) return std::unexpected(prepared.error());
    if (prepared->empty() || prepared->front().second.empty() || prepared->front().second.front().empty())
        return std::unexpected(invalid(fmt::format("clip {} has no audio", clip_id.value)));
    const auto& channels = prepared->front().second;
    const std::vector<float>& left = channels[0];
    const std::vector<float>& right = channels.size() > 1 ? channels[1] : channels[0];

    auto result = separate_to_folder(session, left, right, copy.sample_rate, *model, session.base_folder / "Stems",
                                     clip->name, tools);
    if (!result) return std::unexpected(result.error());

    // Every stem track, clip and the mute of the separated clip are one undo step.
    script::begin_session_batch(session);
    const auto fill = [&]() -> AppResult<void> {
        m::TrackId below = owner->id;
        for (StemEntry& entry : result->stems) {
            auto id = script::next_id(session.next_track_id);
            if (!id) return std::unexpected(id.error());
            const m::TrackId track{*id};
            auto added = script::add_track_below(
                session, m::track_new_owned_name(track, fmt::format("{} - {}", owner->name, entry.stem)), below);
            if (!added) return std::unexpected(added.error());
            auto imported = script::import_clip(session, track, entry.path, clip->timeline_start_sec);
            if (!imported) return std::unexpected(imported.error());
            if (clip->gain_db != 0.0f)
                if (auto gain = script::session_set_value(session, m::ValueTarget::clip_gain_db(*imported), clip->gain_db);
                    !gain)
                    return std::unexpected(gain.error());
            entry.track = track;
            entry.clip = *imported;
            below = track;
        }
        if (!keep) return set_clip_mute_op(session, {clip_id}, true);
        return {};
    };
    if (auto filled = fill(); !filled) {
        if (auto rolled = script::rollback_batch_in_session(session); !rolled) return std::unexpected(rolled.error());
        return std::unexpected(filled.error());
    }
    if (auto committed = script::commit_batch_in_session(session); !committed) return std::unexpected(committed.error());
    return result;
}

AppResult<SeparationResult> separate_file_op(ScriptSession& session, const std::string& path,
                                             const std::optional<std::string>& model_name,
                                             const std::optional<std::string>& out, const SeparationTools& tools) {
    auto model = choose_separation_model(model_name);
    if (!model) return std::unexpected(model.error());
    auto audio = measure::load_audio_relative(session, path, 0.0, std::nullopt);
    if (!audio) return std::unexpected(audio.error());
    // An absolute folder replaces the project folder in the join.
    const fs::path destination = session.base_folder / fs::path(out ? *out : std::string("Stems"));
    const fs::path file = fs::path(path).filename();
    const std::string label = file.empty() ? std::string("audio") : file.stem().string();
    return separate_to_folder(session, audio->left, audio->right, session.project().sample_rate, *model, destination,
                              label.empty() ? std::string("audio") : label, tools);
}

std::string stem_path_text(const fs::path& path) {
    std::string text = core::lossy_utf8(path.string());
    if (text.starts_with("\\\\?\\")) text.erase(0, 4);
    return text;
}

json separation_summary(const SeparationResult& result) {
    json stems = json::array();
    std::string names;
    for (const StemEntry& entry : result.stems) {
        stems.push_back(json{{"stem", entry.stem},
                             {"path", stem_path_text(entry.path)},
                             {"track", entry.track ? json(entry.track->value) : json()},
                             {"clip", entry.clip ? json(entry.clip->value) : json()}});
        if (!names.empty()) names += ", ";
        names += entry.stem;
    }
    return json{{"model", result.model},
                {"device", result.device},
                {"seconds", result.seconds},
                {"stems", std::move(stems)},
                {"text", fmt::format("{} with {} on {} in {:.0f} s", names, result.model, result.device, result.seconds)}};
}

}  // namespace daw::tools
