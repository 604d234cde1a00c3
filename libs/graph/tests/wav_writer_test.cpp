/*
 * Checks WAV files byte by byte as the writer leaves them on disk, along with its clip counts and
 * the fate of its temporary file. The usual path is to create a writer, feed it frames, call
 * finish, then read the file back with bytes_of and pick out fields with u32_at. Samples stay
 * under a temporary name until finish publishes them, so counting the folder's entries shows
 * whether one was left behind. Other tests leave that path: a destination already taken, a writer
 * dropped unfinished, a checkpoint read while the writer still runs.
 */
#include "core/atomic_file.hpp"
#include "graph/export.hpp"
#include "graph/wav_writer.hpp"
#include "testsupport/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace daw::graph;

namespace {

struct Folder : daw::testsupport::TempFolder {
    Folder() : TempFolder("wav-test") {}
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})); }
};

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Little-endian, so the loop starts from the top byte: 78 00 00 00 gives 0x78 = 120. The cast
// keeps bytes from 0x80 up from being sign-extended. The caller must make sure that at + 3 lies
// inside the string.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

}  // namespace

TEST(WavWriter, Pcm24StereoLayoutAndSizes) {
    Folder dir;
    fs::path dest = dir.path / "out.wav";
    auto w = WavWriter::create(dest, ".orvo-export-", 2, 48000, RenderFormat::Pcm24);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->temp_path().filename().string().substr(0, 13), ".orvo-export-");
    EXPECT_TRUE(daw::core::is_own_temporary_name(w->temp_path().filename().string()));
    std::vector<float> left(10, 0.25f), right(10, -0.25f);
    const float* ch[] = {left.data(), right.data()};
    ASSERT_TRUE(w->write_planar(ch, 10));
    ASSERT_TRUE(w->finish());
    std::string b = bytes_of(dest);
    // The header takes 12 bytes for RIFF, 8 + 40 for the format and 8 before the data, 68 in all;
    // the audio is 10 frames * 2 channels * 3 bytes = 60. The RIFF size leaves out its own first 8
    // bytes: 128 - 8 = 120.
    ASSERT_EQ(b.size(), 68u + 60u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), 120u);
    EXPECT_EQ(u32_at(b, 16), 40u);
    EXPECT_EQ(u32_at(b, 40), 3u) << "channel mask front left and right";
    EXPECT_EQ(static_cast<unsigned char>(b[44]), 1u) << "PCM sub-format";
    EXPECT_EQ(b.substr(60, 4), "data");
    EXPECT_EQ(u32_at(b, 64), 60u);
    // 0.25 * 2^23 = 2097152 = 0x200000
    EXPECT_EQ(static_cast<unsigned char>(b[70]), 0x20);
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(WavWriter, Pcm16ConversionRoundsClampsAndCounts) {
    Folder dir;
    fs::path dest = dir.path / "out.wav";
    auto w = WavWriter::create(dest, ".orvo-export-", 1, 44100, RenderFormat::Pcm16);
    ASSERT_TRUE(w);
    const float samples[] = {0.5f, -1.0f, 1.0f, 1.5f, -2.0f, std::nanf("")};
    ASSERT_TRUE(w->write_interleaved(samples, 6));
    // 1.5, -2.0 and the NaN count. 1.0 does not, though it is stored as 32767: the first clipped
    // frame is 3, not 2.
    EXPECT_EQ(w->clipped_samples(), 3u);
    EXPECT_EQ(w->clips().first_frame, 3u);
    const float later[] = {0.0f, 1.01f};
    ASSERT_TRUE(w->write_interleaved(later, 2));  // a later block keeps the first
    // 1.01 is frame 7 of the file and brings the count to 4.
    EXPECT_EQ(w->clips(), (ClipCount{4, 3}));
    ASSERT_TRUE(w->finish());
    std::string b = bytes_of(dest);
    ASSERT_EQ(b.size(), 44u + 16u);
    auto s16 = [&](int i) { return static_cast<std::int16_t>(static_cast<unsigned char>(b[44 + 2 * i]) |
                                                             (static_cast<unsigned char>(b[45 + 2 * i]) << 8)); };
    // The scale is 32768: 0.5 gives 16384, while 1.0 would give 32768, one more than 16 bits hold,
    // and stops at 32767.
    EXPECT_EQ(s16(0), 16384);
    EXPECT_EQ(s16(1), -32768);
    EXPECT_EQ(s16(2), 32767);
    EXPECT_EQ(s16(3), 32767);
    EXPECT_EQ(s16(4), -32768);
    EXPECT_EQ(s16(5), 0);
    EXPECT_EQ(u32_at(b, 16), 16u);
    // The words for it name the first on the timeline (the file starting at 2 s there).
    EXPECT_EQ(clipping_note(w->clips(), 44100, 2.0)->filled(),
              "4 samples clipped (over full scale), the first at 2.000 s: lower the level or export 32-bit float");
    EXPECT_EQ(clipping_note(ClipCount{}, 44100, 2.0), std::nullopt);
}

