// The report texts and the new project file.
#include <gtest/gtest.h>

#include "gui/publish.hpp"
#include "gui/reports.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::gui {
namespace {

using script::testing::TempFolder;
using Note = interchange::ImportNote;

TEST(Reports, AutoTempo) {
    AutoTempoFigures steady;
    steady.steady = true;
    steady.tempo = 96;
    steady.shift_sec = 0.0123;
    steady.candidates = {{96, 1.0}, {192, 2.0}, {48, 0.5}, {144, 1.5}};
    EXPECT_EQ(auto_tempo_report(steady),
              "Tempo 96.00 BPM. Every track moved +12 ms so the beats land on the grid's beats. If it counts double or "
              "half, type 192.00 or 48.00 instead. Ctrl+Z undoes it.");
    steady.bar_aligned = true;
    steady.shift_sec = -0.0004;
    steady.candidates = {{96, 1.0}, {64, 2.0 / 3.0}};
    EXPECT_EQ(auto_tempo_report(steady),
              "Tempo 96.00 BPM. Every track moved -0 ms so the first beat of each bar lands on a bar line. Ctrl+Z "
              "undoes it.");
    steady.shift_sec = 0.0;
    steady.tempo = 120;
    EXPECT_EQ(auto_tempo_report(steady),
              "Tempo 120.00 BPM. The beats were already on the grid; nothing was moved. Ctrl+Z undoes it.");
    AutoTempoFigures floating;
    floating.tempo = 101.26;
    floating.on_beat = 0.427;
    floating.mean_offset_ms = 23.44;
    floating.drift_ms = 180.6;
    EXPECT_EQ(auto_tempo_report(floating),
              "The tempo floats (near 101.3 BPM): one tempo does not hold through the song, so nothing was moved. 43% "
              "of the hits are on a beat, 23.4 ms off on average, drifting 181 ms from start to end.");
    AutoTempoFigures changing = floating;
    changing.change = tools::TempoChange{19.96, 90.0, 127.5};
    EXPECT_EQ(auto_tempo_report(changing),
              "The tempo changes near 20 s: 90 → 127.50 BPM. One tempo does not hold through the song, so nothing was "
              "moved.");
    AutoTempoFigures drifting = floating;
    drifting.drifting = std::pair{88.37, 104.0};
    EXPECT_EQ(auto_tempo_report(drifting),
              "The tempo drifts from 88.37 to 104 BPM over the song: one tempo does not hold through it, so nothing "
              "was moved.");
}

TEST(Reports, ImportLossNoticeListsTwelveAndCountsTheRest) {
    EXPECT_EQ(import_loss_notice(false, {}), std::nullopt);
    std::vector<Note> losses;
    for (int i = 0; i < 15; ++i) losses.push_back(Note::counted(Note::Kind::MutedClips, static_cast<std::uint64_t>(i)));
    const std::string text = *import_loss_notice(true, losses);
    EXPECT_TRUE(text.starts_with("The Cubase project is open. Not carried over:\n\u2022 "));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    EXPECT_TRUE(text.ends_with("\n\u2026 and 3 more"));
    EXPECT_EQ(*import_loss_notice(false, {Note::tempo_changes(120.0), Note::tempo_changes(92.5)}),
              "The DAWproject is open. Not carried over:\n\u2022 " + Note::tempo_changes(120.0).text() + "\n\u2022 " +
                  Note::tempo_changes(92.5).text());
}

TEST(Reports, ExportReportListsEveryChange) {
    EXPECT_EQ(dawproject_export_report("/x/song.dawproject", {}),
              "Exported song.dawproject. In Cubase: File \u2192 Import \u2192 DAWproject.");
    std::vector<interchange::ExportNote> changes(30, interchange::ExportNote::named(interchange::ExportNote::Kind::FaderCapped, "Bass"));
    const std::string text = dawproject_export_report("/x/song.dawproject", changes);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);
    EXPECT_NE(text.find("\nChanged on the way:\n\u2022 "), std::string::npos);
}

TEST(Reports, PitchFileNotice) {
    EXPECT_EQ(pitch_file_notice({}), std::nullopt);
    std::vector<std::string> files(6, "a.f0: unreadable");
    files[0] = std::string(1000, 'z');
    const std::string text = *pitch_file_notice(files);
    EXPECT_TRUE(text.starts_with("6 stored pitch analysis file(s) could not be read;"));
    EXPECT_NE(text.find("\n\u2022 " + std::string(300, 'z') + "\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(301, 'z')), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n\u2022 a.f0: unreadable\n\u2026 and 2 more"));
}

TEST(Reports, ProjectKinds) {
    for (const char* yes : {"a.dawproject", "B.DAWPROJECT", "c.DawProject"}) EXPECT_TRUE(is_dawproject_path(yes)) << yes;
    for (const char* no : {"song.dawproject.zip", "dawproject", "a.cpr.orvo"}) EXPECT_FALSE(is_dawproject_path(no)) << no;
    EXPECT_TRUE(is_cpr_path("x.CPR"));
    EXPECT_FALSE(is_cpr_path("x.cpr.orvo"));
    for (const char* yes : {"a.mid", "B.MIDI", "c.Mid"}) EXPECT_TRUE(is_midi_path(yes)) << yes;
    for (const char* no : {"a.mid.wav", "mid", "a.midx"}) EXPECT_FALSE(is_midi_path(no)) << no;
}

TEST(NewProjectFile, CreatesFoldersAndNeverReplaces) {
    TempFolder dir;
    const auto path = dir.path / "a" / "b" / "song.orvo";
    EXPECT_EQ(create_project_file(path, "Song"), std::nullopt);
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left
    const auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(create_project_file(path, "Other"), path.string() + " already exists.");
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    std::filesystem::create_directories(dir.path / "taken.orvo");
    EXPECT_EQ(create_project_file(dir.path / "taken.orvo", "x"), (dir.path / "taken.orvo").string() + " already exists.");
    EXPECT_EQ(create_project_file("/", "x"), "/ already exists.");
}

}  // namespace
}  // namespace daw::gui
