/*
 * Checks how key texts become combos, how the JSON in keys.json becomes a table of bindings, and
 * how that table turns one frame's input events into commands. The parsing tests work on strings
 * in memory, while the loading tests go through a temporary folder and compare the file's bytes
 * before and after. Built-in bindings are the base throughout: a JSON member changes what it
 * names, and unreadable text falls back to the built-in table with one warning. Two texts recur as
 * references, the default file's exact contents and the key names that format_key_combo writes.
 */
#include "hearing/keys.hpp"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testsupport/temp_folder.hpp"

namespace daw::hearing {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte with the file written on the first run, so indentation, member order and
// the lack of a final newline all count. Members stand in name order, which puts the custom array
// between context_menu and describe_track.
const char* const kDefaultFile = R"({
  "action_list": "Shift+Slash",
  "automation_lane": "Shift+A",
  "automation_read": "Shift+R",
  "automation_write": "Shift+W",
  "bar_back": "PageUp",
  "bar_forward": "PageDown",
  "beat_back": "Ctrl+PageUp",
  "beat_forward": "Ctrl+PageDown",
  "clip_notes": "Ctrl+Shift+E",
  "context_menu": "Shift+F10",
  "custom": [
    {
      "key": "Ctrl+Shift+N",
      "name": "Say the project name",
      "rhai": "say(session_info().name);"
    }
  ],
  "describe_track": "Ctrl+Shift+D",
  "fx_chain": "Ctrl+Shift+F",
  "mix_loudness": "Ctrl+Shift+L",
  "mute": "F5",
  "next_clip": "Ctrl+Right",
  "next_track": "Down",
  "nudge_back": "Left",
  "nudge_back_10": "Shift+Left",
  "nudge_forward": "Right",
  "nudge_forward_10": "Shift+Right",
  "pan_left": "Alt+Left",
  "pan_right": "Alt+Right",
  "previous_clip": "Ctrl+Left",
  "previous_track": "Up",
  "project_end": "End",
  "record": "Ctrl+R",
  "rename_track": "F2",
  "report_clip": "Ctrl+Shift+C",
  "report_master_peak": "Ctrl+Shift+M",
  "report_peak": "Ctrl+Shift+P",
  "report_position": "Ctrl+Shift+J",
  "report_track": "Ctrl+Shift+T",
  "solo": "F6",
  "track_loudness": "Ctrl+Alt+L",
  "volume_down": "Alt+Down",
  "volume_up": "Alt+Up"
})";

// Binary mode keeps line endings and invalid bytes as they are on disk, which the exact
// comparisons need. A file that can't be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unnamed stream is destroyed at the end of the statement, so the text is flushed and the file
// closed before the next load reads it. An existing file is truncated, not appended to.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The BoundCommand parameter lets a test pass either a KeyCommand or a whole CustomCommand, which
// is looked up by its name and script together.
std::vector<std::string> keys_of(const KeyBindings& table, const BoundCommand& command) {
    return keys_for_command(table, command);
}

TEST(KeyCombo, ParsesNamesAliasesAndModifiers) {
    struct Case {
        std::string_view text;
        std::optional<std::string> formatted;  // none: refused
    };
    // Formatting settles one spelling: modifiers come out as Ctrl, Shift, Alt whatever order they
    // were typed in, cmd turns into Ctrl and option into Alt, and a repeated modifier counts once.
    // An empty part between or after plus signs refuses the whole text, so the plus key has to be
    // spelled Plus. The number ranges end at F35 and at a single numpad digit.
    for (const Case& c : std::vector<Case>{
             {" ctrl + shift + j ", "Ctrl+Shift+J"},
             {"CONTROL+SHIFT+J", "Ctrl+Shift+J"},
             {"cmd+option+Shift+up", "Ctrl+Shift+Alt+Up"},
             {"Ctrl+Ctrl+a", "Ctrl+A"},
             {"ArrowLeft", "Left"},
             {"\u23F6", "Up"},
             {"Esc", "Escape"},
             {"Return", "Enter"},
             {"Help", "Insert"},
             {"Shift+?", "Shift+Questionmark"},
             {"Ctrl+-", "Ctrl+Minus"},
             {"\u2212", "Minus"},
             {"Numpad7", "7"},
             {"Digit0", "0"},
             {"pageup", "PageUp"},
             {"f35", "F35"},
             {"Ctrl+Plus", "Ctrl+Plus"},
             {"Ctrl+", std::nullopt},
             {"+", std::nullopt},
             {"", std::nullopt},
             {"Hyper+A", std::nullopt},
             {"Ctrl++A", std::nullopt},
             {"F36", std::nullopt},
             {"Numpad10", std::nullopt},
         }) {
        auto combo = parse_key_combo(c.text);
        // Has to be an ASSERT: if a refused text were parsed after all, the block below would
        // dereference an empty formatted value.
        ASSERT_EQ(combo.has_value(), c.formatted.has_value()) << c.text;
        if (combo) {
            EXPECT_EQ(format_key_combo(*combo), *c.formatted) << c.text;
        }
    }
    // Every key's formatted text reads back as the same combo.
    for (std::uint8_t key = 0; key < kKeyCount; ++key) {
        // Varies two modifiers with the key number so that the round trip covers mixed
        // combinations: key 6 has all three flags set, key 5 just the first.
        const KeyCombo combo{true, key % 2 == 0, key % 3 == 0, key};
        // The cast makes a failure print the key as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(parse_key_combo(format_key_combo(combo)), combo) << int(key);
    }
}

