/*
 * Builds ten seconds of known audio, runs match_reference on it through the script engine, and
 * checks the proposed changes, the refusals and the report. The fixture writes the sound files,
 * imports two of them as tracks and registers the script functions, so a test only has to evaluate
 * a call and read the returned map. The last test skips audio and engine: it fills a result by
 * hand and compares its text and JSON forms. Tolerances are loose where a fit is measured and
 * exact where values are only formatted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/fn_reference.hpp"
#include "reference/reference_match.hpp"
#include "testsupport/measure_script.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// Two tracks of noise whose levels move at different rates; the reference is their plain sum,
// while the project's second track carries a 6 dB boost around 2 kHz.
struct MatchFixture : measure::testing::MeasureScript {
    // The order matters: the files must exist before they are imported, and share() has to take
    // the session before the registrar dereferences shared.
    MatchFixture() {
        const auto at = [&](const char* name) { return (dir.path / name).string(); };
        using script::testing::sox;
        // The same draw on every run (-R), so the fit is judged on one signal rather than on a new
        // one each time; the second track's noise comes from later in the sequence than the
        // first's, which would otherwise be the same noise filtered.
        sox("-R -n -r 48000 -c 2 " + at("a.wav") + " synth 10 pinknoise vol 0.2 tremolo 0.45 90");
        // Generates 20 s and drops the first 10, so both files last 10 s.
        sox("-R -n -r 48000 -c 2 " + at("b.wav") + " synth 20 whitenoise vol 0.1 tremolo 0.8 90 trim 10");
        // The explicit -v 1 on both inputs keeps sox from scaling them down as it mixes, so the
        // reference holds the tracks at the level they have in the project.
        sox("-m -v 1 " + at("a.wav") + " -v 1 " + at("b.wav") + " " + at("ref.wav"));
        // The reference was mixed from the plain b.wav, so this equalizer is the one planted
        // difference between project and reference.
        sox(at("b.wav") + " " + at("boosted.wav") + " equalizer 2000 1q 6");
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(session, {{std::nullopt, "a.wav"}, {std::nullopt, "boosted.wav"}}, 0.0);
        // An ASSERT would not compile here, since it returns from the function and a constructor
        // cannot return a value.
        EXPECT_TRUE(imported && imported->failed.empty());
        share(std::move(session));
        script::Registrar r{engine, *shared};
        reference::register_reference_matching_functions(r);
        // Needed for the undo() call in the first test.
        script::register_history_functions(r);
    }
};

TEST(MatchReference, APlantedBoostIsFoundInTheTrackThatCarriesIt) {
    MatchFixture f;
    // The shift is passed because the reference has not been aligned in this session, and without
    // either the call is refused.
    const rhai::Map result = f.eval(R"(match_reference("ref.wav", #{shift: 0.0}))").as_map();
    const rhai::Array& groups = result.at("groups").as_array();
    // Stops the test here on a wrong count, since the next lines index both groups.
    ASSERT_EQ(groups.size(), 2u);
    const rhai::Map& a = groups[0].as_map();
    const rhai::Map& b = groups[1].as_map();
    EXPECT_EQ(a.at("name").as_string(), "a");
    EXPECT_EQ(b.at("name").as_string(), "boosted");
    constexpr std::size_t k2k = 6;  // the 2 kHz octave
    // Guards the index: the octaves start at 32 Hz and double, so 500 Hz is index 4, 1 kHz is 5
    // and 2 kHz is 6.
    ASSERT_EQ(result.at("octaves").as_array()[k2k].as_float(), 2000.0);
    const double b_2k = b.at("eq").as_array()[k2k].as_float();
    const double a_2k = a.at("eq").as_array()[k2k].as_float();
    // The limit is half of the planted 6 dB, which leaves room for the bell being averaged over a
    // whole octave.
    EXPECT_LT(b_2k, -3.0) << "the boosted track is the one to cut at 2 kHz";
    EXPECT_NEAR(a_2k, 0.0, 1.5);
    // From 500 Hz up (where both tracks have energy) the boosted track's largest cut is at 2 kHz,
    // the other track needs no change anywhere, and the mix stands out most at 2 kHz.
    const rhai::Array& mix_octaves = result.at("parts").as_array()[0].as_map().at("octaves").as_array();
    // The first track is checked before the skip, so its 2 kHz value is covered too; the other two
    // checks compare against 2 kHz and would fail on that octave itself.
    for (std::size_t o = 4; o < 10; ++o) {
        EXPECT_NEAR(a.at("eq").as_array()[o].as_float(), 0.0, 1.5) << o;
        if (o == k2k) continue;
        EXPECT_GT(b.at("eq").as_array()[o].as_float(), b_2k + 1.5) << o;
        EXPECT_LT(mix_octaves[o].as_float(), mix_octaves[k2k].as_float() - 1.5) << o;
    }
    // With no parts option the whole range is reported as a single part named "song".
    EXPECT_EQ(result.at("parts").as_array().size(), 1u);
    EXPECT_EQ(result.at("parts").as_array()[0].as_map().at("name").as_string(), "song");
    EXPECT_EQ(result.at("explained").as_array().size(), 5u);
    EXPECT_FALSE(result.at("applied").as_bool());

    // Applied, the fit is one undo step.
    const m::Project before = (*f.shared->lock())->project();
    // Same call with apply set; the copy taken just before is what the project is compared with
    // after the change and after the undo.
    const rhai::Map applied = f.eval(R"(match_reference("ref.wav", #{shift: 0.0, apply: true}))").as_map();
    EXPECT_TRUE(applied.at("applied").as_bool());
    EXPECT_TRUE(applied.at("text").as_string().ends_with("\napplied (one undo)"));
    EXPECT_NE((*f.shared->lock())->project(), before);
    // A single undo() must restore the whole project, which fails if gains and equalizers were
    // recorded as separate steps.
    f.eval("undo()");
    EXPECT_EQ((*f.shared->lock())->project(), before);
}

TEST(MatchReference, RefusedOptionsAndPlacement) {
    MatchFixture f;
    struct Case {
        const char* call;
        const char* message;
    };
    // Apart from the first case and the one with a bad shift, the calls pass shift 0.0, so that
    // the missing placement is not what gets reported.
    const Case cases[] = {
        {R"(match_reference("ref.wav"))",
         "the reference is not placed: align_reference(path, #{confirm: true}) first, or give shift"},
        {R"(match_reference("ref.wav", #{track: 1, shift: 0.0}))", "match_reference takes groups, not track"},
        {R"(match_reference("ref.wav", #{groups: 1, shift: 0.0}))", "groups is a list of track IDs"},
        {R"(match_reference("ref.wav", #{groups: [-1], shift: 0.0}))", "a group is a track ID"},
        {R"(match_reference("ref.wav", #{groups: [], shift: 0.0}))", "there is nothing to match"},
        {R"(match_reference("ref.wav", #{groups: [9], shift: 0.0}))", "track 9 not found"},
        {R"(match_reference("ref.wav", #{parts: [[10, 10]], shift: 0.0}))", "a part runs from its start to a later end"},
        {R"(match_reference("ref.wav", #{parts: [[1, 2, 3, 4]], shift: 0.0}))",
         "a part is [start, end] or [name, start, end]"},
        {R"(match_reference("ref.wav", #{parts: [["x", "a", 3]], shift: 0.0}))", "start is a number of seconds"},
        {R"(match_reference("ref.wav", #{step: 0, shift: 0.0}))", "step is a share of the change, above 0 and up to 1"},
        {R"(match_reference("ref.wav", #{step: 1.5, shift: 0.0}))", "step is a share of the change, above 0 and up to 1"},
        {R"(match_reference("ref.wav", #{step: "x", shift: 0.0}))", "step is a number"},
        {R"(match_reference("ref.wav", #{apply: 1, shift: 0.0}))", "apply is true or false"},
        {R"(match_reference("ref.wav", #{tone_track: -2, shift: 0.0}))", "tone_track is a track ID"},
        {R"(match_reference("ref.wav", #{shift: "x"}))", "shift is a number of seconds"},
        {R"(match_reference("ref.wav", #{end: 1.5, shift: 0.0}))", "match at least 2 s"},
    };
    // The call is streamed into the failure message, as the loop would otherwise not tell which
    // case broke.
    for (const Case& c : cases) EXPECT_EQ(f.error(c.call), c.message) << c.call;

    // Parts named by position or by their given name; those outside the range fall away.
    const rhai::Map result =
        f.eval(R"(match_reference("ref.wav", #{shift: 0.25, parts: [[0, 5], ["Chorus", 5, 10], [30, 40]]}))").as_map();
    EXPECT_EQ(result.at("shift").as_float(), 0.25);
    const rhai::Array& parts = result.at("parts").as_array();
    // The audio ends at 10 s, so the part from 30 to 40 is dropped and two of the three remain.
    ASSERT_EQ(parts.size(), 2u);
    // An unnamed part takes its position counted from 1.
    EXPECT_EQ(parts[0].as_map().at("name").as_string(), "part 1");
    EXPECT_EQ(parts[1].as_map().at("name").as_string(), "Chorus");
    EXPECT_EQ(result.at("groups").as_array()[0].as_map().at("parts").as_array().size(), 2u);
}

TEST(MatchReference, ReportLayout) {
    reference::MatchResult r;
    r.centres = analysis::third_octave_centres();
    r.shift = -0.5;
    // There are 29 third-octave values, yet the report shows ten octave columns, so the formatter
    // has to fold them.
    r.tone.assign(29, 0.0);
    reference::GroupMatch g;
    g.track = m::TrackId{3};
    g.name = "Drums";
    // Exactly representable in binary, so it is a true tie: the text prints -1.2 and the JSON
    // gives -1.3.
    g.gain_db = -1.25;
    // Bands without a value must come out as dots in the text and as nulls in the JSON, not as
    // zeros.
    g.eq.assign(29, std::nullopt);
    g.parts = {1.0, std::nullopt};
    g.share = 0.33333;
    r.groups.push_back(g);
    // Cyrillic letters take two bytes in UTF-8, so this name shows that cutting and padding count
    // characters: 14 are kept in a row label and 8 in a column heading.
    r.parts.push_back({"Вступление длинное имя", 0.0, 10.0, -2.0, reference::OptionalValues(10, 0.5)});
    r.parts.push_back({"B", 10.0, 20.0, std::nullopt, reference::OptionalValues(10, std::nullopt)});
    // Covers both ends, 0% and 100%, and a tie: 0.125 is 12% in the text and 0.13 in the JSON.
    r.explained = {{25, 100, 0.5}, {100, 400, 0.25}, {400, 1600, 0}, {1600, 6400, 1}, {6400, 17000, 0.125}};
    r.applied = true;

    const std::string text = reference::match_report_text(r);
    const std::string expected =
        "reference at +-0.500 s; groups vs reference (dB):\n"
        "group            gain     32    63   125   250   500    1k    2k    4k    8k   16k\n"
        "Drums            -1.2      .     .     .     .     .     .     .     .     .     .\n"
        "(shared tone)           +0.0  +0.0  +0.0  +0.0  +0.0  +0.0  +0.0  +0.0  +0.0  +0.0\n"
        "group levels by part (dB):\n"
        "               Вступлен       B\n"
        "Drums              +1.0       .\n"
        "mix vs reference by part (level, then octaves):\n"
        "Вступление дли   -2.0   +0.5  +0.5  +0.5  +0.5  +0.5  +0.5  +0.5  +0.5  +0.5  +0.5\n"
        "B                   .      .     .     .     .     .     .     .     .     .     .\n"
        "explained: 25-100 Hz 50%, 100-400 Hz 25%, 400-1600 Hz 0%, 1600-6400 Hz 100%, 6400-17000 Hz 12%\n"
        "\napplied (one undo)";
    EXPECT_EQ(text, expected);

    const nlohmann::json j = reference::match_report_json(r);
    EXPECT_EQ(j["groups"][0]["gain_db"], -1.3) << "halves away from zero";
    EXPECT_EQ(j["groups"][0]["share"], 0.333);
    EXPECT_EQ(j["groups"][0]["eq"], nlohmann::json(std::vector<std::nullptr_t>(10, nullptr)));
    EXPECT_EQ(j["shift"], -0.5);
    EXPECT_EQ(j["explained"][4]["share"], 0.13);
}

}  // namespace
