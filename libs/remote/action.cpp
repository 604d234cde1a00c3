/*
 * Turns what a remote client asks for into window commands, and keeps track of the notes and
 * pedals its MIDI messages leave down. Each message goes through update_held_notes, which edits
 * the held sets; held_note_releases later turns what is left in them into messages that let go.
 * plain_action_command is separate and stateless: it maps one action to one command, or to nothing
 * when the action has no direct counterpart.
 */
#include "remote/action.hpp"

#include <algorithm>
#include <type_traits>

namespace daw::remote {

namespace cmd = gui::cmd;

void update_held_notes(HeldNotes& held, const std::vector<std::uint8_t>& bytes) {
    // Without a second byte there is no note or controller number to act on.
    if (bytes.size() < 2) return;
    // The status byte holds the kind in its high half and the channel in its low half: 0x93 is a
    // note-on (0x90) on channel 3, counted from 0.
    const std::uint8_t kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
    const std::uint8_t data1 = bytes[1];
    if (bytes.size() >= 3) {
        const std::uint8_t data2 = bytes[2];
        // In MIDI a note-on with velocity 0 is a release, so {0x90, 60, 0} removes note 60 instead
        // of adding it.
        if (kind == 0x80 || (kind == 0x90 && data2 == 0)) held.notes.erase({channel, data1});
        else if (kind == 0x90) held.notes.insert({channel, data1});
        else if (kind == 0xB0 && data1 == 64) {
            // Controller 64 is the sustain pedal: values 0 to 63 mean up and 64 to 127 mean down.
            if (data2 < 64) held.sustained.erase(channel);
            else held.sustained.insert(channel);
        }
        return;
    }
    // A two-byte message has no value, and is treated as if it were 0: even a note-on releases its
    // note, and the pedal goes up.
    if (kind == 0x80 || kind == 0x90) held.notes.erase({channel, data1});
    else if (kind == 0xB0 && data1 == 64) held.sustained.erase(channel);
}

// The held state is not changed, so a caller that goes on using it has to clear it itself.
std::vector<std::vector<std::uint8_t>> held_note_releases(const HeldNotes& held) {
    std::vector<std::vector<std::uint8_t>> out;
    // Note 60 on channel 2 becomes {0x82, 60, 0}. The cast is needed because the OR yields an int,
    // which a braced list will not narrow.
    for (const auto& [channel, note] : held.notes)
        out.push_back({static_cast<std::uint8_t>(0x80 | channel), note, 0});
    for (std::uint8_t channel : held.sustained) out.push_back({static_cast<std::uint8_t>(0xB0 | channel), 64, 0});
    return out;
}

std::optional<gui::GuiCommand> plain_action_command(const RemoteAction& action) {
    using R = std::optional<gui::GuiCommand>;
    // The declared return type lets branches yield different command types. An action type without
    // a branch falls to the final else and gives nullopt without a compile error, so a new action
    // needs its branch here.
    return std::visit(
        [](const auto& a) -> R {
            using T = std::decay_t<decltype(a)>;
            const auto track = [](std::uint64_t id) { return model::TrackId{id}; };
            const auto insert = [](std::uint64_t id) { return model::InsertId{id}; };
            // Values are passed on as they come, except the send level further down, which is held
            // to -120 to 24 dB: 30 becomes 24.
            if constexpr (std::is_same_v<T, act::Fader>)
                return cmd::MoveFader{model::MidiTarget::gain(track(a.track)), a.db};
            else if constexpr (std::is_same_v<T, act::Pan>)
                return cmd::MoveFader{model::MidiTarget::pan(track(a.track)), a.value};
            else if constexpr (std::is_same_v<T, act::Mute>) return cmd::SetTrackMuted{track(a.track), a.on};
            else if constexpr (std::is_same_v<T, act::Solo>) return cmd::SetTrackSoloed{track(a.track), a.on};
            else if constexpr (std::is_same_v<T, act::Live>) return cmd::SetLiveTrack{track(a.track)};
            else if constexpr (std::is_same_v<T, act::Stop>) return cmd::StopPlayback{};
            else if constexpr (std::is_same_v<T, act::Record>) return cmd::SetRecording{a.on};
            else if constexpr (std::is_same_v<T, act::Undo>) return cmd::Undo{};
            else if constexpr (std::is_same_v<T, act::Redo>) return cmd::Redo{};
            else if constexpr (std::is_same_v<T, act::Seek>) return cmd::SeekPlayhead{a.seconds};
            else if constexpr (std::is_same_v<T, act::Bypass>) return cmd::SetPluginBypass{insert(a.insert), a.on};
            else if constexpr (std::is_same_v<T, act::SendLevel>)
                return cmd::SetSend{track(a.track), track(a.target), std::clamp(a.db, -120.0, 24.0), a.pre};
            else if constexpr (std::is_same_v<T, act::SendMute>)
                return cmd::SetSendMuted{track(a.track), track(a.target), a.on};
            else if constexpr (std::is_same_v<T, act::SendRemove>) return cmd::RemoveSend{track(a.track), track(a.target)};
            else if constexpr (std::is_same_v<T, act::Param>)
                return cmd::SetPluginParameter{insert(a.insert), a.id, a.value, {}};
            else if constexpr (std::is_same_v<T, act::OpenEditor>) return cmd::OpenPluginEditor{insert(a.insert)};
            else if constexpr (std::is_same_v<T, act::AddPlugin>)
                return cmd::AddPluginInsert{std::filesystem::path(a.path), a.id, track(a.track)};
            else if constexpr (std::is_same_v<T, act::RemovePlugin>) return cmd::RemovePluginInsert{insert(a.insert)};
            else if constexpr (std::is_same_v<T, act::Inputs>) return cmd::RefreshAudioInputs{};
            else if constexpr (std::is_same_v<T, act::Input>) {
                // Stays empty when the action names no track, which keeps "no track" distinct from
                // track 0.
                std::optional<model::TrackId> live;
                if (a.track) live = track(*a.track);
                return cmd::SetAudioInput{live, a.name, a.first, a.channels};
            } else if constexpr (std::is_same_v<T, act::Monitoring>) return cmd::SetInputMonitoring{a.on};
            else if constexpr (std::is_same_v<T, act::OpenForPhone>) return cmd::OpenPluginEditorHidden{insert(a.insert)};
            else if constexpr (std::is_same_v<T, act::CloseForPhone>) return cmd::ClosePluginEditor{insert(a.insert)};
            else return std::nullopt;
        },
        action);
}

}  // namespace daw::remote
