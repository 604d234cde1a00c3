// A dub following or matching a guide's pitch, and a clip following a guide's level, on generated
// tones: the curves preparation makes and the note shifts matching stores.
#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <numbers>

#include "graph/wav_writer.hpp"
#include "model/edit.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/follow_layers.hpp"
#include "script/pitch_match.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "ops_fixture.hpp"

namespace daw::script::testing {
namespace {

constexpr std::uint32_t kRate = 48000;

// A mono float WAV of 1 s: pitch(t) in MIDI units, level(t) as a linear amplitude.
template <class Pitch, class Level>
void write_tone(const fs::path& path, Pitch pitch, Level level) {
    std::vector<float> samples(kRate);
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (pitch(t) - 69.0) / 12.0) / kRate;
        samples[i] = static_cast<float>(level(t) * std::sin(phase));
    }
    auto w = graph::WavWriter::create(path, ".tmp-", 1, kRate, graph::RenderFormat::Float32);
    ASSERT_TRUE(w);
    const float* channels[1] = {samples.data()};
    ASSERT_TRUE(w->write_planar(channels, samples.size()));
    ASSERT_TRUE(w->finish());
}
auto steady(double pitch) {
    return [pitch](double) { return pitch; };
}
auto vibrato(double pitch) {
    return [pitch](double t) { return pitch + 0.5 * std::sin(2.0 * std::numbers::pi * 5.0 * t); };
}
double loud(double) { return 0.4; }

// Dub on "Lead" (track 1), guide on "Bass" (track 2), both from 0 s.
struct DubFixture : OpsFixture {
    m::ClipId dub, guide;
    template <class DubPitch, class GuidePitch, class GuideLevel = decltype(&loud)>
    DubFixture(DubPitch dub_pitch, GuidePitch guide_pitch, GuideLevel guide_level = &loud) {
        write_tone(dir.path / "dub.wav", dub_pitch, loud);
        write_tone(dir.path / "guide.wav", guide_pitch, guide_level);
        dub = import_clip(session(), m::TrackId{1}, dir.path / "dub.wav", 0.0).value();
        guide = import_clip(session(), m::TrackId{2}, dir.path / "guide.wav", 0.0).value();
    }
    void analyse(m::ClipId clip) {
        auto notes = detect_notes_op(session(), clip, {});
        ASSERT_TRUE(notes && !notes->empty());
        ASSERT_TRUE(set_clip_pitch_notes_op(session(), clip, *notes));
    }
    const m::Clip& clip(m::ClipId id) { return *find_audio_clip(session().project(), id); }
};

TEST(PitchMatch, ShiftsNotesTowardTheGuideWithinTheLimits) {
    {
        DubFixture f(steady(57.0), steady(60.5));  // 350 cents sharp
        auto report = f.eval(fmt::format("match_pitch({}, {})", f.dub.value, f.guide.value));
        ASSERT_TRUE(report) << report.error().to_string();
        const rhai::Map& map = report->flat().as_map();
        EXPECT_EQ(map.at("matched").as_int(), 0);
        EXPECT_EQ(map.at("skipped").as_int(), 1);
        EXPECT_TRUE(map.at("notes_detected").as_bool());
        EXPECT_EQ(f.clip(f.dub).pitch_map.notes.size(), 1u);  // the detected notes are stored
        ASSERT_TRUE(f.eval(fmt::format("match_pitch({}, {}, #{{max_cents: 400, strength: 0.5}})", f.dub.value, f.guide.value)));
        EXPECT_NEAR(f.clip(f.dub).pitch_map.notes[0].shift_cents, 175.0, 2.0);
    }
    {
        DubFixture f(steady(57.0), steady(68.8));  // an octave above, 20 cents flat
        auto kept = f.eval(fmt::format("match_pitch({}, {})", f.dub.value, f.guide.value));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->flat().as_map().at("matched").as_int(), 1);
        EXPECT_NEAR(f.clip(f.dub).pitch_map.notes[0].shift_cents, -20.0, 2.0);
        auto moved = f.eval(fmt::format("match_pitch({}, {}, #{{keep_octave: false, max_cents: 1200}})", f.dub.value,
                                        f.guide.value));
        ASSERT_TRUE(moved) << moved.error().to_string();
        EXPECT_NEAR(f.clip(f.dub).pitch_map.notes[0].shift_cents, 1180.0, 2.0);
    }
}

TEST(PitchMatch, LandsTheDubOnTheGuideAsTheirTranspositionsPlayThem) {
    struct Case {
        double dub_cents, guide_cents, shift;
    };
    for (const Case& c : std::vector<Case>{{50.0, 0.0, -20.0}, {0.0, 100.0, 130.0}, {-40.0, -40.0, 30.0}}) {
        DubFixture f(steady(57.0), steady(57.3));
        ASSERT_TRUE(set_clip_transpose_op(f.session(), {f.dub}, c.dub_cents));
        ASSERT_TRUE(set_clip_transpose_op(f.session(), {f.guide}, c.guide_cents));
        ASSERT_TRUE(f.eval(fmt::format("match_pitch({}, {})", f.dub.value, f.guide.value)));
        EXPECT_NEAR(f.clip(f.dub).pitch_map.notes[0].shift_cents, c.shift, 1.0) << c.dub_cents << " " << c.guide_cents;
    }
}

