/*
 * Runs the render layer from the planning arithmetic up to finished WAV files and per-track
 * measurements. The first two tests feed plain numbers to the planner and the power calculation;
 * the others build a session over a generated WAV in a temporary folder and render from it.
 * Failures come back as values, so each test checks the result before it reads a field or the
 * error's message. The lengths expected all follow from the 48 kHz rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "measure/render_layer.hpp"
#include "measure/render_taps.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

TEST(RenderPlan, RoundsSaturatesAndFallsBackToTheProjectEnd) {
    measure::RenderOptions o;
    o.start = 0.5;
    o.tail = 0.25;
    o.pre_roll = 1.0;
    // The last argument is the project's end in frames, used because no end is set. At 48 kHz the
    // start is 24000 and the tail 12000, so 96000 + 12000 - 24000 = 84000 frames are kept; the
    // pre-roll is reported apart and does not add to them.
    auto plan = measure::render_plan(o, 48000, 96000);
    EXPECT_EQ(plan.start, 24000u);
    EXPECT_EQ(plan.pre_roll, 48000u);
    EXPECT_EQ(plan.frames, 96000u + 12000u - 24000u);
    EXPECT_EQ(plan.block_size, 4096u);
    // An explicit end takes the place of the project's end: 0.75 s is frame 36000, which leaves
    // 24000 frames with the tail.
    o.end = 0.75;
    EXPECT_EQ(measure::render_plan(o, 48000, 96000).frames, 36000u + 12000u - 24000u);
    o.start = 10.0;  // past the end: nothing to keep, never a wrapped count
    // The end has to be unset again, or the fallback to frame 96000 would not be what the start at
    // frame 480000 is held against.
    o.end.reset();
    o.tail = 0.0;
    EXPECT_EQ(measure::render_plan(o, 48000, 96000).frames, 0u);
    // With the start at 0 nothing is subtracted from the saturated sum, so the largest 64-bit
    // count itself is expected. Converting 1e300 s of frames straight to an integer would be
    // undefined in C++.
    o.start = 0.0;
    o.tail = 1e300;
    EXPECT_EQ(measure::render_plan(o, 48000, 96000).frames, std::numeric_limits<std::uint64_t>::max());
}

TEST(PowerFrames, AShortLastFrameIsDividedByTheFramesItHolds) {
    // 240-frame hops at 48 kHz; 250 frames leave a last frame of 10.
    analysis::EnergyBins bins = analysis::new_energy_bins(48000, 0, 250);
    // A constant 1.0 in both channels has a mean power of 1 however many frames are averaged.
    // Dividing the last 10 frames by a full hop would give 10 / 240, about 0.04.
    std::vector<float> ones(250, 1.0f);
    analysis::accumulate_band_energy(bins, 0, ones, ones);
    auto powers = measure::power_frames_of(bins, 250);
    ASSERT_EQ(powers.size(), 2u);
    EXPECT_FLOAT_EQ(powers[0], 1.0f);
    EXPECT_FLOAT_EQ(powers[1], 1.0f);
}

// A session with a one-second source imported at 0 s. The session is optional because the WAV must
// be written before it is made, and it is declared after the folder so that it is destroyed first,
// while its files still exist.
struct Rendered {
    Rendered() {
        script::testing::write_test_wav(dir.path / "a.wav", 48000, 48000);
        session.emplace(script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path));
        EXPECT_TRUE(script::import_files(*session, {{std::nullopt, "a.wav"}}, 0.0));
    }
    script::testing::TempFolder dir;
    std::optional<script::ScriptSession> session;
};

TEST(RenderRange, WritesOnceRefusesAnExistingFileAndLeavesProgressInactive) {
    Rendered r;
    measure::RenderOptions o;
    o.end = 0.5;
    auto first = measure::render_range_op(*r.session, "mix.wav", o);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->name, "mix");
    EXPECT_EQ(first->frames, 24000u);
    EXPECT_EQ(first->path, r.dir.path / "mix.wav");
    EXPECT_FALSE(r.session->progress->active.load());
    auto again = measure::render_range_op(*r.session, "mix.wav", o);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "destination already exists; choose another output filename");

    // The start is still 0, so an end of 0 breaks start < end. The new file name keeps the refusal
    // of an existing file out of the result.
    o.end = 0.0;
    auto bad = measure::render_range_op(*r.session, "x.wav", o);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "a render range needs 0 <= start < end and pre-roll and tail from 0 s");
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened yields an empty
// string, so two missing files would compare equal; callers need another check that something was
// written.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A render of a stretch of a long source reads that stretch alone, and sounds exactly as the
// render from the whole decoded source: the script's range render, with a pre-roll and a tail,
// and the window's export alike.
TEST(RenderRange, AStretchOfALongSourceIsReadAloneAndSoundsAsTheWholeSource) {
    script::testing::TempFolder dir;
    script::testing::write_test_wav(dir.path / "long.wav", 48000, 48000 * 60);
    // Each call builds a new session over the same WAV, so what one session has decoded cannot
    // serve the other.
    const auto open = [&] {
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        EXPECT_TRUE(script::import_files(session, {{std::nullopt, "long.wav"}}, 0.0, nullptr, script::ImportReading::Blocks));
        return session;
    };
    measure::RenderOptions o;
    o.start = 40.0;
    o.end = 41.0;
    o.pre_roll = 0.5;
    o.tail = 0.25;
    graph::ExportSettings settings;
    // These settings count frames where the options above count seconds: one second from 30 s,
    // after a pre-roll of 0.1 s.
    settings.start = 30 * 48000;
    settings.frames = 48000;
    settings.pre_roll = 4800;

    script::ScriptSession alone = open();
    ASSERT_TRUE(measure::render_range_op(alone, "range.wav", o));
    ASSERT_TRUE(script::render_wav_in_session(alone, "export.wav", settings));
    EXPECT_TRUE(script::session_audio_cache(alone).entries.empty());  // nothing decoded whole

    script::ScriptSession decoded = open();
    // Decoding has to come before the two renders below, since they stand for the case where the
    // whole source is already in memory.
    ASSERT_TRUE(script::decode_project_sources(decoded));
    ASSERT_TRUE(measure::render_range_op(decoded, "range whole.wav", o));
    ASSERT_TRUE(script::render_wav_in_session(decoded, "export whole.wav", settings));
    EXPECT_EQ(file_bytes(dir.path / "range.wav"), file_bytes(dir.path / "range whole.wav"));
    EXPECT_EQ(file_bytes(dir.path / "export.wav"), file_bytes(dir.path / "export whole.wav"));
    // Range and tail make 1.25 s, or 60000 frames, so a file with its audio in it passes this
    // bound; equal but empty files would not.
    EXPECT_GT(file_bytes(dir.path / "range.wav").size(), 48000u * 4u);
}

TEST(RenderRange, ACancelledRenderSaysSoAndWritesNothing) {
    Rendered r;
    measure::RenderOptions o;
    o.end = 1.0;
    auto copy = measure::project_copy_for_render(*r.session);
    auto graph = measure::prepare_render_input(*r.session, copy, o);
    ASSERT_TRUE(graph);
    // The cancel is already requested when the render begins, so the outcome does not hang on
    // timing between threads.
    script::start_progress(*r.session->progress, 1, "x");
    script::request_cancel(*r.session->progress);
    auto out = measure::render_file_cached(*r.session, copy, *graph, o, r.dir.path / "c.wav", "c", 0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "the render was cancelled");
    EXPECT_FALSE(std::filesystem::exists(r.dir.path / "c.wav"));
}

TEST(AudibilityRender, TapsEveryTrackInOnePass) {
    Rendered r;
    measure::RenderOptions o;
    o.end = 1.0;
    // Track 99 does not exist but still gets its own place in the result, so the tracks line up
    // with the ids asked for.
    auto out = measure::render_for_audibility(*r.session, o, {m::TrackId{1}, m::TrackId{99}}, true);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->tracks.size(), 2u);
    // (48000 - 8192) / 4800 + 1 band frames; 200 power frames of 5 ms.
    EXPECT_EQ(out->tracks[0].bands.frames.left.size(), 9u);
    EXPECT_EQ(out->tracks[0].powers.size(), 200u);
    // One band step is 4800 frames, and 4800 / 48000 is 0.1 s.
    EXPECT_DOUBLE_EQ(out->band_step, 0.1);
    // Power frame 100 starts at 100 * 240 = 24000 frames, the middle of the one-second clip.
    EXPECT_GT(out->tracks[0].powers[100], 0.0f);
    EXPECT_EQ(out->tracks[1].powers[100], 0.0f);  // not in the project: silent
    ASSERT_TRUE(out->mix);
    EXPECT_EQ(out->mix->left.size(), 48000u);
    EXPECT_FALSE(r.session->progress->active.load());
}

}  // namespace
