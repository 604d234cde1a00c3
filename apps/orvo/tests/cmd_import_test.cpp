/*
 * Imports generated audio into temporary projects and checks the stored sources, tracks and clips,
 * as well as the lengths that checking, rendering and scripts report for them. Small writers make
 * the WAV files, and ffmpeg encodes the other formats where it is installed. Most tests create a
 * project, run commands with its folder as the working directory, then load the project file to
 * inspect it. The failure tests compare the project before and after a refused import.
 */
#include "cli_support.hpp"
#include "orvo/project_io.hpp"

#include "dsp/resample.hpp"
#include "graph/wav_writer.hpp"
#include "model/controller.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

using orvo::test::run_orvo;
using orvo::test::TempDir;
namespace model = daw::model;

namespace {

// Writes a stereo file of constant 0.25, enough where only length and identity matter. A failed
// ASSERT here returns from the helper alone, and the calling test runs on.
void write_tone(const std::filesystem::path& path, std::uint32_t rate, std::size_t frames) {
    auto w = daw::graph::WavWriter::create(path, ".tmp-", 2, rate, daw::graph::RenderFormat::Pcm16);
    ASSERT_TRUE(w);
    std::vector<float> s(frames * 2, 0.25f);
    ASSERT_TRUE(w->write_interleaved(s.data(), frames));
    ASSERT_TRUE(w->finish());
}

// A 16-bit sine of `frames` frames, so resampling has real signal to work on.
void write_sine(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
    // The temporary prefix goes to the writer, and finish() must come last, after the samples.
    auto w = daw::graph::WavWriter::create(path, ".tmp-", channels, rate, daw::graph::RenderFormat::Pcm16);
    ASSERT_TRUE(w);
    std::vector<float> s(frames * channels);
    // The index runs over interleaved samples, and the whole-number division i / channels turns it
    // into a frame: in stereo, samples 6 and 7 both belong to frame 3 and get the same value.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i / channels) / rate));
    ASSERT_TRUE(w->write_interleaved(s.data(), frames));
    ASSERT_TRUE(w->finish());
}

// The shell returns a non-zero status when the program is not found, so this is false there too.
bool have_ffmpeg() { return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(ImportCommand, AddsSourceTrackAndClipAsOneStep) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    write_tone(dir / "tone.wav", 48000, 24000);
    // The second argument is the folder that relative names such as p.orvo start from.
    auto run = run_orvo({"import", "p.orvo", "tone.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Imported tone.wav: 24000 frames at 48000 Hz, 2 channels. Project saved.\n");
    auto p = orvo::load_project_file(dir / "p.orvo");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->audio_sources.size(), 1u);
    EXPECT_EQ(p->audio_sources[0].id.value, 1u);
    EXPECT_EQ(p->audio_sources[0].path, "tone.wav") << "inside the project folder the path is relative";
    EXPECT_EQ(p->audio_sources[0].content_hash.substr(0, 7), "sha256:");
    ASSERT_EQ(p->tracks.size(), 1u);
    EXPECT_EQ(p->tracks[0].id.value, 1u);
    EXPECT_EQ(p->tracks[0].name, "tone");
    ASSERT_EQ(p->tracks[0].clips.size(), 1u);
    EXPECT_EQ(p->tracks[0].clips[0].id.value, 1u);
    // 24000 frames at 48000 Hz last 0.5 s.
    EXPECT_EQ(p->tracks[0].clips[0].duration_sec, 0.5);

    // One undo removes the source and the track: replay the import on a controller to check.
    auto before = model::project_new("x", 48000, 120);
    // The controller starts from an empty project, so whatever remains after the undo would come
    // from the batch.
    auto ctl = model::controller_new_default(before);
    ASSERT_TRUE(ctl);
    std::vector<model::Edit> batch;
    batch.push_back(model::edits::AddSource{p->audio_sources[0]});
    batch.push_back(model::edits::AddTrack{p->tracks[0]});
    // Both edits travel in one Batch, which is why a single undo has to clear the source and the
    // track together.
    ASSERT_TRUE(ctl->apply_edit(model::edits::Batch{std::move(batch)}));
    ASSERT_TRUE(ctl->undo());
    EXPECT_TRUE(ctl->project().audio_sources.empty());
    EXPECT_TRUE(ctl->project().tracks.empty());
}

// A whole source of any length at any rate becomes a clip of exactly its converted length, which
// the import command, the script imports, check-audio and render all accept and agree on.
struct SourceCase {
    std::uint32_t rate;
    std::uint16_t channels;
    // Frames for each channel, at the source's own rate and not the project's.
    std::size_t frames;
    std::string codec;  // ffmpeg's codec arguments for a file made from the PCM one; empty: PCM
    std::string extension = ".wav";
};

// GoogleTest finds this by name and uses it to describe the parameter in its output, in place of a
// dump of bytes.
void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames " << c.codec;
}

