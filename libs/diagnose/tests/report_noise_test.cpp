#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "measure/render_layer.hpp"
#include "diagnose/report_noise.hpp"
#include "script/plugin_instances.hpp"
#include "script/clip_settings.hpp"
#include "script/note_midi.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/drum_patterns.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

std::vector<std::string> problems(const analysis::NoiseProfile& p, bool vocal,
                                  const std::vector<std::string>& installed = {}) {
    std::vector<std::string> out;
    for (const auto& f : diagnose::noise_findings(installed, p, vocal)) out.push_back(f.problem);
    return out;
}

TEST(NoiseFindings, ThresholdsAndTheVocalOnlyFindings) {
    analysis::NoiseProfile p;
    p.floor_db = -60.0;
    p.floor_margin_db = 45.0;
    EXPECT_TRUE(problems(p, true).empty());  // 45 dB under is quiet enough
    p.floor_margin_db = 44.9;
    EXPECT_EQ(problems(p, true), std::vector<std::string>{"broadband floor -60 dBFS, 45 dB under the phrases"});
    p.floor_margin_db = 30.0;
    EXPECT_TRUE(problems(p, false).empty());  // a broadband floor on a guitar is left alone
    p.kind = "hiss";
    EXPECT_EQ(problems(p, false).size(), 1u);
    p.hum = analysis::NoiseHum{60.0, 20.0};
    EXPECT_EQ(diagnose::noise_findings({}, p, false).front().note, "notch 60 Hz and harmonics");

    analysis::NoiseProfile q;
    q.clicks_per_minute = 6.0;
    q.breath_count = 2;
    q.breath_level_db = -10.0;
    EXPECT_TRUE(problems(q, true).empty());
    q.clicks_per_minute = 6.5;
    q.breath_count = 3;
    q.decay_ms = 300.0;
    q.top_band_hz = 6000.0;
    q.silence_share = 0.2;
    q.clipped_runs = 1;
    EXPECT_EQ(problems(q, true), (std::vector<std::string>{"6 clicks a minute", "3 loud breaths, -10 dB under the phrases",
                                                           "1 clipped runs", "room: phrases hang on 300 ms",
                                                           "dull: 99% of the power under 6000 Hz",
                                                           "20% of the phrases is digital silence (cut or gated)"}));
    EXPECT_EQ(problems(q, false),
              (std::vector<std::string>{"6 clicks a minute", "1 clipped runs",
                                        "20% of the phrases is digital silence (cut or gated)"}));
}

TEST(NoiseFindings, OffersInstalledToolsUnderTheirInstalledNames) {
    const std::vector<std::string> installed{"rx 11 de-hum", "dxSplit"};
    const std::vector<std::string_view> hum{"RX 12 De-hum"};
    EXPECT_EQ(diagnose::match_installed_tools(hum, installed), std::vector<std::string>{"rx 11 de-hum"});
    const std::vector<std::string_view> floor{"dxSplit", "RX 12 Voice De-noise"};
    EXPECT_EQ(diagnose::match_installed_tools(floor, installed), std::vector<std::string>{"dxSplit"});
    EXPECT_TRUE(diagnose::match_installed_tools(floor, {}).empty());
}

