#include "script/session_listening.hpp"

#include <algorithm>

#include "analysis/loudness.hpp"
#include "graph/audio_import.hpp"
#include "script/errors.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"

namespace daw::script {

ListeningState& session_listening(ScriptSession& session) {
    if (!session.listening) session.listening = std::make_shared<ListeningState>();
    return *session.listening;
}

const model::ReferenceAlignment* listened_reference(const ScriptSession& session) {
    const auto& references = session.project().references;
    if (references.empty()) return nullptr;
    if (session.listening && session.listening->chosen) {
        for (const model::ReferenceAlignment& r : references)
            if (r.path == *session.listening->chosen) return &r;
    }
    return &references.front();
}

graph::SharedReferencePlayer ensure_reference_player(ScriptSession& session) {
    const model::ReferenceAlignment* reference = listened_reference(session);
    if (!reference) {
        if (session.listening) session.listening->player.reset();
        return nullptr;
    }
    ListeningState& state = session_listening(session);
    const fs::path joined = resolve_session_path(session, reference->path);
    if (!state.decoded || normalize_path(state.decoded_path) != normalize_path(joined)) {
        state.player.reset();
        state.decoded.reset();
        auto imported = graph::import_one_file(session_audio_cache(session), 0, joined, session.project().sample_rate);
        if (!imported || !imported->audio) {
            // The importer's text already leads with the path it was given.
            state.load_error = imported ? display_path(joined) + ": the file has no audio" : imported.error().message();
            return nullptr;
        }
        state.decoded = imported->audio;
        state.decoded_path = joined;
        state.load_error.reset();
    }
    if (!state.player || state.player_shift != reference->shift_sec) {
        state.player = graph::new_reference_player(state.decoded, reference->shift_sec);
        graph::set_reference_mode(*state.player, state.on);
        graph::set_reference_gain(*state.player, state.gain_db);
        state.player_shift = reference->shift_sec;
        state.event_cursor = 0;
    }
    return state.player;
}

AppResult<void> start_reference_listening(ScriptSession& session, bool on) {
    if (on && !listened_reference(session)) return invalid(kNoConfirmedReference);
    ListeningState& state = session_listening(session);
    state.on = on;
    const bool had_player = state.player != nullptr;
    graph::SharedReferencePlayer player = ensure_reference_player(session);
    if (player) {
        graph::set_reference_mode(*player, on);
    } else if (state.load_error) {
        state.on = false;
        return invalid(*state.load_error);
    }
    if (!had_player && player) return sync_playback_if_open(session);
    return {};
}

AppResult<void> listen_to_stored_reference(ScriptSession& session, const fs::path& stored) {
    ListeningState& state = session_listening(session);
    if (state.chosen != stored) {
        state.chosen = stored;
        state.gain_db.reset();
        state.window.clear();
    }
    const graph::SharedReferencePlayer before = state.player;
    if (auto started = start_reference_listening(session, true); !started) return started;
    if (before && state.player != before) return sync_playback_if_open(session);
    return {};
}

std::optional<ListeningStatus> reference_listening_status(ScriptSession& session) {
    const model::ReferenceAlignment* reference = listened_reference(session);
    if (!reference) return std::nullopt;
    ListeningState& state = session_listening(session);
    if (state.player) {
        const auto events = graph::read_reference_events(*state.player, state.event_cursor);
        if (!events.empty()) {
            for (const graph::ReferenceEvent& e : events) state.window.emplace_back(e.mix_energy, e.reference_energy);
            if (state.window.size() > kListeningWindowPairs)
                state.window.erase(state.window.begin(),
                                   state.window.end() - static_cast<std::ptrdiff_t>(kListeningWindowPairs));
            if (auto difference = analysis::paired_loudness_difference(state.window)) {
                state.gain_db = std::clamp(*difference, kMinListeningGainDb, kMaxListeningGainDb);
                graph::set_reference_gain(*state.player, state.gain_db);
            }
        }
    }
    return ListeningStatus{reference->path,
                           reference->shift_sec,
                           state.on,
                           state.gain_db,
                           static_cast<double>(state.window.size()) / 10.0,
                           state.load_error};
}

}  // namespace daw::script