class WholeSources : public testing::TestWithParam<SourceCase> {};

// Takes one source through import, check-audio, render and a script, and expects the same
// converted length from each. The expected value comes from convert_frame_count, so the test asks
// for agreement with that function rather than for numbers written out by hand.
TEST_P(WholeSources, PlayAtTheirConvertedLength) {
    const SourceCase& c = GetParam();
    TempDir dir;
    const std::string file = "source" + c.extension;
    if (c.codec.empty()) {
        write_sine(dir / file, c.rate, c.channels, c.frames);
    } else {
        // Only the encoded cases need ffmpeg; the PCM ones run without it.
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
        write_sine(dir / "pcm.wav", c.rate, c.channels, c.frames);
        const std::string encode = fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -i '{}' {} '{}'",
                                               (dir / "pcm.wav").string(), c.codec, (dir / file).string());
        ASSERT_EQ(std::system(encode.c_str()), 0);
    }
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    auto imported = run_orvo({"import", "p.orvo", file}, dir.path);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    auto p = orvo::load_project_file(dir / "p.orvo");
    // The size is tested along with the load, because the next line refers to element 0.
    ASSERT_TRUE(p && p->audio_sources.size() == 1);
    const model::AudioSource& source = p->audio_sources[0];
    EXPECT_EQ(source.sample_rate, c.rate);
    // ADPCM decodes its last block whole when no header says otherwise.
    if (c.codec.find("adpcm") == std::string::npos) {
        // For PCM and FLAC the stored length is the written one to the frame. The ADPCM case goes
        // on with whatever length was stored.
        EXPECT_EQ(source.duration_frames, c.frames);
    }
    // 44106 frames at 44100 Hz come to about 48006.5 at 48000 Hz, so two places that rounded
    // differently would disagree by a frame here.
    const std::uint64_t converted = *daw::dsp::convert_frame_count(source.duration_frames, c.rate, 48000);
    EXPECT_EQ(imported.out,
              fmt::format("Imported {}: {} frames at 48000 Hz, {} channels. Project saved.\n", file, converted, c.channels));

    auto checked = run_orvo({"check-audio", "p.orvo"}, dir.path);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    auto rendered = run_orvo({"render", "p.orvo", "mix.wav"}, dir.path);
    // Only the beginning of the line is compared, up to the frame count and rate; on a mismatch
    // both output streams are shown.
    EXPECT_TRUE(rendered.out.starts_with(fmt::format("Rendered mix.wav: {} frames at 48000 Hz", converted)))
        << rendered.out << rendered.err;

    // The script imports: a file as a track, as a clip on a track, and as a bare source.
    std::ofstream(dir / "import.rhai") << fmt::format(
        "import_files([\"{0}\"]);\n"
        "import_clip(add_track(\"B\"), \"{0}\", 0.0);\n"
        "import_audio(\"{0}\");\n"
        "say(`${{render_wav(\"script.wav\")}}`);\n",
        file);
    // The doubled braces in the format string come out single, so the script interpolates the
    // value of render_wav and prints it first. That number must equal the converted length,
    // although the source now sits on two tracks and is also imported without a clip.
    auto script = run_orvo({"run", "import.rhai"}, dir.path);
    EXPECT_TRUE(script.out.starts_with(fmt::format("{}\n", converted))) << script.out << script.err;
}