// A folder of installed plug-ins as the stand-in host scans them: each bundle is one plug-in named
// by the bundle's file name.
struct InstalledTools {
    explicit InstalledTools(const std::vector<std::string>& names) {
        std::filesystem::create_directories(dir.path / "clap");
        for (const std::string& name : names) std::ofstream(dir.path / "clap" / (name + ".clap")) << "bundle";
        env.set("CLAP_PATH", (dir.path / "clap").string());
        env.set("HOME", dir.path.string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
    }
    script::testing::TempFolder dir;
    testsupport::ScopedEnv env;
};

std::vector<diagnose::NoiseFinding> report_findings(InstalledTools& tools, const std::string& sox_synth,
                                                    const std::string& tone = "sine 220 vol 2") {
    const std::filesystem::path wav = tools.dir.path / "take.wav";
    script::testing::sox(fmt::format("-n -r 48000 {} '{}' synth 2 {}", sox_synth, wav.string(), tone));
    model::Project p = model::project_new("Song", 48000, 120.0);
    p.tracks.push_back(model::track_new(model::TrackId{1}, "Gtr"));
    script::ScriptSession s = script::testing::make_session(std::move(p), tools.dir.path);
    script::session_plugin_instances(s).client.host = FAKE_HOST;
    EXPECT_TRUE(script::import_clip(s, model::TrackId{1}, wav, 0.0));
    auto report = diagnose::noise_report_op(s, measure::RenderOptions{}, {}, false, false);
    EXPECT_TRUE(report) << report.error().message();
    return report && !report->empty() ? report->front().findings : std::vector<diagnose::NoiseFinding>{};
}

TEST(NoiseReport, OffersTheToolsOfThePluginCatalogue) {
    InstalledTools tools({"rx 11 de-clip", "DXSPLIT", "Other"});
    // A clipped take, in stereo and in mono (which the render places at -3 dB on each side).
    for (const char* channels : {"-c 2", "-c 1"}) {
        const auto findings = report_findings(tools, channels);
        ASSERT_EQ(findings.size(), 1u) << channels;
        EXPECT_EQ(findings[0].problem.find("clipped runs"), findings[0].problem.size() - 12) << findings[0].problem;
        EXPECT_EQ(findings[0].remedies, std::vector<std::string>{"rx 11 de-clip"}) << channels;
    }
}

// Clean tones near full scale: a stereo file whose channels are equal keeps its own full scale,
// and a one-channel take is measured against its own, 3 dB down in the render.
TEST(NoiseReport, CleanTonesNearFullScaleAreNotClipped) {
    InstalledTools tools({"rx 11 de-clip"});
    for (const char* channels : {"-c 2 -e floating-point -b 32", "-c 1 -e floating-point -b 32", "-c 2", "-c 1"})
        for (const char* tone : {"sine 220 vol 0.794", "sine 100 vol 0.989", "sine 60 vol 0.95"})
            EXPECT_TRUE(report_findings(tools, channels, tone).empty()) << channels << " " << tone;
}

// A MIDI track named as a vocal without an instrument renders nothing: an empty clip, or the
// notes extract_midi takes from the take. It is no voice, and one voice is no stack.
TEST(NoiseReport, ASilentMidiTrackNamedAsAVocalIsNoVoice) {
    for (bool extracted : {false, true}) {
        SCOPED_TRACE(extracted);
        script::testing::TempFolder dir;
        const std::filesystem::path wav = dir.path / "take.wav";
        script::testing::sox(fmt::format("-n -r 48000 -c 1 '{}' synth 2 sine 220 vol 0.3", wav.string()));
        model::Project p = model::project_new("Song", 48000, 120.0);
        p.tracks.push_back(model::track_new(model::TrackId{1}, "Lead Vox"));
        if (!extracted) {
            model::MidiClip empty;
            empty.id = model::ClipId{50};
            empty.name = "Vox MIDI";
            empty.duration_sec = 2.0;
            p.tracks.push_back(model::track_new(model::TrackId{2}, "Vox MIDI"));
            p.tracks[1].midi_clips.push_back(empty);
        }
        script::ScriptSession s = script::testing::make_session(std::move(p), dir.path);
        ASSERT_TRUE(script::import_clip(s, model::TrackId{1}, wav, 0.0));
        if (extracted) {
            const model::ClipId take = s.project().tracks[0].clips[0].id;
            auto notes = script::detect_notes_op(s, take, {});
            ASSERT_TRUE(notes && !notes->empty());
            ASSERT_TRUE(script::set_clip_pitch_notes_op(s, take, std::move(*notes)));
            auto made = script::extract_midi_op(s, take, {});
            ASSERT_TRUE(made) << made.error().message();
            ASSERT_FALSE(s.project().tracks[1].midi_clips[0].notes.empty());
        }
        auto report = diagnose::noise_report_op(s, measure::RenderOptions{}, {}, false, true);
        ASSERT_TRUE(report) << report.error().message();
        ASSERT_EQ(report->size(), 2u);
        EXPECT_TRUE((*report)[0].stacked);
        EXPECT_EQ((*report)[1].name, extracted ? "Lead Vox MIDI" : "Vox MIDI");
        EXPECT_FALSE((*report)[1].stacked);
        EXPECT_EQ(diagnose::noise_report_line((*report)[1]).find("(vocal)"), std::string::npos);
    }
}

// The noise report of a project whose one track, named `name`, plays the take.
std::vector<diagnose::NoiseReportEntry> report_of_take(const std::filesystem::path& folder,
                                                       const std::filesystem::path& wav, const char* name) {
    model::Project p = model::project_new("Song", 48000, 120.0);
    p.tracks.push_back(model::track_new(model::TrackId{1}, name));
    script::ScriptSession s = script::testing::make_session(std::move(p), folder);
    EXPECT_TRUE(script::import_clip(s, model::TrackId{1}, wav, 0.0));
    auto report = diagnose::noise_report_op(s, measure::RenderOptions{}, {}, false, false);
    EXPECT_TRUE(report) << report.error().message();
    return report ? *report : std::vector<diagnose::NoiseReportEntry>{};
}

// A take at `rate`: two phrases of a 200 Hz tone, [0, 1.5) and [2, 3.5) s.
std::vector<float> two_phrases(std::uint32_t rate) {
    std::vector<float> x(static_cast<std::size_t>(4 * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t < 1.5 || (t >= 2.0 && t < 3.5)) x[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 200.0 * t));
    }
    return x;
}

