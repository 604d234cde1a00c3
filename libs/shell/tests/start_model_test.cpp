// The start screen's rows and texts, the wizard's name rules and target, the opening screen's
// values and the versions window's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "shell/start_model.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::TempFolder;

TEST(StartScreen, AgeTextsAtTheBucketEdges) {
    const FileTime now = sys_days{2024y / 3 / 7} + hours(12);
    struct Case {
        std::int64_t age;
        AgeText text;
    };
    // Ages are in seconds, and a bucket starts at its lower edge: 3599 s is 59 min and 3600 s is 1
    // h. An age below zero, a time ahead of now, reads as just now. From 30 days (2592000 s) the
    // date itself is shown, here 7 March less 30 days, with 29 days in February.
    for (const Case& c : std::vector<Case>{
             {-5, {"just now"}},
             {59, {"just now"}},
             {60, {"{} min ago", 1}},
             {3599, {"{} min ago", 59}},
             {3600, {"{} h ago", 1}},
             {86399, {"{} h ago", 23}},
             {86400, {"yesterday"}},
             {172799, {"yesterday"}},
             {172800, {"{} days ago", 2}},
             {2591999, {"{} days ago", 29}},
             {2592000, {"2024-02-06", 0, false}},
         })
        EXPECT_EQ(time_ago(now - seconds(c.age), now), c.text) << c.age;
    // 100 hours before the epoch is 27 December 1969, but the text stops at the epoch's day.
    EXPECT_EQ(time_ago(FileTime{} - hours(100), now).key, "1970-01-01");
    EXPECT_EQ(calendar_date(0), (CalendarDate{1970, 1, 1}));
    // Days count from 1970-01-01: 10957 of them lead to 2000-01-01 and 59 more to the leap day.
    EXPECT_EQ(calendar_date(11016), (CalendarDate{2000, 2, 29}));
    EXPECT_EQ(calendar_date(19789), (CalendarDate{2024, 3, 7}));
}

TEST(StartScreen, RowsNamesAndBadges) {
    TempFolder dir;
    // The stream is a temporary, closed at the end of this statement, so the file is on disk when
    // start_rows looks.
    std::ofstream(dir.path / "b.orvo") << "x";
    RecentProjects recent;
    recent.projects = {dir.path / "gone.orvo", dir.path / "b.orvo", dir.path / "gone2.orvo"};
    const auto rows = start_rows(recent);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].exists);
    EXPECT_TRUE(rows[1].exists);
    EXPECT_EQ(continue_candidate(rows)->path, recent.projects[1]);
    recent.projects = {dir.path / "gone.orvo"};
    EXPECT_FALSE(continue_candidate(start_rows(recent)));

    EXPECT_EQ(project_display_name("/a/My song.orvo"), "My song");
    EXPECT_EQ(project_display_name("/a/"), "");
    // The limit counts characters, not bytes, and includes the ellipsis: 22 leaves 21 letters, 5
    // leaves 4 Cyrillic ones.
    EXPECT_EQ(cut_text(std::string(30, 'n'), 22), std::string(21, 'n') + "…");
    EXPECT_EQ(cut_text("Прослушивание песни", 5), "Прос…");
    EXPECT_EQ(cut_text("short", 22), "short");
    // Names whose code points sum to the same value modulo 6 share a colour.
    EXPECT_EQ(start_badge_colour(""), 1u);
    EXPECT_EQ(start_badge_colour("a"), 97 % 6 + 1u);
    // Both leave 1 modulo 6, which gives colour 2; the added 1 keeps 0 out of the results.
    EXPECT_EQ(start_badge_colour("y"), start_badge_colour("m"));  // 121 and 109
    // Only the first character is taken, but its upper case may be two letters long.
    EXPECT_EQ(start_badge_letters("ßig"), "SS");
    EXPECT_EQ(start_badge_letters("ёж"), "Ё");

    std::vector<fs::path> list{"/a/x.orvo", "/b/y.orvo", "/a/./x.orvo"};
    remove_recent_entry(list, "/a/x.orvo");
    EXPECT_EQ(list, (std::vector<fs::path>{"/b/y.orvo"}));
}

TEST(Wizard, NameRules) {
    const std::string chars = "A name cannot contain < > : \" / \\ | ? *";
    const std::string reserved = "Windows reserves this name; choose another.";
    struct Case {
        std::string name;
        std::optional<std::string> message;
    };
    // Outer white space is dropped first, the ideographic space U+3000 included, so a tab is
    // refused only inside a name. Length is tested before characters: 100 letters and a question
    // mark are reported as too long. A reserved name is matched without regard to case on the part
    // before the dot, less its trailing spaces, so "com9 .x" is refused, while COM10 has a digit
    // too many.
    for (const Case& c : std::vector<Case>{
             {"  My song  ", std::nullopt},
             {"", "Type a name for the project."},
             {" \t\u3000", "Type a name for the project."},
             {std::string(100, 'x'), std::nullopt},
             {std::string(100, 'x') + "?", "The name is too long (100 characters at most)."},
             {std::string(50, 'x') + std::string(50, 'x') + "ж", "The name is too long (100 characters at most)."},
             {"a.b", std::nullopt},
             {"song.", "A name cannot end with a dot."},
             {"con", reserved},
             {"Con.txt", reserved},
             {"LPT0", reserved},
             {"com9 .x", reserved},
             {"COM10", std::nullopt},
             {"CONSOLE", std::nullopt},
             {"LPT", std::nullopt},
             {"СOM1", std::nullopt},  // a Cyrillic С
             {"a\tb", chars},
             {"a\u0085b", chars},
             {"a\x7f", chars},
             {"what?", chars},
             {"a\"b", chars},
             {"a/b", chars},
         })
        EXPECT_EQ(check_project_name(c.name), c.message) << c.name;
    EXPECT_EQ(new_project_path("/music", "  My song "), fs::path("/music/My song/My song.orvo"));
}