// Apart from the 48000 Hz case, which needs no conversion, each length gives a fraction of a frame
// at 48000 Hz: 32001 frames at 32000 Hz make 48001.5, and 22051 at 22050 Hz about 48002.2. Keep
// that property when adding cases.
INSTANTIATE_TEST_SUITE_P(
    RatesAndLengths, WholeSources,
    testing::Values(SourceCase{44100, 1, 44106, ""}, SourceCase{44100, 2, 44107, ""}, SourceCase{11025, 1, 11027, ""},
                    SourceCase{22050, 2, 22051, ""}, SourceCase{32000, 1, 32001, ""}, SourceCase{88200, 1, 88201, ""},
                    SourceCase{96000, 2, 48001, ""}, SourceCase{96000, 1, 96003, ""}, SourceCase{48000, 1, 48001, ""},
                    SourceCase{44100, 2, 100003, "-c:a flac", ".flac"}, SourceCase{44100, 1, 44106, "-c:a adpcm_ms"}));

TEST(ImportCommand, NewIdsFollowTheLargestAndOutsidePathsStayAbsolute) {
    TempDir dir, elsewhere;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    write_tone(elsewhere / "a.wav", 44100, 4410);
    ASSERT_EQ(run_orvo({"import", "p.orvo", (elsewhere / "a.wav").string()}, dir.path).exit_code, 0);
    // Give the existing clip the ID 9 on a second track with clip 4, then import again.
    auto p = orvo::load_project_file(dir / "p.orvo");
    ASSERT_TRUE(p);
    // The expected path is made canonical, since the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(p->audio_sources[0].path, std::filesystem::canonical(elsewhere / "a.wav"));
    // The largest clip ID is put on the first track and a smaller one on the last, so taking the
    // last clip's ID plus one would give 5 and fail.
    p->tracks[0].clips[0].id = model::ClipId{9};
    model::Track second = p->tracks[0];
    second.id = model::TrackId{5};
    second.clips[0].id = model::ClipId{4};
    p->tracks.push_back(second);
    ASSERT_TRUE(orvo::save_project_to(*p, dir / "p.orvo"));
    ASSERT_EQ(run_orvo({"import", "p.orvo", (elsewhere / "a.wav").string()}, dir.path).exit_code, 0);
    p = orvo::load_project_file(dir / "p.orvo");
    ASSERT_EQ(p->tracks.size(), 3u);
    // Track IDs are now 1 and 5, so the next is 6, not the count plus one, which would be 3.
    EXPECT_EQ(p->tracks[2].id.value, 6u);
    // 10 follows clip 9 of another track: clip IDs are counted across the whole project.
    EXPECT_EQ(p->tracks[2].clips[0].id.value, 10u);
    // Importing the same file again adds a second source instead of reusing the first.
    EXPECT_EQ(p->audio_sources[1].id.value, 2u);
}

