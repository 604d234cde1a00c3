#pragma once
// What a phone or an OSC controller asks for, before it becomes a window command, and the notes
// and sustain pedals a phone holds (released for it when its session ends).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/gui_command.hpp"

namespace daw::remote::act {

struct Midi { std::vector<std::uint8_t> bytes; };
struct Fader { std::uint64_t track = 0; double db = 0.0; };
struct Pan { std::uint64_t track = 0; double value = 0.0; };
struct Mute { std::uint64_t track = 0; bool on = false; };
struct Solo { std::uint64_t track = 0; bool on = false; };
struct Live { std::uint64_t track = 0; };
struct Play {};
struct Pause {};
struct Stop {};
struct Record { bool on = false; };
struct Undo {};
struct Redo {};
struct Seek { double seconds = 0.0; };
struct Bypass { std::uint64_t insert = 0; bool on = false; };
struct SendLevel { std::uint64_t track = 0, target = 0; double db = 0.0; bool pre = false; };
struct SendMute { std::uint64_t track = 0, target = 0; bool on = false; };
struct SendRemove { std::uint64_t track = 0, target = 0; };
struct Watch { std::optional<std::uint64_t> insert; };
struct Param { std::uint64_t insert = 0; std::uint32_t id = 0; double value = 0.0; };
struct OpenEditor { std::uint64_t insert = 0; };
// The phone names a plug-in of the catalogue; only a catalogue entry is ever loaded.
struct AddPlugin { std::uint64_t track = 0; std::string path, id; };
struct RemovePlugin { std::uint64_t insert = 0; };
struct Catalog {};
struct Inputs {};
struct Input {
    std::optional<std::string> name;
    std::uint16_t first = 0, channels = 0;
    std::optional<std::uint64_t> track;
};
struct Monitoring { bool on = false; };
struct OpenForPhone { std::uint64_t insert = 0; };
struct CloseForPhone { std::uint64_t insert = 0; };

}  // namespace daw::remote::act

namespace daw::remote {

using RemoteAction =
    std::variant<act::Midi, act::Fader, act::Pan, act::Mute, act::Solo, act::Live, act::Play, act::Pause, act::Stop,
                 act::Record, act::Undo, act::Redo, act::Seek, act::Bypass, act::SendLevel, act::SendMute,
                 act::SendRemove, act::Watch, act::Param, act::OpenEditor, act::AddPlugin, act::RemovePlugin,
                 act::Catalog, act::Inputs, act::Input, act::Monitoring, act::OpenForPhone, act::CloseForPhone>;

struct HeldNotes {
    std::set<std::pair<std::uint8_t, std::uint8_t>> notes;  // (channel, note)
    std::set<std::uint8_t> sustained;                        // channels
};

// Notes the message presses or lets go of; the bytes themselves go out unchanged.
void update_held_notes(HeldNotes& held, const std::vector<std::uint8_t>& bytes);
// Note-offs for the held notes, then sustain-offs, both in ascending order.
std::vector<std::vector<std::uint8_t>> held_note_releases(const HeldNotes& held);

// The window command of an action that maps to one (every action but Midi, Play, Pause, Watch
// and Catalog, which need the server's state). Plug-ins are added by the catalogue's bundle path
// and identifier only; the control worker resolves them in its catalogue.
std::optional<gui::GuiCommand> plain_action_command(const RemoteAction& action);

}  // namespace daw::remote