TEST(Wizard, TargetStatus) {
    TempFolder dir;
    fs::create_directories(dir.path / "Here");
    std::ofstream(dir.path / "Here" / "Taken.orvo") << "x";
    EXPECT_EQ(wizard_target(new_project_path(dir.path, "New")), WizardTarget::FolderMissing);
    EXPECT_EQ(wizard_target(dir.path / "Here" / "Here.orvo"), WizardTarget::FolderExists);
    EXPECT_EQ(wizard_target(dir.path / "Here" / "Taken.orvo"), WizardTarget::FileExists);
    EXPECT_EQ(wizard_target_text(WizardTarget::FolderExists), "The folder already exists; the project file goes into it.");
}

TEST(OpeningScreen, ProgressNamesAndTexts) {
    // Phases 1 to 3 each fill a band of the bar: phase 2 starts at 0.08 and is 0.54 wide, so 3 of
    // 12 gives 0.215. With a total above zero the count decides; with a total of zero the last
    // argument drives the bar instead. Either way at most 0.97 of the band is filled.
    EXPECT_DOUBLE_EQ(opening_fraction(2, 3, 12, 100), 0.08 + 0.54 * 0.25);
    EXPECT_DOUBLE_EQ(opening_fraction(1, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(opening_fraction(3, 0, 0, 1e9), 0.62 + 0.28 * 0.97);  // never the band's end
    EXPECT_DOUBLE_EQ(opening_fraction(2, 0, 0, 1e9), 0.08 + 0.54 * 0.97);
    EXPECT_DOUBLE_EQ(opening_fraction(7, 0, 0, 1e9), 0.08 * 0.97);  // unknown phases read as 1
    EXPECT_DOUBLE_EQ(opening_fraction(3, 5, 20, 0), 0.62 + 0.28 * 0.25);  // audio sources checked
    EXPECT_DOUBLE_EQ(opening_fraction(3, 20, 20, 0), 0.62 + 0.28 * 0.97);
    EXPECT_DOUBLE_EQ(opening_fraction(4, 5, 20, 0), 0.9);  // the waveforms are not counted
    EXPECT_EQ(opening_phase(4).label, "Drawing the waveforms");

    EXPECT_EQ(opening_display_name(std::string("  Big Song "), "file"), "Big Song");
    EXPECT_EQ(opening_display_name(std::string(" "), "file"), "file");
    EXPECT_EQ(opening_display_name(std::nullopt, ""), "");
    // Item indexes start at 0, so 3 shows as 4; index 12 of 12 stays at 12 instead of 13.
    EXPECT_EQ(opening_item_line("Grand Piano", 3, 12), "Grand Piano  ·  4/12");
    EXPECT_EQ(opening_item_line(std::string(27, 'p'), 12, 12), std::string(25, 'p') + "…  ·  12/12");
    EXPECT_EQ(opening_elapsed_text(125.9), "2:05");
    // The artwork runs at 24 frames a second: 0.99 s falls in frame 23, and 122 frames in, it is
    // back at its first.
    EXPECT_EQ(opening_artwork_frame(0.99), 23);
    EXPECT_EQ(opening_artwork_frame(122.0 / 24), 0);

    EXPECT_EQ(version_number_text(7), "007");
    EXPECT_EQ(version_number_text(1234), "1234");
    EXPECT_EQ(version_label_to_save(" \t"), "version");
    EXPECT_EQ(version_label_to_save("  mix  "), "  mix  ");
}

TEST(StartArt, ThreeWavesSpanTheArtworkFromTheirBaseLines) {
    // 100 px high: the base line lies 12 px above the bottom.
    const auto waves = start_art_waves(10, 0, 210, 100);
    for (std::size_t p = 0; p < waves.size(); ++p) {
        const std::vector<graph::PointF>& wave = waves[p];
        ASSERT_EQ(wave.size(), 181u);
        // Base lines lie 14 px apart going down: 88, 102, 116, so the last two are below the
        // artwork's 100 px edge.
        const float base = 88.0f + 14.0f * static_cast<float>(p);
        EXPECT_EQ(wave.front(), (graph::PointF{10, base})) << p;
        EXPECT_FLOAT_EQ(wave.back().x, 210) << p;
        EXPECT_NEAR(wave.back().y, base, 1e-3) << p;
        float swing = 0;
        // The largest distance from the base line; the end points alone would also fit a straight
        // line.
        for (const graph::PointF& point : wave) swing = std::max(swing, std::abs(point.y - base));
        EXPECT_GT(swing, 5) << "wave " << p << " is flat";
    }
}

}  // namespace
}  // namespace daw::shell
