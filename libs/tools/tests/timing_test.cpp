#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/mix_description.hpp"
#include "tools/fn_timing.hpp"
#include "tools/timing_grid.hpp"
#include "graph/wav_writer.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/drum_patterns.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
using measure::RenderOptions;

constexpr std::uint32_t kRate = 48000;

// A 120 BPM click track made by sox: 10 ms noise bursts every 0.5 s, the first at 0.2 s.
void write_sox_clicks(const std::filesystem::path& path) {
    const std::string command = fmt::format(
        "sox -R -n -r {} -c 1 -b 32 -e floating-point '{}' synth 0.01 whitenoise vol 0.5 pad 0 0.49 repeat 31 pad 0.2 0",
        kRate, path.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Mono float clicks (decaying 2 kHz bursts) at the given times.
void write_clicks(const std::filesystem::path& path, double seconds, const std::vector<double>& times) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate), 0.0f);
    for (double t : times) {
        const auto first = static_cast<std::size_t>(std::round(t * kRate));
        for (std::size_t i = 0; i < 480 && first + i < samples.size(); ++i)
            samples[first + i] = 0.6f * static_cast<float>(std::sin(2.0 * M_PI * 2000.0 * i / kRate) *
                                                            std::exp(-static_cast<double>(i) / 120.0));
    }
    script::testing::write_mono_wav(path, samples, kRate);
}

struct Fixture {
    explicit Fixture(double bpm = 100.0, std::uint32_t rate = kRate)
        : session(script::testing::make_session(m::project_new("Song", rate, bpm), dir.path)) {}
    m::TrackId import(const std::string& file, double at = 0.0) {
        auto imported = script::import_files(session, {{std::nullopt, file}}, at);
        EXPECT_TRUE(imported && imported->failed.empty());
        return session.project().tracks.back().id;
    }
    script::testing::TempFolder dir;
    script::ScriptSession session;
};

TEST(FindTempo, SoxClickTrackAt120Bpm) {
    Fixture f;
    write_sox_clicks(f.dir.path / "clicks.wav");
    const m::TrackId track = f.import("clicks.wav");
    for (std::optional<m::TrackId> source : {std::optional<m::TrackId>{}, std::optional<m::TrackId>{track}}) {
        auto found = tools::find_tempo_op(f.session, source, RenderOptions{}, std::nullopt);
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_NEAR(found->estimate.bpm, 120.0, 0.1);
        EXPECT_NEAR(found->estimate.offset_sec, 0.2, 0.006);
        EXPECT_GE(found->kept.size(), 30u);
        EXPECT_GT(found->estimate.on_beat_fraction, 0.95);
        const auto report = tools::tempo_report(found->estimate);
        EXPECT_TRUE(report["text"].get<std::string>().starts_with("120.0")) << report["text"];
        EXPECT_EQ(report["candidates"][0]["relation"], 1.0);
    }
    // A stroke 0.5 s after the start of the render is reported on the project timeline.
    RenderOptions later;
    later.start = 2.0;
    auto envelope = tools::render_timing_envelope(f.session, track, later);
    ASSERT_TRUE(envelope);
    auto hits = tools::hits_in_band(*envelope, std::nullopt, later.start);
    ASSERT_TRUE(hits && !hits->empty());
    EXPECT_NEAR(hits->front().time, 2.2, 0.006);
    EXPECT_FALSE(f.session.progress->active.load());
}

TEST(FindTempo, CountsAClickAtTheVeryStart) {
    for (const double first : {0.0, 0.1}) {
        Fixture f(120.0);
        std::vector<double> times;
        for (int k = 0; k < 24; ++k) times.push_back(first + 0.5 * k);
        write_clicks(f.dir.path / "clicks.wav", first + 12.5, times);
        f.import("clicks.wav");
        auto found = tools::find_tempo_op(f.session, std::nullopt, RenderOptions{}, std::nullopt);
        ASSERT_TRUE(found) << found.error().message();
        ASSERT_EQ(found->kept.size(), 24u) << first;
        EXPECT_NEAR(found->kept.front().time, first, 0.006);
        const std::string text = tools::tempo_report(found->estimate)["text"];
        EXPECT_NE(text.find("; 24 hits, "), std::string::npos) << text;
    }
}

// Strokes exactly on the beat, from the first beat on, at tempos whose beat is no whole number
// of envelope frames, at two rates and at offsets of whole frames, odd samples and a few ms.
TEST(TimingHits, OnTimeStrokesReadOnTimeAtAnyTempoRateAndOffset) {
    struct Case {
        const char* stroke;
        double bpm;
        std::uint32_t rate;
        double offset_samples;
    };
    const script::testing::DrumPattern kicks{{"K"}}, clicks{{"C"}};
    for (const Case& c : std::vector<Case>{
             {"K", 128, 48000, 0},    {"K", 128, 44100, 0},   {"K", 75, 48000, 7},     {"K", 87, 44100, 137},
             {"K", 100, 48000, 149},  {"K", 143.5, 44100, 0}, {"K", 140, 48000, 3},    {"C", 87, 48000, 0},
             {"C", 90, 44100, 0},     {"C", 143.5, 48000, 0}, {"C", 120, 44100, 133},  {"C", 128, 48000, 201},
             {"C", 75, 44100, 11},    {"C", 100, 48000, 0},   {"K", 90, 48000, 0},     {"K", 120, 44100, 111},
         }) {
        const double offset = c.offset_samples / c.rate;
        const std::string label = fmt::format("{} at {} BPM, {} Hz, first at {:.5f} s", c.stroke, c.bpm, c.rate, offset);
        const double beat = 60.0 / c.bpm;
        Fixture f(c.bpm, c.rate);
        script::testing::write_mono_wav(f.dir.path / "beat.wav",
                                script::testing::render_drums(std::string(c.stroke) == "K" ? kicks : clicks, c.bpm, c.rate,
                                                      offset, offset + 24 * beat),
                                c.rate);
        const m::TrackId track = f.import("beat.wav");

        auto found = tools::find_tempo_op(f.session, std::nullopt, RenderOptions{}, std::nullopt);
        ASSERT_TRUE(found) << label << ": " << found.error().message();
        EXPECT_NEAR(found->estimate.bpm, c.bpm, 0.02) << label;
        EXPECT_NEAR(found->estimate.offset_sec, offset, 0.0005) << label;
        EXPECT_NE(tools::tempo_report(found->estimate)["text"].get<std::string>().find(
                      fmt::format("first beat at {:.3f} s", offset)),
                  std::string::npos)
            << label;

        ASSERT_TRUE(tools::confirm_grid_op(f.session, c.bpm, offset)) << label;
        auto report = tools::timing_report_op(f.session, track, RenderOptions{}, 0, 25.0);
        ASSERT_TRUE(report) << label << ": " << report.error().message();
        EXPECT_EQ(report->fit.subdivision, 1u) << label;
        EXPECT_NEAR(report->fit.lean_ms, 0.0, 0.5) << label;
        EXPECT_LE(report->fit.worst_ms, 0.5) << label;

        // On the grid from 0 s nothing moves, nor does a first beat a few ms later, which lies
        // within an attack of the line at 0 s; a later one cannot move earlier than the clip at
        // 0 s, so everything moves on to the next beat.
        auto moved = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(moved) << label << ": " << moved.error().message();
        EXPECT_TRUE(moved->steady) << label;
        const double planted = offset <= 0.02 ? 0.0 : 60.0 / moved->found.estimate.bpm - offset;
        if (planted == 0.0)
            EXPECT_EQ(moved->shift_sec, 0.0) << label;
        else
            EXPECT_NEAR(moved->shift_sec, planted, 0.0005) << label;
    }
}