TEST(KeyBindingsFile, AppliesMembersInNameOrderAndWarnsLineByLine) {
    struct Case {
        std::string_view json;
        std::vector<std::string> warnings;
        // Null marks a text that can't be read as JSON. The loop then ignores the case's warnings
        // and expects the built-in table.
        std::function<void(const KeyBindings&)> check;
    };
    // Warnings are compared in order, and they follow member names, not the text: frobnicate is
    // reported before play_stop though it is written after it. The case with a zero byte passes
    // its length, 7, because a string_view made from the bare literal would stop at that byte.
    const std::vector<Case> cases = {
        {R"({"mute": "F6"})", {}, [](const KeyBindings& t) {
             // F6 is the built-in key of solo. A key belongs to one command at a time, so giving
             // it to mute leaves solo without any.
             EXPECT_EQ(keys_of(t, KeyCommand::Mute), std::vector<std::string>{"F6"});
             EXPECT_TRUE(keys_of(t, KeyCommand::Solo).empty());
         }},
        {R"({"mute": [], "solo": ""})", {}, [](const KeyBindings& t) {
             // An empty array and an empty string both unbind a command, and neither causes a
             // warning.
             EXPECT_TRUE(keys_of(t, KeyCommand::Mute).empty());
             EXPECT_TRUE(keys_of(t, KeyCommand::Solo).empty());
         }},
        {R"({"mute": ["F7", 3, null, "Ctrl+M"], "solo": 12})", {}, [](const KeyBindings& t) {
             // Array elements that aren't strings are skipped silently and the rest keep their
             // order. A bare number in place of a key clears the built-in binding as well.
             EXPECT_EQ(keys_of(t, KeyCommand::Mute), (std::vector<std::string>{"F7", "Ctrl+M"}));
             EXPECT_TRUE(keys_of(t, KeyCommand::Solo).empty());
         }},
        {R"({"play_stop": "F9", "frobnicate": "F9"})",
         {"keys.json: unknown command frobnicate", "keys.json: unknown command play_stop"},
         [](const KeyBindings& t) { EXPECT_EQ(t.bindings.size(), 36u); }},
        {R"({"mute": ["Hyper+M", "F8+"]})", {"keys.json: unknown key Hyper+M", "keys.json: unknown key F8+"},
         [](const KeyBindings& t) { EXPECT_TRUE(keys_of(t, KeyCommand::Mute).empty()); }},
        {R"({"custom": [{"name": "Hi", "rhai": "say(\"hi\");"}, {"name": "Blank", "rhai": "  ", "key": "F9"},
                        {"rhai": "say(1);", "key": ["Down"]}, 7, {"name": "Bad key", "rhai": "x", "key": "Nope"}]})",
         {"keys.json: Blank has no rhai", "keys.json:  has no rhai", "keys.json: unknown key Nope"},
         [](const KeyBindings& t) {
             // Commands with a script but no usable key are kept here: Hi names no key and Bad key
             // names an unknown one. Blank is dropped because its script is just spaces. The
             // element 7 is dropped too, and its warning has a double space where the name would
             // be.
             EXPECT_EQ(t.unbound_custom,
                       (std::vector<CustomCommand>{{"Hi", "say(\"hi\");"}, {"Bad key", "x"}}));
             // The custom command took Down from next_track.
             EXPECT_EQ(keys_of(t, CustomCommand{"say(1);", "say(1);"}), std::vector<std::string>{"Down"});
             EXPECT_TRUE(keys_of(t, KeyCommand::NextTrack).empty());
         }},
        {R"({"custom": {"name": "x"}})", {}, [](const KeyBindings& t) { EXPECT_TRUE(t.unbound_custom.empty()); }},
        // A later member takes a key from an earlier one: "mute" sorts after "custom".
        {R"({"mute": "F9", "custom": [{"name": "c", "rhai": "r", "key": "F9"}]})", {}, [](const KeyBindings& t) {
             EXPECT_EQ(keys_of(t, KeyCommand::Mute), std::vector<std::string>{"F9"});
             // Having lost F9 to mute, the custom command isn't moved to the unbound ones: that
             // list takes commands that came without a usable key, not those whose key was taken
             // later.
             EXPECT_TRUE(t.unbound_custom.empty());
             EXPECT_TRUE(keys_of(t, CustomCommand{"c", "r"}).empty());
         }},
        {"[1, 2]", {"keys.json is not an object"}, [](const KeyBindings& t) { EXPECT_EQ(t.bindings.size(), 36u); }},
        {"", {}, nullptr},
        {"{\"mute\": \"F6\"", {}, nullptr},
        {"{\"mute\": \"\xff\"}", {}, nullptr},
        {std::string_view("{\"a\":\0}", 7), {}, nullptr},
    };
    for (const Case& c : cases) {
        const KeyBindings table = apply_keys_json(c.json);
        if (c.check) {
            EXPECT_EQ(table.warnings, c.warnings) << c.json;
            c.check(table);
        } else {
            // Unreadable text: one warning naming the reader's complaint, the built-in table.
            ASSERT_EQ(table.warnings.size(), 1u) << c.json;
            // Just the prefix is compared, since the rest is the JSON reader's own wording.
            EXPECT_TRUE(table.warnings[0].starts_with("keys.json is not read: ")) << table.warnings[0];
            EXPECT_EQ(table.bindings, default_key_bindings().bindings);
        }
    }
}

