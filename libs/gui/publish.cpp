/*
 * Brings what the backend publishes about the session up to date after a change. publish_snapshot
 * works under the session lock: it replaces the project snapshot, then the waveform overviews if
 * the sources changed, then the overviews of processed clips, and syncs playback last. Both map
 * builders receive the previous map and reuse an overview when it was made from the same audio
 * record, so edits that leave the audio alone cost little. The notice functions turn lists of
 * unreadable or unplayable files into text for the user.
 */
#include "gui/publish.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/utf8.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/missing_source.hpp"
#include "gui/text.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"
#include "script/session_save.hpp"

namespace daw::gui {

// Sources are compared by position, so the same ones in another order count as changed. A new
// project sample rate counts too, even with identical sources.
bool sources_changed(const model::Project& published, const model::Project& current) {
    if (published.audio_sources.size() != current.audio_sources.size()) return true;
    for (std::size_t i = 0; i < current.audio_sources.size(); ++i) {
        const model::AudioSource& a = published.audio_sources[i];
        const model::AudioSource& b = current.audio_sources[i];
        if (!(a == b) || a.path != b.path) return true;
    }
    return published.sample_rate != current.sample_rate;
}

std::optional<std::string> publish_snapshot(GuiBackend& backend, std::uint64_t revision_before) {
    auto guard = backend.session.lock();
    if (!guard) return std::string(kPoisonedLockText);
    script::ScriptSession& session = **guard;
    const model::Project& project = session.project();
    // An unchanged revision is not enough to stop here: the snapshot must exist and equal the
    // project as well. Stopping also skips the playback sync.
    if (session.controller.revision() == revision_before && backend.snapshot && *backend.snapshot == project)
        return std::nullopt;
    // This has to be worked out before the next statement replaces the snapshot it compares
    // against.
    const bool rebuild_waveforms = !backend.snapshot || sources_changed(*backend.snapshot, project);
    backend.snapshot = build_project_snapshot(project);
    if (rebuild_waveforms) {
        auto map = build_waveform_map(session, backend.waveforms);
        if (!map) {
            // The snapshot already describes the new project, so both maps are emptied rather than
            // left with overviews of the earlier sources. Empty maps, not null pointers, stand for
            // having nothing to show.
            backend.waveforms = std::make_shared<const WaveformMap>();
            backend.prepared_tracks = std::make_shared<const PreparedWaveformMap>();
            return map.error();
        }
        backend.waveforms = std::move(*map);
    }
    // Unlike the waveforms, this runs on each publish that gets this far, since a warp or pitch
    // edit changes a clip's audio without touching the sources.
    auto prepared = build_processed_audio_map(session, backend.prepared_tracks);
    if (!prepared) {
        // Only the processed overviews are dropped here; the snapshot and the source waveforms
        // stay published.
        backend.prepared_tracks = std::make_shared<const PreparedWaveformMap>();
        return prepared.error();
    }
    backend.prepared_tracks = std::move(*prepared);
    if (session.playback) {
        // A failed sync is reported, but everything published above stays in place.
        if (auto synced = script::sync_playback(session); !synced) return synced.error().message();
    }
    return std::nullopt;
}

std::expected<SharedWaveformMap, std::string> build_waveform_map(script::ScriptSession& session,
                                                                 const SharedWaveformMap& current) {
    if (session.project().audio_sources.empty()) return std::make_shared<const WaveformMap>();
    auto decoded = script::decode_project_sources(session);
    if (!decoded) return std::unexpected(decoded.error().message());
    auto map = std::make_shared<WaveformMap>();
    std::vector<std::pair<model::AudioSourceId, graph::SharedAudio>> missing;
    for (const auto& [id, audio] : *decoded) {
        // Without a current map the iterator is only a placeholder; the next condition tests
        // `current` before it touches it.
        auto known = current ? current->find(id) : WaveformMap::const_iterator{};
        // A matching id is not sufficient: the overview must come from the very audio record
        // decoded now, or a source whose audio was replaced would keep its old waveform.
        if (current && known != current->end() && known->second && known->second->audio == audio)
            map->emplace(id, known->second);
        else
            missing.emplace_back(id, audio);
    }
    // Each distinct audio record once, however many sources share it.
    std::vector<graph::SharedAudio> distinct;
    // If sources 1, 2 and 3 use records A, B and A, `distinct` becomes A, B and two overviews are
    // built.
    for (const auto& [id, audio] : missing)
        if (std::find(distinct.begin(), distinct.end(), audio) == distinct.end()) distinct.push_back(audio);
    const std::vector<graph::SharedOverview> built =
        graph::build_overviews_parallel(distinct, graph::import_worker_count());
    for (const auto& [id, audio] : missing) {
        // The position in `distinct` is also the position in `built`, so the two must keep the
        // same order. In the example above source 3 finds A at 0 and shares the overview of source
        // 1.
        const auto at = std::find(distinct.begin(), distinct.end(), audio) - distinct.begin();
        map->emplace(id, built[static_cast<std::size_t>(at)]);
    }
    return SharedWaveformMap(std::move(map));
}

namespace {

// Vibrato is a factor, so its neutral value is 1.0 while the other amounts rest at 0.0. The
// comparisons are exact: the smallest shift makes the note count as edited.
bool note_is_neutral(const model::PitchNote& note) {
    return note.shift_cents == 0.0 && note.straighten == 0.0 && note.formant_cents == 0.0 && note.tilt == 0.0 &&
           note.gain_db == 0.0 && note.vibrato == 1.0 && note.drawn.empty();
}

}  // namespace

bool clip_has_time_or_pitch_edits(const model::Clip& clip) {
    // A warp point that maps a time to itself changes nothing: 2.0 to 2.0 is no edit, 2.0 to 2.5
    // is one.
    for (const model::WarpPoint& p : clip.warp_map.points)
        if (!(p.source_sec == p.timeline_sec)) return true;
    for (const model::PitchNote& note : clip.pitch_map.notes)
        if (!note_is_neutral(note)) return true;
    // A follow setting that is present with strength 0 does not count as an edit.
    if (clip.pitch_follow && clip.pitch_follow->strength > 0.0) return true;
    if (clip.level_follow && clip.level_follow->strength > 0.0) return true;
    return false;
}

// Collects the edited clips first, because with none of them the session graph need not be checked
// at all. An edited clip for which the graph has no audio gets no entry in the map.
std::expected<SharedPreparedMap, std::string> build_processed_audio_map(script::ScriptSession& session,
                                                                        const SharedPreparedMap& current) {
    std::set<model::ClipId> edited;
    for (const model::Track& track : session.project().tracks)
        for (const model::Clip& clip : track.clips)
            if (clip_has_time_or_pitch_edits(clip)) edited.insert(clip.id);
    if (edited.empty()) return std::make_shared<const PreparedWaveformMap>();
    auto graph = script::check_session_graph(session);
    if (!graph) return std::unexpected(graph.error().message());
    auto map = std::make_shared<PreparedWaveformMap>();
    // The search goes by audio record and ignores the clip id, so an overview is found again even
    // when the same audio now belongs to another clip. It walks the whole map for each lookup.
    auto reuse = [](const PreparedWaveformMap& from, const graph::SharedAudio& audio) -> graph::SharedOverview {
        for (const auto& [id, overview] : from)
            if (overview && overview->audio == audio) return overview;
        return nullptr;
    };
    for (const graph::TrackNode& node : (*graph)->tracks) {
        for (const graph::ClipSource& source : node.sources) {
            // The first source with audio decides a clip's overview; later sources of the same
            // clip are passed over.
            if (!edited.count(source.clip_id) || !source.audio || map->count(source.clip_id)) continue;
            graph::SharedOverview overview = current ? reuse(*current, source.audio) : nullptr;
            // The map being built is searched too, so two edited clips that share a record in this
            // pass get one overview between them.
            if (!overview) overview = reuse(*map, source.audio);
            if (!overview) overview = graph::build_overview(source.audio);
            map->emplace(source.clip_id, std::move(overview));
        }
    }
    return SharedPreparedMap(std::move(map));
}

namespace {

// A notice's first line with up to `shown` of its items under it, each cut to 300 bytes.
std::string listed_notice(std::string text, const std::vector<std::string>& items, std::size_t shown = 4) {
    for (std::size_t i = 0; i < items.size() && i < shown; ++i)
        text += "\n• " + std::string(items[i].substr(0, core::utf8_offset(items[i], 300)));
    // Six items with the default limit give four lines and then "… and 2 more".
    if (items.size() > shown) text += tr_format("\n… and {} more", items.size() - shown);
    return text;
}

// Every file a user has to bring back is named: the notice scrolls when the list is long.
constexpr std::size_t kEveryFile = std::numeric_limits<std::size_t>::max();

}  // namespace

// This notice keeps the short default list, since the curves can be analysed again and the user
// has no file to bring back.
std::optional<std::string> pitch_file_notice(const std::vector<std::string>& unreadable) {
    if (unreadable.empty()) return std::nullopt;
    return listed_notice(tr_format("{} stored pitch analysis file(s) could not be read; those F0 curves will be "
                                   "analysed again when needed. The project itself opened normally.",
                                   unreadable.size()),
                         unreadable);
}

// This only sets two flags on the session's audio cache; it decodes nothing itself.
void play_missing_files_silent(script::ScriptSession& session) {
    script::session_audio_cache(session).missing_plays_silent = true;
    script::session_audio_cache(session).check_unused_sources = true;
}

std::optional<std::string> missing_files_notice(const script::ScriptSession& session,
                                                const std::map<model::AudioSourceId, graph::SharedAudio>& decoded) {
    std::vector<std::string> missing, denied, unusable;
    for (const model::AudioSource& source : session.project().audio_sources) {
        const auto found = decoded.find(source.id);
        // A source that is absent from `decoded`, or has a null record there, is passed over and
        // not reported.
        if (found == decoded.end() || !found->second || !graph::is_missing_source_audio(*found->second)) continue;
        std::string named =
            tr_format("source {} ({})", source.id.value, graph::stored_path_text(source.path, session.base_folder));
        const graph::SourceTrouble trouble = found->second->trouble;
        if (trouble == graph::SourceTrouble::Missing || trouble == graph::SourceTrouble::None)
            missing.push_back(std::move(named));
        else if (trouble == graph::SourceTrouble::Denied)
            denied.push_back(std::move(named));
        else
            unusable.push_back(named + ": " + tr_message(graph::trouble_words(trouble).what));
    }
    std::vector<std::string> parts;
    if (!missing.empty())
        parts.push_back(listed_notice(
            tr_format("{} audio file(s) of the project cannot be found: their clips are silent and marked missing, and "
                      "the project keeps their paths. Put each file back at its path and open the project again; `orvo "
                      "collect` copies a project's audio from outside its folder into it, so that the audio moves with "
                      "the project.",
                      missing.size()),
            missing, kEveryFile));
    // No other file is to be put back for these: the file there is the project's own.
    if (!denied.empty())
        parts.push_back(listed_notice(
            tr_format("{} audio file(s) of the project may not be read by this user: their clips are silent and marked, "
                      "and the project keeps their paths. Give this user permission to read each file and to enter "
                      "its folder, then open the project again.",
                      denied.size()),
            denied, kEveryFile));
    if (!unusable.empty())
        parts.push_back(listed_notice(
            tr_format("{} audio file(s) of the project cannot be played: their clips are silent and marked, and the "
                      "project keeps their paths. Put the project's own file back at each path (from a backup or "
                      "wherever it came from) and open the project again; to use the file that is there now, "
                      "import it as a new clip.",
                      unusable.size()),
            unusable, kEveryFile));
    if (parts.empty()) return std::nullopt;
    std::string text;
    // The groups come out in a fixed order, missing, denied, unusable, with a line break only
    // between those that exist.
    for (const std::string& part : parts) text += (text.empty() ? "" : "\n") + part;
    return text;
}

}  // namespace daw::gui