// Common drum patterns read their tempo, not the kicks' half of it or the hi-hats' double, nor, in
// bars of three, the bar or two thirds of the beat, nor, in bars of five or seven, a part of the bar
// or the bar itself, nor, for a two-step, the backbeat's half, nor, for a clave, five beats to its
// bar, its eighths or the grid half a beat off, in the tempo report, the automatic tempo's move and
// grid, and the description's beat period.
TEST(FindTempo, CommonDrumPatternsReadTheirTempo) {
    using script::testing::DrumPattern;
    const DrumPattern rock{{"KH", "H", "SH", "H", "KH", "H", "SH", "H"}, 2};
    const DrumPattern four_on_the_floor{{"K", "H", "KS", "H"}, 2};
    const DrumPattern half_time{{"KH", "H", "H", "H", "SH", "H", "H", "H"}, 2};
    const DrumPattern funk{{"KH", "H", "H", "H", "SH", "H", "KH", "H", "H", "H", "KH", "H", "SH", "H", "H", "KH"}, 4};
    const DrumPattern hip_hop{{"KH", "H", "SH", "KH", "H", "KH", "SH", "H"}, 2};
    const DrumPattern clicks{{"C"}, 1};
    // A kick on every beat, the first of each bar twice as loud.
    const DrumPattern bars_of_4{{"KK", "K", "K", "K"}, 1}, bars_of_3{{"KK", "K", "K"}, 1};
    const DrumPattern bars_of_7{{"KK", "K", "K", "K", "K", "K", "K"}, 1};
    // Bars of three: a kick on one and two chicks; the half-time groove in which the kicks alone
    // mark every sixth eighth; and meters whose strokes between the beats divide them.
    const DrumPattern waltz{{"K", "H", "H"}, 1}, snare_waltz{{"K", "S", "S"}, 1}, hat_waltz{{"KH", "H", "H"}, 1};
    const DrumPattern six_eight{{"KH", "H", "H", "SH", "H", "H"}, 3}, bare_six_eight{{"K", "H", "H", "S", "H", "H"}, 3};
    const DrumPattern swing{{"KH", "", "H", "SH", "", "H"}, 3};
    const DrumPattern five_four{{"KH", "H", "H", "H", "SH", "H", "KH", "H", "SH", "H"}, 2};
    const DrumPattern two_step{{"KH", "H", "SH", "H", "H", "KH", "SH", "H"}, 2};
    // Bars of five pulses grouped 3+2 and 2+3, and of seven grouped 2+2+3, whose only even beat is the pulse.
    const DrumPattern five_eight{{"KH", "H", "H", "SH", "H"}, 1}, five_eight_two_three{{"KH", "H", "SH", "H", "H"}, 1};
    const DrumPattern seven_eight{{"KH", "H", "SH", "H", "KH", "H", "H"}, 1};
    // Claves of noise strokes on the sixteenths of a bar of four: son 3-2 and 2-3, rumba 3-2 and 2-3.
    const auto clave = [](std::vector<int> strokes) {
        DrumPattern p{std::vector<std::string>(16), 4};
        for (int s : strokes) p.steps[static_cast<std::size_t>(s)] = "N";
        return p;
    };
    const DrumPattern son{clave({0, 3, 6, 10, 12})}, son_two_three{clave({2, 4, 8, 11, 14})};
    const DrumPattern rumba{clave({0, 3, 7, 10, 12})}, rumba_two_three{clave({2, 4, 8, 11, 15})};
    struct Case {
        const char* name;
        const DrumPattern* pattern;
        double bpm;
        std::uint32_t rate;
        script::testing::Playing playing{};
    };
    const script::testing::Playing played{8.0, 0.3, true};
    for (const Case& c : std::vector<Case>{
             {"rock", &rock, 100, 48000},          {"rock", &rock, 84, 44100},
             {"rock", &rock, 132, 48000},          {"four on the floor", &four_on_the_floor, 128, 44100},
             {"four on the floor", &four_on_the_floor, 122, 48000}, {"half-time", &half_time, 140, 48000},
             {"half-time", &half_time, 150, 44100}, {"funk", &funk, 96, 48000},
             {"hip-hop", &hip_hop, 90, 44100},     {"clicks", &clicks, 75, 48000},
             {"clicks", &clicks, 97, 44100},       {"clicks", &clicks, 140, 48000},
             {"played rock", &rock, 100, 48000, played}, {"played rock", &rock, 120, 44100, played},
             {"played rock", &rock, 92, 44100, played}, {"played rock", &rock, 150, 48000, played},
             {"played four on the floor", &four_on_the_floor, 128, 48000, played},
             {"played half-time", &half_time, 140, 44100, played}, {"played funk", &funk, 100, 48000, played},
             {"played hip-hop", &hip_hop, 95, 48000, played},
             {"played clicks", &clicks, 88, 48000, {3.0, 0.3, false}},
             {"played clicks", &clicks, 143.5, 48000, {3.0, 0.3, false}},
             {"accented bars of 4", &bars_of_4, 175, 48000}, {"accented bars of 4", &bars_of_4, 190, 44100},
             {"accented bars of 3", &bars_of_3, 187, 44100}, {"accented bars of 7", &bars_of_7, 197, 48000},
             {"accented bars of 4", &bars_of_4, 62, 48000},  {"accented bars of 3", &bars_of_3, 66, 44100},
             {"accented bars of 4", &bars_of_4, 183, 44100}, {"accented bars of 3", &bars_of_3, 175, 48000},
             {"waltz", &waltz, 84, 48000},                 {"waltz", &waltz, 108, 44100},
             {"waltz", &waltz, 138, 48000},                {"waltz", &waltz, 172, 44100},
             {"waltz", &waltz, 192, 48000},                {"snare waltz", &snare_waltz, 96, 48000},
             {"snare waltz", &snare_waltz, 144, 44100},    {"snare waltz", &snare_waltz, 200, 48000},
             {"hat waltz", &hat_waltz, 126, 44100},        {"hat waltz", &hat_waltz, 156, 48000},
             {"played waltz", &waltz, 112, 48000, {8.0, 0.3, false}},
             {"played waltz", &waltz, 168, 44100, {8.0, 0.3, false}},
             {"played snare waltz", &snare_waltz, 186, 48000, {6.0, 0.3, false}},
             {"half-time", &half_time, 85, 48000},
             {"6/8", &six_eight, 55, 48000},               {"6/8", &six_eight, 70, 44100},
             {"6/8", &six_eight, 80, 48000},               {"6/8", &bare_six_eight, 60, 48000},
             {"6/8", &bare_six_eight, 72, 44100},          {"swing", &swing, 90, 48000},
             {"swing", &swing, 130, 44100},                {"triplets", &six_eight, 100, 48000},
             {"triplets", &six_eight, 120, 44100},         {"5/4", &five_four, 100, 48000},
             {"5/4", &five_four, 150, 44100},              {"two-step", &two_step, 165, 48000},
             {"two-step", &two_step, 170, 44100},
             {"waltz", &waltz, 205, 44100},                {"waltz", &waltz, 236, 48000},
             {"snare waltz", &snare_waltz, 250, 44100},    {"hat waltz", &hat_waltz, 218, 48000},
             {"played waltz", &waltz, 228, 48000, {6.0, 0.3, false}},
             {"5/8", &five_eight, 240, 48000},             {"5/8", &five_eight, 186, 44100},
             {"5/8", &five_eight_two_three, 222, 48000},   {"played 5/8", &five_eight, 232, 44100, {5.0, 0.3, false}},
             {"son clave", &son, 120, 48000},              {"son clave", &son, 132, 44100},
             {"son clave", &son, 97, 48000},               {"son clave", &son, 151, 44100},
             {"son clave 2-3", &son_two_three, 120, 44100}, {"son clave 2-3", &son_two_three, 141, 48000},
             {"rumba clave", &rumba, 108, 48000},          {"rumba clave", &rumba, 146, 44100},
             {"rumba clave 2-3", &rumba_two_three, 127, 48000},
             {"played son clave", &son, 126, 48000, {5.0, 0.3, false}},
             {"two-step", &two_step, 174, 44100},          {"two-step", &two_step, 177, 48000},
             {"two-step", &two_step, 180, 44100},          {"played two-step", &two_step, 176, 48000, played},
             {"played two-step", &two_step, 179, 44100, played},
             {"played two-step", &two_step, 174, 48000, {8.0, 0.3, false}},
             {"played two-step", &two_step, 96, 48000, played}, {"played two-step", &two_step, 100, 44100, played},
             {"played half-time", &half_time, 100, 48000, played},
             {"7/8", &seven_eight, 196, 48000},            {"7/8", &seven_eight, 238, 44100},
             {"played 7/8", &seven_eight, 214, 44100, {5.0, 0.3, false}},
             {"5/8", &five_eight, 252, 44100},             {"5/8", &five_eight_two_three, 258, 48000},
             {"played 5/8", &five_eight, 255, 48000, {4.0, 0.3, false}},
             {"son clave 2-3", &son_two_three, 78, 48000}, {"son clave 2-3", &son_two_three, 64, 44100},
             {"rumba clave", &rumba, 84, 44100},           {"rumba clave 2-3", &rumba_two_three, 71, 48000},
             {"played son clave", &son, 62, 48000, {5.0, 0.3, false}},
             {"son clave", &son, 176, 48000},              {"son clave 2-3", &son_two_three, 205, 44100},
             {"rumba clave", &rumba, 230, 48000},
             {"played rumba clave 2-3", &rumba_two_three, 190, 44100, {4.0, 0.3, false}},
         }) {
        const std::string label = fmt::format("{} at {} BPM", c.name, c.bpm);
        const double beat = 60.0 / c.bpm;
        Fixture f(100.0, c.rate);
        const std::vector<float> take =
            script::testing::render_drums(*c.pattern, c.bpm, c.rate, 0.0, 16 * 4 * beat, c.playing);
        script::testing::write_mono_wav(f.dir.path / "beat.wav", take, c.rate);
        f.import("beat.wav");
        auto found = tools::find_tempo_op(f.session, std::nullopt, RenderOptions{}, std::nullopt);
        ASSERT_TRUE(found) << label << ": " << found.error().message();
        EXPECT_NEAR(found->estimate.bpm, c.bpm, 0.05) << label;
        // The first beat lies on a stroke of the first beat, not between two beats.
        const double phase = std::fmod(found->estimate.offset_sec + beat / 2.0, beat) - beat / 2.0;
        EXPECT_NEAR(phase, 0.0, c.playing.jitter_ms / 1000.0 + 0.0005) << label;

        // Described, the beat period is the same beat, to its 10 ms lag.
        const analysis::MixDescription described = analysis::describe_mix(take, take, c.rate);
        ASSERT_TRUE(described.beat_period_sec) << label;
        EXPECT_NEAR(*described.beat_period_sec, beat, 0.011) << label;

        // The automatic tempo takes that beat and leaves material on its grid where it is.
        auto moved = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(moved) << label << ": " << moved.error().message();
        EXPECT_NEAR(moved->found.estimate.bpm, c.bpm, 0.05) << label;
        EXPECT_TRUE(moved->steady) << label;
        if (c.playing.jitter_ms == 0.0) {
            EXPECT_EQ(moved->shift_sec, 0.0) << label;
        }
    }
}

