/*
 * Changes a session's project by building model edits and sending them through apply_session_edit,
 * which applies them in the controller and, outside a batch, adds one analysis snapshot so that
 * both histories advance together. Operations made of several edits send them as one ed::Batch and
 * so get one snapshot. Functions read the current project, compute IDs and positions from it, and
 * apply last, so a refusal on the way leaves the project as it was. IDs taken from the session's
 * counters are not given back after a failure.
 */
#include "script/session_edits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/number_text.hpp"
#include "model/queries.hpp"
#include "model/validate.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

std::unexpected<AppError> track_not_found(m::TrackId id) { return not_found("track", id.value); }
std::unexpected<AppError> no_send(m::TrackId track, m::TrackId bus) {
    return invalid(fmt::format("track {} has no send to {}", track.value, bus.value));
}

// Only the folders above the track are searched; session_move_track compares the track itself
// separately.
bool is_ancestor(const m::Project& project, const m::Track& track, m::TrackId id) {
    for (const m::Track* folder : m::folder_ancestors(project, track))
        if (folder->id == id) return true;
    return false;
}

// Where a block of tracks [start, end) taken out of the list goes to follow the anchor and the
// tracks inside it: the position among the other tracks; past them all when the anchor is not
// among them.
std::size_t place_after_contents(const m::Project& project, m::TrackId anchor, std::size_t start, std::size_t end) {
    const std::size_t n = project.tracks.size();
    const std::optional<std::size_t> at = m::project_track_index(project, anchor);
    // With the block taken out, n - (end - start) tracks remain, so this is the position after the
    // last of them.
    if (!at || (*at >= start && *at < end)) return n - (end - start);
    std::size_t next = *at + 1;
    while (next < n) {
        // The block counts as already removed, so the scan jumps over it; otherwise one of its
        // tracks could end the scan too early.
        if (next == start) {
            next = end;
            continue;
        }
        if (!is_ancestor(project, project.tracks[next], anchor)) break;
        ++next;
    }
    // The scan counts in the full list, so a position past the block loses the block's size. For
    // X, folder A, B in A, C, with block X and anchor A, the scan stops at 3 and the result is 2:
    // after A and B in the list A, B, C.
    return next > start ? next - (end - start) : next;
}

}  // namespace

AppResult<void> apply_session_edit(ScriptSession& session, m::Edit edit) {
    if (auto applied = session.controller.apply_edit(std::move(edit)); !applied)
        return std::unexpected(model_error(applied.error()));
    // Reached only after the edit succeeded, so a refused edit leaves the analysis history alone.
    // Inside a batch no snapshot is added, because a single edit there is not yet a separate step
    // of the history.
    if (!session.in_batch()) push_session_undo_state(session);
    return {};
}

AppResult<void> replace_session_project(ScriptSession& session, m::Project project, AnalysisRef analyses) {
    auto ids = check_ids_fit_script(project);
    if (!ids) return std::unexpected(ids.error());
    // Both ID scans must come before the project is moved into the edit below.
    const std::int64_t next_insert = max_project_id(project);
    if (auto applied = apply_session_edit(session, m::edits::ReplaceProject{std::move(project)}); !applied)
        return std::unexpected(applied.error());
    // Counters only rise. With the counter at 12 and a new project whose largest track ID is 4, it
    // stays at 12, so the IDs of tracks that undo can bring back are not handed out again.
    session.next_track_id = std::max(session.next_track_id, ids->track);
    session.next_source_id = std::max(session.next_source_id, ids->source);
    session.next_clip_id = std::max(session.next_clip_id, ids->clip);
    session.next_insert_id = std::max(session.next_insert_id, next_insert);
    // Replaced only now because apply_session_edit stores session.analyses as the state to return
    // to; set earlier, undo would bring back the new analyses with the old project.
    session.analyses = std::move(analyses);
    return {};
}

double timeline_limit_sec(const ScriptSession& session) {
    const std::uint32_t rate = session.project().sample_rate;
    // Without a rate there is no limit to compute, and infinity lets each finite time pass.
    if (rate == 0) return std::numeric_limits<double>::infinity();
    // The dividend is 2^53, up to which a double holds every whole number exactly, so sample
    // positions within the limit stay exact. At 48000 Hz this gives 187649984473 s.
    return std::floor(9007199254740992.0 / rate);
}