TEST(WavWriter, Float32MonoIsUnclampedAndNeverReplaces) {
    Folder dir;
    fs::path dest = dir.path / "out.wav";
    auto w = WavWriter::create(dest, ".orvo-transform-", 1, 48000, RenderFormat::Float32);
    ASSERT_TRUE(w);
    {
        // Another program takes the name while the writer runs.
        std::ofstream(dest) << "keep";
    }
    auto early = WavWriter::create(dest, ".orvo-transform-", 1, 48000, RenderFormat::Float32);
    ASSERT_FALSE(early) << "an existing destination is refused before anything is written";
    EXPECT_EQ(early.error().stage, WavError::Stage::AlreadyExists);
    const float two = 2.0f;
    ASSERT_TRUE(w->write_interleaved(&two, 1));
    EXPECT_EQ(w->clipped_samples(), 0u);
    auto r = w->finish();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, WavError::Stage::AlreadyExists);
    EXPECT_EQ(bytes_of(dest), "keep");
    // The writer is still in scope here, so the failed finish removed its file, not the
    // destructor.
    EXPECT_EQ(dir.entries(), 1u) << "the temporary file is removed";

    fs::path fresh = dir.path / "new.wav";
    auto w2 = WavWriter::create(fresh, ".orvo-transform-", 1, 48000, RenderFormat::Float32);
    ASSERT_TRUE(w2->write_interleaved(&two, 1));
    ASSERT_TRUE(w2->finish());
    std::string b = bytes_of(fresh);
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(u32_at(b, 40), 1u) << "mono channel mask";
    EXPECT_EQ(static_cast<unsigned char>(b[44]), 3u) << "IEEE float sub-format";
    float v;
    std::memcpy(&v, b.data() + 68, 4);
    EXPECT_EQ(v, 2.0f);
    // Temporary files are often made for their owner alone; the published one must be readable by
    // others.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(WavWriter, DroppedWriterLeavesNothing) {
    Folder dir;
    {
        auto w = WavWriter::create(dir.path / "x.wav", ".orvo-export-", 2, 48000, RenderFormat::Float32);
        ASSERT_TRUE(w);
    }
    // Leaving the block destroyed the writer unfinished, so neither its temporary file nor x.wav
    // may remain.
    EXPECT_EQ(dir.entries(), 0u);
    EXPECT_FALSE(WavWriter::create(dir.path / "missing" / "x.wav", ".orvo-export-", 2, 48000, RenderFormat::Float32));
}

TEST(WavWriter, CheckpointLeavesAWholeFileBehindAWriterThatNeverFinishes) {
    Folder dir;
    auto w = WavWriter::create(dir.path / "take.wav", ".take.wav.recording-", 2, 48000, RenderFormat::Float32);
    ASSERT_TRUE(w);
    const float frames[6] = {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f};
    // The count is in frames, not samples: this writes four floats, and frames + 4 below is the
    // third frame.
    ASSERT_TRUE(w->write_interleaved(frames, 2));
    ASSERT_TRUE(w->checkpoint());
    ASSERT_TRUE(w->write_interleaved(frames + 4, 1));  // not yet in the header
    const std::string b = bytes_of(w->temp_path());
    // Two frames of 2 * 4 bytes make 16, so the RIFF size is 76. The third frame's 8 bytes may
    // already be in the file, so its total size is not checked until finish.
    EXPECT_EQ(u32_at(b, 4), 68u - 8u + 16u);
    EXPECT_EQ(u32_at(b, 64), 16u) << "data size of the two frames checkpointed";
    float first;
    std::memcpy(&first, b.data() + 68, 4);
    EXPECT_EQ(first, 0.5f);
    ASSERT_TRUE(w->finish());
    EXPECT_EQ(bytes_of(dir.path / "take.wav").size(), 68u + 24u);
}
