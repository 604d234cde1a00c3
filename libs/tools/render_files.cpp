/*
 * Sets up renders around the measure layer: it picks output paths, makes folders and prepares
 * project copies, and leaves the rendering itself to that layer. Stems settle all their paths
 * before the first render, then give each track its own clone of one shared project copy, so the
 * session's project is not edited for soloing. The profile run goes through the same copy and
 * graph steps but renders into memory. A finished outcome can be turned into a map for scripts.
 */
#include "tools/render_files.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "measure/fn_measure.hpp"
#include "measure/item_compare.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/versions.hpp"
#include "model/queries.hpp"

namespace daw::tools {

namespace {

namespace fs = std::filesystem;
using script::AppResult;
using script::ScriptSession;

AppResult<void> make_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(script::io_error(folder, error));
    return {};
}

// Full scale 1.0 gives 0 dB and 0.5 gives about -6.02 dB. Silence has no finite level, so zero is
// answered with minus infinity before the logarithm is reached.
double peak_db(float peak) {
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

}  // namespace

AppResult<measure::RenderOutcome> render_preview_op(ScriptSession& session, const measure::RenderOptions& options) {
    const fs::path folder = session.base_folder / "Previews";
    if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
    std::uint64_t n = 1;
    // The search does its work in the loop header and leaves n at the first free number: with
    // previews 1 and 3 on disk it stops at 2. An error from exists reads as false and also ends
    // it.
    for (std::error_code error; fs::exists(folder / fmt::format("preview {}.wav", n), error); ++n) {
    }
    return measure::render_range_op(session, fmt::format("Previews/preview {}.wav", n), options);
}

AppResult<std::vector<measure::RenderOutcome>> render_stems_op(ScriptSession& session, std::string_view folder_text,
                                                      const std::vector<model::TrackId>& tracks,
                                                      const measure::RenderOptions& options, bool master) {
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    // A track named twice is rendered once: its second file would land on its first.
    std::vector<model::TrackId> ids;
    // Both branches yield a vector by value, which the loop keeps alive until it ends. The order
    // of first mention is kept.
    for (const model::TrackId id : tracks.empty() ? measure::default_report_tracks(session.project()) : tracks)
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    // The progress scope below takes the first stem's name, so the list must not be empty from
    // here on.
    if (ids.empty()) return script::invalid("no tracks to render stems of");
    struct Stem {
        std::string name;
        model::TrackId track;
        fs::path path;
    };
    // Each file carries its track's place in the project's track list, so that a stem keeps its
    // number whichever tracks were asked for and in what order.
    std::vector<std::string> names;
    // Runs parallel to names and ids, with places counted from 1. Asking for the fifth track and
    // then the second gives files numbered 05 and 02, in that order.
    std::vector<std::size_t> positions;
    for (const model::TrackId id : ids) {
        auto track = script::find_track(session, id);
        if (!track) return std::unexpected(track.error());
        names.push_back((*track)->name);
        positions.push_back(model::project_track_index(session.project(), id).value_or(0) + 1);
    }
    // All paths are settled here, before a folder is made or a track rendered, so a refusal leaves
    // the disk untouched.
    auto paths = measure::numbered_item_paths(session.base_folder, folder_text, names, positions);
    if (!paths) return std::unexpected(paths.error());
    std::vector<Stem> stems;
    for (std::size_t i = 0; i < ids.size(); ++i) stems.push_back({names[i], ids[i], (*paths)[i]});
    if (auto made = make_folder(script::resolve_session_path(session, fs::path(folder_text))); !made)
        return std::unexpected(made.error());

    measure::RenderProgressScope scope(session, stems.front().name, stems.size());
    // Taken once, so that the stems all show the same state of the project.
    const measure::RenderCopy copy = measure::project_copy_for_render(session);
    std::vector<measure::RenderOutcome> outcomes;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        // A fresh clone for each stem keeps the solo, mute and master changes of one from reaching
        // the next.
        measure::RenderCopy clone = copy;
        for (model::Track& t : clone.project.tracks) {
            const bool selected = t.id == stems[i].track;
            // Exactly the wanted track ends up soloed, whatever the project had soloed before. Its
            // mute is lifted as well, so that a muted track still gives an audible stem.
            if (std::as_const(t).soloed != selected) t.soloed = selected;
            if (selected) t.muted = false;
        }
        if (!master) measure::neutral_master(clone.project);
        auto graph = measure::prepare_render_input(session, clone, options);
        if (!graph) return std::unexpected(graph.error());
        auto outcome = measure::render_file_cached(session, clone, *graph, options, stems[i].path, stems[i].name, i);
        // The first failure ends the run without returning the earlier outcomes, though their
        // files stay on disk.
        if (!outcome) return std::unexpected(outcome.error());
        outcomes.push_back(std::move(*outcome));
    }
    return outcomes;
}

AppResult<fs::path> prepare_variant_output(ScriptSession& session, std::string_view folder, std::string_view name) {
    // Only the name is made safe; the folder text is used as given and may hold several levels.
    const fs::path path =
        script::resolve_session_path(session, fs::path(fmt::format("{}/{}.wav", folder, script::safe_file_name(name))));
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link also counts as taken. The
    // folder is made only after this check, and the file itself is left to the caller.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
        return script::invalid(fmt::format("{} already exists; choose another name", core::display_path(path)));
    if (auto made = make_folder(path.parent_path()); !made) return std::unexpected(made.error());
    return path;
}

AppResult<measure::RenderProfile> profile_render_op(ScriptSession& session, const measure::RenderOptions& options) {
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    measure::RenderProgressScope scope(session, "profile");
    const measure::RenderCopy copy = measure::project_copy_for_render(session);
    auto graph = measure::prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    // Follows the same copy and graph steps as a stem, but the audio stays in memory and is
    // dropped on return, when only the profile is moved out.
    auto rendered = measure::render_memory_cached(session, copy, *graph, options);
    if (!rendered) return std::unexpected(rendered.error());
    return std::move(rendered->profile);
}

rhai::Value render_result_map(const measure::RenderOutcome& outcome) {
    rhai::Map map;
    map.emplace("name", rhai::Value(outcome.name));
    map.emplace("path", rhai::Value(core::display_path(outcome.path)));
    map.emplace("frames", rhai::Value(static_cast<std::int64_t>(outcome.frames)));
    // The cast avoids integer division: 72000 frames at 48000 give 1.5 seconds. A sample rate of
    // zero gives 0.0 instead of a division by zero.
    map.emplace("seconds", rhai::Value(outcome.sample_rate ? static_cast<double>(outcome.frames) / outcome.sample_rate : 0.0));
    map.emplace("sample_rate", rhai::Value(static_cast<std::int64_t>(outcome.sample_rate)));
    map.emplace("peak_left_db", rhai::Value(peak_db(outcome.peak_left)));
    map.emplace("peak_right_db", rhai::Value(peak_db(outcome.peak_right)));
    map.emplace("clipped", rhai::Value(static_cast<std::int64_t>(outcome.clipped)));
    // The key is left out when there is no such time, so a script has to test for it before use.
    if (outcome.first_clipped_sec) map.emplace("first_clipped_sec", rhai::Value(*outcome.first_clipped_sec));
    map.emplace("elapsed", rhai::Value(outcome.elapsed));
    map.emplace("profile", measure::json_to_dynamic(measure::profile_render_report(outcome.profile)));
    return rhai::Value(std::move(map));
}

}  // namespace daw::tools
