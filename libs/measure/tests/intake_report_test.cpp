// The intake report on takes made with sox: a band in tune with one take between two notes, one a
// semitone off, one doubling another 10 cents flat, a clipped DI noise take and a stereo take with
// its right channel late and upside down, whose fix is applied as one undo step, and a silent take.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "measure/fn_intake.hpp"
#include "measure/intake_report.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
using script::testing::sox;

// C4 D4 E4 F4 G4 A4 as MIDI notes.
const std::vector<int> kScale{60, 62, 64, 65, 67, 69};

// A melody of 1.5 s sine notes, each `cents[i]` (or the one value given) away from A440 tuning.
std::string melody(const std::vector<int>& notes, std::vector<double> cents) {
    cents.resize(notes.size(), cents.back());
    std::string chains;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double hz = 440.0 * std::pow(2.0, (notes[i] - 69 + cents[i] / 100.0) / 12.0);
        chains += fmt::format("{}synth 1.5 sine {:.3f} vol 0.4", chains.empty() ? "" : " : ", hz);
    }
    return chains;
}

std::vector<int> order(std::initializer_list<int> indexes, int shift = 0) {
    std::vector<int> out;
    for (int i : indexes) out.push_back(kScale[static_cast<std::size_t>(i)] + shift);
    return out;
}

struct Take {
    const char* name;
    const char* file;
    std::string sox_args;  // after "-R -n -r 48000 -c N file"
    int channels = 1;
};

// The band of the main test.
std::vector<Take> band_takes() {
    return {
        {"Keys", "keys.wav", melody(order({0, 1, 2, 3, 4, 5}), {0.0})},
        {"Pad", "pad.wav", melody(order({5, 4, 3, 2, 1, 0}), {0.0})},
        {"Organ", "organ.wav", melody(order({3, 4, 5, 0, 1, 2}), {30.0})},
        {"Synth", "synth.wav", melody(order({2, 3, 4, 5, 0, 1}, 1), {0.0})},
        {"Keys 2", "keys2.wav", melody(order({0, 1, 2, 3, 4, 5}), {-10.0})},
        {"Gtr DI", "di.wav", "synth 6 whitenoise gain 12"},
        // The right channel a copy of the left, turned over and 0.5 ms late. Pink, not brown: below
        // 500 Hz brown noise changes so slowly that its correlation at the offset and one sample
        // nearer differ by a few parts in a million, and the nearer one wins now and then.
        {"Room", "room.wav", "synth 6 pinknoise vol 0.5 remix 1 1v-1 delay 0 0.0005", 2},
        {"Empty", "empty.wav", "synth 6 sine 440 vol 0"},
    };
}

struct IntakeFixture {
    explicit IntakeFixture(const std::vector<Take>& takes = band_takes()) {
        auto s = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        std::uint64_t id = 1;
        for (const Take& t : takes) {
            // Repeatable: the same noise on every run.
            sox(fmt::format("-R -n -r 48000 -c {} '{}' {}", t.channels, (dir.path / t.file).string(), t.sox_args));
            EXPECT_TRUE(script::apply_session_edit(s, m::edits::AddTrack{m::track_new(m::TrackId{id}, t.name)}));
            EXPECT_TRUE(script::import_clip(s, m::TrackId{id}, dir.path / t.file, 0.0));
            ++id;
        }
        session.emplace(std::move(s));
    }
    const measure::TrackIntake& entry(const measure::IntakeReport& r, std::string_view name) const {
        for (const measure::TrackIntake& e : r.tracks)
            if (e.name == name) return e;
        ADD_FAILURE() << "no entry " << name;
        return r.tracks.front();
    }
    script::testing::TempFolder dir;
    std::optional<script::ScriptSession> session;
};

bool has_warning(const measure::TrackIntake& e, std::string_view start) {
    for (const std::string& w : e.warnings)
        if (w.starts_with(start)) return true;
    return false;
}