TEST(PitchMatch, RefusesBadRequests) {
    DubFixture f(steady(57.0), steady(57.0));
    const std::size_t steps = f.undo_steps();
    const auto error = [&](const std::string& call) {
        return f.error_of(fmt::format(fmt::runtime(call), f.dub.value, f.guide.value));
    };
    EXPECT_EQ(error("follow_pitch({0}, {0})"), "a clip cannot follow itself");
    EXPECT_EQ(error("follow_pitch({0}, {1}, 1.5)"), "pitch follow strength must be 0..1");
    EXPECT_EQ(error("follow_pitch({0}, {1})"),
              fmt::format("clip {} has no analysed notes to follow inside; apply detect_notes or match_pitch first",
                          f.dub.value));
    EXPECT_EQ(error("follow_pitch({0}, 77)"), "clip 77 not found");
    EXPECT_EQ(error("match_pitch({0}, {0})"), "a clip cannot be matched to itself");
    EXPECT_EQ(error("match_pitch({0}, {1}, #{{tune: 1}})"), "unknown pitch matching option tune");
    EXPECT_EQ(error("match_pitch({0}, {1}, #{{keep_octave: 1}})"), "keep_octave must be true or false");
    EXPECT_EQ(error("match_pitch({0}, {1}, #{{max_cents: 1300}})"),
              "pitch matching needs strength 0..1, max_cents 0..1200 and min_coverage 0..1");
    EXPECT_EQ(f.undo_steps(), steps);
}

double spread(const std::vector<double>& v, std::size_t from, std::size_t to) {
    double mean = 0.0;
    for (std::size_t i = from; i < to; ++i) mean += v[i];
    mean /= static_cast<double>(to - from);
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += (v[i] - mean) * (v[i] - mean);
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(PitchFollow, TheDubTakesTheGuidesMovementAndLosesItWithTheGuide) {
    DubFixture f(steady(57.0), vibrato(64.0));  // a guide a fifth above, with vibrato
    f.analyse(f.dub);
    ASSERT_TRUE(set_clip_algorithm_op(f.session(), f.dub, m::ClipAlgorithm::Voice));  // pitch curves need it
    auto followed = f.eval(fmt::format("follow_pitch({}, {})", f.dub.value, f.guide.value));
    ASSERT_TRUE(followed) << followed.error().to_string();
    auto curves = prepare_pitch_follow(f.session(), f.project());
    ASSERT_TRUE(curves) << curves.error().message();
    const std::vector<double>& curve = curves->at(f.dub)->values;
    ASSERT_GT(curve.size(), 90u);
    // The guide's ±50 cent vibrato, not its interval: the dub keeps its own centre.
    EXPECT_GT(spread(curve, 20, 80), 0.25);
    double mean = 0.0;
    for (std::size_t i = 20; i < 80; ++i) mean += curve[i] / 60.0;
    EXPECT_NEAR(mean, 0.0, 0.15);

    // A guide that is gone leaves the dub with its own (flat) corrections.
    ASSERT_TRUE(apply_session_edit(f.session(), m::edits::RemoveClip{f.guide}));
    curves = prepare_pitch_follow(f.session(), f.project());
    ASSERT_TRUE(curves);
    EXPECT_LT(spread(curves->at(f.dub)->values, 20, 80), 1e-9);
}

TEST(LevelFollow, TheFollowerTakesTheGuidesRisesAndFalls) {
    // The guide drops by 6 dB halfway; the follower stays level.
    DubFixture f(steady(57.0), steady(57.0), [](double t) { return t < 0.5 ? 0.4 : 0.2; });
    m::Clip follower = f.clip(f.dub);
    follower.level_follow = m::LevelFollow{f.guide, 1.0};
    ASSERT_TRUE(apply_session_edit(f.session(), m::edits::ReplaceClip{follower}));
    auto envelopes = build_level_envelopes(f.session(), f.project());
    ASSERT_TRUE(envelopes) << envelopes.error().message();
    const graph::FrameCurve& env = *envelopes->at(f.dub);
    EXPECT_EQ(env.hop_frames, 480u);
    EXPECT_EQ(env.values.size(), 101u);  // one per 10 ms block of 1 s, plus one
    EXPECT_NEAR(env.values[80] - env.values[20], -6.02, 0.1);
    // The follower renders with it, from the same preparation the graph uses.
    EXPECT_TRUE(prepare_follow_layers(f.session(), f.project()));

    // Following itself moving alike: nothing to change.
    const std::vector<float> same(kRate, 0.3f);
    const std::vector<double> flat =
        level_follow_curve(follower, same, f.clip(f.guide), same, 480, 101, kRate, 1.0);
    for (double v : flat) EXPECT_EQ(v, 0.0);
}

}  // namespace
}  // namespace daw::script::testing
