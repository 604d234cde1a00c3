// A project whose MIDI track plays the built-in synthesizer renders its notes with `orvo render`:
// the program finds the bundle in the build tree and runs it in the plug-in host program.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/pitch_track.hpp"
#include "model/project.hpp"
#include "model/project_file.hpp"
#include "testsupport/temp_folder.hpp"

namespace orvo_instruments::testing {
namespace {

namespace fs = std::filesystem;
namespace m = daw::model;

// Standard error is folded into the pipe, so a failing render's message ends up in `output`. The
// result is pclose's wait status, or -1 when no shell could be started; 0 means that the command
// ran and exited with 0.
int run(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    return pclose(pipe);
}

TEST(InstrumentsRender, MidiTrackOnTheSynthesizerRendersItsNotes) {
    daw::testsupport::TempFolder dir("instruments-render");
    m::Project project = m::project_new("Song", 48000, 120.0);
    m::Track track = m::track_new(m::TrackId{1}, "Keys");
    m::PluginInsert synth;
    synth.id = m::InsertId{1};
    synth.plugin.path = "orvo_instruments.clap";
    synth.plugin.id = "com.plovatek.synth";
    synth.plugin.name = "Plovatek Synth";
    track.instrument = synth;
    m::MidiClip clip;
    clip.id = m::ClipId{1};
    clip.name = "A4";
    // The clip starts at 0.5 s and its note at 0.0 within it, so at 48000 Hz the note sounds from
    // frame 24000 for one second, to frame 72000. The windows measured below are chosen from these
    // numbers.
    clip.timeline_start_sec = 0.5;
    clip.duration_sec = 1.5;
    clip.notes.push_back(m::MidiNote{0.0, 1.0, 69, 1.0f, 0});
    track.midi_clips.push_back(clip);
    project.tracks.push_back(track);
    auto text = m::write_project_file(project);
    ASSERT_TRUE(text.has_value());
    std::ofstream(dir.path / "p.orvo") << *text;

    std::string output;
    const std::string command = std::string("cd '") + dir.path.string() + "' && '" ORVO_BINARY "' render p.orvo mix.wav";
    ASSERT_EQ(run(command, output), 0) << output;

    std::ifstream in(dir.path / "mix.wav", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The clip ends at 0.5 + 1.5 = 2 s, or 96000 frames. Samples are read from byte 68 on, 8 bytes
    // a frame, so at least 768068 bytes are due. Checking this first also keeps the unsigned
    // subtraction below from wrapping.
    ASSERT_GE(bytes.size(), 68u + 8u * 48000u * 2u);
    const std::size_t frames = (bytes.size() - 68) / 8;
    std::vector<float> left(frames);
    // The left sample is the first 4 of a frame's 8 bytes; memcpy reads it whatever the alignment.
    for (std::size_t i = 0; i < frames; ++i) std::memcpy(&left[i], bytes.data() + 68 + 8 * i, 4);

    // Covers frames from `from` up to but not including `to`, which must be larger or the division
    // is by zero.
    const auto rms = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(left[i]) * left[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    // Stops 1000 frames short of the note's start at 24000.
    EXPECT_LT(rms(0, 23000), 1e-6);           // nothing before the note
    EXPECT_GT(rms(30000, 60000), 0.02);       // the note sounds
    const std::vector<float> note(left.begin() + 30000, left.begin() + 60000);
    auto pitch = daw::analysis::track_pitch(note, 48000, daw::analysis::PitchOptions{});
    ASSERT_TRUE(pitch.has_value());
    std::vector<double> hz;
    for (const auto& f : pitch->frames) {
        if (f.hz) hz.push_back(*f.hz);
    }
    ASSERT_FALSE(hz.empty());
    std::sort(hz.begin(), hz.end());
    // The median ignores a few stray estimates, such as an octave error, that would shift a mean.
    // Key 69 is A4, 440 Hz.
    EXPECT_NEAR(hz[hz.size() / 2], 440.0, 1.0);
}

}  // namespace
}  // namespace orvo_instruments::testing