// Single-sample clicks and flat tops are found in a take at any rate as in one at the project's:
// a project at 48 kHz hears the others converted, which smooths the one and makes the other
// overshoot its clip level.
TEST(NoiseReport, FindsClicksAndClippedRunsAtTheTakesOwnRate) {
    struct Case {
        double click = 0.0;                 // height of the clicks, none at 0
        double drive = 0.0, level = 0.0;    // a stretch of the tone driven into a clip level
        int tops = 0;                       // half-periods of that stretch
    };
    const std::vector<double> click_at{0.5, 1.0, 2.5, 3.0};
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u})
        for (const Case& c : {Case{0.3}, Case{0.6}, Case{0.0, 1.02, 1.0, 2}, Case{0.0, 2.0, 1.0, 5},
                              Case{0.0, 4.0, 0.99, 12}}) {
            SCOPED_TRACE(fmt::format("{} Hz, click {}, drive {} to {} over {} tops", rate, c.click, c.drive, c.level, c.tops));
            std::vector<float> x = two_phrases(rate);
            if (c.click > 0.0)
                for (double t : click_at) x[static_cast<std::size_t>(std::lround(t * rate))] += static_cast<float>(c.click);
            // From the zero crossing at 0.5 s, whole half-periods of 2.5 ms.
            const auto first = static_cast<std::size_t>(std::lround(0.5 * rate));
            const auto last = static_cast<std::size_t>(std::lround((0.5 + 0.0025 * c.tops) * rate));
            for (std::size_t i = first; i < last; ++i)
                x[i] = static_cast<float>(std::clamp(x[i] / 0.4 * c.drive, -c.level, c.level));
            script::testing::TempFolder dir;
            const std::filesystem::path wav = dir.path / "take.wav";
            script::testing::write_mono_wav(wav, x, rate);
            const auto report = report_of_take(dir.path, wav, "Gtr");
            ASSERT_EQ(report.size(), 1u);
            const analysis::NoiseProfile& p = report.front().profile;
            // A mono take is heard on both sides: each of its flat tops is one on each channel.
            EXPECT_EQ(p.clipped_runs, 2u * static_cast<unsigned>(c.tops));
            const std::size_t clicks = c.click > 0.0 ? click_at.size() : 0;
            EXPECT_NEAR(p.clicks_per_minute * p.phrase_seconds / 60.0, static_cast<double>(clicks), 1e-9);
            EXPECT_EQ(p.click_times.size(), clicks);
            for (std::size_t k = 0; k < std::min(clicks, p.click_times.size()); ++k) EXPECT_NEAR(p.click_times[k], click_at[k], 0.001) << k;
        }
}

// The corners of a sawtooth are its waveform whatever it plays.
TEST(NoiseReport, ASawtoothMelodyHasNoClicks) {
    for (const char* synth : {"synth 3 sawtooth 220", "synth 1 sawtooth 220 : synth 1 sawtooth 262 : synth 1 sawtooth 330"}) {
        SCOPED_TRACE(synth);
        script::testing::TempFolder dir;
        const std::filesystem::path wav = dir.path / "synth.wav";
        script::testing::sox(fmt::format("-n -r 48000 -c 1 '{}' {} vol 0.4", wav.string(), synth));
        const auto report = report_of_take(dir.path, wav, "Synth");
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report.front().profile.clicks_per_minute, 0.0);
        EXPECT_TRUE(report.front().findings.empty()) << diagnose::noise_report_line(report.front());
    }
}

