/*
 * Checks the table that compares the loudness and tone of song parts, first on handmade
 * measurements and then through the script function measure. perception_comparison gives one
 * answer in two forms, aligned text for reading and a list of parts for programs, and the two
 * differ in rounding and in how they show missing values. The handmade measurements mix ordinary,
 * infinite and NaN values to reach those cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "measure/fn_measure.hpp"
#include "measure/part_table.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
using analysis::Measurement;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the centre matters to these tests, so the other two frequencies of the band simply repeat
// it.
analysis::SpectrumBand band(double centre, double level) { return {centre, centre, centre, level}; }

// Equal energy below 250 Hz and in the middle band, none above 4 kHz.
Measurement loud() {
    Measurement m;
    m.integrated_lufs = -14.234;
    m.short_term_max_lufs = -10.26;
    m.loudness_range_lu = 5.0;
    m.true_peak_left_dbtp = -1.2;
    // With NaN on one side, the table still shows -1.2, so the peak comes from the channel that
    // has a value.
    m.true_peak_right_dbtp = kNaN;
    m.crest_db = 12.345;
    m.correlation = 0.9;
    m.side_to_mid_db = -12.0;
    // Two bands of equal level each hold half of the energy, and 10 * log10(0.5) = -3.01 dB, which
    // is what low and mid show. The band at minus infinity holds none, so high stays empty.
    m.spectrum = {band(100.0, 0.0), band(1000.0, 0.0), band(8000.0, -kInf)};
    return m;
}

// Values as silence gives them: levels at minus infinity, and NaN for those that have no meaning
// without a signal.
Measurement silent() {
    Measurement m;
    m.true_peak_left_dbtp = m.true_peak_right_dbtp = -kInf;
    m.crest_db = m.correlation = m.side_to_mid_db = kNaN;
    m.spectrum = {band(100.0, -kInf), band(8000.0, -kInf)};
    return m;
}

TEST(PartTable, TableAndMapOfPartsWithAndWithoutReference) {
    // Differs from loud() in two fields only, so the other differences are zero: -14.234 + 16.0 =
    // 1.766 reads +1.8 in the text and 1.77 in the list, and 12.345 - 10.0 = 2.345 reads +2.3 and
    // 2.35.
    Measurement reference = loud();
    reference.integrated_lufs = -16.0;
    reference.crest_db = 10.0;
    const std::vector<measure::PartEntry> parts{
        {loud(), std::nullopt, "Übergang-Teil-zwei", 0.0, 1.23456},
        {loud(), reference, "Hook", 1.23456, 2.0},
        {silent(), std::nullopt, "Silence", 2.0, 3.0},
    };
    const nlohmann::json answer = measure::perception_comparison(parts);
    // Names are cut to 14 characters, not bytes; only the part with a reference gets its two rows.
    EXPECT_EQ(answer["text"].get<std::string>(),
              "part             LUFS  S max   LRA    TP crest  corr  side   low   mid  high\n"
              "Übergang-Teil-  -14.2  -10.3   5.0  -1.2  12.3  0.90 -12.0  -3.0  -3.0     .\n"
              "Hook            -14.2  -10.3   5.0  -1.2  12.3  0.90 -12.0  -3.0  -3.0     .\n"
              "  reference     -16.0  -10.3   5.0  -1.2  10.0  0.90 -12.0  -3.0  -3.0     .\n"
              "  difference     +1.8   +0.0  +0.0  +0.0  +2.3 +0.00  +0.0  +0.0  +0.0     .\n"
              "Silence             .      .     .     .     .   NaN     .     .     .     .");
    EXPECT_EQ(answer.size(), 2u);
    const nlohmann::json& list = answer["parts"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "Übergang-Teil-zwei");
    // Times are rounded to three decimals and measured values to two, while the text shows most
    // values with one.
    EXPECT_EQ(list[0]["end"], 1.235);
    EXPECT_EQ(list[0]["mix"].dump(),
              R"({"correlation":0.9,"crest":12.35,"high":null,"low":-3.01,"lra":5.0,"lufs":-14.23,"mid":-3.01,)"
              R"("short_term_max":-10.26,"side_to_mid":-12.0,"true_peak":-1.2})");
    // Both keys are present but null for a part without a reference.
    EXPECT_TRUE(list[0]["reference"].is_null());
    EXPECT_TRUE(list[0]["difference"].is_null());
    EXPECT_EQ(list[1]["difference"]["lufs"], 1.77);
    EXPECT_EQ(list[1]["difference"]["crest"], 2.35);
    EXPECT_TRUE(list[1]["difference"]["high"].is_null());
    // In the list every missing value is null, correlation included, although the text prints NaN
    // for it.
    EXPECT_EQ(list[2]["mix"].dump(),
              R"({"correlation":null,"crest":null,"high":null,"low":null,"lra":null,"lufs":null,"mid":null,)"
              R"("short_term_max":null,"side_to_mid":null,"true_peak":null})");
}

TEST(PartTable, SignedCells) {
    // Cells are padded to five characters and zero carries a plus sign. A longer value such as
    // +123.4 is not cut and widens its cell.
    EXPECT_EQ(measure::signed_cell(0.0), " +0.0");
    EXPECT_EQ(measure::signed_cell(-12.34), "-12.3");
    EXPECT_EQ(measure::signed_cell(123.4), "+123.4");
    EXPECT_EQ(measure::signed_cell(std::nullopt), "    .");
}

// measure(#{parts: true}) renders the range once and answers with the table of its song parts.
TEST(PartTable, MeasureWithParts) {
    script::testing::TempFolder dir;
    script::testing::write_test_wav(dir.path / "a.wav", 48000, 4800);
    m::Project project = m::project_new("Song", 48000, 120.0);
    project.parts = {{"Intro", 0.0, 0.04}, {"Verse", 0.04, 1.0}, {"Outro", 2.0, 3.0}};
    auto session = script::testing::make_session(std::move(project), dir.path);
    ASSERT_TRUE(script::import_files(session, {{std::nullopt, "a.wav"}}, 0.0));
    script::SharedSession shared = script::share_session(std::move(session));
    rhai::Engine engine;
    script::Registrar r{engine, shared};
    measure::register_measure_functions(r);

    // Only the first 0.1 s is rendered, so Outro at 2 s lies outside. The text has four lines, a
    // header and one row for each part, and the map has two keys, parts and text.
    auto answer = engine.eval("let m = measure(#{parts: true, end: 0.1}); [m.parts.len(), m.parts[1].name, "
                              "m.parts[1].start, m.parts[1].end, m.text.split(\"\\n\").len(), m.keys().len()]");
    ASSERT_TRUE(answer) << answer.error().to_string();
    // Each part keeps its own bounds, and one outside the range still has its entry.
    EXPECT_EQ(answer->to_debug(), R"([3, "Verse", 0.04, 1.0, 4, 2])");
    // Verse ends at 1.0 and Outro starts at 2.0, so both only touch this range and no part
    // overlaps it.
    auto none = engine.eval("measure(#{parts: true, start: 1.0, end: 2.0})");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "the range has no song parts; add them with add_part");
}

}  // namespace
