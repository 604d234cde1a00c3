#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "measure/fn_measure.hpp"
#include "testsupport/measure_script.hpp"
#include "measure/measure_compare.hpp"
#include "measure/measure_file.hpp"
#include "measure/reference_align.hpp"
#include "graph/wav_writer.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/drum_patterns.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

using script::testing::write_noise_bursts;

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

struct CompareFixture : measure::testing::MeasureScript {
    // `mix` is made in the folder by `make` and imported as the project's one track.
    explicit CompareFixture(const std::function<void(const fs::path&)>& make) {
        make(dir.path);
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(session, {{std::nullopt, "mix.wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
        share(std::move(session));
    }
};

double band(const rhai::Value& spectrum, double hz) {
    for (const rhai::Value& entry : spectrum.as_array())
        if (entry.as_array()[0].as_float() == hz) return entry.as_array()[1].as_float();
    ADD_FAILURE() << "no band at " << hz;
    return 0.0;
}

TEST(CompareReference, FindsADelayedAndRelevelledCopyAtItsDelayAndGain) {
    CompareFixture f([](const fs::path& dir) {
        write_noise_bursts(dir / "mix.wav", 12.0);
        run(fmt::format("sox '{}' -e floating-point -b 32 '{}' delay 0.75 0.75 gain -4.5", (dir / "mix.wav").string(),
                        (dir / "ref.wav").string()));
    });
    const rhai::Map c = f.eval("compare_reference(\"ref.wav\", #{write: \"ab/ref-aligned.wav\"})").as_map();
    EXPECT_EQ(c.at("status").as_string(), "found");
    EXPECT_TRUE(c.at("aligned").as_bool());
    EXPECT_NEAR(c.at("shift").as_float(), 0.75, 1.0 / 48000);
    EXPECT_NEAR(c.at("offset_sec").as_float(), 0.75, 1.0 / 48000);
    EXPECT_NEAR(c.at("gain_db").as_float(), 4.5, 0.02);
    EXPECT_NEAR(c.at("difference").as_map().at("integrated_lu").as_float(), 0.0, 0.01);
    EXPECT_EQ(c.at("anchors").as_array().size(), 3u);  // 12 s of mix: three excerpts

    // The written copy lines up with the mix sample for sample, at the mix's level.
    EXPECT_TRUE(fs::is_regular_file(f.dir.path / "ab/ref-aligned.wav"));
    const rhai::Map written = f.eval("compare_reference(\"ab/ref-aligned.wav\", #{align: false})").as_map();
    EXPECT_NEAR(written.at("gain_db").as_float(), 0.0, 0.01);
    EXPECT_NEAR(written.at("difference").as_map().at("true_peak_db").as_float(), 0.0, 0.01);
    for (const auto& entry : fs::directory_iterator(f.dir.path / "ab"))
        EXPECT_EQ(entry.path().filename(), "ref-aligned.wav");  // no temporary file is left

    EXPECT_EQ(f.error("compare_reference(\"ref.wav\", #{write: \"ab/ref-aligned.wav\"})"),
              fmt::format("{} already exists; choose another name", (f.dir.path / "ab/ref-aligned.wav").string()));

    // A confirmed shift is used without searching; a given shift wins over everything.
    f.eval("confirm_reference(\"./ab/../ref.wav\", 0.75)");
    const rhai::Map confirmed = f.eval("compare_reference(\"ref.wav\")").as_map();
    EXPECT_EQ(confirmed.at("status").as_string(), "confirmed");
    EXPECT_EQ(confirmed.at("confidence").as_float(), 1.0);
    EXPECT_TRUE(confirmed.at("anchors").as_array().empty());
    EXPECT_EQ(f.eval("compare_reference(\"ref.wav\", #{shift: 1, align: false}).status").as_string(), "manual");
    const rhai::Map off = f.eval("compare_reference(\"ref.wav\", #{align: false})").as_map();
    EXPECT_EQ(off.at("status").as_string(), "off");
    EXPECT_FALSE(off.at("aligned").as_bool());
    EXPECT_EQ(off.at("shift").as_float(), 0.0);
    // Searching only far from the true shift finds nothing: no reference figures, no file.
    const rhai::Map lost = f.eval("compare_reference(\"ref.wav\", #{search: [3.0, 4.0], write: \"x.wav\"})").as_map();
    EXPECT_EQ(lost.at("status").as_string(), "not_found");
    EXPECT_TRUE(lost.at("reference").is_unit());
    EXPECT_TRUE(lost.at("difference").is_unit());
    EXPECT_FALSE(fs::exists(f.dir.path / "x.wav"));
}

// One period of a phrase: noise bursts and tone blips at uneven places inside it, the same in
// every period, so the phrase matches itself a whole number of periods away and nowhere else.
std::vector<float> phrase(double period, int periods, double lead_in, std::uint32_t seed) {
    constexpr std::uint32_t rate = 48000;
    const auto one = static_cast<std::size_t>(period * rate);
    std::vector<float> cell(one, 0.0f);
    std::uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / (1 << 24);
    };
    for (double at : {0.0, 0.13, 0.41, 0.58, 0.77}) {
        const auto first = static_cast<std::size_t>(at * period * rate);
        const double hz = 300.0 + 900.0 * next(), level = 0.1 + 0.3 * next();
        const auto length = static_cast<std::size_t>((0.03 + 0.08 * next()) * rate);
        for (std::size_t i = 0; i < length && first + i < one; ++i) {
            const double t = static_cast<double>(i) / rate;
            cell[first + i] += static_cast<float>(level * std::exp(-t * 30.0) *
                                                  (std::sin(2.0 * M_PI * hz * t) + 0.5 * (next() - 0.5)));
        }
    }
    std::vector<float> out(static_cast<std::size_t>(lead_in * rate), 0.0f);
    for (int p = 0; p < periods; ++p) out.insert(out.end(), cell.begin(), cell.end());
    return out;
}

// A phrase repeated over and over is found against itself where it lies, at no shift or the
// period nearest it, with the confidence the match has: every period of it fits alike, and no
// excerpt of it may go to another period than its fellows.
TEST(CompareReference, APeriodicPhraseIsFoundAgainstItselfAtTheNearestPeriod) {
    struct Case {
        double period;
        int periods;
        double mix_lead, ref_lead;  // silence before the phrase starts
        int ref_extra;              // whole periods the reference plays before the mix's first
        double shift;               // the one expected
    };
    for (const Case& c : std::vector<Case>{{2.0, 4, 0.0, 0.0, 0, 0.0},
                                           {1.5, 8, 0.0, 0.0, 0, 0.0},
                                           {2.5, 5, 0.5, 0.5, 0, 0.0},
                                           {2.0, 6, 0.0, 0.0, 2, 0.0},
                                           {1.25, 8, 0.0, 0.3, 0, 0.3},
                                           {3.0, 4, 0.0, 0.0, 1, 0.0},
                                           {2.0, 4, 0.0, 0.0, 2, 0.0},
                                           {1.75, 4, 0.0, 0.0, 3, 0.0}}) {
        const std::string label = fmt::format("{} s x {}, leads {} and {}, {} more", c.period, c.periods, c.mix_lead,
                                              c.ref_lead, c.ref_extra);
        CompareFixture f([&](const fs::path& dir) {
            script::testing::write_mono_wav(dir / "mix.wav", phrase(c.period, c.periods, c.mix_lead, 11), 48000);
            script::testing::write_mono_wav(dir / "ref.wav",
                                            phrase(c.period, c.periods + c.ref_extra, c.ref_lead, 11), 48000);
        });
        for (const char* reference : {"mix.wav", "ref.wav"}) {
            const rhai::Map r = f.eval(fmt::format("compare_reference(\"{}\")", reference)).as_map();
            const double expected = std::string(reference) == "mix.wav" ? 0.0 : c.shift;
            EXPECT_EQ(r.at("status").as_string(), "found") << label << " against " << reference;
            if (r.at("status").as_string() != "found") continue;
            EXPECT_NEAR(r.at("shift").as_float(), expected, 2.0 / 48000) << label << " against " << reference;
            EXPECT_GE(r.at("confidence").as_float(), 0.5) << label << " against " << reference;
        }
    }
}

TEST(CompareReference, AMultichannelReferenceIsHeardOnItsFirstTwoChannels) {
    CompareFixture f([](const fs::path& dir) {
        write_noise_bursts(dir / "mix.wav", 4.0);
        // Channels three and four are loud noise that must not reach the measurement.
        run(fmt::format("sox -R -n -r 48000 -c 2 -e floating-point -b 32 '{}' synth 4 whitenoise vol 0.9",
                        (dir / "rear.wav").string()));
        run(fmt::format("sox -M '{}' '{}' '{}'", (dir / "mix.wav").string(), (dir / "rear.wav").string(),
                        (dir / "quad.wav").string()));
    });
    const rhai::Map c = f.eval("compare_reference(\"quad.wav\", #{align: false})").as_map();
    EXPECT_NEAR(c.at("gain_db").as_float(), 0.0, 0.01);
    EXPECT_NEAR(c.at("difference").as_map().at("integrated_lu").as_float(), 0.0, 0.01);
    // Measuring the file itself hears every channel, as the command line's measurement does.
    const double quad_lufs = f.eval("measure_file(\"quad.wav\").integrated_lufs").as_float();
    EXPECT_GT(quad_lufs, f.eval("measure_file(\"mix.wav\").integrated_lufs").as_float() + 3.0);
    auto quad = measure::measure_audio_file(f.dir.path / "quad.wav", 0.0, std::nullopt);
    ASSERT_TRUE(quad && quad->integrated_lufs);
    EXPECT_NEAR(*quad->integrated_lufs, quad_lufs, 1e-3);  // the script rounds to 3 places
}

TEST(CompareReference, APlantedBoostShowsInItsOwnBand) {
    CompareFixture f([](const fs::path& dir) {
        run(fmt::format("sox -R -n -r 48000 -c 2 -e floating-point -b 32 '{}' synth 6 pinknoise vol 0.2",
                        (dir / "ref.wav").string()));
        run(fmt::format("sox '{}' '{}' equalizer 2000 0.7q 6", (dir / "ref.wav").string(), (dir / "mix.wav").string()));
    });
    const rhai::Map c = f.eval("compare_reference(\"ref.wav\", #{align: false, match_loudness: false})").as_map();
    const rhai::Value& spectrum = c.at("difference").as_map().at("spectrum");
    EXPECT_NEAR(band(spectrum, 2000.0), 6.0, 0.6);
    EXPECT_NEAR(band(spectrum, 125.0), 0.0, 0.3);
    EXPECT_NEAR(band(spectrum, 12500.0), 0.0, 0.3);
    double loudest = -100.0, at = 0.0;
    for (const rhai::Value& entry : spectrum.as_array())
        if (entry.as_array()[1].as_float() > loudest) {
            loudest = entry.as_array()[1].as_float();
            at = entry.as_array()[0].as_float();
        }
    EXPECT_EQ(at, 2000.0);
}

TEST(CompareReference, RefusesBadOptionsBeforeRendering) {
    CompareFixture f([](const fs::path& dir) { write_noise_bursts(dir / "mix.wav", 2.0); });
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"compare_reference(\"mix.wav\", #{tracks: [1, 2]})", "measure one track at a time"},
        {"compare_reference(\"mix.wav\", #{shift: \"x\", align: 0})", "shift is a number of seconds"},
        {"compare_reference(\"mix.wav\", #{align: 0})", "align is true or false"},
        {"compare_reference(\"mix.wav\", #{match_loudness: 1})", "match_loudness is true or false"},
        {"compare_reference(\"mix.wav\", #{search: -1})", "search is a width in seconds or [lowest shift, highest shift]"},
        {"compare_reference(\"mix.wav\", #{search: [2, 1]})",
         "search is a width in seconds or [lowest shift, highest shift]"},
        {"compare_reference(\"mix.wav\", #{parts: true, write: \"a.wav\"})", "write is not for the parts table"},
        {"compare_reference(\"mix.wav\", #{parts: true})", "the range has no song parts; add them with add_part"},
        {"gain_change(-1)", "IDs cannot be negative"},
        {"gain_change(1, #{track: 1})", "gain_change takes its track as the first argument"},
        {"gain_change(1, #{insert: 2.5})", "insert is a plugin insert ID or \"compressor\""},
        {"gain_change(0, #{insert: \"compressor\"})", "the master has no built-in compressor"},
        {"gain_change(0, #{insert: 4})", "plugin insert 4 is not on the master"},
        {"gain_change(1, #{insert: 4})", "plugin insert 4 is not on track 1"},
        {"gain_change(9)", "track 9 not found"},
        {"gain_change(1, #{start: 2.5, end: 3.0})", "the range has no signal above -60 dBFS to compare"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.error(c.text), c.message) << c.text;
}

TEST(GainChange, ACompressorOnlyTurnsTheLevelDown) {
    CompareFixture f([](const fs::path& dir) { write_noise_bursts(dir / "mix.wav", 3.0); });
    {
        auto guard = f.shared->lock();
        m::CompressorSettings c;
        c.enabled = true;
        c.threshold_db = -30.0;
        c.ratio = 8.0;
        ASSERT_TRUE((*guard)->controller.apply_edit(m::edits::SetCompressor{m::TrackId{1}, c}));
    }
    const rhai::Map curve = f.eval("gain_change(1, #{insert: \"compressor\"})").as_map();
    const rhai::Array& points = curve.at("curve").as_array();
    ASSERT_FALSE(points.empty());
    EXPECT_LE(curve.at("max_db").as_float(), 0.0);
    EXPECT_LT(curve.at("min_db").as_float(), -3.0);
    EXPECT_DOUBLE_EQ(curve.at("range_db").as_float(), curve.at("max_db").as_float() - curve.at("min_db").as_float());
    for (std::size_t i = 1; i < points.size(); ++i)  // times on a 0.1 s grid (silent blocks left out)
        EXPECT_NEAR(std::fmod(points[i].as_array()[0].as_float() + 1e-9, 0.1), 0.0, 1e-6);
    // The master has no inserts: bypassing them changes nothing.
    EXPECT_EQ(f.eval("gain_change(0).max_db").as_float(), 0.0);
}

TEST(ConfirmedReferences, PathsThatNameTheSameFileFindTheSameEntry) {
    CompareFixture f([](const fs::path& dir) {
        write_noise_bursts(dir / "mix.wav", 1.0);
        fs::create_directories(dir / "mix");
        fs::copy_file(dir / "mix.wav", dir / "mix/ref.wav");
    });
    EXPECT_TRUE(f.eval("references()").as_array().empty());
    EXPECT_TRUE(f.eval("reference_shift(\"mix/ref.wav\")").is_unit());
    f.eval("confirm_reference(\"mix/ref.wav\", 2)");
    const std::string absolute = (f.dir.path / "mix/ref.wav").string();
    for (const std::string& name : {std::string("./mix/../mix/ref.wav"), std::string("mix\\\\ref.wav"), absolute})
        EXPECT_EQ(f.eval("reference_shift(\"" + name + "\")").as_float(), 2.0) << name;
    f.eval("confirm_reference(\"mix/ref.wav\", 2.0)");  // the same again: no change, no undo step
    f.eval("confirm_reference(\"" + absolute + "\", -1.5)");
    const rhai::Array list = f.eval("references()").as_array();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].as_map().at("path").as_string(), "mix/ref.wav");
    EXPECT_EQ(list[0].as_map().at("shift").as_float(), -1.5);

    // A refused shift keeps the earlier confirmation.
    EXPECT_EQ(f.error("confirm_reference(\"mix/ref.wav\", 4000)"), "invalid project: a reference shift is finite and within an hour");
    EXPECT_EQ(f.eval("reference_shift(\"mix/ref.wav\")").as_float(), -1.5);
    EXPECT_EQ(f.error("confirm_reference(\"mix\", 1)"), fmt::format("reference {} not found", (f.dir.path / "mix").string()));
    EXPECT_EQ(f.error("confirm_reference(\"mix/ref.wav\", \"x\")"), "shift is a number of seconds");
    f.eval("forget_reference(\"mix/./ref.wav\")");
    f.eval("forget_reference(\"other.wav\")");
    EXPECT_TRUE(f.eval("references()").as_array().empty());
}

