/*
 * Turns the clips that need a pitch curve into a list of distinct curves, writes those without a
 * file beside the project, and adds the stored ones to the session's analysis store. Each stage
 * narrows the list: a curve that fails to load, has no key or clashes with an existing file drops
 * out, while the others carry on. The store is replaced only at the end, and only if at least one
 * curve got that far.
 */
#include "script/f0_store.hpp"

#include <fmt/format.h>
#include <set>
#include <string_view>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/utf8.hpp"
#include "script/analysis_file.hpp"
#include "script/pitch_tracks.hpp"

namespace daw::script {

namespace m = model;

namespace {

// Collects the guides in a first pass, since a guide may stand earlier in the project than the
// clip that follows it. The second pass then lists each clip once, even if it is both analysed and
// a guide.
std::vector<m::ClipId> clips_with_curves(const m::Project& project) {
    std::set<m::ClipId> guides;
    for (const m::Track& track : project.tracks)
        for (const m::Clip& clip : track.clips)
            if (clip.pitch_follow && clip.pitch_follow->strength > 0.0) guides.insert(clip.pitch_follow->guide);
    std::vector<m::ClipId> out;
    for (const m::Track& track : project.tracks)
        for (const m::Clip& clip : track.clips) {
            // One note with a nonzero pitch is enough. A clip without notes, or with 0.0 in each
            // of them, is left out unless it is a guide.
            const bool analysed = std::any_of(clip.pitch_map.notes.begin(), clip.pitch_map.notes.end(),
                                              [](const m::PitchNote& n) { return n.pitch_midi != 0.0; });
            if (analysed || guides.contains(clip.id)) out.push_back(clip.id);
        }
    return out;
}

}  // namespace

void store_f0_curves(ScriptSession& session, const std::filesystem::path& project_file) {
    const auto warn = [&](std::string text) { session.warnings.push_back(std::move(text)); };
    std::vector<std::pair<PitchTrackKey, SharedPitchTrack>> entries;
    for (m::ClipId id : clips_with_curves(session.project())) {
        auto track = clip_pitch_track(session, id);
        if (!track) {
            warn(fmt::format("cannot store the F0 curve of clip {}: {}", id.value, track.error().message()));
            continue;
        }
        // The key gives the curve its file name and its place in the store, so a curve without one
        // can have neither.
        if (!track->key) {
            warn(fmt::format("clip {} source has no content hash; its F0 curve cannot be stored", id.value));
            continue;
        }
        // Clips cut from the same audio can share a key; three such clips give one entry and one
        // file.
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == *track->key; }))
            entries.emplace_back(*track->key, track->track);
    }
    // Returning here keeps a project without curves from gaining an empty analysis folder.
    if (entries.empty()) return;

    const std::filesystem::path folder = analysis_folder_path(project_file);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        warn(fmt::format("cannot store F0 curves in {}: {}", core::display_path(folder), ec.message()));
        return;
    }
    std::vector<std::pair<PitchTrackKey, SharedPitchTrack>> stored;
    for (auto& [key, track] : entries) {
        const std::filesystem::path path = folder / f0_file_name(key);
        const std::string shown = core::display_path(path);
        const bool exists = std::filesystem::exists(path, ec);
        if (ec) {
            warn(fmt::format("{}: {}", shown, ec.message()));
            continue;
        }
        if (exists) {
            auto read = read_analysis_file(path);
            if (!read)
                warn(fmt::format("{} exists but is not a readable F0 curve ({}); move it away before saving", shown,
                                 read.error()));
            else if (!(read->key == key && read->track.frames == track->frames))
                warn(fmt::format("{} already holds a different F0 curve; move it away before saving", shown));
            else
                stored.emplace_back(key, track);
            continue;
        }
        const std::vector<std::uint8_t> bytes = write_f0_curve(key, kClipF0Kind, *track);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A file that appears after the exists check makes this write fail with a warning instead
        // of being replaced.
        if (auto written = core::write_file_atomic(path, text, core::Replace::Never); !written) {
            warn(written.error().message());
            continue;
        }
        stored.emplace_back(key, track);
    }
    if (stored.empty()) return;
    // The store is shared with the undo history: the session gets a changed copy.
    auto store = std::make_shared<AnalysisStore>(*session.analyses);
    for (auto& [key, track] : stored) {
        store_analysis_entry(store->analyses, key, track);
        // The store now holds this curve, so the entry in the recent tracks is no longer needed.
        if (session.recent_pitch_tracks)
            std::erase_if(session.recent_pitch_tracks->entries, [&](const auto& e) { return e.first == key; });
    }
    session.analyses = std::move(store);
}

}  // namespace daw::script
