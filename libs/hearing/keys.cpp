/*
 * Holds the table of keyboard commands, turns key texts such as "Ctrl+Shift+P" into combinations
 * and back, and finds the commands for incoming key presses. Bindings start from the built-in
 * keys, and apply_keys_json lays the members of keys.json over them, collecting warnings instead
 * of failing. read_key_bindings also works out whether the file should be created or completed,
 * but returns that as data; load_key_bindings is the one that carries the write out. At run time
 * match_key_presses searches the finished table and removes the events it uses, so that what
 * remains can go to other handlers.
 */
#include "hearing/keys.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "gui/text.hpp"
#include "shell/user_folders.hpp"

namespace daw::hearing {

namespace {

using Json = nlohmann::json;

// Row order is the numeric order of KeyCommand, since key_command_info indexes with the enum
// value. The first kConfigurableCommandCount rows are the ones keys.json may change; later rows
// have a fixed key. The first text is the member name in the file, so changing it orphans users'
// entries. Key texts of configurable rows must parse, because builtin_combo dereferences the
// result unchecked.
constexpr std::array<KeyCommandInfo, kKeyCommandCount> kCommands{{
    {"previous_track", "Previous track", "Up"},
    {"next_track", "Next track", "Down"},
    {"previous_clip", "Previous clip on the track", "Ctrl+Left"},
    {"next_clip", "Next clip on the track", "Ctrl+Right"},
    {"nudge_back", "Cursor back 1% of a beat", "Left"},
    {"nudge_forward", "Cursor forward 1% of a beat", "Right"},
    {"nudge_back_10", "Cursor back 10% of a beat", "Shift+Left"},
    {"nudge_forward_10", "Cursor forward 10% of a beat", "Shift+Right"},
    {"beat_back", "Cursor back a beat", "Ctrl+PageUp"},
    {"beat_forward", "Cursor forward a beat", "Ctrl+PageDown"},
    {"bar_back", "Cursor back a bar", "PageUp"},
    {"bar_forward", "Cursor forward a bar", "PageDown"},
    {"project_end", "Cursor to the project end", "End"},
    {"report_position", "Say the cursor position", "Ctrl+Shift+J"},
    {"report_track", "Say the track: volume, pan, inserts", "Ctrl+Shift+T"},
    {"report_clip", "Say the selected clip", "Ctrl+Shift+C"},
    {"volume_up", "Track volume up 1 dB", "Alt+Up"},
    {"volume_down", "Track volume down 1 dB", "Alt+Down"},
    {"pan_left", "Track pan left", "Alt+Left"},
    {"pan_right", "Track pan right", "Alt+Right"},
    {"mute", "Mute the track", "F5"},
    {"solo", "Solo the track", "F6"},
    {"record", "Record or stop recording", "Ctrl+R"},
    {"action_list", "Action list", "Shift+Slash"},
    {"fx_chain", "Inserts and sends of the track", "Ctrl+Shift+F"},
    {"context_menu", "Menu of the track or the clip", "Shift+F10"},
    {"rename_track", "Rename the track", "F2"},
    {"report_peak", "Say the track's peak", "Ctrl+Shift+P"},
    {"report_master_peak", "Say the master's peak", "Ctrl+Shift+M"},
    {"mix_loudness", "Loudness of the mix", "Ctrl+Shift+L"},
    {"track_loudness", "Loudness of the track", "Ctrl+Alt+L"},
    {"describe_track", "What plays on the track", "Ctrl+Shift+D"},
    {"clip_notes", "Notes of the selected clip", "Ctrl+Shift+E"},
    {"automation_read", "Read automation on or off", "Shift+R"},
    {"automation_write", "Write automation on or off", "Shift+W"},
    {"automation_lane", "Show or hide the automation lane", "Shift+A"},
    {"play_stop", "Play, or stop and go back to where it started", "Space"},
    {"pause", "Play or pause where it is", "Ctrl+Space"},
    {"to_start", "Cursor to the project start", "Home"},
    {"save", "Save the project", "Ctrl+S"},
    {"undo", "Undo", "Ctrl+Z"},
    {"redo", "Redo", "Ctrl+Y"},
    {"metronome", "Metronome on or off", "C"},
    {"auto_scroll", "Auto-scroll on or off", "F"},
    {"mixer", "Mixer", "F3"},
}};

// The position of a name is its key code. The literal numbers in kAliases below and in the
// harness's key_of depend on this order, so inserting a name in the middle would shift them all.
constexpr std::array<std::string_view, 32> kNamedKeys{
    "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete",
    "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash", "Slash",
    "Pipe", "Questionmark", "OpenBracket", "CloseBracket", "Backtick", "Minus", "Period", "Plus", "Equals",
    "Semicolon",
};

// Names of the digit, letter and function keys, built once.
const std::array<std::string, kKeyCount>& key_names() {
    // Lives until the program ends, which lets key_name hand out views into it.
    static const std::array<std::string, kKeyCount> names = [] {
        std::array<std::string, kKeyCount> out;
        for (std::size_t i = 0; i < kNamedKeys.size(); ++i) out[i] = std::string(kNamedKeys[i]);
        for (int d = 0; d < 10; ++d) out[keys::kDigit0 + d] = std::string(1, static_cast<char>('0' + d));
        for (int l = 0; l < 26; ++l) out[keys::kA + l] = std::string(1, static_cast<char>('A' + l));
        for (int f = 1; f <= 35; ++f) out[keys::function_key(f)] = "F" + std::to_string(f);
        return out;
    }();
    return names;
}

// Case-sensitive lookup in four steps: the names, the aliases, "Digit" or "Numpad" with one digit,
// then a single small letter. "Numpad7" gives the key for 7, and "a" the key named "A".
std::optional<std::uint8_t> exact_key(std::string_view part) {
    const auto& names = key_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == part) return static_cast<std::uint8_t>(i);
    struct Alias {
        std::string_view text;
        std::uint8_t key;
    };
    // Other spellings, symbols and arrow glyphs for keys that already have a name. Numbers are
    // positions in kNamedKeys, so "-" and the minus sign U+2212 both give 27, Minus.
    static constexpr Alias kAliases[] = {
        {"ArrowDown", keys::kDown}, {"ArrowLeft", keys::kLeft}, {"ArrowRight", keys::kRight}, {"ArrowUp", keys::kUp},
        {"\u23F7", keys::kDown}, {"\u23F4", keys::kLeft}, {"\u23F5", keys::kRight}, {"\u23F6", keys::kUp},
        {"Esc", keys::kEscape}, {"Return", keys::kEnter}, {"Help", keys::kInsert}, {"Equal", 30},
        {"NumpadEqual", 30}, {"Grave", 26}, {"Backquote", 26}, {"\u2212", 27},
        {",", 19}, {"-", 27}, {".", 28}, {"/", 21}, {":", 18}, {";", 31}, {"=", 30}, {"?", 23},
        {"[", 24}, {"\\", 20}, {"]", 25}, {"`", 26}, {"|", 22},
    };
    for (const Alias& alias : kAliases)
        if (alias.text == part) return alias.key;
    for (std::string_view prefix : {std::string_view("Digit"), std::string_view("Numpad")}) {
        if (part.size() == prefix.size() + 1 && part.starts_with(prefix)) {
            const char d = part.back();
            if (d >= '0' && d <= '9') return static_cast<std::uint8_t>(keys::kDigit0 + (d - '0'));
        }
    }
    if (part.size() == 1 && part[0] >= 'a' && part[0] <= 'z')
        return static_cast<std::uint8_t>(keys::kA + (part[0] - 'a'));
    return std::nullopt;
}

// Tries the exact spelling before ignoring case. The last step covers only the main names, not the
// aliases: "ESCAPE" is found, while "Esc" has to be written just so.
std::optional<std::uint8_t> key_of_part(std::string_view part) {
    static constexpr std::pair<std::string_view, std::uint8_t> kArrows[] = {
        {"up", keys::kUp}, {"down", keys::kDown}, {"left", keys::kLeft}, {"right", keys::kRight}};
    for (const auto& [name, key] : kArrows)
        if (core::equal_ascii_nocase(part, name)) return key;
    if (auto key = exact_key(part)) return key;
    const auto& names = key_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (core::equal_ascii_nocase(names[i], part)) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

KeyCombo builtin_combo(KeyCommand command) { return *parse_key_combo(key_command_info(command).key); }

// Searches only the configurable rows, so the name of a command with a fixed key is treated like
// an unknown one.
std::optional<KeyCommand> configurable_command_named(std::string_view name) {
    for (std::size_t i = 0; i < kConfigurableCommandCount; ++i)
        if (kCommands[i].name == name) return static_cast<KeyCommand>(i);
    return std::nullopt;
}

// The key texts of a member: a string, or the strings of an array; anything else has none.
std::vector<std::string> key_texts(const Json& value) {
    std::vector<std::string> out;
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const Json& element : value)
            if (element.is_string()) out.push_back(element.get<std::string>());
    }
    return out;
}