// Kicks between the beats (a half-time groove's kick pushed to the and of four, a rock beat's
// kick on the and of three, a broken beat's) fit, within the search's 35 ms, a grid that is no beat
// of the song, seven or five beats to a bar of four, 20 to 30 ms from every kick; the song's tempo
// and first beat are read instead, the description's beat is that beat, and the automatic tempo
// puts it on the grid.
TEST(FindTempo, KicksBetweenTheBeatsMakeNoTempoOfTheirOwn) {
    using script::testing::DrumPattern;
    const DrumPattern pushed_half_time{{"KH", "", "H", "", "H", "", "H", "", "SH", "", "H", "", "H", "", "KH", ""}, 4};
    const DrumPattern rock_and_of_three{{"KH", "", "H", "", "SH", "", "H", "", "KH", "", "KH", "", "SH", "", "H", ""}, 4};
    const DrumPattern broken{{"KH", "", "KH", "", "SH", "", "H", "", "H", "", "KH", "K", "SH", "", "H", ""}, 4};
    struct Case {
        const char* name;
        const DrumPattern* pattern;
        double bpm;
        double offset;  // of the first beat, off the envelope's 5 ms frames
        std::uint32_t rate;
    };
    for (const Case& c : std::vector<Case>{{"pushed half-time", &pushed_half_time, 97.0, 0.0, 48000},
                                           {"pushed half-time", &pushed_half_time, 133.0, 0.3137, 44100},
                                           {"pushed half-time", &pushed_half_time, 143.0, 0.1234, 48000},
                                           {"rock, kick on the and of three", &rock_and_of_three, 152.0, 0.3137, 48000},
                                           {"rock, kick on the and of three", &rock_and_of_three, 163.0, 0.0517, 44100},
                                           {"broken", &broken, 124.3, 0.0, 48000},
                                           {"broken", &broken, 117.0, 0.2071, 44100}}) {
        const std::string label = fmt::format("{} at {} BPM", c.name, c.bpm);
        const double beat = 60.0 / c.bpm;
        Fixture f(100.0, c.rate);
        const std::vector<float> take =
            script::testing::render_drums(*c.pattern, c.bpm, c.rate, c.offset, c.offset + 16 * 4 * beat);
        script::testing::write_mono_wav(f.dir.path / "beat.wav", take, c.rate);
        f.import("beat.wav");
        auto found = tools::find_tempo_op(f.session, std::nullopt, RenderOptions{}, std::nullopt);
        ASSERT_TRUE(found) << label << ": " << found.error().message();
        EXPECT_NEAR(found->estimate.bpm, c.bpm, 0.05) << label;
        const auto off_the_beat = [&](double t) { return std::remainder(t, beat); };
        EXPECT_NEAR(off_the_beat(found->estimate.offset_sec - c.offset), 0.0, 0.001) << label;
        EXPECT_LE(found->estimate.median_off_ms, 1.0) << label;
        const std::string text = tools::tempo_report(found->estimate)["text"];
        EXPECT_TRUE(text.starts_with(fmt::format("{:.2f} BPM, first beat at", c.bpm))) << text;
        // Described, the beat is the same beat, to its 10 ms lag, and not the bar the pattern repeats in.
        const analysis::MixDescription described = analysis::describe_mix(take, take, c.rate);
        ASSERT_TRUE(described.beat_period_sec) << label;
        EXPECT_NEAR(*described.beat_period_sec, beat, 0.011) << label;

        auto moved = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(moved) << label << ": " << moved.error().message();
        EXPECT_TRUE(moved->steady) << label << ": " << tools::auto_tempo_report(*moved)["text"];
        EXPECT_NEAR(off_the_beat(c.offset + moved->shift_sec), 0.0, 0.001) << label;
    }
}

