/*
 * Carries live MIDI from an input port or a script into the session's live queues, and turns a
 * recorded stretch into a MIDI clip. An open port owns a callback with its own sink; each message
 * is decoded there and goes to the queues or, for controllers the filter holds back, to a separate
 * channel. Recording is a pair of calls: arming notes the start and switches capture on, and
 * record_midi_op switches it off and builds the clip. The take stays in the session until a clip
 * is added or proves to be empty, so a failed attempt can be repeated.
 */
#include "script/live_midi.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/utf8.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/recorded_midi.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"

namespace daw::script {

namespace m = model;

namespace {

// Only A to Z change. Other bytes stay as they are, which keeps UTF-8 names intact but makes
// accented letters case-sensitive.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void send_controller(const LiveMidiSink& sink, std::uint8_t channel, std::uint8_t controller, float value) noexcept {
    // Without a filter every controller goes live. A live change does not fall back to the channel
    // when there are no queues; it is dropped.
    if (!sink.filter || sink.filter->goes_live(channel, controller)) {
        if (sink.queues) graph::push_live_control(*sink.queues, graph::ControlEvent{0, value, channel, controller});
        return;
    }
    // The result is ignored on purpose of the noexcept path: a change the channel does not take is
    // lost, and the caller is not told.
    if (sink.channel) (void)sink.channel->try_send(MidiControlChange{controller, channel, value});
}

// Rebuilds the live graph when playback is open, so it plays what the session now holds.

}  // namespace

LiveMidiSink clone_live_midi_sink(ScriptSession& session) {
    // Called for its effect and ahead of the copy below: it hands out the session's queues, and a
    // sink without queues would drop its notes.
    session_live_midi(session);
    return LiveMidiSink{session.midi_input.sender, session.live_midi, session.midi_input.controllers};
}

// Expects one whole message per call, with the status byte first. Anything it does not handle is
// ignored without a report.
void decode_live_midi(const LiveMidiSink& sink, std::span<const std::uint8_t> message) noexcept {
    if (message.empty()) return;
    const std::uint8_t status = message[0];
    const std::uint8_t channel = status & 0x0F;
    // Of the short messages only channel pressure is used, as it has a single data byte. The
    // switch below handles it too, for input that delivers it with three bytes.
    if (message.size() < 3) {
        if (message.size() == 2 && (status & 0xF0) == 0xD0)
            send_controller(sink, channel, 128, static_cast<float>(message[1] & 0x7F) / 127.0f);
        return;
    }
    // Below 0x80 is a data byte without a status, and from 0xF0 on are system messages, which have
    // no channel.
    if (status < 0x80 || status > 0xEF) return;
    const std::uint8_t a = message[1] & 0x7F, b = message[2] & 0x7F;
    switch (status >> 4) {
        case 0x8:
        case 0x9: {
            // In MIDI a note-on with velocity 0 means note-off. Either way the off event carries
            // velocity 0, so a release velocity is not passed on.
            const bool on = (status & 0xF0) == 0x90 && b != 0;
            if (sink.queues)
                graph::push_live_note(*sink.queues,
                                      graph::NoteEvent{0, on ? static_cast<float>(b) / 127.0f : 0.0f, a, channel,
                                                       static_cast<std::uint8_t>(on ? 1 : 0)});
            return;
        }
        case 0xB: send_controller(sink, channel, a, static_cast<float>(b) / 127.0f); return;
        // Pressure uses number 128 and pitch bend 129, just past the 0 to 127 of real controllers,
        // so they cannot clash with one.
        case 0xD: send_controller(sink, channel, 128, static_cast<float>(a) / 127.0f); return;
        // Bend has 14 bits with the low seven first. The centre, a = 0 and b = 64, is 8192 /
        // 16383, a hair over 0.5.
        case 0xE: send_controller(sink, channel, 129, static_cast<float>((b << 7) | a) / 16383.0f); return;
        default: return;  // polyphonic pressure and program changes
    }
}