// Blank texts are skipped without a warning, which makes "" a way to leave a command without a
// key. An unreadable text adds a warning, and the other texts still count.
std::vector<KeyCombo> parse_key_texts(const Json& value, std::vector<std::string>& warnings) {
    std::vector<KeyCombo> combos;
    for (const std::string& text : key_texts(value)) {
        if (core::trim_white_space(text).empty()) continue;
        if (auto combo = parse_key_or_warn(text, warnings)) combos.push_back(*combo);
    }
    return combos;
}

// Keeps each combination bound to one command: the latest call takes it from any earlier holder.
// Binding mute to F6 takes F6 away from solo, unless solo is bound to it again afterwards.
void bind(KeyBindings& table, const KeyCombo& combo, BoundCommand command) {
    std::erase_if(table.bindings, [&](const auto& pair) { return pair.first == combo; });
    table.bindings.emplace_back(combo, std::move(command));
}

// Missing members, values that are not strings and non-objects all read as empty, so callers need
// only one check.
std::string string_member(const Json& object, std::string_view name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Adds the user's script commands. One faulty element costs a warning and is skipped; the rest of
// the list is still read.
void apply_custom(KeyBindings& table, const Json& list) {
    if (!list.is_array()) return;
    for (const Json& element : list) {
        const std::string name = string_member(element, "name");
        const std::string rhai = string_member(element, "rhai");
        if (core::trim_white_space(rhai).empty()) {
            table.warnings.push_back(gui::tr_format("keys.json: {} has no rhai", name));
            continue;
        }
        // A command without a name goes by its script text.
        CustomCommand command{name.empty() ? rhai : name, rhai};
        std::vector<KeyCombo> combos;
        if (element.is_object()) {
            if (auto it = element.find("key"); it != element.end()) combos = parse_key_texts(*it, table.warnings);
        }
        // Without a usable key the command is kept in unbound_custom instead of being lost.
        if (combos.empty()) {
            table.unbound_custom.push_back(std::move(command));
            continue;
        }
        for (const KeyCombo& combo : combos) bind(table, combo, command);
    }
}

// The JSON reader's message without its exception tag ("[json.exception.parse_error.101] ").
std::string json_error_text(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::string dump_keys_file(const Json& object) {
    // std::map keeps members in byte order; two-space indentation, no final newline.
    return object.dump(2);
}

constexpr std::uint64_t kMaxKeysFileBytes = 1 << 20;

}  // namespace

// Unchecked index: the value must be one of the table's rows.
const KeyCommandInfo& key_command_info(KeyCommand command) { return kCommands[static_cast<std::size_t>(command)]; }

std::string_view key_name(std::uint8_t key) {
    // Codes beyond the table give an empty name instead of reading past its end.
    if (key >= kKeyCount) return {};
    return key_names()[key];
}

// Splits at each "+" and trims the parts, then reads the last as the key and the others as
// modifiers. " ctrl + shift + p " gives ctrl, shift and P. The plus key can't be written as "+",
// since that is the separator; it is spelled "Plus".
std::optional<KeyCombo> parse_key_combo(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(core::trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    KeyCombo combo;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view modifier = parts[i];
        // Cmd and Command set the same flag as Ctrl, so one file serves both kinds of keyboard. A
        // single unknown modifier rejects the whole text instead of binding a shorter combination.
        if (core::equal_ascii_nocase(modifier, "ctrl") || core::equal_ascii_nocase(modifier, "control") ||
            core::equal_ascii_nocase(modifier, "cmd") || core::equal_ascii_nocase(modifier, "command"))
            combo.ctrl = true;
        else if (core::equal_ascii_nocase(modifier, "shift"))
            combo.shift = true;
        else if (core::equal_ascii_nocase(modifier, "alt") || core::equal_ascii_nocase(modifier, "option"))
            combo.alt = true;
        else
            return std::nullopt;
    }
    // Covers an empty text and one that ends in a separator, like "Ctrl+".
    if (parts.back().empty()) return std::nullopt;
    auto key = key_of_part(parts.back());
    if (!key) return std::nullopt;
    combo.key = *key;
    return combo;
}

std::optional<KeyCombo> parse_key_or_warn(std::string_view text, std::vector<std::string>& warnings) {
    auto combo = parse_key_combo(text);
    if (!combo) warnings.push_back(gui::tr_format("keys.json: unknown key {}", text));
    return combo;
}

// Modifiers come out in a fixed order whatever order was typed: "alt+cmd+k" is shown as
// "Ctrl+Alt+K".
std::string format_key_combo(const KeyCombo& combo) {
    std::string out;
    if (combo.ctrl) out += "Ctrl+";
    if (combo.shift) out += "Shift+";
    if (combo.alt) out += "Alt+";
    out += key_name(combo.key);
    return out;
}

KeyBindings default_key_bindings() {
    KeyBindings table;
    for (std::size_t i = 0; i < kConfigurableCommandCount; ++i) {
        const auto command = static_cast<KeyCommand>(i);
        // Appended without the duplicate check of bind, so the built-in keys in kCommands have to
        // differ from one another.
        table.bindings.emplace_back(builtin_combo(command), command);
    }
    return table;
}

// Text that can't be parsed, or whose root is not an object, leaves the defaults in force with one
// warning. Otherwise only commands named in the text change; the others keep their built-in key
// unless a new binding takes it.
KeyBindings apply_keys_json(std::string_view text) {
    KeyBindings table = default_key_bindings();
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& error) {
        table.warnings.push_back(gui::tr_format("keys.json is not read: {}", json_error_text(error)));
        return table;
    }
    if (!root.is_object()) {
        table.warnings.push_back(gui::tr("keys.json is not an object"));
        return table;
    }
    // Members come in byte order of their names, not in file order. If mute and solo both ask for
    // F6, solo is handled later and keeps it. "custom" takes its turn in the same order, so a
    // later built-in command can take a key from a custom one.
    for (const auto& [name, value] : root.items()) {
        if (name == "custom") {
            apply_custom(table, value);
            continue;
        }
        auto command = configurable_command_named(name);
        if (!command) {
            table.warnings.push_back(gui::tr_format("keys.json: unknown command {}", name));
            continue;
        }
        // The command's built-in keys go first, so the file replaces them instead of adding to
        // them. An empty string, an empty array or null therefore leaves the command with no key.
        std::erase_if(table.bindings, [&](const auto& pair) {
            const auto* builtin = std::get_if<KeyCommand>(&pair.second);
            return builtin && *builtin == *command;
        });
        for (const KeyCombo& combo : parse_key_texts(value, table.warnings)) bind(table, combo, *command);
    }
    return table;
}