// Hi-hat eighths accented on the beat after a snare roll: the grid the hits fix may lie on the
// off-beats; the first beat is the accented stroke's, half a beat from the other.
TEST(FindTempo, AccentedEighthsPutTheBeatOnTheAccents) {
    using script::testing::DrumPattern;
    const DrumPattern accented{{"HHH", "H"}, 2}, pickup{{"S"}, 4};
    struct Case {
        double bpm;
        double offset;
        std::uint32_t rate;
    };
    for (const Case& c : std::vector<Case>{{171.0, 0.3137, 48000}, {163.0, 0.0517, 44100}, {180.0, 0.1234, 48000},
                                           {97.0, 0.2071, 44100}}) {
        const std::string label = fmt::format("{} BPM from {} s", c.bpm, c.offset);
        const double beat = 60.0 / c.bpm;
        Fixture f(100.0, c.rate);
        std::vector<float> take = script::testing::render_drums(accented, c.bpm, c.rate, c.offset, c.offset + 64 * beat);
        // A snare roll of sixteenths leads in over the beat before.
        const std::vector<float> roll = script::testing::render_drums(pickup, c.bpm, c.rate, c.offset - beat, c.offset);
        for (std::size_t i = 0; i < roll.size(); ++i) take[i] += roll[i];
        script::testing::write_mono_wav(f.dir.path / "hats.wav", take, c.rate);
        f.import("hats.wav");
        auto found = tools::find_tempo_op(f.session, std::nullopt, RenderOptions{}, std::nullopt);
        ASSERT_TRUE(found) << label << ": " << found.error().message();
        EXPECT_NEAR(found->estimate.bpm, c.bpm, 0.05) << label;
        EXPECT_NEAR(std::remainder(found->estimate.offset_sec - c.offset, beat), 0.0, 0.003) << label;
        const std::string text = tools::tempo_report(found->estimate)["text"];
        EXPECT_TRUE(text.starts_with(fmt::format("{:.2f} BPM, first beat at {:.3f} s", found->estimate.bpm,
                                                 found->estimate.offset_sec)))
            << text;
    }
}