namespace {

std::string timeline_refusal(TimelinePlace place, std::string_view name, const std::string& at,
                             const std::string& limit, std::uint32_t rate) {
    using enum TimelinePlace;
    switch (place) {
    case ClipEnd:
        return fmt::format("clip \"{}\" would end at {} s; the timeline holds {} s at {} Hz", name, at, limit, rate);
    case NoteEnd:
        return fmt::format("note in clip \"{}\" would end at {} s; the timeline holds {} s at {} Hz", name, at, limit,
                           rate);
    case ControlTime:
        return fmt::format("controller change in clip \"{}\" would be at {} s; the timeline holds {} s at {} Hz", name,
                           at, limit, rate);
    case PointTime:
        // An empty name selects the wording for the master, which has no track name to show.
        if (name.empty())
            return fmt::format("automation point on the master would be at {} s; the timeline holds {} s at {} Hz", at,
                               limit, rate);
        return fmt::format("automation point on track \"{}\" would be at {} s; the timeline holds {} s at {} Hz", name,
                           at, limit, rate);
    case LeftLocator:
        return fmt::format("the left locator would be at {} s; the timeline holds {} s at {} Hz", at, limit, rate);
    case RightLocator:
        return fmt::format("the right locator would be at {} s; the timeline holds {} s at {} Hz", at, limit, rate);
    case Marker:
        return fmt::format("marker \"{}\" would be at {} s; the timeline holds {} s at {} Hz", name, at, limit, rate);
    case PartEnd:
        return fmt::format("song part \"{}\" would end at {} s; the timeline holds {} s at {} Hz", name, at, limit,
                           rate);
    }
    return {};
}

}  // namespace

AppResult<void> check_timeline_time(const ScriptSession& session, TimelinePlace place, std::string_view name,
                                    double at_sec) {
    const double limit = timeline_limit_sec(session);
    // A time exactly at the limit is accepted. NaN and infinities also return success: this check
    // refuses only finite times that are too late.
    if (!std::isfinite(at_sec) || at_sec <= limit) return {};
    return invalid(timeline_refusal(place, name, core::readable_text(at_sec), core::shortest_text(limit),
                                    session.project().sample_rate));
}

AppResult<void> check_timeline_span(const ScriptSession& session, std::string_view name, double start_sec,
                                    double duration_sec) {
    // The negated comparisons are also true for NaN, so a NaN or negative start or duration
    // returns here without an error. Only the end of a well-formed span is judged.
    if (!(start_sec >= 0.0) || !(duration_sec >= 0.0)) return {};
    return check_timeline_time(session, TimelinePlace::ClipEnd, name, start_sec + duration_sec);
}

AppResult<const m::Track*> find_track(const ScriptSession& session, m::TrackId id) {
    // The pointer leads into the session's project, so callers read what they need from it before
    // they apply an edit.
    const m::Track* track = m::project_track_by_id(session.project(), id);
    if (!track) return track_not_found(id);
    return track;
}

// ---------------------------------------------------------------- tracks

AppResult<m::TrackId> add_track(ScriptSession& session, std::string name) {
    // The number is used up even if the edit is then refused, so a later track gets the next one.
    auto id = next_id(session.next_track_id);
    if (!id) return std::unexpected(id.error());
    const m::TrackId track_id{*id};
    auto applied = apply_session_edit(session, ed::AddTrack{m::track_new_owned_name(track_id, std::move(name))});
    if (!applied) return std::unexpected(applied.error());
    return track_id;
}

AppResult<void> add_track_below(ScriptSession& session, m::Track track, std::optional<m::TrackId> target) {
    const m::Project& project = session.project();
    std::size_t index = project.tracks.size();
    if (target) {
        auto found = find_track(session, *target);
        if (!found) return std::unexpected(found.error());
        // A folder as target takes the new track inside it; any other target makes the new track
        // its sibling.
        track.parent = (*found)->folder ? std::optional<m::TrackId>(*target) : (*found)->parent;
        auto [start, end] = track_block_range(project, *target);
        // The place is past the target's whole block. With folder A, B in A and then C, target A
        // gives index 2, between B and C. Without a target the index is the old track count, the
        // last place once the track is added.
        if (end > start) index = end;
    }
    // Kept because the track is moved into the first edit and the second one still needs its ID.
    const m::TrackId id = track.id;
    std::vector<m::Edit> steps;
    steps.emplace_back(ed::AddTrack{std::move(track)});
    steps.emplace_back(ed::MoveTrack{id, index});
    return apply_session_edit(session, ed::Batch{std::move(steps)});
}

