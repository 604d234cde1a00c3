#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "reference/fn_reference.hpp"
#include "reference/reference_dynamics.hpp"
#include "reference/stem_balance.hpp"
#include "testsupport/measure_script.hpp"
#include "testsupport/separation_model.hpp"
#include "script/session_import.hpp"
#include "separate/store.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/scoped_env.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;
namespace m = daw::model;

// A track and a reference recording made by sox (a vocal of noise bursts four times a second
// against the same bursts twice a second unless told otherwise). Models, the stems store and the
// mix cache live in the test's folder; the separator hands its input back as both stems, so each
// stem moves exactly as the signal it came from.
struct StemsFixture : measure::testing::MeasureScript {
    // -R: the same noise every run, so the band comparison cannot drift with a new draw.
    StemsFixture(std::string track = "Lead Vox", std::string stem = "vocals",
                 std::string mix = "-R -n -r 48000 -c 2 {} synth 0.05 pinknoise vol 0.5 pad 0 0.2 repeat 47",
                 std::string ref = "-R -n -r 48000 -c 2 {} synth 0.05 pinknoise vol 0.5 pad 0 0.45 repeat 23") {
        env.set("PLOVATEK_MODELS", (dir.path / "models").string());
        env.set("PLOVATEK_REFERENCE_STEMS", (dir.path / "store").string());
        env.set("XDG_CACHE_HOME", (dir.path / "cache").string());
        tools::testing::install_test_model(dir.path / "models" / "six", R"({"name": "Six", "task": "stems"})");
        tools.outside_program = dir.path / "no-such-separator";
        tools.in_process = [this, stem](const tools::SeparationModel&, const fs::path& input, const fs::path& output,
                                        const tools::SeparationProgress&) -> script::AppResult<tools::StemFiles> {
            ++separations;
            fs::create_directories(output);
            fs::copy_file(input, output / (stem + ".wav"));
            fs::copy_file(input, output / "other.wav");
            return tools::StemFiles{{stem, output / (stem + ".wav")}, {"other", output / "other.wav"}};
        };
        const auto at = [&](const std::string& name) { return "\"" + (dir.path / name).string() + "\""; };
        using script::testing::sox;
        sox(fmt::format(fmt::runtime(mix), at(track + ".wav")));
        sox(fmt::format(fmt::runtime(ref), at("ref.wav")));
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(session, {{std::nullopt, track + ".wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
        share(std::move(session));
        script::Registrar r{engine, *shared};
        reference::register_reference_matching_functions(r);
    }
    script::AppResult<reference::StemDynamicsReport> report(bool by_tracks) {
        reference::StemComparisonOptions o;
        o.shift = 0.0;
        o.by_tracks = by_tracks;
        auto guard = shared->lock();
        return reference::stem_dynamics_report(**guard, "ref.wav", o, {2.0, 3.0, 3.0, 4.0, 4.0}, tools);
    }
    testsupport::ScopedEnv env;
    tools::SeparationTools tools;
    int separations = 0;
};

TEST(ReferenceDynamics, StemsFromTheSeparationMoveAsTheirSignals) {
    StemsFixture f;
    for (bool by_tracks : {true, false}) {
        SCOPED_TRACE(by_tracks);
        auto report = f.report(by_tracks);
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->model, "six");
        EXPECT_TRUE(report->placed);
        ASSERT_EQ(report->stems.size(), 1u);
        EXPECT_EQ(report->stems[0], (reference::StemInstruments{"vocals", {"Lead Vox"}}));
        ASSERT_EQ(report->rows.size(), 1u);
        const reference::StemDynamicsRow& row = report->rows[0];
        EXPECT_EQ(row.part, "all");
        // 48 bursts in the mix's 12 s, 24 in the reference's.
        EXPECT_NEAR(static_cast<double>(row.mix.hit_count), 48.0, 2.0);
        EXPECT_NEAR(static_cast<double>(row.reference.hit_count), 24.0, 1.0);
        EXPECT_GT(row.mix.hits_per_second, row.reference.hits_per_second);
        EXPECT_NEAR(row.mix_share_db, by_tracks ? 0.0 : -3.0, 0.02) << "its share among the mix's stems";
    }
    // The reference was separated once into its store; the mix once into the private cache.
    EXPECT_EQ(f.separations, 2);
    ASSERT_TRUE(f.report(false));
    EXPECT_EQ(f.separations, 2) << "both found again";
    auto digest = separate::file_sha256(f.dir.path / "ref.wav");
    ASSERT_TRUE(digest);
    EXPECT_TRUE(fs::is_regular_file(reference::reference_store_folder(f.dir.path / "ref.wav", *digest, "six") / "stems.json"));
    EXPECT_EQ(fs::status(reference::mix_stems_cache_folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    const nlohmann::json j = reference::stem_dynamics_json(*f.report(true));
    EXPECT_EQ(j["mix"], "tracks");
    EXPECT_EQ(j["shift"], 0.0);
    const std::string text = j["text"];
    EXPECT_EQ(text.rfind("six, mix by tracks (reference +0.000 s)\n  vocals: Lead Vox\n", 0), 0u) << text;
}

TEST(ReferenceDynamics, OptionsAreCheckedBeforeAnythingRuns) {
    StemsFixture f;
    struct Case {
        const char* options;
        const char* message;
    };
    const Case cases[] = {
        {"#{mix: \"Tracks\"}", "mix is \"separated\" or \"tracks\""},
        {"#{mix: 3}", "mix is \"separated\" or \"tracks\""},
        {"#{map: #{bass: 3}}", "map is #{instrument: stem}"},
        {"#{map: 1}", "map is #{instrument: stem}"},
        {"#{model: 1}", "model is text"},
        {"#{merge: 1}", "merge is true or false"},
        {"#{shift: \"1\"}", "shift is a number"},
        {"#{crest_db: \"x\"}", "crest_db is a number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.error(std::string("reference_dynamics(\"ref.wav\", ") + c.options + ")"), c.message) << c.options;
    EXPECT_EQ(f.error(R"(reference_dynamics("ref.wav", #{apply: 1}))").rfind("unknown option apply", 0), 0u);
    EXPECT_EQ(f.separations, 0);
}

// The reference's vocals stem shares its sound with an identical "other" stem, so half of it is
// masked; the mix built from its one vocal track is heard alone.
TEST(ReferenceStems, BalanceOfTheStemsAgainstTheReference) {
    StemsFixture f;
    reference::StemComparisonOptions o;
    o.shift = 0.0;
    o.by_tracks = true;
    auto balance = [&] {
        auto guard = f.shared->lock();
        return reference::stem_balance_report(**guard, "ref.wav", o, f.tools);
    }();
    ASSERT_TRUE(balance) << balance.error().message();
    ASSERT_EQ(balance->rows.size(), 1u);
    const reference::StemBalanceRow& row = balance->rows[0];
    EXPECT_EQ(row.stem, "vocals");
    EXPECT_NEAR(row.mix_db, 0.0, 1e-9) << "the only stem compared";
    EXPECT_NEAR(row.mix_kept, 1.0, 1e-6);
    EXPECT_LT(row.reference_kept, 0.9);
    ASSERT_EQ(row.balance.size(), 5u);
    for (const reference::RegionBalance& r : row.balance) EXPECT_NEAR(r.mix_db, r.reference_db, 2.5) << r.region;  // the same noise, other bursts
    EXPECT_TRUE(balance->applied.empty());
    const nlohmann::json j = reference::stem_balance_value(*balance);
    const std::string text = j["text"];
    EXPECT_EQ(text.rfind("six, mix by tracks (reference +0.000 s)\n  vocals: Lead Vox\nall\n  vocals     0.0 dB vs    0.0 (+0.0), keeps 100% vs ", 0), 0u) << text;
    EXPECT_EQ(j["rows"][0]["change_db"], 0.0);

    EXPECT_EQ(f.error(R"(reference_stems("ref.wav", #{apply: 2}))"), "apply is a share of the change, from 0 to 1");
    EXPECT_EQ(f.error(R"(reference_stems("ref.wav", #{listen_db: "x"}))"), "listen_db is a number");
    EXPECT_EQ(f.error(R"(reference_stems("ref.wav", #{mix: "Tracks"}))"), "mix is \"separated\" or \"tracks\"");
}

TEST(ReferenceStems, InstrumentsToStems) {
    using measure::TrackClass;
    struct Case {
        TrackClass cls;
        std::vector<std::string> names;
        const char* stem;
    };
    const Case cases[] = {
        {TrackClass::LeadVocal, {"Bass Vox"}, "vocals"},
        {TrackClass::Other, {"Keys", "Bass synth", "Sub pad", "Bass pluck"}, "bass"},
        {TrackClass::Other, {"Strings", "Guitar L", "Guitar R", "Violin"}, "other"},
        {TrackClass::Other, {"Sub-Bass"}, "bass"},
        {TrackClass::Other, {"808s"}, "bass"},
        {TrackClass::Other, {"Ambass"}, "other"},
        {TrackClass::Other, {"Keyboard"}, "piano"},
        {TrackClass::Rhythm, {"Perc"}, "drums"},
        {TrackClass::Other, {"Акустика"}, "guitar"},
    };
    for (const Case& c : cases) EXPECT_EQ(reference::guess_stem(c.cls, c.names), c.stem) << c.names[0];
    EXPECT_EQ(reference::stem_alias("Piano", true), "other");
    EXPECT_EQ(reference::stem_alias("Piano", false), "piano");
    EXPECT_EQ(reference::stem_alias("Vocal", true), "vocals");
    EXPECT_EQ(reference::stem_alias("Accompaniment", true), "other");
    EXPECT_EQ(reference::stem_alias("Strings", true), "strings");
}

TEST(ReferenceStems, StemShares) {
    const reference::StemEnvelopes map = reference::stem_envelopes(
        {{"vocals", std::vector<float>(200, 1.0f)}, {"drums", std::vector<float>(200, 3.0f)}}, 1.0);
    EXPECT_NEAR(reference::stem_share_db(map, "vocals", 1.0, 2.0), 10.0 * std::log10(0.25), 1e-9);
    EXPECT_EQ(reference::stem_share_db(map, "vocals", 5.0, 6.0), 0.0) << "no sound: both floored";
    EXPECT_NEAR(reference::stem_share_db(map, "bass", 1.0, 2.0), -300.0 - 10.0 * std::log10(800.0), 1e-9);
}

}  // namespace

// A kick every half second over a noise floor 60 dB under it, against the same kick dry: drenched
// in a long reverb, what follows each hit is louder and the gaps fill; 10 dB quieter over the same
// floor, its gaps are 10 dB shallower and nothing else differs.
TEST(ReferenceDynamics, TheWordsSayWhatWasPlantedInTheKick) {
    const std::string kick = "\"|sox -R -n -r 48000 -c 2 -p synth 0.12 sine 120-45 fade q 0.002 0.12 0.1 vol {} pad 0 0.38 repeat 23 {}\"";
    const std::string floor = "\"|sox -R -n -r 48000 -c 2 -p synth 12 whitenoise vol 0.0005\"";
    const auto over_floor = [&](const char* volume, const char* effect) {
        return "-m " + fmt::format(fmt::runtime(kick), volume, effect) + " " + floor + " {}";
    };
    // The figures within 3 dB (what the hit detector takes for a hit may move them a little); the
    // words whole, with their numbers as the figures give them.
    struct Case {
        const char* name;
        std::string mix;
        double depth_db, tail_db;  // the mix's; the reference's are 37.8 and -32.0
        std::vector<std::string> warnings;
    };
    for (const Case& c : std::vector<Case>{
             {"the same kick", over_floor("0.5", ""), 37.8, -32.0, {}},
             {"a wet kick",
              over_floor("0.5", "reverb 100 50 100 100 0 0"),
              9.0,
              -5.1,
              {"drums in all: its level moves {:.1f} dB less than the reference's ({:.1f} vs {:.1f} dB)",
               "drums in all: gaps {:.1f} dB shallower than the reference's with the attacks kept (tails or longer notes fill them)",
               "drums in all: what follows its notes and phrases is {:.1f} dB louder than the reference's (wetter or longer: "
               "reverb, delay or release)"}},
             // Its floor lies further under it, but under the gate either way.
             {"a quieter kick", over_floor("0.158", ""), 37.8, -32.0, {}},
         }) {
        SCOPED_TRACE(c.name);
        StemsFixture f("Kick", "drums", c.mix, over_floor("0.5", ""));
        auto report = f.report(true);
        ASSERT_TRUE(report) << report.error().message();
        ASSERT_EQ(report->rows.size(), 1u);
        const reference::StemDynamicsRow& row = report->rows[0];
        const analysis::DynamicsProfile &mix = row.mix, &ref = row.reference;
        ASSERT_TRUE(mix.depth_db && mix.tail_db && ref.depth_db && ref.tail_db);
        EXPECT_NEAR(*ref.depth_db, 37.8, 3.0);
        EXPECT_NEAR(*ref.tail_db, -32.0, 3.0);
        EXPECT_NEAR(*mix.depth_db, c.depth_db, 3.0);
        EXPECT_NEAR(*mix.tail_db, c.tail_db, 3.0);
        std::vector<std::string> words;
        if (!c.warnings.empty())
            words = {fmt::format(fmt::runtime(c.warnings[0]), ref.spread_db - mix.spread_db, mix.spread_db, ref.spread_db),
                     fmt::format(fmt::runtime(c.warnings[1]), *ref.depth_db - *mix.depth_db),
                     fmt::format(fmt::runtime(c.warnings[2]), *mix.tail_db - *ref.tail_db)};
        EXPECT_EQ(report->warnings, words) << reference::stem_dynamics_json(*report)["text"];
    }
}
