/*
 * Keeps the project's MIDI mappings and turns controller, fader and send moves into edits.
 * poll_midi_op drains the received changes into send_control, which completes a waiting learn or
 * applies the first mapping that matches. Mixer and send moves share one record, `pending_value`,
 * holding the control, the revision and the time of the last quick move; successive moves of one
 * control fold into one undo step by it. Mappings live in the project, and refresh_midi_mappings
 * copies them to the session's list and controller mask.
 */
#include "tools/midi_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "tools/plugin_params.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/live_midi.hpp"
#include "script/session_edits.hpp"
#include "script/session_lookups.hpp"
#include "script/session_playback.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::invalid;

namespace {

// A missing channel stands for all channels, so it overlaps with every other.
bool overlaps(std::optional<std::uint8_t> a, std::optional<std::uint8_t> b) { return !a || !b || *a == *b; }

// Whether a move of `control` now joins the last quick move's undo step: the same control, no
// edit since, and, when `timed`, less than a second after it.
bool joins_last_move(const script::ScriptSession& session, const script::QuickControl& control,
                     std::chrono::steady_clock::time_point now, bool timed) {
    const auto& last = session.midi_input.pending_value;
    return last && last->target == control && last->revision == session.controller.revision() &&
           (!timed || now - last->time < std::chrono::seconds(1));
}

// A control held at the value it has: the next move of it still joins the last one, however long
// it was held.
void hold_last_move(script::ScriptSession& session, const script::QuickControl& control,
                    std::chrono::steady_clock::time_point now) {
    // Only the time is renewed. With a move at 0 s and the same value again at 0.8 s, a move at
    // 1.5 s still joins, being 0.7 s after the hold; without this it would start a new undo step.
    if (joins_last_move(session, control, now, true)) session.midi_input.pending_value->time = now;
}

// One quick move's edit, folded into the last move's undo step when it joins it; it becomes the
// last move.
AppResult<void> apply_quick_move(script::ScriptSession& session, const script::QuickControl& control, m::Edit edit,
                                 std::chrono::steady_clock::time_point now) {
    if (joins_last_move(session, control, now, true)) {
        if (auto applied = session.controller.apply_edit_merged(std::move(edit)); !applied)
            return std::unexpected(script::model_error(applied.error()));
    } else if (auto applied = script::apply_session_edit(session, std::move(edit)); !applied) {
        return std::unexpected(applied.error());
    }
    // The revision is read after the edit, so the move's own edit does not count as one made
    // since. A failed edit returns earlier and leaves the old record in place.
    session.midi_input.pending_value = script::MappedValueChange{control, session.controller.revision(), now};
    return {};
}

AppResult<void> store_mappings(script::ScriptSession& session, std::vector<m::MidiMapping> mappings) {
    if (auto applied = script::apply_session_edit(session, ed::SetMidiMappings{std::move(mappings)}); !applied)
        return applied;
    // Runs after the edit because it reads the mappings back from the project; the mask then
    // follows at once instead of at the next poll.
    refresh_midi_mappings(session);
    return {};
}

}  // namespace

// Makes sure that a target can be moved before it is mapped or learned: a plug-in parameter must
// be listed and writable, and a track must exist. Track id 0 stands for the master, which is
// accepted for gain.
AppResult<void> check_midi_target(script::ScriptSession& session, const m::MidiTarget& target) {
    using K = m::MidiTarget::Kind;
    if (target.kind == K::Gain && target.track.value == 0) return {};
    if (target.kind != K::PluginParam) {
        if (!m::project_track_by_id(session.project(), target.track))
            return script::not_found("track", target.track.value);
        return {};
    }
    auto params = plugin_param_list(session, target.insert_id);
    if (!params) return std::unexpected(params.error());
    for (const plugin::ParamInfo& p : *params)
        if (p.id == target.param_id && !p.read_only) return {};
    return invalid(fmt::format("plugin insert {} has no writable parameter {}", target.insert_id.value, target.param_id));
}

AppResult<void> map_midi_op(script::ScriptSession& session, std::uint8_t controller, std::optional<std::uint8_t> channel,
                            const m::MidiTarget& target) {
    if (controller > 129 || (channel && *channel > 15)) return invalid("MIDI controllers are 0..129 and channels 0..15");
    if (auto ok = check_midi_target(session, target); !ok) return ok;
    std::vector<m::MidiMapping> kept;
    // Keeps two rules: a target has one mapping, and no two mappings claim the same controller on
    // a common channel. Mapping controller 7 on channel 2 leaves 7 on channel 5 alone, while
    // mapping 7 on all channels removes both.
    for (const m::MidiMapping& mapping : session.project().midi_mappings)
        if (!(mapping.target == target) && !(mapping.controller == controller && overlaps(mapping.channel, channel)))
            kept.push_back(mapping);
    // Counted after the replaced mappings are dropped, so a full project can still have a mapping
    // replaced: 4096 less one leaves 4095, and the new one fits.
    if (kept.size() >= kMaxMidiMappings) return invalid("a project holds at most 4096 MIDI mappings");
    kept.push_back(m::MidiMapping{controller, channel, target});
    return store_mappings(session, std::move(kept));
}