AppResult<m::TrackId> add_folder_track(ScriptSession& session, std::string name, bool folder,
                                       std::optional<m::TrackId> below) {
    auto id = next_id(session.next_track_id);
    if (!id) return std::unexpected(id.error());
    m::Track track = m::track_new_owned_name(m::TrackId{*id}, std::move(name));
    track.folder = folder;
    if (auto added = add_track_below(session, std::move(track), below); !added) return std::unexpected(added.error());
    return m::TrackId{*id};
}

AppResult<m::TrackId> add_bus_track(ScriptSession& session, std::string name, m::BusKind kind) {
    auto id = next_id(session.next_track_id);
    if (!id) return std::unexpected(id.error());
    m::Track track = m::track_new_owned_name(m::TrackId{*id}, std::move(name));
    // Set before the track is added, so that it enters the project as a bus at once and needs no
    // further edit.
    track.bus = kind;
    if (auto added = add_track_below(session, std::move(track), std::nullopt); !added)
        return std::unexpected(added.error());
    return m::TrackId{*id};
}

AppResult<void> rename_track(ScriptSession& session, m::TrackId id, std::string name) {
    return apply_session_edit(session, ed::RenameTrack{id, std::move(name)});
}

AppResult<void> session_remove_track(ScriptSession& session, m::TrackId id) {
    return apply_session_edit(session, ed::RemoveTrack{id});
}

AppResult<void> set_project_name(ScriptSession& session, std::string name) {
    return apply_session_edit(session, ed::SetProjectName{std::move(name)});
}

AppResult<void> session_move_track(ScriptSession& session, m::TrackId track_id, std::optional<m::TrackId> folder,
                                   std::optional<m::TrackId> below) {
    const m::Project& project = session.project();
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    if (folder) {
        auto f = find_track(session, *folder);
        if (!f) return std::unexpected(f.error());
        if (!(*f)->folder) return invalid("tracks can only be put inside a folder track");
        // Either case would make a cycle of parents: a folder in itself, or in a folder that it
        // already contains.
        if (*folder == track_id || is_ancestor(project, **f, track_id))
            return invalid("a folder cannot be put inside itself");
    }
    // The track moves with its contents, the block [start, end), to its place among the others.
    const auto [start, end] = track_block_range(project, track_id);
    if (below)
        if (auto at = m::project_track_index(project, *below); at && *at >= start && *at < end)
            return invalid("a track cannot be moved below itself or its contents");

    const std::size_t size = end - start;
    // The block lands after the anchor's contents: below the given track, else last in the new
    // folder, else after the folder it leaves. For folder F with a and b inside, followed by c,
    // taking a out gives F, b, a, c, so a does not stay between F and b. A top-level track with
    // neither argument keeps its place.
    const std::optional<m::TrackId> anchor = below ? below : folder ? folder : (*track)->parent;
    std::size_t index = start;  // where the block starts among the other tracks
    if (anchor) index = place_after_contents(project, *anchor, start, end);

    // With A, B, C, X, Y and the block X, Y going to index 1, X moves to 1 and then Y to 2, giving
    // A, X, Y, B, C. With X, Y, A, B, C and index 3, Y moves to 4 first and then X to 3. The
    // opposite order would shift block tracks that are already placed.
    std::vector<m::Edit> steps;
    steps.emplace_back(ed::SetTrackParent{track_id, folder});
    // Each track of the block goes straight to its place, the one nearest that place first, so
    // that the tracks passed over move with no edit of their own.
    if (index < start)
        for (std::size_t j = 0; j < size; ++j)
            steps.emplace_back(ed::MoveTrack{project.tracks[start + j].id, index + j});
    else if (index > start)
        for (std::size_t j = size; j > 0; --j)
            steps.emplace_back(ed::MoveTrack{project.tracks[start + j - 1].id, index + j - 1});
    return apply_session_edit(session, ed::Batch{std::move(steps)});
}

AppResult<void> move_track_below(ScriptSession& session, m::TrackId track, m::TrackId target) {
    auto anchor = find_track(session, target);
    if (!anchor) return std::unexpected(anchor.error());
    // Taking the target's parent makes the two siblings. Even when the target is a folder, the
    // track lands after its contents and not inside, unlike in add_track_below.
    return session_move_track(session, track, (*anchor)->parent, target);
}

AppResult<void> set_track_folder(ScriptSession& session, m::TrackId track, std::optional<m::TrackId> folder) {
    // Without a folder the track goes to the top level, placed after the contents of the folder it
    // leaves.
    return session_move_track(session, track, folder, std::nullopt);
}