TEST(KeyBindingsFile, FirstRunWritesTheDefaultFileAndUsesTheBuiltInTable) {
    // With no folder to read from, the built-in table is used as it stands.
    EXPECT_EQ(load_key_bindings(std::nullopt).bindings, default_key_bindings().bindings);

    testsupport::TempFolder dir("hearing-keys");
    // The test creates neither of these two levels, so the load has to make the parent folders
    // before it can write the file.
    const fs::path folder = dir.path / "app" / "Plovatek Sonavel";
    const KeyBindings first = load_key_bindings(folder);
    EXPECT_EQ(read_text(folder / "keys.json"), kDefaultFile);
    EXPECT_EQ(default_keys_file_text(), kDefaultFile);
    // Equal to the built-in table although the file just written also binds Ctrl+Shift+N: the
    // first load doesn't apply its own sample.
    EXPECT_EQ(first.bindings, default_key_bindings().bindings);
    EXPECT_TRUE(first.warnings.empty());

    // The sample command takes effect from the next start.
    const KeyBindings second = load_key_bindings(folder);
    EXPECT_EQ(keys_of(second, CustomCommand{"Say the project name", "say(session_info().name);"}),
              std::vector<std::string>{"Ctrl+Shift+N"});
    EXPECT_TRUE(second.warnings.empty());
    // The second load finds nothing to add, so the text stays the same.
    EXPECT_EQ(read_text(folder / "keys.json"), kDefaultFile);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "keys.json");  // no temporary file left behind
}

TEST(KeyBindingsFile, UpgradesOldFilesAndLeavesUnreadableOnesAlone) {
    testsupport::TempFolder dir("hearing-keys");
    const fs::path file = dir.path / "keys.json";

    // A plain string "Left" for beat_back is treated as an old default and replaced. The other
    // commands are missing from this file and are added.
    write_text(file, R"({"beat_back": "Left"})");
    const KeyBindings upgraded = load_key_bindings(dir.path);
    const std::string text = read_text(file);
    EXPECT_NE(text.find("\"beat_back\": \"Ctrl+PageUp\""), std::string::npos);
    EXPECT_NE(text.find("\"volume_up\": \"Alt+Up\""), std::string::npos);
    // The sample custom command belongs to a new file; an existing one doesn't get it during an
    // upgrade.
    EXPECT_EQ(text.find("custom"), std::string::npos);
    EXPECT_EQ(keys_of(upgraded, KeyCommand::BeatBack), std::vector<std::string>{"Ctrl+PageUp"});

    // An array holding the old key is the user's choice.
    write_text(file, R"({"beat_back": ["Left"]})");
    const KeyBindings kept = load_key_bindings(dir.path);
    // The file is still rewritten to add the missing members, but the array keeps its value and is
    // laid out with one element per line.
    EXPECT_NE(read_text(file).find("\"beat_back\": [\n    \"Left\"\n  ]"), std::string::npos);
    // The added nudge_back member comes later in name order and takes Left away.
    EXPECT_TRUE(keys_of(kept, KeyCommand::BeatBack).empty());
    EXPECT_EQ(keys_of(kept, KeyCommand::NudgeBack), std::vector<std::string>{"Left"});

    // A complete file is not written again (a rewrite would replace the file's inode).
    write_text(file, kDefaultFile);
    struct stat before {}, after {};
    // Taken after write_text and before the load, so that a changed inode can come from the load
    // alone.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    (void)load_key_bindings(dir.path);
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Three ways to be unusable: a byte that isn't valid UTF-8, valid JSON that isn't an object,
    // and broken syntax. In each case the file must keep its bytes, so that the user can still
    // repair it by hand.
    for (std::string_view hostile : {std::string_view("{\"mute\": \"F6\xc0\"}"), std::string_view("[\"x\"]"),
                                     std::string_view("{{{{")}) {
        write_text(file, hostile);
        const KeyBindings table = load_key_bindings(dir.path);
        EXPECT_EQ(read_text(file), hostile);
        EXPECT_EQ(table.bindings, default_key_bindings().bindings);
        // Only the number of warnings is checked here, because an array gets a different message
        // from text that can't be parsed.
        EXPECT_EQ(table.warnings.size(), 1u);
    }

    // A folder where the file should be: the built-in table and a notice.
    fs::remove(file);
    // The regular file has to be removed first, since a directory can't be created under a name
    // already in use.
    fs::create_directory(file);
    const KeyBindings table = load_key_bindings(dir.path);
    EXPECT_EQ(table.bindings, default_key_bindings().bindings);
    ASSERT_EQ(table.warnings.size(), 1u);
    EXPECT_TRUE(table.warnings[0].starts_with("keys.json is not read: ")) << table.warnings[0];
}

