#include <gtest/gtest.h>

#include "arrange/drops.hpp"
#include "arrange/tests/arrange_fixture.hpp"

namespace daw::arrange {
namespace {

namespace cmd = gui::cmd;
using model::TrackId;

TEST(BrowserDrop, TimeSnapsToTheGridOrToOneSample) {
    struct Case { double pointer; std::optional<double> step; double at; };
    for (const Case& k : std::vector<Case>{
             {1.23456, std::nullopt, 59259.0 / 48000},  // to the sample
             {2.9, 2.0, 2.0},                           // one bar of 4/4 at 120 BPM
             {3.1, 2.0, 4.0},
             {-5.0, 2.0, 0.0},
             {-0.2, std::nullopt, 0.0},
             {0.7, 0.0, 33600.0 / 48000},               // a step that is not above 0 means samples
             {1e308, 1e-300, 1e308},                    // a rounding that overflows keeps the time
         })
        EXPECT_EQ(drop_time(k.pointer, k.step, 48000), k.at) << k.pointer;
}

// The row's track when it can hold the file, else new tracks; MIDI and audio go to different tracks.
TEST(BrowserDrop, GoesOntoTheRowsTrackOnlyWhenItHoldsTheFilesKind) {
    model::Project p = testing::project_with_tracks(5);
    p.tracks[1].instrument = model::PluginInsert{};
    p.tracks[2].folder = true;
    p.tracks[3].clips.push_back(testing::audio_clip(1, 0, 1));
    p.tracks[4].video = true;
    struct Case { std::optional<std::size_t> row; const char* file; bool onto_row; };
    for (const Case& k : std::vector<Case>{
             {0, "a.wav", true},
             {0, "a.MID", true},  // an empty track takes either
             {1, "a.wav", false},
             {1, "a.mid", true},
             {2, "a.wav", false},
             {3, "a.flac", true},
             {3, "a.midi", false},
             {4, "a.wav", false},
             {std::nullopt, "a.wav", false},
         }) {
        const std::optional<TrackId> track = k.row ? std::optional{p.tracks[*k.row].id} : std::nullopt;
        const gui::GuiCommand sent = browser_drop_command(p, track, k.file, 2.0);
        if (k.onto_row) {
            const auto* onto = std::get_if<cmd::ImportFileToTrack>(&sent.value);
            ASSERT_TRUE(onto) << k.file;
            EXPECT_EQ(onto->track, *track);
            EXPECT_EQ(onto->start, 2.0);
            EXPECT_EQ(onto->path, k.file);
        } else {
            const auto* fresh = std::get_if<cmd::ImportFileAt>(&sent.value);
            ASSERT_TRUE(fresh) << k.file;
            EXPECT_EQ(fresh->start, 2.0);
        }
    }
}

}  // namespace
}  // namespace daw::arrange
