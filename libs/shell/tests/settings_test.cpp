/*
 * Settings travel through these tests as text: a Settings record is written with settings_text and
 * read back with apply_settings_text, which lays each line over a given record and collects lines
 * it cannot use in unread. Comparing whole records means a change to a field that a test did not
 * expect fails it too. The later tests add the file around that text: where it lives, its mode
 * bits, how it is replaced and what a load gives when it cannot be read. They work on temporary
 * folders and set environment variables, so they run against the real file system.
 */
#include "shell/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "shell/user_folders.hpp"
#include "language_scope.hpp"
#include "testsupport/temp_folder.hpp"
#include "user_env.hpp"

namespace daw::shell {
namespace {

namespace fs = std::filesystem;

// Exact text of a default record up to the bar lines, with one tab between key and value. It
// serves as expected output, as input, and as a line count for the tests of unread lines, so a new
// setting changes all three uses. Settings without a line here, such as input_device,
// phone_wrong_codes and bar_float, are written only once they hold something.
constexpr std::string_view kDefaultFile =
    "language\tru\n"
    "theme\tplovatek\n"
    "fullscreen\t0\n"
    "follow\t0\n"
    "grid\tadapt\n"
    "time_base\tbars\n"
    "midi_lanes\t1\n"
    "midi_lanes_height\t120\n"
    "midi_velocity_width\t7.0\n"
    "grid_level\t0.50\n"
    "overlap_opacity\t0.30\n"
    "wave_zoom\t1.00\n"
    "ruler_height\t40\n"
    "stop\treturn\n"
    "quantize\t1/16\t100\t0\t0\n"
    "plugin_folders\tpurpose\n"
    "metronome\t0,1,1,-6.0,1,1500,1000,1,0,1\n"
    "inspector\teditor,routing,level,strip,inserts,sends,note,events,pool\n"
    "output_device\t\n"
    "phone\t8740\t\t0\n"
    "track_list\t190\n";
// The bars' own lines follow, as the bars write their default arrangement.
constexpr std::string_view kDefaultBarLines =
    "bar_top\tv3,v58,v50,vmx,logo,project,new,open,save,save_as,export,mixdown,import,add_track,undo,redo,spacer,"
    "snap,follow,mute_solo,spacer2,status,rate,plugins,phone,settings,versions,inspector,mixer,fullscreen,pin\n"
    "bar_project\tv45,vv1,track_count,tools,stems,video,browser,rhai,clip,midi_clip,info_line,spacer,spacer2,zoom\n"
    "bar_transport\tclock,tempo,engine,spacer,to_start,stop,play,record,loop,reference,spacer2,inputs,performance,"
    "output\n"
    "bar_pinned\ttrue\n";

// The first check fixes order, number format and key names of the written file. The second reads
// the text without its bar lines and still expects a default record, so absent lines keep defaults
// and an empty output_device value is an accepted one.
TEST(Settings, FreshRecordWritesTheDefaultFile) {
    EXPECT_EQ(settings_text(Settings{}), std::string(kDefaultFile) + std::string(kDefaultBarLines));
    EXPECT_EQ(apply_settings_text(Settings{}, kDefaultFile), Settings{});
}

// Each case starts from defaults, and its lambda makes only the changes the text should cause. An
// empty lambda therefore means that the text must leave nothing behind, whether its lines were
// refused or set a default again.
TEST(Settings, EachLineSetsItsFieldOrKeepsTheDefault) {
    struct Case {
        std::string_view text;
        std::function<void(Settings&)> expect;  // the change from the defaults
    };
    // Numbers out of range are mostly clamped, as track_list 1000 becomes 640, but a port or
    // channel above 65535 is refused. Keys and most words ignore case. Later lines win, and a
    // short phone line also clears what it omits: after "phone 1 7 1", the line "phone 70000"
    // keeps port 1 but leaves the phone off. Device names may hold tabs, because the two channel
    // numbers are taken from the end of the line: "Mic, tab, A, 1, 2" names the device "Mic, tab,
    // A".
    const std::vector<Case> cases{
        {"language\tde\n", [](Settings&) {}},
        {"language\t en \n", [](Settings& s) { s.language = Language::English; }},
        {"language\tru\n", [](Settings& s) { s.language = Language::Russian; }},
        {"language\tEN\n", [](Settings& s) { s.language = Language::English; }},
        {"language\tEnglish\nlanguage en\n", [](Settings& s) { s.language = Language::English; }},
        {"language\tenglish\nlanguage\tРусский\n", [](Settings&) {}},
        {"theme\tmint\ntheme\tlight\n", [](Settings& s) { s.theme = 4; }},
        {"theme\tMint\n", [](Settings& s) { s.theme = 2; }},
        {"fullscreen\t 1\nfollow\tyes\n", [](Settings& s) { s.fullscreen = true; }},
        {"grid\t1/16t\n", [](Settings& s) { s.grid = 8; }},
        {"grid\t1/16T\n", [](Settings& s) { s.grid = 8; }},
        {"time_base\tseconds\n", [](Settings& s) { s.time_in_seconds = true; }},
        {"time_base\tminutes\n", [](Settings&) {}},
        {"midi_lanes\t0\n", [](Settings& s) { s.midi_lanes = false; }},
        {"midi_lanes\toff\n", [](Settings&) {}},
        {"track_list\t1000\n", [](Settings& s) { s.track_list = 640; }},
        {"ruler_height\t10\n", [](Settings& s) { s.ruler_height = 40; }},
        {"ruler_height\t 77.5 \n", [](Settings& s) { s.ruler_height = 77.5f; }},
        {"wave_zoom\twide\nwave_zoom\tnan\nwave_zoom\tinf\n", [](Settings&) {}},
        {"grid_level\t-3\noverlap_opacity\t0.75\n", [](Settings& s) { s.grid_level = 0; s.overlap_opacity = 0.75f; }},
        {"midi_velocity_width\t100\nmidi_lanes_height\t1\n",
         [](Settings& s) { s.midi_velocity_width = 28; s.midi_lanes_height = 60; }},
        {"stop\n", [](Settings&) {}},
        {"stop\tSTAY\n", [](Settings& s) { s.stop_returns = false; }},
        {"stop\tstay\n", [](Settings& s) { s.stop_returns = false; }},
        {"plugin_folders\tvendor\n", [](Settings& s) { s.plugin_folders_by_vendor = true; }},
        {"quantize\t1/8\t50\n", [](Settings&) {}},
        {"quantize\t1/8\t50\t20\t0\n", [](Settings& s) { s.quantize = {3, 0.5f, 0.2f, false}; }},
        {"quantize\t1/8T\t150\t-5\t1\n", [](Settings& s) { s.quantize = {7, 1.0f, 0.0f, true}; }},
        {"quantize\t1/8\tx\t20\t1\n", [](Settings&) {}},
        {"input_device\tMic\tA\t1\t2\n", [](Settings& s) { s.input_device = InputDeviceChoice{"Mic\tA", 1, 2}; }},
        {"input_device\tMic\t +7\t65535\n", [](Settings& s) { s.input_device = InputDeviceChoice{"Mic", 7, 65535}; }},
        {"input_device\tMic\tx\t2\n", [](Settings&) {}},
        {"input_device\tMic\t1\t65536\n", [](Settings&) {}},
        {"input_device\t\t1\t2\n", [](Settings&) {}},
        {"input_device\t1\t2\n", [](Settings&) {}},
        {"output_device\t Speakers \n", [](Settings& s) { s.output_device = "Speakers"; }},
        {"output_device\tSpeakers\noutput_device\t  \n", [](Settings&) {}},
        {"phone\t9000\t12a4\t1\n", [](Settings& s) { s.phone_port = 9000; s.phone_enabled = true; }},
        {"phone\t9000\t 0042 \t0\n", [](Settings& s) { s.phone_port = 9000; s.phone_code = "0042"; }},
        {"phone\t1\t7\t1\nphone\t70000\n", [](Settings& s) { s.phone_port = 1; }},
        {"phone\t9000\t\t1\t 192.168.1.20, 10.0.0.5 \t1\n", [](Settings& s) {
             // The optional fourth and fifth fields hold the senders and the edits flag. Blanks
             // around the sender list are trimmed while those inside it stay, and the empty code
             // field still has to be there to keep the later fields in position.
             s.phone_port = 9000;
             s.phone_enabled = s.phone_osc_edits = true;
             s.phone_osc_senders = "192.168.1.20, 10.0.0.5";
         }},
        {"phone_wrong_codes\t17\n", [](Settings& s) { s.phone_wrong_codes = 17; }},
        {"phone_wrong_codes\t-3\nphone_wrong_codes\tx\n", [](Settings&) {}},
        {"metronome\t1,0,0,-60,0,100,9000,0,1,7\n",
         [](Settings& s) { s.metronome = {true, false, false, -40, false, 200, 4000, 1, true, 4}; }},
        {"metronome\t1,1,1,-6,1,1500,1000,2\n", [](Settings& s) { s.metronome.on = true; s.metronome.division = 2; }},
        {"metronome\t1,1,1,-6,1,1500,1000,2,1\n", [](Settings&) {}},
        {"metronome\t1,1,1,-6,1,1500,1000,+,1,1\n", [](Settings&) {}},
        {"metronome\t1,1,1,-6,1,1500,1000,99999999999999999999,1,1\n", [](Settings&) {}},
        {"inspector\t-pool, editor,bogus,editor\n",
         [](Settings& s) {
             // Listed sections keep their written order, here 8 (hidden by the minus) and then 0;
             // the unknown name and the second editor are dropped. Sections 1 to 7 are not listed
             // and are filled in ahead of 8, the first listed one that follows them in the default
             // order. No section is ever lost from the panel by a short line.
             s.inspector = {{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}, {8, false}, {0, true}};
         }},
        {"inspector\t\n", [](Settings&) {}},
        {"Theme\tmint\nunknown\tvalue\n\tlight\n", [](Settings& s) { s.theme = 2; }},
        {"fullscreen 1\nfollow   true\nfollowing 1\n", [](Settings& s) { s.fullscreen = s.follow = true; }},
        {"theme\tmint\r\nfollow\t1\r\n", [](Settings& s) { s.theme = 2; s.follow = true; }},
        // A line that is not UTF-8 is skipped; the lines around it still count.
        {"follow\t1\ntheme\tmint\xff\nfullscreen\t1", [](Settings& s) { s.follow = true; s.fullscreen = true; }},
        {"bar_pinned\t1\nbar_pinned\t 0 \nbar_float\t10, 20\n",
         [](Settings& s) { s.bars.pinned = false; s.bars.floating = BarFloat{10, 20}; }},
        {"bar_float\tinf,nan\nbar_float\t\xff,1\n", [](Settings&) {}},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one case's changes out of the next.
        Settings expected;
        c.expect(expected);
        Settings read = apply_settings_text(Settings{}, c.text);
        // Refused lines leave entries here that the expected record does not have, so they would
        // fail the comparison even where the fields are right.
        read.unread.clear();  // named below
        EXPECT_EQ(read, expected) << c.text;
    }
}

// A line that sets nothing is named with its number and what its key takes; one that reads, a
// blank one and one the window wrote are not.
TEST(Settings, LinesThatSetNothingAreNamedWithWhatTheKeyTakes) {
    // The default text in front supplies lines that must not be named and moves the bad ones down,
    // so a wrong line number cannot pass unnoticed. The leading newline adds the blank line.
    const Settings read = apply_settings_text(Settings{}, std::string(kDefaultFile) +
                                                              "\nlanguage\tKlingon\nlanguge\ten\nfollow\tyes\n"
                                                              "track_list\twide\ninspector\tpool,bogus\ntheme\tmint\xff\n"
                                                              "no tab here\ncolour\tred\n");
    std::vector<std::string> named;
    for (const UnreadSetting& line : read.unread) named.push_back(unread_setting_text(line, false));
    const std::size_t first = std::count(kDefaultFile.begin(), kDefaultFile.end(), '\n') + 2;
    const auto line = [first](std::size_t n) { return "settings.txt, line " + std::to_string(first + n); };
    // Entries come in file order, with tabs shown as ⇥ and a byte that is not UTF-8 as the
    // replacement character. The inspector line is named for its one unknown section, although the
    // table above shows that known sections beside an unknown one still apply.
    EXPECT_EQ(named, (std::vector<std::string>{
                         line(0) + ": \"language⇥Klingon\" is not understood; language takes en or ru",
                         line(1) + ": \"languge⇥en\" is not a setting this version knows",
                         line(2) + ": \"follow⇥yes\" is not understood; follow takes 0 or 1",
                         line(3) + ": \"track_list⇥wide\" is not understood; track_list takes a number from 150 to 640",
                         line(4) + ": \"inspector⇥pool,bogus\" is not understood; inspector takes the sections editor, "
                                   "routing, level, strip, inserts, sends, note, events or pool, parted by commas (- "
                                   "before a hidden one)",
                         line(5) + ": \"theme⇥mint\uFFFD\" is not text (UTF-8)",
                         line(6) + ": \"no tab here\" is not a setting (a line is a key, a tab and a value)",
                         line(7) + ": \"colour⇥red\" is not a setting this version knows",
                     }));
    // The keys this version knows are listed once, however many lines it did not know.
    EXPECT_EQ(unknown_keys_text(read.unread, false),
              "Lines that are no setting may come from another version; the keys this one knows are language, theme, "
              "fullscreen, follow, grid, time_base, midi_lanes, midi_lanes_height, midi_velocity_width, grid_level, "
              "overlap_opacity, wave_zoom, ruler_height, track_list, stop, quantize, plugin_folders, metronome, "
              "inspector, output_device, input_device, phone, phone_wrong_codes, bar_top, bar_project, bar_transport, "
              "bar_pinned");
    // A known key with a bad value is no unknown key, so there is no list to show.
    EXPECT_EQ(unknown_keys_text(apply_settings_text(Settings{}, "follow\tyes\n").unread, false), std::nullopt);
    // The writer's own output, bar lines included, must never be reported to the user.
    EXPECT_TRUE(apply_settings_text(Settings{}, settings_text(Settings{})).unread.empty());
    // In Russian the words around the names are Russian.
    install_bridge_translator();
    const LanguageScope russian(Language::Russian);
    // This is the same entry as line(0) above, so one bad line is checked in both languages; the
    // key and its values stay as they are in the file.
    EXPECT_EQ(unread_setting_text(read.unread[0], true),
              "settings.txt, строка " + std::to_string(first) + ": «language⇥Klingon» не понята; language принимает en или ru");
}

// A field that is forgotten in either the writer or the reader comes back as its default here, as
// track_list would return 190 instead of 300. A new field needs a value in this test that differs
// from its default.
TEST(Settings, EveryFieldSurvivesWritingAndReading) {
    Settings s;
    s.language = Language::Russian;
    s.theme = 3;
    s.fullscreen = s.follow = s.time_in_seconds = s.plugin_folders_by_vendor = s.phone_enabled = true;
    s.midi_lanes = s.stop_returns = false;
    s.grid = 0;
    s.midi_lanes_height = 333;
    // The comparison is exact, so the fractions are chosen to survive the digits the file keeps:
    // 12.5 needs one decimal and 0.25 needs two.
    s.midi_velocity_width = 12.5f;
    s.grid_level = 0.25f;
    s.overlap_opacity = 0.75f;
    s.wave_zoom = 8.5f;
    s.ruler_height = 90;
    // A default record writes no line for this count, so only a value other than zero tests its
    // writing. The same goes for the input device and the floating bar below.
    s.phone_wrong_codes = 9;
    s.track_list = 300;
    // Strength and swing are fractions here but whole percentages in the file, so 0.75 travels as
    // 75.
    s.quantize = {6, 0.75f, 0.5f, true};
    s.metronome = {true, false, true, -12.5f, false, 880, 440, 3, true, 2};
    // All nine sections are listed, so the reader has none to fill in and must return precisely
    // this order and these hidden marks.
    s.inspector = {{8, false}, {0, true}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}};
    s.output_device = "USB Audio";
    s.input_device = InputDeviceChoice{"Line\tin 1", 3, 4};
    s.phone_port = 9100;
    s.phone_code = "123456";
    s.phone_osc_senders = "192.168.1.20 fd00::5";
    s.phone_osc_edits = true;
    s.bars.pinned = false;
    s.bars.floating = BarFloat{120, 48};
    // Taking an item off the top bar moves the arrangement away from the default, which makes the
    // bar lines carry a real change.
    put_away_bar_item(s.bars, s.bars.top.front());
    EXPECT_EQ(apply_settings_text(Settings{}, settings_text(s)), s);
}

// Written as it stands, a name with a line break would end its own line and the rest would be read
// as another setting, here theme light or fullscreen on.
TEST(Settings, NamesThatWouldBreakTheLineAreNotStored) {
    Settings s;
    s.output_device = "Evil\ntheme\tlight";
    s.input_device = InputDeviceChoice{"Mic\r\nfullscreen\t1", 1, 2};
    const Settings back = apply_settings_text(Settings{}, settings_text(s));
    // The whole name is dropped, not cut at the break: neither "Evil" nor "Mic" comes back.
    EXPECT_EQ(back, Settings{});
}

// The cases fix the order of lookup: LOCALAPPDATA, then XDG_CONFIG_HOME, then .config under HOME.
// An empty or relative value counts as not set and passes the choice on, and with none of them
// there is no folder and so no path.
TEST(Settings, FileLivesInTheUserFolderAndIsPrivate) {
    testsupport::TempFolder home;
    struct Case {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::optional<fs::path> folder;
    };
    const std::string local = (home / "local").string(), config = (home / "config").string();
    for (const Case& c : {
             Case{{{"LOCALAPPDATA", local}, {"XDG_CONFIG_HOME", config}, {"HOME", home.path.string()}},
                  home / "local" / "Plovatek Sonavel"},
             Case{{{"XDG_CONFIG_HOME", config}, {"HOME", home.path.string()}}, home / "config" / "Plovatek Sonavel"},
             Case{{{"LOCALAPPDATA", ""}, {"XDG_CONFIG_HOME", "relative"}, {"HOME", home.path.string()}},
                  home / ".config" / "Plovatek Sonavel"},
             Case{{}, std::nullopt},
         }) {
        UserEnv env(c.env);
        EXPECT_EQ(user_settings_folder(), c.folder);
        Settings s = load_settings();
        // The assertion stops the test before an empty path could be dereferenced below.
        ASSERT_EQ(s.path.has_value(), c.folder.has_value());
        if (!c.folder) {
            save_settings(s);  // nothing to write to, and nothing written
            continue;
        }
        EXPECT_EQ(*s.path, *c.folder / "settings.txt");
        // A changed field makes the reload below prove that the file was read, since defaults
        // alone would no longer compare equal. Nothing in the test creates the folder, so it has
        // to come into being on the way to the saved file.
        s.phone_code = "4711";
        save_settings(s);
        struct stat st{};
        ASSERT_EQ(::stat(s.path->c_str(), &st), 0);
        // The mask drops the file type bits, leaving read and write for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(load_settings(), s);
        EXPECT_EQ(std::distance(fs::directory_iterator(*c.folder), fs::directory_iterator()), 1)
            << "no temporary file left beside it";
    }
    // Without a folder, a bare file name would land in the working directory; this catches that.
    EXPECT_FALSE(fs::exists(fs::current_path() / "settings.txt"));
}

TEST(Settings, ReplacedFileBecomesPrivateAndAFailedWriteKeepsIt) {
    testsupport::TempFolder folder;
    const fs::path path = folder / "settings.txt";
    // The file is made readable for others on purpose, so the 0600 found after saving must come
    // from the save and not from how the file began.
    ASSERT_TRUE(core::write_file_atomic(path, "theme\tmint\n"));
    ::chmod(path.c_str(), 0644);
    Settings s = load_settings_from(path);
    EXPECT_EQ(s.theme, 2u);
    s.follow = true;
    save_settings(s);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The folder cannot take a new file: the old one stays whole.
    if (::geteuid() != 0) {
        ::chmod(folder.path.c_str(), 0500);
        // Root is not held back by mode bits, so this part runs only for other users. The save has
        // no result to check; the failure shows only in the file, which must still hold theme 2
        // and not 4.
        s.theme = 4;
        save_settings(s);
        ::chmod(folder.path.c_str(), 0700);
        EXPECT_EQ(load_settings_from(path).theme, 2u);
    }
}

TEST(Settings, UnreadableFilesGiveTheDefaults) {
    testsupport::TempFolder folder;
    fs::create_directories(folder / "a folder");
    // 2 << 20 is 2,097,152 bytes, more than the loader accepts. The content is one long line that
    // is no setting, and the result must show no trace of it.
    ASSERT_TRUE(core::write_file_atomic(folder / "huge", std::string(2 << 20, 'x')));
    for (const fs::path& path : {folder / "missing", folder / "a folder", folder / "huge"}) {
        Settings expected;
        // The path is kept although nothing could be loaded, so a later save knows where to write.
        expected.path = path;
        EXPECT_EQ(load_settings_from(path), expected) << path;
    }
}

TEST(Settings, InspectorSectionNames) {
    EXPECT_EQ(inspector_section_name(1), "Input and output");
    EXPECT_EQ(inspector_section_name(8), "Project pool");
    // A number past the last section, 8, falls back to the name of section 0.
    EXPECT_EQ(inspector_section_name(200), "Sample editor");
    // Only events and note are listed, and they keep that order. The first six sections go in
    // before events, while pool, which follows both by default, goes to the end.
    EXPECT_EQ(gui::inspector_sections_text(read_inspector_setting("events,-note")),
              "editor,routing,level,strip,inserts,sends,events,-note,pool");
}

}  // namespace
}  // namespace daw::shell