TEST(TimingHits, BandsLevelsAndTooFewHits) {
    tools::TimingSignal env;
    env.envelope.frame_seconds = 0.005;
    env.envelope.overall.assign(400, 1e-8f);
    for (std::size_t at : {100u, 200u, 398u}) env.envelope.overall[at] = 1e-2f;
    env.envelope.bands.assign(7, env.envelope.overall);
    auto hits = tools::hits_in_band(env, std::nullopt, 2.0);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 3u);
    EXPECT_DOUBLE_EQ(hits->front().time, 2.5);
    EXPECT_NEAR(hits->front().level, -20.0, 1e-5);
    EXPECT_NEAR(hits->back().level, -20.0, 1e-5);  // the window is cut at the envelope's end

    auto bad = tools::hits_in_band(env, "Bass", 0.0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "band is one of sub, bass, low_mid, mid, upper_mid, presence, air");
    EXPECT_TRUE(tools::hits_in_band(env, "air", 0.0));

    auto few = tools::estimate_tempo_from_envelope(env, 0.0, "bass");
    ASSERT_FALSE(few);
    EXPECT_EQ(few.error().message(), "3 hits are too few for a tempo (at least 8)");
}

// A take that changes its tempo partway is not steady, however many of its hits one grid catches:
// the automatic tempo names where it changes and both tempos, and moves nothing. A take as long
// that keeps its tempo, played loosely, is steady.
TEST(AutoTempo, NamesATempoChangeAndMovesNothing) {
    using script::testing::DrumPattern;
    const DrumPattern rock{{"KH", "H", "SH", "H", "KH", "H", "SH", "H"}, 2};
    const DrumPattern four_on_the_floor{{"K", "H", "KS", "H"}, 2}, clicks{{"C"}, 1};
    struct Case {
        const char* name;
        const DrumPattern* pattern;
        double before, after;  // BPM
        double at;             // seconds
        std::uint32_t rate;
        script::testing::Playing playing{};
    };
    const script::testing::Playing played{6.0, 0.3, false};
    for (const Case& c : std::vector<Case>{{"rock", &rock, 84, 112, 18, 48000},
                                           {"rock", &rock, 132, 100, 21, 44100},
                                           {"four on the floor", &four_on_the_floor, 124, 132, 16, 48000},
                                           {"clicks", &clicks, 75, 97, 22, 44100},
                                           {"played rock", &rock, 96, 108, 17, 48000, played},
                                           {"played rock", &rock, 96, 96, 0, 48000, played},
                                           {"four on the floor", &four_on_the_floor, 126, 126, 0, 44100}}) {
        const std::string label = fmt::format("{} at {} then {} BPM from {} s", c.name, c.before, c.after, c.at);
        Fixture f(100.0, c.rate);
        const bool changes = c.before != c.after;
        std::vector<float> take =
            script::testing::render_drums(*c.pattern, c.before, c.rate, 0.0, changes ? c.at : 40.0, c.playing);
        if (changes) {
            const std::vector<float> second =
                script::testing::render_drums(*c.pattern, c.after, c.rate, 0.0, 40.0 - c.at, c.playing);
            take.insert(take.end(), second.begin(), second.end());
        }
        script::testing::write_mono_wav(f.dir.path / "take.wav", take, c.rate);
        f.import("take.wav");
        auto result = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(result) << label << ": " << result.error().message();
        const std::string text = tools::auto_tempo_report(*result)["text"];
        if (!changes) {
            EXPECT_TRUE(result->steady) << label << ": " << text;
            EXPECT_FALSE(result->change) << label;
            EXPECT_NEAR(f.session.project().tempo_bpm, c.before, 0.05) << label;
            continue;
        }
        EXPECT_FALSE(result->steady) << label;
        EXPECT_EQ(result->shift_sec, 0.0) << label;
        EXPECT_EQ(f.session.project().tempo_bpm, 100.0) << label;
        EXPECT_EQ(f.session.project().tracks.back().clips[0].timeline_start_sec, 0.0) << label;
        ASSERT_TRUE(result->change) << label << ": " << text;
        EXPECT_NEAR(result->change->at_sec, c.at, 1.0) << label;
        EXPECT_NEAR(result->change->before_bpm, c.before, 0.1) << label;
        EXPECT_NEAR(result->change->after_bpm, c.after, 0.1) << label;
        EXPECT_EQ(text, fmt::format("the tempo changes near {:.0f} s: {} → {} BPM; nothing moved", result->change->at_sec,
                                    tools::tempo_text(result->change->before_bpm),
                                    tools::tempo_text(result->change->after_bpm)))
            << label;
    }
    EXPECT_EQ(tools::tempo_text(90.001), "90");
    EXPECT_EQ(tools::tempo_text(127.5), "127.50");
}

TEST(AutoTempo, MovesEverythingOntoTheBeatAsOneUndoStep) {
    Fixture f(97.0);
    write_sox_clicks(f.dir.path / "clicks.wav");
    f.import("clicks.wav");
    auto result = tools::auto_tempo_op(f.session, RenderOptions{});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->steady);
    EXPECT_FALSE(result->to_downbeat);  // every click is equally loud: no bar line stands out
    // Phase 0.2 s is after the first clip's start (0 s): moving earlier would cross 0.
    EXPECT_NEAR(result->shift_sec, 0.3, 0.006);
    const m::Project& p = f.session.project();
    EXPECT_EQ(p.tempo_bpm, result->found.estimate.bpm);
    EXPECT_EQ(p.grid_offset_sec, 0.0);
    EXPECT_DOUBLE_EQ(p.tracks.back().clips[0].timeline_start_sec, result->shift_sec);
    const auto report = tools::auto_tempo_report(*result);
    EXPECT_EQ(report["text"].get<std::string>(),
              fmt::format("{:.2f} BPM; everything moved {:+.0f} ms onto the nearest beat", p.tempo_bpm,
                          result->shift_sec * 1000.0));
    ASSERT_TRUE(script::session_undo(f.session));
    EXPECT_EQ(f.session.project().tempo_bpm, 97.0);
    EXPECT_EQ(f.session.project().tracks.back().clips[0].timeline_start_sec, 0.0);

    Fixture empty;
    auto none = tools::auto_tempo_op(empty.session, RenderOptions{});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "the project has no clips to find a tempo in");
}

