// The window's audition player on the null output: cuts with fades, a clip's range played once, a
// note with its context, and the ranges with nothing to hear.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

#include "measure/measure_file.hpp"
#include "reference/audition.hpp"
#include "engine/null_backend.hpp"
#include "script/session_import.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/wait.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

TEST(Audition, CutsFadeLinearlyAtBothEnds) {
    struct Case {
        std::uint64_t first, end, fade;
        std::size_t length;
    };
    const std::vector<float> ones(1000, 1.0f);
    // The third case asks for samples 990 to 2000 of a 1000-sample signal and gets the 10 that
    // exist, so an end past the signal is cut back to its length.
    for (const Case& c : std::vector<Case>{{0, 1000, 220, 1000}, {100, 200, 50, 100}, {990, 2000, 5, 10}}) {
        const std::vector<float> cut = reference::cut_with_fades(ones, c.first, c.end, c.fade);
        ASSERT_EQ(cut.size(), c.length);
        EXPECT_EQ(cut.front(), 0.0f);
        EXPECT_EQ(cut.back(), 0.0f);
        // Halfway up the ramp: 110/220 and 25/50 give 0.5, while the odd fade of 5 divides down to
        // sample 2 and gives 2/5 = 0.4.
        EXPECT_FLOAT_EQ(cut[c.fade / 2], static_cast<float>(c.fade / 2) / static_cast<float>(c.fade));
        // Only the first case (1000 against 2 * 220) leaves samples between the fades. In the
        // other two the fades meet, so no full-level middle is expected.
        if (c.length > 2 * c.fade) {
            EXPECT_EQ(cut[c.length / 2], 1.0f);
        }
    }
}

TEST(Audition, AClipRangePlaysOnceAndANoteNeedsSomethingToHear) {
    script::testing::TempFolder dir;
    const fs::path out = dir.path / "heard.wav";
    engine::set_default_host(engine::make_null_host(engine::NullPace::Fast, out));
    {
        script::ScriptSession session = script::testing::make_session(script::testing::two_tracks(), dir.path);
        const std::string tone = (dir.path / "tone.wav").string();
        ASSERT_EQ(std::system(fmt::format("sox -n -r 48000 -c 1 '{}' synth 3 sine 440 vol 0.5", tone).c_str()), 0);
        auto clip = script::import_clip(session, m::TrackId{1}, tone, 0.0);
        ASSERT_TRUE(clip) << clip.error().message();

        // Half a sample at 48 kHz: the end lies after the start, yet there is no whole sample to
        // play.
        EXPECT_EQ(reference::audition_clip_range(session, *clip, 1.0, 1.0 + 0.5 / 48000).error().message(),
                  "nothing to hear in that range");
        // The tone is 3 s long, so 5 to 6 s lies wholly past it, as does the note at 4.0 to 4.5 s
        // below.
        EXPECT_EQ(reference::audition_clip_range(session, *clip, 5.0, 6.0).error().message(), "nothing to hear in that range");
        EXPECT_EQ(reference::audition_clip_range(session, m::ClipId{99}, 0.0, 1.0).error().message(), "clip 99 not found");
        m::PitchNote outside;
        outside.start_sec = 4.0, outside.end_sec = 4.5;
        EXPECT_EQ(reference::audition_pitch_note(session, *clip, outside).error().message(), "nothing to hear in that range");
        // The refused calls must leave no player behind, or a status would be reported here.
        EXPECT_FALSE(reference::audition_status(session));

        ASSERT_TRUE(reference::audition_clip_range(session, *clip, 0.5, 1.5));
        // It plays the one-second cut once and stops at its end.
        EXPECT_TRUE(testsupport::eventually([&] {
            const auto status = reference::audition_status(session);
            // A finished audition still reports its position with playing off; the status goes
            // away only after stop_audition.
            return status && !status->playing && status->seconds >= 0.99;
        }));
        reference::stop_audition(session);
        EXPECT_FALSE(reference::audition_status(session));
    }
    // The session's scope has closed by now, and the host is let go before the recording is read
    // back.
    engine::set_default_host(nullptr);
    auto heard = measure::measure_audio_file(out, 0.0, std::nullopt);
    ASSERT_TRUE(heard) << heard.error().message();
    // A sine of amplitude 0.5 peaks at 20 * log10(0.5) = -6.02 dB. The fades touch only the ends
    // of the cut, so they don't lower that peak.
    EXPECT_NEAR(heard->sample_peak_left_db, 20.0 * std::log10(0.5), 0.5);
}

}  // namespace