// Lists each configurable command with its built-in key, plus one custom entry as a pattern to
// copy.
std::string default_keys_file_text() {
    Json root = Json::object();
    for (std::size_t i = 0; i < kConfigurableCommandCount; ++i)
        root[std::string(kCommands[i].name)] = std::string(kCommands[i].key);
    root["custom"] = Json::array(
        {Json{{"key", "Ctrl+Shift+N"}, {"name", "Say the project name"}, {"rhai", "say(session_info().name);"}}});
    return dump_keys_file(root);
}

std::optional<std::filesystem::path> keys_folder() { return shell::user_settings_folder(); }

void write_keys_file(const KeysFileWrite& write) {
    // Failure to create the folder or write the file is ignored; the caller goes on with the
    // bindings it has in memory.
    std::error_code ignored;
    std::filesystem::create_directories(write.path.parent_path(), ignored);
    (void)core::write_file_atomic(write.path, write.text);
}

KeyBindings load_key_bindings(const std::optional<std::filesystem::path>& folder) {
    std::optional<KeysFileWrite> write;
    KeyBindings table = read_key_bindings(folder, write);
    if (write) write_keys_file(*write);
    return table;
}

// Reads the file and decides, without writing, what should be on disk. After the call, write is
// set only when the file was missing or needs completing.
KeyBindings read_key_bindings(const std::optional<std::filesystem::path>& folder, std::optional<KeysFileWrite>& write) {
    // Clears whatever the caller passed in, so the early returns can't leave an old write to be
    // carried out.
    write.reset();
    if (!folder) return default_key_bindings();
    const std::filesystem::path path = *folder / "keys.json";
    auto read = core::read_file(path, kMaxKeysFileBytes);
    if (!read) {
        // Only a file that doesn't exist is created. The table returned now holds the plain
        // defaults; the custom entry in the new text comes into force when the file is next read.
        if (read.error().error_number == ENOENT) {
            write = KeysFileWrite{path, default_keys_file_text()};
            return default_key_bindings();
        }
        // Left as it is: the user may be editing it, and a default would overwrite their work.
        KeyBindings table = default_key_bindings();
        table.warnings.push_back(gui::tr_format("keys.json is not read: {}", read.error().reason));
        return table;
    }
    const std::string& text = *read;
    if (!core::is_valid_utf8(text)) {
        KeyBindings table = default_key_bindings();
        table.warnings.push_back(gui::tr_format("keys.json is not read: {}", gui::tr("the file is not UTF-8 text")));
        return table;
    }
    Json root = Json::parse(text, nullptr, false);
    // Parsed here without exceptions; apply_keys_json parses the text again and words the warning.
    // Nothing is written, so a file with a typing mistake stays as the user left it.
    if (root.is_discarded() || !root.is_object()) return apply_keys_json(text);

    bool changed = false;
    for (std::size_t i = 0; i < kConfigurableCommandCount; ++i) {
        const std::string name(kCommands[i].name);
        auto it = root.find(name);
        // A missing command is written back with its built-in key. Deleting a member therefore
        // doesn't unbind it; the member has to stay with an empty value.
        if (it == root.end()) {
            root[name] = std::string(kCommands[i].key);
            changed = true;
            continue;
        }
        // The two commands whose built-in keys were once the plain arrows move to their new keys.
        const auto command = static_cast<KeyCommand>(i);
        std::string_view earlier;
        if (command == KeyCommand::BeatBack) earlier = "Left";
        if (command == KeyCommand::BeatForward) earlier = "Right";
        // Compares parsed combinations, so "left" and "ArrowLeft" count as well; arrays are left
        // alone. If beat_back stayed on Left, nudge_back, which is applied later and has Left
        // built in, would take the key and leave beat_back with none.
        if (!earlier.empty() && it->is_string() &&
            parse_key_combo(it->get<std::string>()) == parse_key_combo(earlier)) {
            *it = std::string(kCommands[i].key);
            changed = true;
        }
    }
    // An unchanged file isn't rewritten, which keeps the user's own spacing and member order.
    if (!changed) return apply_keys_json(text);
    write = KeysFileWrite{path, dump_keys_file(root)};
    // Applies the very text that is to be written, so the bindings in use agree with the completed
    // file.
    return apply_keys_json(write->text);
}