TEST(AutoTempo, ClicksOnTheGridStayWhereTheyAre) {
    struct Case {
        double first_click;
        std::optional<double> midi_clip_at;
    };
    for (const Case& c : std::vector<Case>{{0.6, 1.0}, {0.6, std::nullopt}, {0.0, 1.0}}) {
        Fixture f(100.0);
        std::vector<double> times;
        for (int k = 0; k < 24; ++k) times.push_back(c.first_click + 0.6 * k);
        write_clicks(f.dir.path / "clicks.wav", c.first_click + 15.0, times);
        const m::TrackId clicks = f.import("clicks.wav");
        if (c.midi_clip_at) {
            auto track = script::add_track(f.session, "Keys");
            ASSERT_TRUE(track);
            ASSERT_TRUE(script::add_midi_clip_op(f.session, *track, "Chords", *c.midi_clip_at, 2.0));
        }
        auto result = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_NEAR(result->found.estimate.bpm, 100.0, 0.05) << c.first_click;
        EXPECT_TRUE(result->steady) << c.first_click;
        EXPECT_EQ(result->shift_sec, 0.0) << c.first_click << " offset " << result->found.estimate.offset_sec;
        for (const m::Track& t : f.session.project().tracks) {
            if (t.id == clicks) {
                EXPECT_EQ(t.clips[0].timeline_start_sec, 0.0);
            }
        }
        EXPECT_EQ(tools::auto_tempo_report(*result)["text"].get<std::string>(),
                  fmt::format("{:.2f} BPM; everything moved +0 ms onto the nearest {}", result->found.estimate.bpm,
                              result->to_downbeat ? "bar" : "beat"));
    }
}

// Clicks on the beats of 120 BPM from 1 s, three of them off: 8 ms, 40 ms and 140 ms late.
std::vector<double> played_clicks() {
    std::vector<double> times;
    for (int k = 2; k < 20; ++k) times.push_back(k * 0.5);
    times[4] += 0.008;
    times[8] += 0.040;
    times[12] += 0.140;
    return times;
}

TEST(TimingReport, LeanSpreadAndLoosestHits) {
    Fixture f(120.0);
    write_clicks(f.dir.path / "played.wav", 11.0, played_clicks());
    const m::TrackId track = f.import("played.wav");
    f.session.controller.apply_edit(m::edits::SetSongParts{{{"Verse", 0.0, 5.0}, {"An overlong part name", 5.0, 7.0},
                                                             {"Empty", 20.0, 30.0}}});
    auto report = tools::timing_report_op(f.session, track, RenderOptions{}, 0, 25.0);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->fit.subdivision, 1u);
    ASSERT_EQ(report->fit.grid_hits.size(), 18u);
    EXPECT_NEAR(report->fit.grid_hits[8].deviation_ms - report->fit.lean_ms, 40.0, 5.0);
    ASSERT_EQ(report->parts.size(), 2u);
    EXPECT_EQ(report->parts[0].hits, 8u);

    const auto value = tools::timing_report_value(*report, 25.0);
    const std::string text = value["text"];
    const auto lines = [&] {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
            out.push_back(text.substr(from, at - from));
        out.push_back(text.substr(from));
        return out;
    }();
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], "grid steps: 1/1 beat; lean + is late; spread and worst (90%) around the lean; loose: over 25 ms");
    EXPECT_EQ(lines[1], "part            hits  lean ms   spread    worst   loose");
    EXPECT_TRUE(lines[2].starts_with("Verse              8 ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("An overlong part name     4 ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("all               18 ")) << lines[4];
    // The loosest first: 140 ms, then 40 ms; the 8 ms hit is within the limit.
    EXPECT_TRUE(lines[5].starts_with("loosest: 7.1")) << lines[5];
    EXPECT_NE(lines[5].find(", 5.0"), std::string::npos) << lines[5];
    EXPECT_EQ(value["hits"].size(), 18u);

    const auto tight = tools::timing_report_value(*report, 1000.0);
    EXPECT_EQ(tight["text"].get<std::string>().find("loosest"), std::string::npos);
}

TEST(AlignToGrid, MovesPinsAndSkipsHitsInOneUndoStep) {
    Fixture f(120.0);
    write_clicks(f.dir.path / "played.wav", 11.0, played_clicks());
    const m::TrackId track = f.import("played.wav");
    const m::WarpMap before = f.session.project().tracks.back().clips[0].warp_map;
    auto result = tools::align_to_grid_op(f.session, track, RenderOptions{}, tools::AlignOptions{});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->moved, 1u);    // the 40 ms hit
    EXPECT_EQ(result->skipped, 1u);  // the 140 ms hit
    EXPECT_EQ(result->clips, 1u);
    EXPECT_NEAR(result->max_shift_ms, 40.0, 5.0);
    const m::Clip& clip = f.session.project().tracks.back().clips[0];
    EXPECT_EQ(clip.warp_map.points.size(), 2u + 18u);  // both ends, every hit moved or pinned
    // The late hit now sounds on its beat.
    const double anchor = 5.0 + 0.040 - 0.005;
    std::optional<m::WarpPoint> moved;
    for (const m::WarpPoint& p : clip.warp_map.points)
        if (std::fabs(p.source_sec - anchor) < 0.006) moved = p;
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->timeline_sec, 4.995, 0.006);
    ASSERT_TRUE(script::session_undo(f.session));
    EXPECT_EQ(f.session.project().tracks.back().clips[0].warp_map, before);

    tools::AlignOptions bad;
    bad.min_ms = 100.0;
    auto refused = tools::align_to_grid_op(f.session, track, RenderOptions{}, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "strength is 0..1 and 0 <= min_ms < max_ms");
}

struct ScriptFixture {
    ScriptFixture() {
        write_clicks(dir.path / "played.wav", 11.0, played_clicks());
        auto session = script::testing::make_session(m::project_new("Song", kRate, 120.0), dir.path);
        EXPECT_TRUE(script::import_files(session, {{std::nullopt, "played.wav"}}, 0.0));
        shared.emplace(script::share_session(std::move(session)));
        script::Registrar r{engine, *shared};
        tools::register_beat_grid_functions(r);
    }
    script::testing::TempFolder dir;
    std::optional<script::SharedSession> shared;
    rhai::Engine engine;
};

