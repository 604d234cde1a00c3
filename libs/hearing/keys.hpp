#pragma once
// The window's keyboard commands and the user's key bindings file `keys.json`: the command table,
// the text form of a key, reading the file (hostile files give warnings, never a failure),
// writing it on first run and upgrading older ones, and matching the frame's key presses.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace daw::hearing {

// The 45 built-in commands. 0 to 35 can be bound in keys.json; 36 to 44 have fixed keys that the
// window handles itself.
enum class KeyCommand : std::uint8_t {
    PreviousTrack, NextTrack, PreviousClip, NextClip, NudgeBack, NudgeForward, NudgeBack10, NudgeForward10,
    BeatBack, BeatForward, BarBack, BarForward, ProjectEnd, ReportPosition, ReportTrack, ReportClip,
    VolumeUp, VolumeDown, PanLeft, PanRight, Mute, Solo, Record, ActionList, FxChain, ContextMenu,
    RenameTrack, ReportPeak, ReportMasterPeak, MixLoudness, TrackLoudness, DescribeTrack, ClipNotes,
    AutomationRead, AutomationWrite, AutomationLane,
    PlayStop, Pause, ToStart, Save, Undo, Redo, Metronome, AutoScroll, Mixer,
};
inline constexpr std::size_t kKeyCommandCount = 45;
inline constexpr std::size_t kConfigurableCommandCount = 36;

struct KeyCommandInfo {
    std::string_view name;         // the member name in keys.json
    std::string_view description;  // English; spoken through tr
    std::string_view key;          // the built-in key text
};
const KeyCommandInfo& key_command_info(KeyCommand command);
inline bool is_configurable(KeyCommand command) {
    return static_cast<std::size_t>(command) < kConfigurableCommandCount;
}

// Index 0 to 102 into the key name table: arrows, editing keys, punctuation, digits, letters,
// F1 to F35. The window's key events carry the same numbers.
inline constexpr std::uint8_t kKeyCount = 103;
std::string_view key_name(std::uint8_t key);
namespace keys {
inline constexpr std::uint8_t kDown = 0, kLeft = 1, kRight = 2, kUp = 3, kEscape = 4, kTab = 5, kBackspace = 6,
                              kEnter = 7, kSpace = 8, kInsert = 9, kDelete = 10, kHome = 11, kEnd = 12,
                              kPageUp = 13, kPageDown = 14, kSlash = 21, kDigit0 = 32, kA = 42, kF1 = 68;
inline constexpr std::uint8_t letter(char upper) { return static_cast<std::uint8_t>(kA + (upper - 'A')); }
inline constexpr std::uint8_t function_key(int n) { return static_cast<std::uint8_t>(kF1 + n - 1); }
}  // namespace keys

struct KeyCombo {
    bool ctrl = false, shift = false, alt = false;
    std::uint8_t key = 0;
    bool operator==(const KeyCombo&) const = default;
};

struct CustomCommand {
    std::string label;
    std::string rhai;
    bool operator==(const CustomCommand&) const = default;
};
// A built-in command or a user's script.
using BoundCommand = std::variant<KeyCommand, CustomCommand>;

struct KeyBindings {
    std::vector<std::pair<KeyCombo, BoundCommand>> bindings;  // no two pairs share a combo
    std::vector<CustomCommand> unbound_custom;
    std::vector<std::string> warnings;  // translated, in the order they arose
};

std::optional<KeyCombo> parse_key_combo(std::string_view text);
// parse_key_combo, adding "keys.json: unknown key {}" when the text does not parse.
std::optional<KeyCombo> parse_key_or_warn(std::string_view text, std::vector<std::string>& warnings);
std::string format_key_combo(const KeyCombo& combo);

KeyBindings default_key_bindings();
// The built-in table changed by the text of keys.json; every problem becomes a warning.
KeyBindings apply_keys_json(std::string_view text);
// The file written at first run, byte for byte.
std::string default_keys_file_text();

// The window's per-user folder (beside its settings), or none when no variable names one.
std::optional<std::filesystem::path> keys_folder();
// Reads, upgrades or creates <folder>/keys.json; none: the built-in table, no file touched.
KeyBindings load_key_bindings(const std::optional<std::filesystem::path>& folder);
inline KeyBindings load_key_bindings() { return load_key_bindings(keys_folder()); }
// A new or upgraded keys.json that load_key_bindings would write.
struct KeysFileWrite {
    std::filesystem::path path;
    std::string text;
};
// load_key_bindings, leaving the file's write to the caller (the window makes it once its first
// frame is up); `write` is left empty when the file stays as it is.
KeyBindings read_key_bindings(const std::optional<std::filesystem::path>& folder, std::optional<KeysFileWrite>& write);
void write_keys_file(const KeysFileWrite& write);

// The key texts bound to a command, in table order, then the fixed key of commands 36 to 44.
std::vector<std::string> keys_for_command(const KeyBindings& bindings, const BoundCommand& command);
// The 45 translated descriptions in command order.
std::vector<std::string> command_descriptions();

// One input event of a frame, as the window's input queue gives it.
struct InputEvent {
    enum class Kind : std::uint8_t { Key, Text };
    Kind kind = Kind::Key;
    std::uint8_t key = 0;
    bool pressed = false;
    bool ctrl = false, shift = false, alt = false, command = false;
    std::string text;  // Text events
};
struct Modifiers {
    bool alt = false, ctrl = false, shift = false, command = false;
};
// Whether a pressed key event is `key` with exactly the wanted modifiers (Ctrl and the platform
// command key count as one when `command` is wanted).
bool key_event_matches(const InputEvent& event, std::uint8_t key, Modifiers wanted);
// Removes the first matching pressed-key event; whether there was one.
bool consume_key_press(std::vector<InputEvent>& events, std::uint8_t key, Modifiers wanted);

// The commands the frame's key presses run, in order; matched events are removed. A lone "?"
// typed also asks for the action list. `skip_arrows`: an editor below uses the arrow keys.
std::vector<BoundCommand> match_key_presses(std::vector<InputEvent>& events, const KeyBindings& bindings,
                                            bool skip_arrows);

}  // namespace daw::hearing