AppResult<void> session_move_track_to(ScriptSession& session, m::TrackId track, std::size_t index) {
    if (auto found = find_track(session, track); !found) return std::unexpected(found.error());
    // Sends one move for this track alone: its contents get no edits and its parent is not set.
    return apply_session_edit(session, ed::MoveTrack{track, index});
}

AppResult<void> session_set_track_color(ScriptSession& session, m::TrackId id, std::optional<m::Color> color) {
    return apply_session_edit(session, ed::SetTrackColor{id, color});
}

AppResult<void> session_set_track_muted(ScriptSession& session, m::TrackId id, bool muted) {
    return apply_session_edit(session, ed::SetTrackMuted{id, muted});
}

AppResult<void> session_set_track_soloed(ScriptSession& session, m::TrackId id, bool soloed) {
    return apply_session_edit(session, ed::SetTrackSoloed{id, soloed});
}

AppResult<void> session_clear_track_flags(ScriptSession& session, TrackFlag flag) {
    std::vector<m::Edit> steps;
    for (const m::Track& t : session.project().tracks) {
        if (flag == TrackFlag::Muted && t.muted) steps.emplace_back(ed::SetTrackMuted{t.id, false});
        if (flag == TrackFlag::Soloed && t.soloed) steps.emplace_back(ed::SetTrackSoloed{t.id, false});
    }
    // With no flag to clear, no edit is sent, so no empty undo step appears.
    if (steps.empty()) return {};
    return apply_session_edit(session, ed::Batch{std::move(steps)});
}

AppResult<void> session_set_value(ScriptSession& session, m::ValueTarget target, double value) {
    return apply_session_edit(session, ed::SetValue{target, value});
}

namespace {

// The template's name without trailing blanks and digits, then the next free number after it.
std::string numbered_track_name(const m::Project& project, const std::string& template_name) {
    // "Vocals 12" gives the base "Vocals". If the project has "Vocals", "Vocals 2" and "Vocals 7",
    // the result is "Vocals 8".
    std::string base = template_name;
    while (!base.empty()) {
        const unsigned char c = static_cast<unsigned char>(base.back());
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || (c >= '0' && c <= '9'))) break;
        base.pop_back();
    }
    // A name of only digits and blanks, such as "12", leaves nothing to build on.
    if (base.empty()) base = "Audio";
    std::optional<std::uint32_t> largest;
    for (const m::Track& t : project.tracks) {
        // Only the beginning is compared, so "Vocals2" counts as number 2, while "Vocals Dub 3"
        // leaves "Dub 3" and is dropped by the number test below.
        if (!t.name.starts_with(base)) continue;
        std::string_view rest = std::string_view(t.name).substr(base.size());
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
        // from_chars does not accept a plus sign, so it is removed first.
        if (rest.starts_with('+')) rest.remove_prefix(1);
        if (rest.empty()) continue;
        std::uint32_t n = 0;
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        // The whole rest must be one number that fits 32 bits; "3b" stops early and 4294967296 is
        // out of range, and such names are passed over.
        if (ec != std::errc() || ptr != rest.data() + rest.size()) continue;
        largest = std::max(largest.value_or(0), n);
    }
    // Widened before adding, so 4294967295 is followed by 4294967296 and does not wrap to 0.
    // Without any numbered track the count starts at 2, the bare name standing for the first.
    const std::uint64_t number = largest ? std::uint64_t{*largest} + 1 : 2;
    return fmt::format("{} {}", base, number);
}

}  // namespace