TEST(BeatGridScript, GridEditsAndReports) {
    ScriptFixture f;
    struct Case {
        const char* text;
        double value;
    } numbers[] = {
        {"confirm_grid(120.0, 1.3)", 0.3},
        {"confirm_grid(120.0, -0.1)", 0.4},
        {"confirm_grid(#{bpm: 90, offset_sec: 0.25, other: ()})", 0.25},
        {"set_time_signature(6, 8); confirm_grid(120.0, 0.0); grid().bar_sec", 1.5},
        {"grid().beat_sec", 0.5},
        {"find_tempo(#{band: \"air\"}).bpm", 120.0},
        {"timing_report(1, #{subdivision: 3}).subdivision", 3.0},
        {"align_to_grid(1, #{strength: 0}).moved", 1.0},
    };
    for (const Case& c : numbers) {
        auto result = f.engine.eval(c.text);
        ASSERT_TRUE(result) << c.text << ": " << result.error().to_string();
        const double got = result->is_int() ? static_cast<double>(result->as_int()) : result->as_float();
        EXPECT_NEAR(got, c.value, 0.05) << c.text;
    }
    auto signature = f.engine.eval("grid().signature");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->as_string(), "6/8");
}

TEST(BeatGridScript, RefusesBadArguments) {
    ScriptFixture f;
    const std::pair<const char*, const char*> cases[] = {
        {"confirm_grid(#{offset_sec: 0.1})", "tempo is 20..400 BPM and the offset a number"},
        {"confirm_grid(500.0, 0.0)", "tempo is 20..400 BPM and the offset a number"},
        {"confirm_grid(#{bpm: \"fast\"})", "bpm is a number"},
        {"set_time_signature(4, -4)", "a time signature is 1..32 notes of 1/2..1/32"},
        {"set_time_signature(300, 4)", "a time signature is 1..32 notes of 1/2..1/32"},
        {"set_time_signature(4, 3)", "a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32"},
        {"timing_report(-1)", "track ID must be positive"},
        {"timing_report(1, #{grid: 1})",
         "unknown option grid (start, end, pre_roll, tail, format, threads, track, master, subdivision, loose_ms)"},
        {"timing_report(1, #{loose_ms: \"x\"})", "loose_ms is a number"},
        {"align_to_grid(1, #{keep_lean: 1})", "keep_lean is true or false"},
        {"find_tempo(#{tracks: [1, 2]})", "one track at a time"},
        {"find_tempo(#{band: \"Bass\"})", "band is one of sub, bass, low_mid, mid, upper_mid, presence, air"},
        {"timing_report(7)", "track 7 not found"},
    };
    for (auto [text, message] : cases) {
        auto result = f.engine.eval(text);
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.error().to_string().find(message), std::string::npos)
            << text << ": " << result.error().to_string();
    }
    // The tempo is a float parameter: an integer finds no function of that form.
    auto integer = f.engine.eval("confirm_grid(120, 1.0)");
    ASSERT_FALSE(integer);
    EXPECT_EQ(integer.error().to_string().find("tempo is"), std::string::npos);
}

// The same strokes in files of every rate the system reads, in projects at their own rate and at
// 44.1 or 48 kHz (the files resampled): the grid's phase, the tempo, the hits' timing against the
// grid and the automatic tempo's move agree with the strokes within a millisecond, whatever the
// rate; a resampler's ripple ahead of each attack is no part of them.
TEST(TimingHits, EveryRateReadsTheSameTimes) {
    const script::testing::DrumPattern kicks{{"K"}}, rock{{"KH", "H", "SH", "H", "KH", "H", "SH", "H"}, 2},
        clicks{{"C"}};
    struct Case {
        const char* name;
        const script::testing::DrumPattern* pattern;
        double bpm, offset;
    };
    for (const Case& c : std::vector<Case>{{"kicks", &kicks, 97.0, 0.31}, {"rock", &rock, 118.0, 0.137},
                                           {"clicks", &clicks, 133.0, 0.2731}}) {
        for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u}) {
            // Each file in a project at its own rate and in one at the other family's common rate.
            for (std::uint32_t project_rate : {rate, rate % 11025 == 0 ? 48000u : 44100u}) {
                const std::string label = fmt::format("{} at {} BPM from {} Hz in a {} Hz project", c.name, c.bpm, rate,
                                                      project_rate);
                const double beat = 60.0 / c.bpm;
                Fixture f(c.bpm, project_rate);
                script::testing::write_mono_wav(
                    f.dir.path / "take.wav",
                    script::testing::render_drums(*c.pattern, c.bpm, rate, c.offset, c.offset + 24 * beat), rate);
                const m::TrackId track = f.import("take.wav");
                auto found = tools::find_tempo_op(f.session, std::nullopt, RenderOptions{}, std::nullopt);
                ASSERT_TRUE(found) << label << ": " << found.error().message();
                EXPECT_NEAR(found->estimate.bpm, c.bpm, 0.02) << label;
                EXPECT_NEAR(found->estimate.offset_sec, c.offset, 0.001) << label;
                ASSERT_TRUE(tools::confirm_grid_op(f.session, c.bpm, c.offset)) << label;
                auto report = tools::timing_report_op(f.session, track, RenderOptions{}, 0, 25.0);
                ASSERT_TRUE(report) << label << ": " << report.error().message();
                EXPECT_NEAR(report->fit.lean_ms, 0.0, 1.0) << label;
                EXPECT_LE(report->fit.worst_ms, 1.0) << label;
                auto moved = tools::auto_tempo_op(f.session, RenderOptions{});
                ASSERT_TRUE(moved) << label << ": " << moved.error().message();
                EXPECT_TRUE(moved->steady) << label;
                EXPECT_NEAR(moved->shift_sec, beat - c.offset, 0.001) << label;
            }
        }
    }
}