std::vector<std::string> keys_for_command(const KeyBindings& bindings, const BoundCommand& command) {
    std::vector<std::string> out;
    for (const auto& [combo, bound] : bindings.bindings)
        if (bound == command) out.push_back(format_key_combo(combo));
    // Commands with a fixed key never enter the binding table, so their key text comes straight
    // from kCommands.
    if (const auto* builtin = std::get_if<KeyCommand>(&command); builtin && !is_configurable(*builtin))
        out.emplace_back(key_command_info(*builtin).key);
    return out;
}

// Same order as kCommands, so a position in the result is also the KeyCommand value.
std::vector<std::string> command_descriptions() {
    std::vector<std::string> out;
    out.reserve(kKeyCommandCount);
    for (const KeyCommandInfo& info : kCommands) out.push_back(gui::tr(info.description));
    return out;
}

// Alt and Shift must match exactly, while the Ctrl and command keys count as one. A binding for
// plain C thus ignores Ctrl+C, and one for Ctrl+S accepts the command key too. Releases never
// match.
bool key_event_matches(const InputEvent& event, std::uint8_t key, Modifiers wanted) {
    if (event.kind != InputEvent::Kind::Key || !event.pressed || event.key != key) return false;
    if (event.alt != wanted.alt || event.shift != wanted.shift) return false;
    const bool ctrl = event.ctrl || event.command;
    return wanted.command ? ctrl : ctrl == wanted.ctrl;
}