AppResult<void> unmap_midi_op(script::ScriptSession& session, const m::MidiTarget& target) {
    std::vector<m::MidiMapping> kept;
    for (const m::MidiMapping& mapping : session.project().midi_mappings)
        if (!(mapping.target == target)) kept.push_back(mapping);
    // Nothing was removed, so no edit is made and no empty undo step appears.
    if (kept.size() == session.project().midi_mappings.size()) return {};
    return store_mappings(session, std::move(kept));
}

// An empty target cancels a waiting learn. A target that fails the check returns before anything
// is touched, so an earlier learn goes on waiting.
AppResult<void> start_midi_learn(script::ScriptSession& session, std::optional<m::MidiTarget> target) {
    if (target)
        if (auto ok = check_midi_target(session, *target); !ok) return ok;
    session.midi_input.learn = target;
    // The flag must agree with `learn`; send_control clears the two together.
    session.midi_input.controllers->set_flag(target.has_value());
    return {};
}

void refresh_midi_mappings(script::ScriptSession& session) {
    script::SessionMidiInput& input = session.midi_input;
    const std::vector<m::MidiMapping> current = session.project().midi_mappings.vec();
    // Called on every poll, so the usual case of unchanged mappings ends here without rebuilding
    // the mask. Comparing with the project also catches mappings changed by edits made elsewhere.
    if (current == input.list) return;
    input.list = current;
    static_assert(script::MidiControllerBlock::kWords == script::kMidiMaskWords);
    input.controllers->store(script::midi_mapping_mask(current).words);
}

AppResult<bool> move_fader(script::ScriptSession& session, const m::MidiTarget& target, double value,
                           std::chrono::steady_clock::time_point now) {
    // Checked before clamping, since std::clamp lets NaN through.
    if (!std::isfinite(value)) return invalid("a fader or pan value must be finite");
    const bool gain = target.kind == m::MidiTarget::Kind::Gain;
    if (!gain && target.kind != m::MidiTarget::Kind::Pan) return invalid("move_fader moves a track's fader or pan");
    // A phone or a control surface learns why nothing moved.
    if (!gain && target.track.value == 0) return invalid("the master has no pan");
    if (target.track.value != 0 && !m::project_track_by_id(session.project(), target.track))
        return script::not_found("track", target.track.value);
    // Values out of range are limited, not refused: a gain of 30 becomes 24 dB, a pan of -2
    // becomes -1.
    return apply_mixer_value(session, target, gain ? std::clamp(value, -120.0, 24.0) : std::clamp(value, -1.0, 1.0), now);
}

// Handles the final value of a drag. An empty optional means this does not finish the last quick
// move and nothing was done, which differs from an inner false, where the value was already in
// place. The time is not checked here, but apply_quick_move still applies its one-second rule, so
// a late release with a new value gets its own undo step.
std::optional<AppResult<bool>> end_fader_move(script::ScriptSession& session, const m::ValueTarget& target,
                                              double value, std::chrono::steady_clock::time_point now) {
    const std::optional<m::MidiTarget> control = m::midi_target_of(target);
    if (!control || !joins_last_move(session, *control, now, false)) return std::nullopt;
    return move_fader(session, *control, value, now);
}

AppResult<bool> move_send_level(script::ScriptSession& session, m::TrackId track, m::TrackId bus, double level_db,
                                bool pre_fader, bool live, std::chrono::steady_clock::time_point now) {
    auto sends = script::sends_with_send(session, track, bus, level_db, pre_fader);
    if (!sends) return std::unexpected(sends.error());
    // Refers to the project's own list, so all that is needed from it is read before an edit
    // replaces the sends.
    const std::vector<m::TrackSend>& before = m::project_track_by_id(session.project(), track)->sends;
    const script::SendLevelControl control{track, bus};
    if (*sends == before) {
        if (live) hold_last_move(session, control, now);
        return false;
    }
    const auto was = std::find_if(before.begin(), before.end(), [&](const m::TrackSend& s) { return s.target == bus; });
    // Only a level change of an existing send can count as a quick move. A new send, or a switch
    // between pre and post fader, takes the ordinary edit path.
    const bool level_only = was != before.end() && was->pre_fader == pre_fader;
    // A move that is not live is folded in only if it finishes the last quick move of this same
    // send; otherwise it is a separate edit.
    if (!level_only || (!live && !joins_last_move(session, control, now, false))) {
        if (auto replaced = script::session_replace_sends(session, track, std::move(*sends)); !replaced)
            return std::unexpected(replaced.error());
        return true;
    }
    if (auto moved = apply_quick_move(session, control, ed::SetTrackSends{track, std::move(*sends)}, now); !moved)
        return std::unexpected(moved.error());
    return true;
}