// Phrases of a bright tone (three notes in turn), half a second each with half a second of pause,
// over a mains hum with two harmonics and a little noise `margin_db` under the phrases.
std::vector<float> phrases_over_hum(double mains_hz, double margin_db) {
    constexpr double kRate = 48000.0;
    std::vector<float> x(static_cast<std::size_t>(6.0 * kRate));
    const double tone_ms = 0.08 * (1.0 + 1.0 / 4 + 1.0 / 9 + 1.0 / 16 + 1.0 / 25);
    const double hum_amp = std::sqrt(tone_ms * std::pow(10.0, -margin_db / 10.0) / (0.5 * (1.0 + 1.0 / 4 + 1.0 / 9)));
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.1 * hum_amp);
    const double notes[] = {196.0, 246.9, 293.7};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = noise(gen);
        for (int h = 1; h <= 3; ++h) v += hum_amp / h * std::sin(2.0 * std::numbers::pi * mains_hz * h * t);
        const auto phrase = static_cast<int>(t);
        if (t - phrase < 0.5)
            for (int h = 1; h <= 5; ++h) v += 0.4 / h * std::sin(2.0 * std::numbers::pi * notes[phrase % 3] * h * t);
        x[i] = static_cast<float>(v);
    }
    return x;
}

// A hum that sits close under the phrases is the worse for it: it is found, with its frequency
// and the floor it makes, however little the pauses are under the phrases.
TEST(NoiseFindings, NameAHumWhateverTheMargin) {
    for (double mains : {50.0, 60.0}) {
        for (double margin : {10.0, 15.0, 22.0, 30.0, 40.0}) {
            SCOPED_TRACE(fmt::format("{} Hz, {} dB under", mains, margin));
            const std::vector<float> x = phrases_over_hum(mains, margin);
            const analysis::NoiseProfile p = analysis::noise_profile(x, x, 48000);
            ASSERT_TRUE(p.hum);
            EXPECT_EQ(p.hum->frequency_hz, mains);
            EXPECT_EQ(p.kind, "hum");
            ASSERT_TRUE(p.floor_db && p.floor_margin_db);
            // The floor is the quietest tenth of the 10 ms frames, which the phase of a 60 Hz hum
            // sets a few dB under the hum's mean level.
            EXPECT_GE(*p.floor_margin_db, margin - 1.5);
            EXPECT_LE(*p.floor_margin_db, margin + 5.0);
            const auto findings = diagnose::noise_findings({}, p, false);
            ASSERT_FALSE(findings.empty());
            EXPECT_TRUE(findings[0].problem.starts_with("hum floor ")) << findings[0].problem;
            EXPECT_EQ(findings[0].note, fmt::format("notch {:.0f} Hz and harmonics", mains));
        }
    }
}

// A take of digital silence, or one that never reaches a phrase's level, is silent: no pause
// depth, band or level in the words, and no figure deeper than a meter shows in the object.
TEST(NoiseReport, ASilentTakeIsSilent) {
    struct Case {
        const char* format;
        const char* synth;
    };
    for (const Case& c : {Case{"-c 1", "synth 3 sine 440 vol 0"}, Case{"-c 2", "synth 3 sine 440 vol 0"},
                          Case{"-c 2 -e floating-point -b 32", "synth 3 whitenoise vol 0.0001"}}) {
        SCOPED_TRACE(c.synth);
        script::testing::TempFolder dir;
        const std::filesystem::path wav = dir.path / "take.wav";
        script::testing::sox(fmt::format("-n -r 48000 {} '{}' {}", c.format, wav.string(), c.synth));
        const auto report = report_of_take(dir.path, wav, "Gtr");
        ASSERT_EQ(report.size(), 1u);
        const nlohmann::json value = diagnose::noise_report_value(report);
        EXPECT_EQ(value["text"], "Gtr: silent");
        for (const auto& [key, figure] : value["tracks"][0].items())
            if (figure.is_number()) {
                EXPECT_LE(std::abs(figure.get<double>()), 150.0) << key;
            }
    }
}

TEST(NoiseReportLine, ShowsMissingFiguresAsTheReportWritesThem) {
    diagnose::NoiseReportEntry e;
    e.name = "Gtr";
    e.profile.phrase_seconds = 2.0;
    e.profile.top_band_hz = 15500.0;
    e.profile.silence_share = 0.5;
    e.findings = diagnose::noise_findings({}, e.profile, false);
    EXPECT_EQ(diagnose::noise_report_line(e),
              "Gtr: no pauses; clicks 0/min; breaths 0; clipped 0; tail -; band to 15.5 kHz\n"
              "    → 50% of the phrases is digital silence (cut or gated): - (check the edges for clicks; short fades)");
    auto value = diagnose::noise_report_value({e});
    EXPECT_TRUE(value["tracks"][0]["track"].is_null());
    EXPECT_TRUE(value["tracks"][0]["hum"].is_null());
    EXPECT_EQ(diagnose::noise_report_value({})["text"], "");
}

}  // namespace