// Removes only the first match, so a second press of the same key in this batch stays for the next
// call.
bool consume_key_press(std::vector<InputEvent>& events, std::uint8_t key, Modifiers wanted) {
    auto it = std::find_if(events.begin(), events.end(),
                           [&](const InputEvent& event) { return key_event_matches(event, key, wanted); });
    if (it == events.end()) return false;
    events.erase(it);
    return true;
}

// Returns the commands in the order of their key presses and takes those events out of the list.
// Unmatched events, releases and typed text stay in place, apart from a question mark, which is
// handled at the end.
std::vector<BoundCommand> match_key_presses(std::vector<InputEvent>& events, const KeyBindings& bindings,
                                            bool skip_arrows) {
    std::vector<BoundCommand> queued;
    for (auto it = events.begin(); it != events.end();) {
        const InputEvent& event = *it;
        const BoundCommand* found = nullptr;
        if (event.kind == InputEvent::Kind::Key && event.pressed) {
            for (const auto& [combo, command] : bindings.bindings) {
                // Relies on the four arrows having the lowest codes, with Up the last of them.
                // Modifiers make no difference: Ctrl+Left is skipped along with Left.
                if (skip_arrows && combo.key <= keys::kUp) continue;
                if (key_event_matches(event, combo.key, {combo.alt, combo.ctrl, combo.shift, false})) {
                    found = &command;
                    break;
                }
            }
        }
        if (!found) {
            ++it;
            continue;
        }
        // Copied before the erase below, which ends the life of the event reference but not of the
        // binding that found points to.
        queued.push_back(*found);
        it = events.erase(it);
    }
    // A typed "?" opens the action list on layouts where it isn't Shift+Slash. Where it is, the
    // key press has already queued the list and the text event arrives as well, so the check below
    // keeps it from being queued twice.
    auto question = std::find_if(events.begin(), events.end(), [](const InputEvent& event) {
        return event.kind == InputEvent::Kind::Text && event.text == "?";
    });
    if (question != events.end()) {
        events.erase(question);
        const BoundCommand list = KeyCommand::ActionList;
        if (std::find(queued.begin(), queued.end(), list) == queued.end()) queued.push_back(list);
    }
    return queued;
}

}  // namespace daw::hearing