// Matching edits the event list in place: what became a command is removed and the rest stays for
// others to handle. The sizes checked after the calls are therefore as important as the commands
// returned.
TEST(KeyMatching, MatchesExactModifiersRemovesMatchedEventsAndTakesAQuestionMark) {
    auto key = [](std::uint8_t k, bool ctrl = false, bool shift = false, bool alt = false, bool command = false) {
        InputEvent e;
        e.key = k;
        e.pressed = true;
        e.ctrl = ctrl, e.shift = shift, e.alt = alt, e.command = command;
        return e;
    };
    InputEvent release = key(keys::function_key(5));
    release.pressed = false;
    InputEvent question;
    question.kind = InputEvent::Kind::Text;
    question.text = "?";
    const KeyBindings table = default_key_bindings();

    std::vector<InputEvent> events = {
        key(keys::function_key(5), false, true),     // Shift+F5: nothing
        release,                                     // releases are ignored
        key(keys::letter('J'), false, true, false, true),  // Command+Shift+J counts as Ctrl
        key(keys::kSlash, false, true),              // Shift+Slash: the action list
        question,                                    // already queued in this frame
        key(keys::kDown),
    };
    const auto queued = match_key_presses(events, table, false);
    // Commands come in the order of their events. Shift+Slash and the typed question mark arrive
    // from one key press, so the second adds no second ActionList.
    EXPECT_EQ(queued, (std::vector<BoundCommand>{KeyCommand::ReportPosition, KeyCommand::ActionList,
                                                 KeyCommand::NextTrack}));
    // Shift+F5 and the F5 release remain. The question mark is removed even though it queued
    // nothing new.
    EXPECT_EQ(events.size(), 2u);

    // With the last argument true, plain Down is no longer turned into NextTrack and stays in the
    // list, while the question mark still works.
    std::vector<InputEvent> arrows = {key(keys::kDown), question};
    EXPECT_EQ(match_key_presses(arrows, table, true), std::vector<BoundCommand>{KeyCommand::ActionList});
    EXPECT_EQ(arrows.size(), 1u);

    std::vector<InputEvent> list = {key(keys::kUp, false, true), key(keys::kUp, true, false, false, true)};
    // A request without modifiers finds nothing, because both Up events carry some. The next
    // request sets one flag and removes a single event.
    EXPECT_FALSE(consume_key_press(list, keys::kUp, {}));
    EXPECT_TRUE(consume_key_press(list, keys::kUp, {false, false, false, true}));
    EXPECT_EQ(list.size(), 1u);
}

TEST(KeyCommands, DescriptionsAndFixedKeys) {
    const auto descriptions = command_descriptions();
    // An ASSERT, because the fixed index 23 below would otherwise read past the end of a shorter
    // list.
    ASSERT_EQ(descriptions.size(), kKeyCommandCount);
    EXPECT_EQ(descriptions.front(), "Previous track");
    // Pins the position as well as the text: a command inserted before this one shifts the index.
    EXPECT_EQ(descriptions[23], "Action list");
    EXPECT_EQ(descriptions.back(), "Mixer");
    // Pause has no member in the default file, yet a key is reported for it.
    EXPECT_EQ(keys_of(default_key_bindings(), KeyCommand::Pause), std::vector<std::string>{"Ctrl+Space"});
    // The typed question mark also triggers this command but isn't listed among its keys.
    EXPECT_EQ(keys_of(default_key_bindings(), KeyCommand::ActionList), std::vector<std::string>{"Shift+Slash"});
}

}  // namespace
}  // namespace daw::hearing