AppResult<m::TrackId> new_track_from_clips(ScriptSession& session, m::TrackId template_id,
                                           const std::vector<std::pair<m::ClipId, double>>& clips, bool copy) {
    // Copied inserts take the template's live plug-in states.
    const m::Project project = project_with_plugin_states(session);
    // The source track and the clips found below are references into this local project, which
    // lives until the function returns.
    const m::Track* found = m::project_track_by_id(project, template_id);
    if (!found) return track_not_found(template_id);
    const m::Track& source = *found;
    auto id = next_id(session.next_track_id);
    if (!id) return std::unexpected(id.error());

    m::Track track = m::track_new(m::TrackId{*id}, numbered_track_name(project, source.name));
    // Only these settings, the instrument and the inserts come from the template; its sends, mute,
    // solo, parent folder and colour are not carried over.
    track.effects = source.effects;
    track.output = source.output;
    track.gain_db = source.gain_db;
    track.pan = source.pan;
    track.input = source.input;
    track.mono = source.mono;
    auto copy_insert = [&](const m::PluginInsert& insert) -> AppResult<m::PluginInsert> {
        auto insert_id = next_id(session.next_insert_id);
        if (!insert_id) return std::unexpected(insert_id.error());
        m::PluginInsert out = insert;
        // The instrument and the inserts draw from the same counter, so each copied plug-in has an
        // ID different from its original and from the other copies.
        out.id = m::InsertId{*insert_id};
        // The copy starts without the sidechain setting of the original.
        out.sidechain.reset();
        return out;
    };
    if (source.instrument) {
        auto instrument = copy_insert(*source.instrument);
        if (!instrument) return std::unexpected(instrument.error());
        track.instrument = std::move(*instrument);
    }
    for (const m::PluginInsert& insert : source.inserts) {
        auto copied = copy_insert(insert);
        if (!copied) return std::unexpected(copied.error());
        track.inserts.push_back(std::move(*copied));
    }

    const m::TrackId new_id = track.id;
    std::vector<m::Edit> steps;
    // The track comes first because the clip edits after it name it as their destination.
    steps.emplace_back(ed::AddTrack{std::move(track)});
    auto find_audio = [&](m::ClipId clip) -> const m::Clip* {
        for (const m::Track& t : project.tracks)
            for (const m::Clip& c : t.clips)
                if (c.id == clip) return &c;
        return nullptr;
    };
    auto find_midi = [&](m::ClipId clip) -> const m::MidiClip* {
        for (const m::Track& t : project.tracks)
            for (const m::MidiClip& c : t.midi_clips)
                if (c.id == clip) return &c;
        return nullptr;
    };
    for (const auto& [clip_id, start] : clips) {
        if (copy) {
            // A copied clip needs an ID of its own, since the original stays in the project; a
            // moved clip keeps its ID. An ID found among neither the audio nor the MIDI clips adds
            // no edit when copying.
            auto fresh = next_id(session.next_clip_id);
            if (!fresh) return std::unexpected(fresh.error());
            if (const m::Clip* audio = find_audio(clip_id)) {
                m::Clip c = *audio;
                c.id = m::ClipId{*fresh};
                c.timeline_start_sec = start;
                steps.emplace_back(ed::AddClip{new_id, std::move(c)});
            } else if (const m::MidiClip* midi = find_midi(clip_id)) {
                m::MidiClip c = *midi;
                c.id = m::ClipId{*fresh};
                c.timeline_start_sec = start;
                steps.emplace_back(ed::AddMidiClip{new_id, std::move(c)});
            }
        } else if (find_midi(clip_id)) {
            steps.emplace_back(ed::MoveMidiClip{clip_id, new_id, start});
        } else {
            // Takes each ID that is not a MIDI clip, so an unknown one reaches the controller,
            // whose refusal is returned below.
            steps.emplace_back(ed::MoveClip{clip_id, new_id, start});
        }
    }
    if (auto applied = apply_session_edit(session, ed::Batch{std::move(steps)}); !applied)
        return std::unexpected(applied.error());
    return new_id;
}

// ---------------------------------------------------------------- history

bool session_undo(ScriptSession& session) {
    // The controller decides: with nothing to undo, the analyses must stay as they are too.
    if (!session.controller.undo()) return false;
    if (!session.analysis_undo.empty()) {
        // With undo A, B and current C, B becomes current, C joins the redo list and A remains.
        // The pop below removes the entry that was moved from.
        session.analysis_redo.push_back(std::exchange(session.analyses, std::move(session.analysis_undo.back())));
        session.analysis_undo.pop_back();
    }
    return true;
}

bool session_redo(ScriptSession& session) {
    if (!session.controller.redo()) return false;
    if (!session.analysis_redo.empty()) {
        // Pushed directly and not through push_session_undo_state, which would clear the redo
        // entries still waiting.
        session.analysis_undo.push_back(std::exchange(session.analyses, std::move(session.analysis_redo.back())));
        session.analysis_redo.pop_back();
    }
    return true;
}

// ---------------------------------------------------------------- routing and channel strip

AppResult<void> session_set_output(ScriptSession& session, m::TrackId track_id, std::optional<m::TrackId> bus) {
    // Bus ID 0 means no bus, the same as an absent value.
    if (bus && bus->value == 0) bus.reset();
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // An unchanged output returns early, so that it makes no undo step.
    if ((*track)->output == bus) return {};
    if (bus) {
        auto target = find_track(session, *bus);
        if (!target) return std::unexpected(target.error());
        if (!(*target)->bus) return invalid(fmt::format("track {} ({}) is not a bus", bus->value, (*target)->name));
    }
    return apply_session_edit(session, ed::SetTrackOutput{track_id, bus});
}

