/*
 * Feeds hand-made updates to one function that folds them into a PeakMemory, which carries the
 * clip count, the time of the last notice and the highest peaks from call to call. Because of that
 * carried state the order of the updates matters within a test. Times are passed in, so nothing
 * sleeps.
 */
#include "shell/peak_memory.hpp"

#include <gtest/gtest.h>

namespace daw::shell {
namespace {

using namespace std::chrono_literals;

// The right peak is half the left, so swapped channels would show.
gui::GuiUpdate with_master(std::uint64_t clips, bool playing, float peak = 0.5f) {
    gui::GuiUpdate update;
    engine::PlaybackState playback;
    playback.clipped_samples = clips;
    playback.playing = playing;
    playback.peak_left = peak;
    playback.peak_right = peak / 2;
    update.playback = playback;
    return update;
}

TEST(PeakMemory, ClippingNoticeAtMostOnceInThreeSeconds) {
    PeakMemory memory;
    const auto t0 = std::chrono::steady_clock::time_point() + 100s;
    struct Step {
        std::chrono::steady_clock::duration at;
        std::uint64_t clips;
        bool notice;
    };
    // The count is remembered even when the notice is held back: 6 arrives 2.999 s after the first
    // notice and stays silent, so 6 again at 4 s is no rise. The 7 is a rise just past three
    // seconds. After the drop to 0, a count of 1 is new again although it is below 7.
    for (const Step& step : {
             Step{0s, 0, false},
             Step{1s, 1, true},
             Step{2s, 5, false},     // 1 s after the notice
             Step{4s - 1ms, 6, false},
             Step{4s, 6, false},     // no rise
             Step{4s + 1ms, 7, true},
             Step{10s, 0, false},    // stopped: the count starts again
             Step{11s, 1, true},
         }) {
        const auto notice = note_peaks_and_clipping(memory, with_master(step.clips, true), t0 + step.at);
        EXPECT_EQ(notice.has_value(), step.notice) << step.clips;
        if (notice) {
            EXPECT_EQ(*notice, "Master clipping");
        }
    }
}

TEST(PeakMemory, KeepsTheHighestPeaks) {
    PeakMemory memory;
    const auto now = std::chrono::steady_clock::now();
    gui::GuiUpdate update = with_master(0, true, 0.5f);
    update.track_peaks = {{model::TrackId{1}, 0.2f, 0.9f}, {model::TrackId{2}, 0.1f, 0.1f}};
    (void)note_peaks_and_clipping(memory, update, now);
    // Left and right are kept apart: track 1 takes 0.7 from this update but keeps 0.9 from the
    // first. Track 2 is absent here and keeps its values.
    update = with_master(0, false, 2.0f);  // not playing: the master is not taken
    update.track_peaks = {{model::TrackId{1}, 0.7f, 0.3f}};
    (void)note_peaks_and_clipping(memory, update, now);
    EXPECT_EQ(memory.track_peaks.at(model::TrackId{1}), std::make_pair(0.7f, 0.9f));
    EXPECT_EQ(memory.track_peaks.at(model::TrackId{2}), std::make_pair(0.1f, 0.1f));
    EXPECT_EQ(memory.master_peak, std::make_pair(0.5f, 0.25f));

    // Track peaks are merged even when the update carries no playback state.
    gui::GuiUpdate without_playback;
    without_playback.track_peaks = {{model::TrackId{3}, 0.4f, 0.4f}};
    EXPECT_FALSE(note_peaks_and_clipping(memory, without_playback, now));
    EXPECT_EQ(memory.track_peaks.size(), 3u);
}

}  // namespace
}  // namespace daw::shell