TEST(ImportCommand, FailuresLeaveTheProjectUntouched) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    auto before = orvo::load_project_file(dir / "p.orvo");
    // In turn: a file that is not audio, an audio file that does not exist, and a project that
    // does not exist.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"import", "p.orvo", "p.orvo"},
             {"import", "p.orvo", "missing.wav"},
             {"import", "missing.orvo", "p.orvo"},
         }) {
        auto run = run_orvo(args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        // One newline means the error is a single line. Its wording is left open here.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
    // Compares the loaded projects, not the bytes of the file.
    EXPECT_EQ(*orvo::load_project_file(dir / "p.orvo"), *before);
}

// A FLAC whose stream information claims more samples than the decoded audio may hold is
// refused at once with the refusal of a file that long, and the project stays as it was.
TEST(ImportCommand, AFileClaimingTooLongALengthIsRefusedAndNothingStored) {
    // The FLAC is made by ffmpeg, so without it there is nothing to alter.
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    write_sine(dir / "tone.wav", 48000, 2, 48000);
    ASSERT_EQ(std::system(fmt::format("ffmpeg -nostdin -v error -y -i '{}' -c:a flac '{}'", (dir / "tone.wav").string(),
                                      (dir / "tone.flac").string())
                              .c_str()),
              0);
    std::string bytes;
    {
        std::ifstream in(dir / "tone.flac", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // "fLaC", the block's header, then rate (20 bits), channels (3), bits (5), total samples (36).
    ASSERT_GT(bytes.size(), 26u);
    // The fields start at byte 18, after 4 bytes of marker, 4 of header and 10 of block and frame
    // sizes. Rate, channels and bits take 28 bits, so the 36-bit total begins in the lower half of
    // byte 21. The mask keeps the upper half, which still belongs to the bit depth.
    bytes[21] = static_cast<char>((static_cast<unsigned char>(bytes[21]) & 0xF0) | 0x0F);
    // Together with those four bits this makes the total 2^36 - 1 samples, while the audio itself
    // still lasts one second.
    for (std::size_t i = 22; i < 26; ++i) bytes[i] = '\xFF';
    std::ofstream(dir / "long.flac", std::ios::binary) << bytes;

    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    std::ifstream before_file(dir / "p.orvo", std::ios::binary);
    // The raw bytes are kept, so even a rewrite with equal content but other formatting would
    // show.
    const std::string before{std::istreambuf_iterator<char>(before_file), {}};
    const auto run = run_orvo({"import", "p.orvo", "long.flac"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: audio import failed: long.flac: decoded audio exceeds cache byte limit\n");
    std::ifstream after_file(dir / "p.orvo", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_file), {}), before);
    // Measuring reads the file as far as importing does, and refuses it alike.
    const auto measured = run_orvo({"measure", "long.flac"}, dir.path);
    // The same text is expected from both commands, down to the prefix about importing.
    EXPECT_EQ(measured.exit_code, 1);
    EXPECT_EQ(measured.err, run.err);
}

TEST(CheckAudioCommand, ReportsPreparedSources) {
    TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    // A project without sources is a success, and the count's wording is plural for 0 and singular
    // for 1.
    auto empty = run_orvo({"check-audio", "p.orvo"}, dir.path);
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "Prepared 0 audio sources at 48000 Hz\n");
    write_tone(dir / "tone.wav", 44100, 4410);
    ASSERT_EQ(run_orvo({"import", "p.orvo", "tone.wav"}, dir.path).exit_code, 0);
    // Run without a working folder on purpose: the stored path is the relative "tone.wav", so it
    // has to be resolved from the project's folder.
    auto one = run_orvo({"check-audio", (dir / "p.orvo").string()});
    EXPECT_EQ(one.out, "Prepared 1 audio source at 48000 Hz\n");
    // A replaced source no longer matches what the project stored.
    std::filesystem::remove(dir / "tone.wav");
    // The new file has the same name, rate and sample value but twice the length, so the name
    // alone cannot vouch for it.
    write_tone(dir / "tone.wav", 44100, 8820);
    auto changed = run_orvo({"check-audio", (dir / "p.orvo").string()});
    EXPECT_EQ(changed.exit_code, 1);
    EXPECT_NE(changed.err.find("source 1 changed"), std::string::npos) << changed.err;
    auto missing = run_orvo({"check-audio", (dir / "none.orvo").string()});
    EXPECT_EQ(missing.err, "Error: " + (dir / "none.orvo").string() + ": No such file or directory\n");
    EXPECT_EQ(missing.out, "");
}