AppResult<void> session_set_track_mono(ScriptSession& session, m::TrackId track_id, bool mono) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    const m::Track& t = **track;
    if (t.folder || t.bus) return invalid("folders and buses have no mono switch");
    std::vector<m::Edit> steps;
    steps.emplace_back(ed::SetTrackMono{track_id, mono});
    // A mono track keeps the first channel of a two-channel input: first 3 with 2 channels becomes
    // first 3 with 1. Switching mono off sends no input edit, so the second channel does not come
    // back.
    if (mono && t.input && t.input->channels == 2)
        steps.emplace_back(ed::SetTrackInput{track_id, m::TrackInput{t.input->first, 1}});
    return apply_session_edit(session, ed::Batch{std::move(steps)});
}

AppResult<void> session_update_prep(ScriptSession& session, m::TrackId track_id,
                                    const std::function<void(m::SignalPrep&)>& change) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // The callback works on a copy, which allows the comparison afterwards and skips the edit when
    // nothing differs. It must not edit the session itself, because the track is read again after
    // it returns.
    m::SignalPrep prep = (*track)->effects.prep;
    change(prep);
    if (prep == (*track)->effects.prep) return {};
    return apply_session_edit(session, ed::SetSignalPrep{track_id, std::move(prep)});
}

AppResult<void> session_set_send(ScriptSession& session, m::TrackId track_id, m::TrackId bus, double level_db,
                                 bool pre_fader) {
    // The new list is computed first and stored by session_replace_sends, which drops the call if
    // the send already had these values.
    auto sends = sends_with_send(session, track_id, bus, level_db, pre_fader);
    if (!sends) return std::unexpected(sends.error());
    return session_replace_sends(session, track_id, std::move(*sends));
}

AppResult<std::vector<m::TrackSend>> sends_with_send(ScriptSession& session, m::TrackId track_id, m::TrackId bus,
                                                     double level_db, bool pre_fader) {
    auto target = find_track(session, bus);
    if (!target) return std::unexpected(target.error());
    if (!(*target)->bus) return invalid(fmt::format("track {} ({}) is not a bus", bus.value, (*target)->name));
    if (!std::isfinite(level_db)) return invalid("send level must be finite");
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // Works on a copy and leaves the project as it is; storing the list is up to the caller.
    std::vector<m::TrackSend> sends = (*track)->sends;
    auto existing = std::find_if(sends.begin(), sends.end(), [&](const m::TrackSend& s) { return s.target == bus; });
    if (existing != sends.end()) {
        // An existing send keeps its place in the list and its muted flag; only level and tap
        // point change.
        existing->gain_db = static_cast<float>(level_db);
        existing->pre_fader = pre_fader;
    } else {
        // The limit concerns new sends only, so a send in a full list can still be changed.
        if (sends.size() >= m::kMaxSends) return invalid("a track has at most 8 sends");
        sends.push_back(m::TrackSend{bus, static_cast<float>(level_db), pre_fader, false});
    }
    return sends;
}

AppResult<void> session_set_send_muted(ScriptSession& session, m::TrackId track_id, m::TrackId bus, bool muted) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    std::vector<m::TrackSend> sends = (*track)->sends;
    auto existing = std::find_if(sends.begin(), sends.end(), [&](const m::TrackSend& s) { return s.target == bus; });
    // Muting needs an existing send and reports a missing one, while session_remove_send accepts
    // its absence.
    if (existing == sends.end()) return no_send(track_id, bus);
    existing->muted = muted;
    return session_replace_sends(session, track_id, std::move(sends));
}

AppResult<void> session_remove_send(ScriptSession& session, m::TrackId track_id, m::TrackId bus) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // a send that is not there is no error: the list stays as it is, and no undo step is made
    std::vector<m::TrackSend> sends = (*track)->sends;
    std::erase_if(sends, [&](const m::TrackSend& s) { return s.target == bus; });
    return session_replace_sends(session, track_id, std::move(sends));
}

AppResult<void> session_replace_sends(ScriptSession& session, m::TrackId track_id, std::vector<m::TrackSend> sends) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // The whole lists are compared, order included. The functions that set, mute and remove sends
    // all end here, so none of them makes an undo step without a difference.
    if (sends == (*track)->sends) return {};
    return apply_session_edit(session, ed::SetTrackSends{track_id, std::move(sends)});
}

}  // namespace daw::script
