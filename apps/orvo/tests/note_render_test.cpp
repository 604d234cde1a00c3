// Note corrections are heard in `orvo render`: a detuned sine pulled to its scale pitch, and a
// sung vibrato straightened, both measured in the rendered file.
#include "cli_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/pitch_track.hpp"
#include "graph/wav_writer.hpp"
#include "script/clip_settings.hpp"
#include "script/note_edits.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_save.hpp"
#include "testsupport/float_wav.hpp"

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

namespace m = daw::model;
namespace s = daw::script;

// Writes a synthetic tone, puts it through a project with detected notes and the voice algorithm,
// edits those notes and measures the pitch of the file the render command writes. Edits are made
// on a session in memory while the command works from the project on disk, so a save has to stand
// between an edit and its render. Tone and measurement both use MIDI units, which makes the
// expected values and tolerances semitones. Helpers that return a value check with EXPECT, because
// gtest's ASSERT macros can only leave a void function.
constexpr std::uint32_t kRate = 48000;

// A mono float WAV of 2 s whose pitch in MIDI units at time t is pitch(t).
template <class Pitch>
void write_tone(const std::filesystem::path& path, Pitch pitch) {
    std::vector<float> samples(2 * kRate);
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // MIDI 69 is 440 Hz and 12 units double it: a pitch of 69.3 gives 440 * 2^(0.3/12), about
        // 447.7 Hz.
        const double hz = 440.0 * std::pow(2.0, (pitch(static_cast<double>(i) / kRate) - 69.0) / 12.0);
        // The phase is summed step by step because the pitch may vary; sin(2 * pi * hz * t) with a
        // changing hz would swing further from the wanted pitch as t grows.
        phase += 2.0 * std::numbers::pi * hz / kRate;
        samples[i] = static_cast<float>(0.4 * std::sin(phase));
    }
    auto w = daw::graph::WavWriter::create(path, ".tmp-", 1, kRate, daw::graph::RenderFormat::Float32);
    ASSERT_TRUE(w);
    const float* channels[1] = {samples.data()};
    ASSERT_TRUE(w->write_planar(channels, samples.size()));
    ASSERT_TRUE(w->finish());
}

// Pitches (MIDI) of the voiced frames of a stereo render's left channel, away from the ends.
std::vector<double> rendered_pitches(const std::filesystem::path& path) {
    const std::vector<float> interleaved = daw::testsupport::read_float_wav(path);
    std::vector<float> left;
    // Left samples sit at the even indices; the bound i + 1 drops a last sample that has no right
    // partner.
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    auto track = daw::analysis::track_pitch(left, kRate, daw::analysis::PitchOptions{});
    EXPECT_TRUE(track);
    std::vector<double> out;
    if (!track) return out;
    for (const auto& f : track->frames) {
        const double t = static_cast<double>(f.center_frame) / kRate;
        // Frames without a pitch have no hz and are skipped, so the result can be shorter than the
        // track, or empty.
        if (f.hz && t > 0.3 && t < 1.7) out.push_back(12.0 * std::log2(*f.hz / 440.0) + 69.0);
    }
    return out;
}

double mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? NAN : sum / static_cast<double>(v.size());
}

// Population standard deviation in semitones. An empty list gives NaN, which fails both of the
// comparisons made with it below.
double spread(const std::vector<double>& v) {
    const double mu = mean(v);
    double sum = 0.0;
    for (double x : v) sum += (x - mu) * (x - mu);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// A project with the tone as clip 1, its notes detected and stored, and the voice algorithm on.
s::ScriptSession analysed_project(const TempDir& dir) {
    EXPECT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    auto imported = run_orvo({"import", "p.orvo", "tone.wav"}, dir.path);
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    auto session = s::open_project_session_b(dir / "p.orvo");
    EXPECT_TRUE(session);
    const m::ClipId clip = session->project().tracks[0].clips[0].id;
    auto notes = s::detect_notes_op(*session, clip, {});
    EXPECT_TRUE(notes && !notes->empty());
    // The notes and the algorithm are set in the session only; p.orvo does not have them until the
    // caller saves.
    EXPECT_TRUE(s::set_clip_pitch_notes_op(*session, clip, *notes));
    EXPECT_TRUE(s::set_clip_algorithm_op(*session, clip, m::ClipAlgorithm::Voice));
    return std::move(*session);
}

TEST(NoteRender, PitchCorrectionMovesADetunedSineToTheScale) {
    TempDir dir;
    write_tone(dir / "tone.wav", [](double) { return 69.3; });  // A4, 30 cents sharp
    s::ScriptSession session = analysed_project(dir);
    const m::ClipId clip = session.project().tracks[0].clips[0].id;
    // A belongs to A minor, so the note at 69.3 is expected to go to 69 at full strength 1.0. The
    // steady tone should count as one moved note.
    auto moved = s::quantize_pitch_op(session, clip, "A minor", 1.0);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, 1u);
    ASSERT_TRUE(s::save_project(session, dir / "p.orvo"));

    auto run = run_orvo({"render", "p.orvo", "mix.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<double> pitches = rendered_pitches(dir / "mix.wav");
    ASSERT_GT(pitches.size(), 100u);
    // An uncorrected tone would miss by 0.3, ten times the tolerance.
    EXPECT_NEAR(mean(pitches), 69.0, 0.03);  // 440 Hz within 1.3 Hz, from 447.7 Hz
}

TEST(NoteRender, StraightenFlattensAVibratoInOrvoRender) {
    TempDir dir;
    // C4 with a 5 Hz vibrato of ±50 cents.
    write_tone(dir / "tone.wav", [](double t) { return 60.0 + 0.5 * std::sin(2.0 * std::numbers::pi * 5.0 * t); });
    s::ScriptSession session = analysed_project(dir);
    const m::ClipId clip = session.project().tracks[0].clips[0].id;
    ASSERT_TRUE(s::save_project(session, dir / "p.orvo"));
    // Rendered before the edit, to show that the vibrato survives an ordinary render; otherwise a
    // flat result afterwards would prove nothing.
    ASSERT_EQ(run_orvo({"render", "p.orvo", "before.wav"}, dir.path).exit_code, 0);
    auto straightened = s::set_note_param_op(session, clip, s::NoteParam::Straighten, std::nullopt, 1.0);
    ASSERT_TRUE(straightened) << straightened.error().message();
    ASSERT_TRUE(s::save_project(session, dir / "p.orvo"));
    auto run = run_orvo({"render", "p.orvo", "after.wav"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::vector<double> before = rendered_pitches(dir / "before.wav");
    const std::vector<double> after = rendered_pitches(dir / "after.wav");
    ASSERT_GT(after.size(), 100u);
    // A sine of ±0.5 semitones has a standard deviation of 0.5 / sqrt(2), about 0.35, so 0.3 means
    // the vibrato is nearly whole.
    EXPECT_GT(spread(before), 0.3);
    EXPECT_LT(spread(after), 0.1);
    EXPECT_NEAR(mean(after), 60.0, 0.1);
}

}  // namespace
