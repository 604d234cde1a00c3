/*
 * Tests export planning, the block loop and WAV writing without a real audio engine. A fake
 * renderer computes each sample from its frame number and notes the blocks asked for; the loop
 * hands the audio to a sink, either a collector in memory or the one the file writer supplies. A
 * test can so place a NaN, a peak or an error at an exact frame and then check blocks, progress,
 * results or bytes on disk. The callables made by the fake and the collector point back at them,
 * so both must outlive the render.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "testsupport/alloc_counter.hpp"
#include "graph/export.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::graph {
namespace {

namespace fs = std::filesystem;
using Kind = ExportError::Kind;

// A renderer whose sample at each frame comes from a function, and which notes every block.
struct FakeRenderer {
    // Gets the frame's absolute position, not its offset in the block, so a test can aim at one
    // sample whatever the block size. Channel 0 is left, 1 is right.
    std::function<float(std::uint64_t frame, int channel)> value = [](std::uint64_t, int) { return 0.25f; };
    std::vector<std::pair<std::uint64_t, std::size_t>> blocks;  // (position, length)
    std::optional<ProcessError> fail_at_block;

    BlockRenderer renderer() {
        return [this](std::uint64_t position, std::span<float> l, std::span<float> r) -> ProcessResult<void> {
            // Fails as long as no block has been noted. A failed call notes nothing, so a fresh
            // fake with an error set fails on each call, and one that has already rendered does
            // not fail at all.
            if (fail_at_block && blocks.size() == 0) return std::unexpected(*fail_at_block);
            blocks.emplace_back(position, l.size());
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] = value(position + i, 0);
                r[i] = value(position + i, 1);
            }
            return {};
        };
    }
};

// Joins the samples of successive calls. They are copied because the loop reuses its two block
// buffers.
struct Collected {
    std::vector<float> left, right;
    std::size_t calls = 0;
    BlockSink sink() {
        return [this](std::span<const float> l, std::span<const float> r) -> ExportResult<void> {
            ++calls;
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
            return {};
        };
    }
};

// The return value tells the loop whether to continue; false cancels the render.
const RenderProgress kGoOn = [](std::uint64_t, std::uint64_t) { return true; };

RenderGraph graph_ending_at(std::uint64_t end_frame) {
    RenderGraph g;
    g.end_frame = end_frame;
    g.sample_rate = 48000;
    return g;
}

// No frame count means up to the end of the graph. The block loop takes its count as a separate
// argument, so tests that call it directly state the number twice.
ExportSettings settings(std::optional<std::uint64_t> frames, std::uint64_t block = 4096, std::uint64_t start = 0,
                        std::uint64_t pre_roll = 0, RenderFormat format = RenderFormat::Float32) {
    ExportSettings s;
    s.frames = frames;
    s.block_size = block;
    s.start = start;
    s.pre_roll = pre_roll;
    s.format = format;
    return s;
}

// The first two rows have both a bad block size and an empty graph, and the block size must win;
// that fixes the order of the checks. Without a frame count the length is end minus start, 100 -
// 40 = 60, and a start at or past the end gives Empty instead of a wrapped difference.
TEST(ExportPlanning, ChecksInOrder) {
    struct Case {
        RenderGraph graph;
        ExportSettings settings;
        std::optional<Kind> error;  // none: success
        std::uint64_t frames = 0;
    };
    // start + frames must fit in 64 bits: max - 1 + 1 is max and passes, while max - 1 + 2 would
    // wrap to 0.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // A stereo frame takes 4, 6 or 8 bytes as Pcm16, Pcm24 or Float32. The longest accepted rows
    // hold 4294967164, 4294967166 and 4294967160 bytes of audio. One frame more reaches at least
    // 4294967168, which is refused although it is still 128 below 2^32.
    const Case cases[] = {
        {graph_ending_at(0), settings(std::nullopt, 0), Kind::BlockSize},
        {graph_ending_at(0), settings(std::nullopt, 65537), Kind::BlockSize},
        {graph_ending_at(100), settings(10, 1), std::nullopt, 10},
        {graph_ending_at(100), settings(std::nullopt, 65536), std::nullopt, 100},
        {graph_ending_at(100), settings(std::nullopt, 4096, 40), std::nullopt, 60},
        {graph_ending_at(100), settings(std::nullopt, 4096, 100), Kind::Empty},
        {graph_ending_at(100), settings(std::nullopt, 4096, 500), Kind::Empty},
        {graph_ending_at(0), settings(std::nullopt), Kind::Empty},
        {graph_ending_at(0), settings(0), Kind::Empty},
        {graph_ending_at(0), settings(200, 4096, 1000), std::nullopt, 200},  // past the end is fine
        {graph_ending_at(0), settings(2, 4096, max - 1), Kind::TooLarge},
        {graph_ending_at(0), settings(1, 4096, max - 1), std::nullopt, 1},
        {graph_ending_at(0), settings(1073741791, 4096, 0, 0, RenderFormat::Pcm16), std::nullopt, 1073741791},
        {graph_ending_at(0), settings(1073741792, 4096, 0, 0, RenderFormat::Pcm16), Kind::TooLarge},
        {graph_ending_at(0), settings(715827861, 4096, 0, 0, RenderFormat::Pcm24), std::nullopt, 715827861},
        {graph_ending_at(0), settings(715827862, 4096, 0, 0, RenderFormat::Pcm24), Kind::TooLarge},
        {graph_ending_at(0), settings(536870895), std::nullopt, 536870895},
        {graph_ending_at(0), settings(536870896), Kind::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.settings.block_size << " start " << c.settings.start);
        auto r = export_frame_count(c.graph, c.settings);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, *c.error);
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(*r, c.frames);
        }
    }
}

TEST(ExportError, TextsAndDebugForms) {
    EXPECT_EQ(export_error_text(ExportError::of(Kind::AlreadyExists)),
              "destination already exists; choose another output filename");
    EXPECT_EQ(export_error_text(ExportError::of(Kind::Empty)),
              "export duration must contain at least one frame; the project may be empty");
    EXPECT_EQ(export_error_text(ExportError::of(Kind::BlockSize)), "export block size must be between 1 and 65536 frames");
    EXPECT_EQ(export_error_text(ExportError::of(Kind::TooLarge)),
              "export exceeds the RIFF WAV 4 GiB size limit; choose a shorter duration");
    EXPECT_EQ(export_error_text(ExportError::non_finite(20, 1)),
              "non-finite output at frame 20, channel 1; reduce gain or check audio");
    EXPECT_EQ(export_error_text(ExportError::of(Kind::Cancelled)), "the render was cancelled");
    // A render error passes on the text of the ProcessError it wraps.
    EXPECT_EQ(export_error_text(ExportError::render(ProcessError{ProcessError::Kind::TimeRange})),
              "audio block end overflows the frame counter");
    EXPECT_EQ(ExportError::non_finite(20, 1).debug_text(), "NonFinite { frame: 20, channel: 1 }");
    EXPECT_EQ(ExportError::of(Kind::Cancelled).debug_text(), "Cancelled");
    EXPECT_EQ(ExportError::io("disk full", ENOSPC, "write").source(), "write");
    EXPECT_FALSE(ExportError::of(Kind::Empty).source());
}

TEST(ExportBlockLoop, PreRollBlocksEndExactlyAtTheStart) {
    FakeRenderer fake;
    Collected out;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    const RenderProgress record = [&](std::uint64_t done, std::uint64_t total) {
        progress.emplace_back(done, total);
        return true;
    };
    // Only 1000 frames lie before the start, so the pre-roll of 5000 shrinks to that. Progress
    // counts it too: the total is 1000 + 5000, and the steps are 1000, 1000 + 4096 = 5096 and
    // 6000.
    auto r = run_render_blocks_with(fake.renderer(), 48000, settings(5000, 4096, 1000, 5000), 5000, record, out.sink());
    ASSERT_TRUE(r);
    // The pre-roll is clamped at frame 0: one block of 1000 frames, then the range.
    const std::vector<std::pair<std::uint64_t, std::size_t>> blocks = {{0, 1000}, {1000, 4096}, {5096, 904}};
    EXPECT_EQ(fake.blocks, blocks);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{1000, 6000}, {5096, 6000}, {6000, 6000}};
    EXPECT_EQ(progress, expected);
    // Two calls for three blocks: the pre-roll is rendered but not handed to the sink, and the
    // frame count leaves it out.
    EXPECT_EQ(out.calls, 2u);
    EXPECT_EQ(out.left.size(), 5000u);
    EXPECT_EQ(r->frames, 5000u);
    EXPECT_EQ(r->sample_rate, 48000u);
    EXPECT_FALSE(r->stats);

    // A pre-roll inside the project: blocks of at most the block size, the last ending at start.
    FakeRenderer inner;
    // Rendering starts at 20 - 10 = 10. The third block is cut to 2 frames so that no block
    // straddles frame 20, where the exported range begins.
    ASSERT_TRUE(run_render_blocks_with(inner.renderer(), 48000, settings(10, 4, 20, 10), 10, kGoOn, out.sink()));
    const std::vector<std::pair<std::uint64_t, std::size_t>> inner_blocks = {{10, 4}, {14, 4}, {18, 2}, {20, 4},
                                                                             {24, 4}, {28, 2}};
    EXPECT_EQ(inner.blocks, inner_blocks);
}

TEST(ExportBlockLoop, NonFiniteLeftIsReportedBeforeRightAndPreRollIsNotChecked) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    FakeRenderer fake;
    fake.value = [&](std::uint64_t frame, int channel) {
        if (frame == 5) return nan;                        // pre-roll: ignored
        if (frame == 100 + 10 && channel == 1) return nan; // exported frame 10, right
        if (frame == 100 + 20 && channel == 0) return inf; // exported frame 20, left
        return 0.5f;
    };
    Collected out;
    // The exported range is a single block, frames 100 to 163. Its left channel is checked to the
    // end before the right, so the infinity at 20 is reported although the right channel has a NaN
    // at 10. Frames count from the start of the range: 120 - 100 = 20.
    auto r = run_render_blocks_with(fake.renderer(), 48000, settings(64, 64, 100, 100), 64, kGoOn, out.sink());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExportError::non_finite(20, 0));
    EXPECT_EQ(out.calls, 0u);  // the bad block never reaches the sink

    FakeRenderer later;
    // With blocks of 16, frame 50 is at offset 2 of the fourth block; the error must still say 50.
    later.value = [&](std::uint64_t frame, int channel) { return frame == 50 && channel == 1 ? -inf : 0.5f; };
    r = run_render_blocks_with(later.renderer(), 48000, settings(64, 16), 64, kGoOn, out.sink());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExportError::non_finite(50, 1));
}

TEST(ExportBlockLoop, CancelRenderErrorAndSinkErrorEndTheRender) {
    Collected out;
    FakeRenderer fake;
    const RenderProgress stop = [](std::uint64_t, std::uint64_t) { return false; };
    // The callback refuses after the first pre-roll block, so a cancel takes effect without
    // waiting for the pre-roll to end.
    auto r = run_render_blocks_with(fake.renderer(), 48000, settings(100, 10, 50, 50), 100, stop, out.sink());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Cancelled);
    EXPECT_EQ(out.calls, 0u);
    EXPECT_EQ(fake.blocks.size(), 1u);

    FakeRenderer failing;
    failing.fail_at_block = ProcessError{ProcessError::Kind::BlockCapacity};
    r = run_render_blocks_with(failing.renderer(), 48000, settings(100), 100, kGoOn, out.sink());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Render);
    EXPECT_EQ(r.error().message(), "block exceeds the processor capacity, or capacity is not between 1 and 65536");

    // An error from the sink ends the render and keeps its own text, so a full disk is reported as
    // such.
    const BlockSink refusing = [](std::span<const float>, std::span<const float>) -> ExportResult<void> {
        return std::unexpected(ExportError::io("no room", ENOSPC));
    };
    r = run_render_blocks_with(fake.renderer(), 48000, settings(100), 100, kGoOn, refusing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no room");
}

TEST(ExportBlockLoop, PeaksIgnoreThePreRollAndTheLoopAllocatesNothingPerBlock) {
    FakeRenderer fake;
    // The pre-roll is louder than the range, so a peak that included it would be 9. Peaks are
    // magnitudes: the sample -0.75 gives 0.75.
    fake.value = [](std::uint64_t frame, int channel) {
        if (frame < 100) return 9.0f;  // pre-roll
        return channel == 0 ? (frame == 150 ? -0.75f : 0.1f) : 0.0f;
    };
    const BlockSink discard = [](std::span<const float>, std::span<const float>) -> ExportResult<void> { return {}; };
    auto r = run_render_blocks_with(fake.renderer(), 48000, settings(100, 32, 100, 100), 100, kGoOn, discard);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->peak_left, 0.75f);
    EXPECT_EQ(r->peak_right, 0.0f);

    // The same allocations for 1 block as for 1000: only the two block buffers.
    auto count_for = [&](std::uint64_t frames) {
        FakeRenderer quiet;
        // Reserved before counting starts, so the fake's own list does not allocate during the
        // render. The longer run makes 64000 / 64 = 1000 blocks.
        quiet.blocks.reserve(2000);
        testsupport::CountAllocations counting;
        (void)run_render_blocks_with(quiet.renderer(), 48000, settings(frames, 64), frames, kGoOn, discard);
        return counting.count();
    };
    EXPECT_EQ(count_for(64), count_for(64000));
}

TEST(CaptureWindow, KnownAnswer) {
    RenderGraph g = graph_ending_at(0);
    g.tracks.resize(3);
    g.tracks[0].downstream_latency = 512;
    g.tracks[1].downstream_latency = 4096;
    g.tracks[1].active = false;  // inactive tracks do not count
    // The start is 48000 - 24000 - 512 = 23488, and the length 96000 + 24000 + 512 = 120512
    // reaches 144000, the end of the exported range. Counting the inactive track's 4096 would move
    // the start to 19904.
    EXPECT_EQ(capture_window(g, settings(96000, 4096, 48000, 24000), 96000, 0), (std::pair<std::int64_t, std::uint64_t>{23488, 120512}));
    // The last argument is taken off the latency: 512 - 512 leaves only the pre-roll before the
    // start.
    EXPECT_EQ(capture_window(g, settings(96000, 4096, 48000, 24000), 96000, 512).first, 24000);
    // Before frame 0: the start is negative and the length covers it.
    EXPECT_EQ(capture_window(g, settings(100, 4096, 0, 0), 100, 0), (std::pair<std::int64_t, std::uint64_t>{-512, 612}));
}

// ---- WAV export around the fake renderer ----

struct TempFolder : daw::testsupport::TempFolder {
    TempFolder() : daw::testsupport::TempFolder("export-test") {}
    // Lists whatever lies directly in the folder, so a forgotten working file shows up too. Sorted
    // because directory_iterator promises no order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts from the highest byte and shifts it up, which reads little-endian on any host. The
// unsigned cast keeps bytes of 0x80 and above from being sign-extended.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}

// Joins the bytes as unsigned and only then takes the 16 bits as signed: 00 80 becomes 0x8000,
// which is -32768.
std::int32_t pcm16_at(const std::string& bytes, std::size_t offset) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                                                (static_cast<unsigned char>(bytes[offset + 1]) << 8)));
}

// Runs the real file writer around the block loop. Planning is not part of it, so the caller has
// to give a frame count that fits s.
ExportResult<RenderSummary> fake_wav(FakeRenderer& fake, const fs::path& destination, const ExportSettings& s,
                                     std::uint64_t frames, const RenderProgress& progress = kGoOn) {
    return write_wav_export(destination, 48000, s.format, [&](const BlockSink& sink) {
        return run_render_blocks_with(fake.renderer(), 48000, s, frames, progress, sink);
    });
}

TEST(WavExport, Pcm24HeaderSizes) {
    TempFolder dir;
    FakeRenderer fake;
    auto r = fake_wav(fake, dir.path / "out.wav", settings(10, 4096, 0, 0, RenderFormat::Pcm24), 10);
    ASSERT_TRUE(r) << r.error().message();
    const std::string bytes = read_all(dir.path / "out.wav");
    // A 68-byte header, then 10 frames of 2 channels of 3 bytes. The RIFF size at byte 4 leaves
    // out the first 8 bytes, 128 - 8 = 120; the data size is the header's last field, at 64.
    ASSERT_EQ(bytes.size(), 68u + 60u);
    EXPECT_EQ(u32_at(bytes, 4), 120u);
    EXPECT_EQ(u32_at(bytes, 64), 60u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.wav"});
}

TEST(WavExport, SampleConversionAndClipCount) {
    TempFolder dir;
    const std::vector<float> values = {0.5f, -1.0f, 1.0f, 1.5f};
    FakeRenderer fake;
    fake.value = [&](std::uint64_t frame, int channel) { return channel == 0 ? values[frame] : 0.0f; };
    auto r = fake_wav(fake, dir.path / "a.wav", settings(4, 4096, 0, 0, RenderFormat::Pcm16), 4);
    ASSERT_TRUE(r);
    // 1.0 scales to 32768 and is held at 32767 without counting as clipped; only 1.5 lies beyond
    // full scale.
    EXPECT_EQ(r->clipped_samples, 1u);
    const std::string bytes = read_all(dir.path / "a.wav");
    ASSERT_EQ(bytes.size(), 44u + 16u);
    // Left samples are 4 bytes apart, since a 16-bit right sample follows each one.
    EXPECT_EQ(pcm16_at(bytes, 44), 16384);
    EXPECT_EQ(pcm16_at(bytes, 48), -32768);
    EXPECT_EQ(pcm16_at(bytes, 52), 32767);
    EXPECT_EQ(pcm16_at(bytes, 56), 32767);

    FakeRenderer loud;
    // A float file can hold values beyond full scale, so 2.0 is stored unchanged and not counted
    // as clipped, yet still shows in the peak.
    loud.value = [](std::uint64_t, int) { return 2.0f; };
    r = fake_wav(loud, dir.path / "f.wav", settings(1), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->clipped_samples, 0u);
    EXPECT_EQ(r->peak_left, 2.0f);
    const std::string f = read_all(dir.path / "f.wav");
    float sample = 0.0f;
    std::memcpy(&sample, f.data() + 68, 4);
    EXPECT_EQ(sample, 2.0f);
}

TEST(WavExport, FailuresLeaveNoFileBehind) {
    TempFolder dir;
    const fs::path existing = dir.path / "taken.wav";
    { std::ofstream(existing) << "keep"; }
    FakeRenderer fake;
    auto r = fake_wav(fake, existing, settings(10), 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "destination already exists; choose another output filename");
    EXPECT_EQ(read_all(existing), "keep");
    // No block was asked for, so a taken name is found before the render and not after a long one.
    EXPECT_TRUE(fake.blocks.empty());
    // A folder or a dangling link is "existing" too.
    fs::create_directory(dir.path / "folder.wav");
    EXPECT_EQ(fake_wav(fake, dir.path / "folder.wav", settings(10), 10).error().kind, Kind::AlreadyExists);
    // A check that follows links would find nothing at the target and take the name as free; the
    // link itself has to count.
    fs::create_symlink(dir.path / "nowhere", dir.path / "link.wav");
    EXPECT_EQ(fake_wav(fake, dir.path / "link.wav", settings(10), 10).error().kind, Kind::AlreadyExists);

    FakeRenderer bad;
    // Frame 5000 is in the second block of 4096, so one good block has already gone to the writer
    // when the render fails.
    bad.value = [](std::uint64_t frame, int) { return frame == 5000 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; };
    r = fake_wav(bad, dir.path / "nan.wav", settings(8000), 8000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExportError::non_finite(5000, 0));

    const RenderProgress stop = [](std::uint64_t, std::uint64_t) { return false; };
    r = fake_wav(fake, dir.path / "cancel.wav", settings(10, 4, 8, 8), 10, stop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Cancelled);

    // These are the entries the test made itself: neither failed export left its destination or a
    // working file.
    const std::vector<std::string> left_over = {"folder.wav", "link.wav", "taken.wav"};
    EXPECT_EQ(dir.names(), left_over);

    r = fake_wav(fake, dir.path / "missing" / "x.wav", settings(10), 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Io);
}

TEST(WavExport, ADestinationCreatedDuringTheRenderIsNeverReplaced) {
    TempFolder dir;
    const fs::path destination = dir.path / "late.wav";
    FakeRenderer fake;
    // The other file appears while the first sample is rendered, after the early check has passed.
    // The writer must therefore refuse again when it puts the finished file in place.
    fake.value = [&](std::uint64_t frame, int channel) {
        if (frame == 0 && channel == 0) std::ofstream(destination) << "theirs";
        return 0.5f;
    };
    auto r = fake_wav(fake, destination, settings(100), 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::AlreadyExists);
    EXPECT_EQ(read_all(destination), "theirs");
    // The finished render is dropped without leaving a working file beside the other one.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"late.wav"});
}

TEST(WavExport, PlanningErrorsComeBeforeAnyFile) {
    TempFolder dir;
    RenderGraph empty = graph_ending_at(0);
    // export_wav plans before it opens anything, so both errors leave the folder empty. With a
    // block size of 0 the empty graph is not what gets reported.
    auto r = export_wav(empty, dir.path / "x.wav", settings(std::nullopt), kGoOn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Empty);
    r = export_wav(empty, dir.path / "x.wav", settings(std::nullopt, 0), kGoOn);
    EXPECT_EQ(r.error().kind, Kind::BlockSize);
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace daw::graph