// A take on the grid whose first strokes read a few ms late (a pre-delay, a soft attack) stays on
// its beat: the automatic tempo moves it onto the grid line just before, as far as the earliest
// clip can go, by no more than the attack's tolerance, and never a beat later. Strokes a few ms
// early go to the line just after them.
TEST(AutoTempo, AFirstBeatJustAfterTheGridStaysOnItsBeat) {
    const script::testing::DrumPattern kicks{{"K"}}, rock{{"KH", "H", "SH", "H", "KH", "H", "SH", "H"}, 2},
        clicks{{"C"}};
    struct Case {
        const char* name;
        const script::testing::DrumPattern* pattern;
        double bpm;
        double late_ms;   // the strokes after their grid lines (negative: before the next line)
        double clip_at;   // where the take lies on the timeline
        double expected;  // the move, in ms
        script::testing::Playing playing{};
    };
    const script::testing::Playing band{0.0, 0.0, true};
    for (const Case& c : std::vector<Case>{
             {"kicks", &kicks, 125.0, 1.5, 0.0, 0.0},          {"kicks", &kicks, 92.0, 6.0, 0.0, 0.0},
             {"rock", &rock, 104.0, 3.0, 0.0, 0.0},           {"rock", &rock, 131.0, 9.0, 0.0, 0.0},
             {"clicks", &clicks, 78.0, 11.0, 0.0, 0.0},       {"clicks", &clicks, 143.0, 17.0, 0.0, 0.0},
             {"rock with a band", &rock, 96.0, 7.0, 0.0, 0.0, band},
             {"kicks later in the song", &kicks, 110.0, 8.0, 2.0, -8.0},
             {"clicks later in the song", &clicks, 88.0, 4.0, 0.5, -4.0},
             {"rock, the clip nearly at 0", &rock, 120.0, 12.0, 0.005, -5.0},
             {"kicks a little early", &kicks, 100.0, -7.0, 0.0, 7.0},
             {"rock a little early", &rock, 136.0, -13.0, 0.0, 13.0},
         }) {
        const std::string label = fmt::format("{} at {} BPM, {} ms late, from {} s", c.name, c.bpm, c.late_ms, c.clip_at);
        const double beat = 60.0 / c.bpm;
        const double first = c.late_ms >= 0.0 ? c.late_ms / 1000.0 : beat + c.late_ms / 1000.0;
        // The grid's line lies at a whole beat from 0 on the timeline.
        const double lead = std::ceil(c.clip_at / beat) * beat - c.clip_at;
        Fixture f(100.0);
        script::testing::write_mono_wav(
            f.dir.path / "take.wav",
            script::testing::render_drums(*c.pattern, c.bpm, kRate, lead + first, lead + first + 32 * beat, c.playing),
            kRate);
        f.import("take.wav", c.clip_at);
        auto moved = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(moved) << label << ": " << moved.error().message();
        EXPECT_TRUE(moved->steady) << label << ": " << tools::auto_tempo_report(*moved)["text"];
        EXPECT_NEAR(moved->shift_sec * 1000.0, c.expected, 0.6) << label;
        EXPECT_NEAR(f.session.project().tracks.back().clips[0].timeline_start_sec, c.clip_at + moved->shift_sec, 1e-9)
            << label;
    }
}

// Strokes on the eighths of a tempo that changes smoothly over the take, `bpm(t)` at t seconds.
std::vector<float> breathing_take(const std::function<double(double)>& bpm, double seconds, const std::string& steps,
                                  double first) {
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
    std::uint32_t noise = 4321;
    std::size_t k = 0;
    for (double t = first; t < seconds - 0.5; t += 60.0 / bpm(t) / 2.0, ++k) {
        const char kind = steps[k % steps.size()];
        if (kind != '-')
            script::testing::drums::add_stroke(out, static_cast<std::size_t>(std::llround(t * kRate)), kind, kRate, noise);
    }
    return out;
}

// A take that breathes (an accelerando and a ritardando, a tempo that swells and sinks, a steady
// push) is no steady tempo however many of its hits one grid catches: the automatic tempo says the
// tempo drifts, from its slowest stretch to its fastest, and moves nothing.
TEST(AutoTempo, ATakeThatBreathesDriftsAndNothingMoves) {
    struct Case {
        const char* name;
        std::function<double(double)> bpm;
        std::string steps;  // eighths: K kick, S snare, H hat, - nothing
        double low, high;   // the tempo's range
    };
    const double seconds = 18.0;
    const auto arc = [=](double from, double peak, double to) {
        return [=](double t) {
            const double x = t / seconds;
            return x < 0.5 ? from + (peak - from) * 2.0 * x : peak + (to - peak) * (2.0 * x - 1.0);
        };
    };
    for (const Case& c : std::vector<Case>{
             {"accelerando and ritardando, kicks and snares", arc(84.0, 108.0, 90.0), "K-S-", 84.0, 108.0},
             {"accelerando and ritardando, a beat", arc(92.0, 104.0, 95.0), "KHSH", 92.0, 104.0},
             {"a push from 100 to 112", [=](double t) { return 100.0 + 12.0 * t / seconds; }, "KHSH", 100.0, 112.0},
             {"a ritardando from 124 to 110", [=](double t) { return 124.0 - 14.0 * t / seconds; }, "K-SH", 110.0, 124.0},
             {"a swell around 96", [](double t) { return 96.0 + 6.0 * std::sin(2.0 * M_PI * t / 18.0); }, "KHSH", 90.0, 102.0},
             {"a slow arc, kicks", arc(88.0, 99.0, 90.0), "K-K-", 88.0, 99.0},
         }) {
        Fixture f(100.0);
        script::testing::write_mono_wav(f.dir.path / "take.wav", breathing_take(c.bpm, seconds, c.steps, 0.3), kRate);
        f.import("take.wav", 1.0);
        auto result = tools::auto_tempo_op(f.session, RenderOptions{});
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        EXPECT_FALSE(result->steady) << c.name;
        EXPECT_EQ(result->shift_sec, 0.0) << c.name;
        EXPECT_EQ(f.session.project().tracks.back().clips[0].timeline_start_sec, 1.0) << c.name;
        EXPECT_EQ(f.session.project().tempo_bpm, 100.0) << c.name;
        const auto report = tools::auto_tempo_report(*result);
        const std::string text = report["text"];
        // A change of tempo named between two stretches tells the drift its own way.
        if (result->change) continue;
        if (!result->drifting) {
            // A take whose hits leave the grid floats; it moves nothing either.
            EXPECT_TRUE(text.starts_with("the tempo floats")) << c.name << ": " << text;
            continue;
        }
        EXPECT_TRUE(text.starts_with("the tempo drifts (")) << text;
        EXPECT_TRUE(text.ends_with("; nothing moved")) << text;
        // Each stretch's tempo lies within the take's own range, a stretch being some seconds long.
        EXPECT_GE(result->drifting->first, c.low * 0.97) << c.name;
        EXPECT_LE(result->drifting->second, c.high * 1.03) << c.name;
        EXPECT_GT(result->drifting->second - result->drifting->first, 0.3 * (c.high - c.low)) << c.name;
        EXPECT_EQ(report["tempo_range"][0], result->drifting->first) << c.name;
    }
}

}  // namespace