// Tries the text as a position, then as a whole name, then as part of a name, and the first hit
// wins. The whole-name pass comes first so that "keys" finds "Keys" even if "Keys 2" is listed
// before it.
std::optional<std::size_t> choose_input(const std::vector<std::string>& names, std::string_view text) {
    const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::size_t index = 0;
        bool fits = true;
        for (char c : digits) {
            // Tested before the multiplication, since the index may wrap afterwards. A number that
            // overflows or exceeds the list is not an error; it goes on to the name search, so "8"
            // can still find "Port 8".
            if (index > (SIZE_MAX - 9) / 10) fits = false;
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        if (fits && index < names.size()) return index;
    }
    const std::string wanted = lower_ascii(text);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lower_ascii(names[i]) == wanted) return i;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lower_ascii(names[i]).find(wanted) != std::string::npos) return i;
    return std::nullopt;
}

// Renames in place and keeps the order, so a position in this list is also the position that
// choose_input accepts.
std::vector<std::string> midi_input_names(std::vector<std::string> ports) {
    for (std::string& name : ports)
        if (name.empty()) name = "MIDI input";
    return ports;
}

AppResult<std::vector<std::string>> midi_inputs_op(ScriptSession&) {
    auto ports = engine::default_midi_layer()->input_ports();
    if (!ports) return invalid(ports.error());
    return midi_input_names(std::move(*ports));
}

AppResult<std::string> open_midi_input_op(ScriptSession& session, std::string_view text) {
    // The old port is closed before anything can fail, so after an error no input is open.
    close_midi_input_op(session);
    const engine::SharedMidiLayer layer = engine::default_midi_layer();
    auto ports = layer->input_ports();
    if (!ports) return invalid(ports.error());
    const auto chosen = choose_input(*ports, text);
    if (!chosen) {
        std::string list;
        for (const std::string& name : *ports) list += (list.empty() ? "" : ", ") + name;
        return invalid(fmt::format("no MIDI input {} (inputs: {})", core::quoted_text(text), list.empty() ? "none" : list));
    }
    const std::string name = (*ports)[*chosen];
    LiveMidiSink sink = clone_live_midi_sink(session);
    // The callback owns its sink and holds no reference to the session, so decoding a message does
    // not reach into session state directly.
    auto connection = layer->connect(*chosen, kMidiClientName, [sink = std::move(sink)](std::span<const std::uint8_t> bytes) {
        decode_live_midi(sink, bytes);
    });
    if (!connection) return invalid(fmt::format("cannot open {}: {}", name, connection.error()));
    // The session's hold on this object keeps the connection; close_midi_input_op lets go of it
    // and does nothing if no port is open.
    session.midi_port = std::make_shared<OpenMidiInput>(OpenMidiInput{name, std::move(*connection)});
    return name;
}

void close_midi_input_op(ScriptSession& session) { session.midi_port.reset(); }

std::optional<std::string> midi_input_name(const ScriptSession& session) {
    if (!session.midi_port) return std::nullopt;
    return session.midi_port->name;
}

AppResult<void> set_live_track_op(ScriptSession& session, std::optional<m::TrackId> track) {
    if (track && !m::project_track_by_id(session.project(), *track))
        return not_found("track", track->value);
    // Choosing the same track again returns early and spares the playback sync. An empty track is
    // a valid choice and means no live track.
    if (session.recording_state.live_track == track) return {};
    session.recording_state.live_track = track;
    return sync_playback_if_open(session);
}

AppResult<void> play_live_note(ScriptSession& session, std::uint32_t key, double velocity, std::uint32_t channel) {
    // The velocity travels as a 32-bit float: a value that rounds to infinity there is refused
    // before it is clamped. Halfway between the largest float and 2^128 already rounds up.
    constexpr double kFloatOverflow = 0x1.ffffffp+127;
    // The comparison is negated so that NaN is refused too. Key and channel are checked here
    // because they are narrowed to bytes below.
    if (key > 127 || channel > 15 || !(std::abs(velocity) < kFloatOverflow))
        return invalid("MIDI keys are 0..127, channels 0..15 and velocities finite");
    // Finite values outside the range are clamped: 2.5 plays at 1.0, while a negative velocity
    // becomes 0 and is sent as a note-off.
    const float v = std::clamp(static_cast<float>(velocity), 0.0f, 1.0f);
    graph::push_live_note(session_live_midi(session),
                          graph::NoteEvent{0, v, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(channel),
                                           static_cast<std::uint8_t>(v > 0.0f ? 1 : 0)});
    return {};
}