TEST(Alignment, TheLargestConfidentClusterDecides) {
    const auto anchor = [](double shift, double confidence, double runner_up = 0.0) {
        measure::AnchorMatch a;
        a.found = true;
        a.shift = shift;
        a.confidence = confidence;
        a.runner_up_confidence = runner_up;
        return a;
    };
    // Three of five agree within 20 ms: found, at their median.
    auto found = measure::choose_alignment(
        {anchor(1.0, 0.5), anchor(1.01, 0.6), anchor(0.995, 0.4), anchor(3.0, 0.5), anchor(-2.0, 0.5)});
    EXPECT_EQ(found.status, measure::AlignStatus::Found);
    EXPECT_DOUBLE_EQ(found.shift, 1.0);
    EXPECT_NEAR(found.spread_ms, 10.0, 1e-9);
    EXPECT_NEAR(found.confidence, 0.5, 1e-12);
    EXPECT_TRUE(found.anchors[0].agrees && !found.anchors[3].agrees);
    // Two of five is not enough; silent anchors do not count.
    measure::AnchorMatch silent;
    EXPECT_EQ(measure::choose_alignment({anchor(1.0, 0.5), anchor(1.0, 0.5), anchor(2.0, 0.5), anchor(3.0, 0.5),
                                        anchor(4.0, 0.5)})
                  .status,
              measure::AlignStatus::NotFound);
    EXPECT_EQ(measure::choose_alignment({anchor(1.0, 0.5), anchor(1.0, 0.5), silent, silent}).status,
              measure::AlignStatus::Found);
    // One anchor needs confidence and a clear margin over its runner-up.
    EXPECT_EQ(measure::choose_alignment({anchor(1.0, 0.32, 0.29)}).status, measure::AlignStatus::NotFound);
    EXPECT_EQ(measure::choose_alignment({anchor(1.0, 0.32, 0.2)}).status, measure::AlignStatus::Found);

    const auto json = measure::alignment_json(measure::choose_alignment({anchor(1.0, 0.32, 0.29)}));
    EXPECT_TRUE(json["shift"].is_null());
    EXPECT_EQ(json["status"], "not_found");
    EXPECT_EQ(measure::cut_excerpts(0.0, std::vector<float>(48000 * 9 - 48), 48000).size(), 1u);
    EXPECT_EQ(measure::cut_excerpts(0.0, std::vector<float>(48000 * 9), 48000).size(), 3u);
}

}  // namespace
