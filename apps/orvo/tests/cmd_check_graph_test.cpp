/*
 * Runs check-graph on a demo project, on a project with one imported tone and on a missing file,
 * and compares all that it prints.
 */
#include "cli_support.hpp"

#include "graph/wav_writer.hpp"

#include <gtest/gtest.h>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

TEST(CheckGraphCommand, ReportsPreparedSourcesAndTheGraph) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"demo", "d.orvo"}, dir.path).exit_code, 0);
    auto run = run_orvo({"check-graph", "d.orvo"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Prepared 0 audio sources at 48000 Hz\nCompiled 3 tracks, 0 clips, 0 frames at 48000 Hz\n");

    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    // Half the project's rate on purpose, so the frame count in the answer shows whether it is
    // given in the project's frames or the file's.
    auto w = daw::graph::WavWriter::create(dir / "tone.wav", ".tmp-", 2, 24000, daw::graph::RenderFormat::Pcm16);
    ASSERT_TRUE(w);
    // 1200 stereo frames, interleaved.
    std::vector<float> samples(2 * 1200, 0.25f);
    ASSERT_TRUE(w->write_interleaved(samples.data(), 1200));
    ASSERT_TRUE(w->finish());
    ASSERT_EQ(run_orvo({"import", "p.orvo", "tone.wav"}, dir.path).exit_code, 0);
    // With one source, one track and one clip, this also checks the singular words, where the demo
    // gave plurals and zeros.
    run = run_orvo({"check-graph", "p.orvo"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 1200 frames at 24000 Hz are 2400 at the project's 48000 Hz.
    EXPECT_EQ(run.out, "Prepared 1 audio source at 48000 Hz\nCompiled 1 track, 1 clip, 2400 frames at 48000 Hz\n");

    auto missing = run_orvo({"check-graph", "nothing.orvo"}, dir.path);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: nothing.orvo: No such file or directory\n");
}

}  // namespace