TEST(IntakeReport, FindsTheBandsTuningAndTheTakesOffIt) {
    IntakeFixture f;
    script::ScriptSession& s = *f.session;
    const std::size_t steps = s.controller.undo_steps();
    auto report = measure::intake_report(s, measure::RenderOptions{}, true);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->tracks.size(), 8u);
    ASSERT_TRUE(report->band_cents);
    EXPECT_NEAR(*report->band_cents, 0.0, 3.0);

    for (const char* name : {"Keys", "Pad"}) {
        const measure::TrackIntake& e = f.entry(*report, name);
        ASSERT_TRUE(e.tuning) << name;
        EXPECT_GE(e.tuning->windows, 12u);
        EXPECT_TRUE(e.warnings.empty()) << name << ": " << e.warnings.front();
    }
    const measure::TrackIntake& organ = f.entry(*report, "Organ");
    ASSERT_TRUE(organ.against_band);
    EXPECT_NEAR(*organ.against_band, 30.0, 4.0);
    EXPECT_TRUE(has_warning(organ, "+3")) << organ.warnings.size();
    EXPECT_NE(organ.warnings.front().find("between two notes: set_clip_transpose(clip, -0."), std::string::npos)
        << organ.warnings.front();

    const measure::TrackIntake& synth = f.entry(*report, "Synth");
    ASSERT_TRUE(synth.transpose);
    EXPECT_NEAR(*synth.transpose, -1.0, 0.05);
    EXPECT_TRUE(has_warning(synth, "plays a semitone off the band's notes")) << synth.warnings.size();
    ASSERT_TRUE(synth.key);
    EXPECT_GT((*synth.key)[0], (*synth.key)[1] + 0.15);

    const measure::TrackIntake& doubled = f.entry(*report, "Keys 2");
    EXPECT_NEAR(doubled.against_band.value_or(0.0), -10.0, 3.0);
    EXPECT_TRUE(has_warning(doubled, "-10 cents against the band")) << doubled.warnings.size();
    ASSERT_EQ(report->layers.size(), 1u);
    EXPECT_EQ(report->layers[0].first, "Keys");
    EXPECT_EQ(report->layers[0].second, "Keys 2");
    EXPECT_EQ(report->layers[0].verdict, "off");
    EXPECT_NEAR(report->layers[0].cents, 10.0, 3.0);
    ASSERT_EQ(report->warnings.size(), 1u);
    EXPECT_TRUE(report->warnings[0].starts_with("Keys and Keys 2 play the same notes")) << report->warnings[0];

    // The clipped noise: full-scale peaks, little crest, bright, no pitch, named a DI.
    const measure::TrackIntake& di = f.entry(*report, "Gtr DI");
    EXPECT_GT(di.levels.peak_db, -0.5);
    EXPECT_LT(di.levels.crest_db, 6.0);
    EXPECT_GT(di.levels.above_5k_db, f.entry(*report, "Keys").levels.above_5k_db + 30.0);
    EXPECT_FALSE(di.tuning);
    ASSERT_TRUE(di.di);
    EXPECT_EQ(di.di->reason, "named DI");
    EXPECT_NEAR(di.di->clip_gain_db, -10.0 - di.levels.peak_db, 1e-9);
    EXPECT_TRUE(has_warning(di, "DI (named DI): amp it, clip gain -10 dB to peaks at -10 dBFS"));
    // The sines sit at their own level: 0.4 is -8 dBFS.
    EXPECT_NEAR(f.entry(*report, "Keys").levels.peak_db, 20.0 * std::log10(0.4), 0.3);

    // The late, upside-down right channel is found and set right in one undo step.
    const measure::TrackIntake& room = f.entry(*report, "Room");
    ASSERT_TRUE(room.channels);
    EXPECT_TRUE(room.channels->apart);
    EXPECT_NEAR(room.channels->lag_ms, 0.5, 0.05);
    EXPECT_LT(room.channels->correlation, 0.0);
    EXPECT_TRUE(has_warning(room, "channels apart: right +0.50 ms against left"));
    const m::Track* fixed = m::project_track_by_id(s.project(), room.track);
    ASSERT_NE(fixed, nullptr);
    EXPECT_NEAR(fixed->effects.prep.right_delay_samples, -24.0, 2.5);
    EXPECT_TRUE(fixed->effects.prep.invert_right);
    ASSERT_EQ(report->applied.size(), 1u);
    EXPECT_EQ(report->applied[0].first, "Room");
    EXPECT_TRUE(report->applied[0].second.starts_with("right channel -0.5")) << report->applied[0].second;
    EXPECT_TRUE(report->applied[0].second.ends_with(", polarity flipped"));
    EXPECT_EQ(s.controller.undo_steps(), steps + 1);

    // A take of digital silence is only that: no pitch, no channels, in no layer or tuning.
    const measure::TrackIntake& empty = f.entry(*report, "Empty");
    EXPECT_EQ(empty.part, "silent");
    EXPECT_EQ(empty.warnings, std::vector<std::string>{"digital silence: the part is missing (its MIDI, if any, plays it)"});
    EXPECT_FALSE(empty.tuning || empty.channels || empty.di || empty.against_band);

    const std::string text = measure::intake_report_text(*report);
    EXPECT_TRUE(text.starts_with("band tuning ")) << text;
    EXPECT_NE(text.find("\nlayers:\n  Keys / Keys 2: same notes in "), std::string::npos) << text;
    EXPECT_NE(text.find("\nEmpty: silent\n  digital silence"), std::string::npos) << text;
    EXPECT_NE(text.find("\napplied:\n  Room: right channel -0.5"), std::string::npos) << text;
}