AppResult<void> arm_midi_recording(ScriptSession& session) {
    const auto& track = session.recording_state.live_track;
    if (!track) return invalid("choose a live track to record on first");
    auto state = playback_status(session);
    if (!state) return std::unexpected(state.error());
    graph::LiveMidiQueues& queues = session_live_midi(session);
    // The write position is read before capture is switched on, so the take begins exactly where
    // its first event will land. The playback frame becomes time zero of the clip. A take still
    // waiting is replaced.
    session.midi_take = std::make_shared<MidiTake>(MidiTake{*track, state->frame, queues.recorded_written(), std::nullopt, 0});
    graph::set_midi_recording(queues, true);
    return {};
}

AppResult<std::optional<m::ClipId>> record_midi_op(ScriptSession& session) {
    if (!session.midi_take) return std::optional<m::ClipId>{};
    MidiTake& take = *session.midi_take;
    graph::LiveMidiQueues& queues = session_live_midi(session);
    // Filled events mark a repeated call after a failure: capture is already off, and the same
    // events and stop frame are used again.
    if (!take.events) {
        // The ring first: whatever fails below, the take is already out of its reach.
        graph::set_midi_recording(queues, false);
        std::uint64_t index = take.start_index;
        take.events = graph::read_recorded_midi(queues, index);
        auto state = playback_status(session);
        // Without a playback position the take ends at its last event, or at its start if nothing
        // was played.
        if (state) take.stop_frame = state->frame;
        else if (!take.events->empty()) take.stop_frame = take.events->back().position;
        else take.stop_frame = take.start_frame;
    }
    const std::vector<graph::RecordedMidiEvent>& events = *take.events;
    const std::uint32_t rate = session.project().sample_rate;
    std::vector<m::MidiNote> notes = notes_from_recorded_midi(events, take.start_frame, take.stop_frame, rate);
    std::vector<m::MidiControl> controls;
    for (const graph::RecordedMidiEvent& e : events) {
        if (!e.is_control) continue;
        m::MidiControl c;
        // An event stamped before the start is moved onto it; the unsigned subtraction would
        // otherwise wrap to a huge time. Start 48000 and event 47900 give 0 s.
        const std::uint64_t frame = std::max(e.position, take.start_frame);
        c.time_sec = static_cast<double>(frame - take.start_frame) / rate;
        c.value = e.value;
        c.channel = e.bytes[0];
        c.controller = e.bytes[1];
        controls.push_back(c);
    }
    if (notes.empty() && controls.empty()) {
        session.midi_take.reset();
        return std::optional<m::ClipId>{};
    }
    double length = take.stop_frame > take.start_frame ? static_cast<double>(take.stop_frame - take.start_frame) / rate : 0.0;
    // The clip is stretched to hold every note in full, and each control plus one frame, so that a
    // control at the very end still lies inside.
    for (const m::MidiNote& n : notes) length = std::max(length, n.start_sec + n.duration_sec);
    for (const m::MidiControl& c : controls) length = std::max(length, c.time_sec + 1.0 / rate);
    // Checked before a clip id is drawn, so a deleted track uses up no id. The take is kept for
    // another try.
    if (!m::project_track_by_id(session.project(), take.track))
        return invalid(fmt::format("track {} not found; the take waits for record_midi(false) on a track that exists",
                                   take.track.value));
    auto id = next_id(session.next_clip_id);
    if (!id) return std::unexpected(id.error());
    m::MidiClip clip;
    clip.id = m::ClipId{*id};
    clip.name = "Recording";
    clip.timeline_start_sec = static_cast<double>(take.start_frame) / rate;
    clip.duration_sec = length;
    clip.notes = std::move(notes);
    clip.controls = std::move(controls);
    if (auto added = apply_session_edit(session, m::edits::AddMidiClip{take.track, std::move(clip)}); !added)
        return std::unexpected(added.error());
    // Dropped only once the edit has gone through; any return above this leaves the recording in
    // the session.
    session.midi_take.reset();
    return std::optional<m::ClipId>{m::ClipId{*id}};
}

}  // namespace daw::script