// Returns whether the project changed. The value is expected to be in range already, as move_fader
// and send_control limit it before calling.
AppResult<bool> apply_mixer_value(script::ScriptSession& session, const m::MidiTarget& target, double value,
                                  std::chrono::steady_clock::time_point now) {
    const m::Project& project = session.project();
    double current = 0.0;
    m::ValueTarget edit_target = m::ValueTarget::master_gain_db();
    if (target.kind == m::MidiTarget::Kind::Gain && target.track.value == 0) {
        current = project.master_gain_db;
    } else {
        const m::Track* track = m::project_track_by_id(project, target.track);
        if (!track) return false;  // a mapping to a track that is gone changes nothing
        const bool gain = target.kind == m::MidiTarget::Kind::Gain;
        current = gain ? track->gain_db : track->pan;
        edit_target = gain ? m::ValueTarget::track_gain_db(target.track) : m::ValueTarget::track_pan(target.track);
    }
    // Controls often resend the value they hold; that makes no edit but keeps the move's undo step
    // open.
    if (std::fabs(current - value) < 1e-6) {
        hold_last_move(session, target, now);
        return false;
    }
    if (auto moved = apply_quick_move(session, target, ed::SetValue{edit_target, value}, now); !moved)
        return std::unexpected(moved.error());
    return true;
}

AppResult<bool> send_control(script::ScriptSession& session, const ControlValue& change,
                             std::chrono::steady_clock::time_point now) {
    script::SessionMidiInput& input = session.midi_input;
    if (input.learn) {
        const m::MidiTarget target = *input.learn;
        // Learning ends before the mapping is tried, so a refused mapping does not leave the next
        // controller to be captured. The change that taught the mapping does not move its target.
        input.learn.reset();
        input.controllers->set_flag(false);
        if (auto mapped = map_midi_op(session, change.controller, change.channel, target); !mapped)
            return std::unexpected(mapped.error());
        return true;
    }
    const double v = std::clamp(static_cast<double>(change.value), 0.0, 1.0);
    // `mapping` refers into the project's list, which an edit may replace. Each case returns right
    // after its edit, so the loop never continues over a changed list.
    for (const m::MidiMapping& mapping : session.project().midi_mappings) {
        if (mapping.controller != change.controller || !(!mapping.channel || *mapping.channel == change.channel))
            continue;
        switch (mapping.target.kind) {
            case m::MidiTarget::Kind::Gain: {
                // Puts 0 dB at 100/127 of the travel, where x is 1. Full travel gives x = 1.27 and
                // 4.15 dB after rounding to hundredths; 64/127 gives -7.75 dB. Zero goes straight
                // to -120, as its logarithm is not finite.
                const double x = v * 127.0 / 100.0;
                const double db = x <= 0.0 ? -120.0 : std::round(std::clamp(40.0 * std::log10(x), -120.0, 24.0) * 100.0) / 100.0;
                return apply_mixer_value(session, mapping.target, db, now);
            }
            case m::MidiTarget::Kind::Pan: {
                double pan = 2.0 * v - 1.0;
                // No 7-bit value hits the centre exactly: 63/127 gives a pan of -1/127 and 64/127
                // gives +1/127. Both snap to 0, while 62/127 gives -3/127 and is kept.
                if (std::fabs(pan) < 1.5 / 127.0) pan = 0.0;
                return apply_mixer_value(session, mapping.target, pan, now);
            }
            case m::MidiTarget::Kind::PluginParam: {
                auto params = plugin_param_list(session, mapping.target.insert_id);
                // A mapped parameter that cannot be listed, or is gone or read-only, changes
                // nothing and raises no error, and the change is not passed on to the live track.
                if (!params) return false;
                const auto p = std::find_if(params->begin(), params->end(), [&](const plugin::ParamInfo& info) {
                    return info.id == mapping.target.param_id && !info.read_only;
                });
                if (p == params->end()) return false;
                // Spreads the travel evenly over the parameter's range. A stepped one from 0 to 4
                // at 0.4 gives 1.6 and rounds to 2.
                double value = p->min + (p->max - p->min) * v;
                if (p->stepped) value = std::round(value);
                auto set = set_plugin_param_op(session, mapping.target.insert_id, mapping.target.param_id, value);
                if (!set) return std::unexpected(set.error());
                session.plugin_state_dirty = true;
                return true;
            }
        }
    }
    // Unclaimed (its mapping went away after the callback sent it): the live track plays it.
    graph::push_live_control(script::session_live_midi(session),
                             graph::ControlEvent{0, static_cast<float>(v), change.channel, change.controller});
    // False because the project did not change, though the live track was sent the event.
    return false;
}

AppResult<bool> poll_midi_op(script::ScriptSession& session) {
    refresh_midi_mappings(session);
    bool changed = false;
    std::optional<script::AppError> first;
    // Empties the queue even when a change fails, so one bad mapping does not hold up the others.
    // Only the first error is returned, and changes already applied stay applied.
    while (auto change = session.midi_input.receiver->try_receive()) {
        auto sent = send_control(session, ControlValue{change->controller, change->channel, change->value});
        if (sent) changed = changed || *sent;
        else if (!first) first = sent.error();
    }
    if (first) return std::unexpected(*first);
    return changed;
}

}  // namespace daw::tools