// A lead whose notes sit from -25 to 0 cents wanders; keys doubled 3 cents apart are in tune with
// each other, and without apply nothing in the project changes.
TEST(IntakeReport, AWanderingLeadAndATightDouble) {
    IntakeFixture f({
        {"Lead", "lead.wav", melody(order({5, 4, 3, 2, 1, 0}), {-25.0, -20.0, -15.0, -10.0, -5.0, 0.0})},
        {"Keys", "keys.wav", melody(order({0, 1, 2, 3, 4, 5}), {0.0})},
        {"Keys 3c", "keys3.wav", melody(order({0, 1, 2, 3, 4, 5}), {-3.0})},
    });
    const m::Project before = f.session->project();
    auto report = measure::intake_report(*f.session, measure::RenderOptions{}, false);
    ASSERT_TRUE(report) << report.error().message();
    const measure::TrackIntake& lead = f.entry(*report, "Lead");
    ASSERT_TRUE(lead.tuning);
    EXPECT_GE(lead.tuning->high - lead.tuning->low, 12.0);
    EXPECT_TRUE(has_warning(lead, "the line wanders: half its notes between ")) << lead.warnings.size();
    EXPECT_TRUE(f.entry(*report, "Keys").warnings.empty());
    ASSERT_EQ(report->layers.size(), 1u);
    EXPECT_EQ(report->layers[0].verdict, "in tune");
    EXPECT_NEAR(report->layers[0].cents, 3.0, 1.5);
    EXPECT_TRUE(report->warnings.empty());
    EXPECT_TRUE(report->applied.empty());
    EXPECT_EQ(f.session->project(), before);
    // The takes are measured side by side; one thread gives the same report.
    measure::RenderOptions one;
    one.threads = 1;
    auto serial = measure::intake_report(*f.session, one, false);
    ASSERT_TRUE(serial);
    EXPECT_EQ(measure::intake_report_json(*serial), measure::intake_report_json(*report));
}

TEST(IntakeReport, EmptyProjectsMissingTracksAndBadOptions) {
    script::testing::TempFolder dir;
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.tracks.push_back(m::track_new(m::TrackId{1}, "Bus"));
    p.tracks[0].bus = m::BusKind{};
    auto shared = script::share_session(script::testing::make_session(std::move(p), dir.path));
    rhai::Engine engine;
    script::Registrar r{engine, shared};
    measure::register_intake_functions(r);
    // Nothing to examine: an empty report, and the bad range is never reached.
    auto empty = engine.eval("intake_report(#{start: 2.0, end: 1.0})");
    ASSERT_TRUE(empty) << empty.error().to_string();
    const rhai::Map& map = empty->flat().as_map();
    EXPECT_TRUE(map.at("band_cents").is_unit());
    EXPECT_TRUE(map.at("tracks").as_array().empty());
    EXPECT_EQ(map.at("text").as_string(), "");
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"intake_report(#{apply: 1})", "apply is true or false"},
             {"intake_report(#{track: 9})", "track 9 not found"},
             {"intake_report(#{track: 1, start: 2.0, end: 1.0})",
              "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
         }) {
        auto result = engine.eval(code);
        ASSERT_FALSE(result) << code;
        EXPECT_EQ(result.error().message, message) << code;
    }
    EXPECT_EQ(engine.eval("intake_report()")->flat().as_map().at("text").as_string(), "");
}

TEST(IntakeRules, SearchBandsLinesAndSemitoneDecisions) {
    using measure::pitch_search_band;
    EXPECT_EQ(pitch_search_band("Low Synth", "keys"), std::make_pair(30.0, 400.0));
    EXPECT_EQ(pitch_search_band("Бас", "keys"), std::make_pair(30.0, 400.0));
    EXPECT_EQ(pitch_search_band("Take 3", "kick"), std::make_pair(30.0, 400.0));
    EXPECT_EQ(pitch_search_band("Bassline", "keys"), std::make_pair(60.0, 4000.0));
    EXPECT_TRUE(measure::is_lead_or_strings("Synth Lead", "keys"));
    EXPECT_TRUE(measure::is_lead_or_strings("Violins 2", "pad"));
    EXPECT_TRUE(measure::is_lead_or_strings("Take", "lead"));
    EXPECT_FALSE(measure::is_lead_or_strings("Strings2", "pad"));

    struct Case {
        double cents;
        std::array<double, 3> key;
        std::optional<int> shift;
    };
    for (const Case& c : std::vector<Case>{
             {0.0, {0.9, 0.2, 0.1}, -1},    // the notes match a semitone down
             {0.0, {0.1, 0.2, 0.9}, 1},     // ... or up
             {0.0, {0.3, 0.2, 0.1}, std::nullopt},  // not clearly better than as it is
             {-10.0, {0.8, 0.2, 0.85}, -1},  // both close: the nearer in cents wins
             {10.0, {0.8, 0.2, 0.85}, 1},
             {-20.0, {0.2, 0.1, 0.9}, std::nullopt},  // up 1.2 semitones is too far
         }) {
        measure::TrackIntake e;
        e.key = c.key;
        e.tuning = measure::TakeTuning{};
        e.tuning->cents = c.cents;
        EXPECT_EQ(measure::semitone_shift_decision(e, 0.0), c.shift) << c.cents;
    }
    measure::TrackIntake untuned;
    untuned.key = std::array<double, 3>{0.9, 0.1, 0.1};
    EXPECT_EQ(measure::semitone_shift_decision(untuned, 0.0), std::nullopt);
}

}  // namespace
