/*
 * Checks the parameter tables of the three instruments and the functions that clamp a value, print
 * it and parse typed text. All three functions take a row of a table, which supplies the range,
 * default and unit they work with. Printing clamps first, while parsing either refuses the text or
 * returns a value limited to the row's range.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dsp/instrument_params.hpp"

namespace daw::dsp {
namespace {

// No null check here, so the id must exist: 1 to 33 for the synth, 1 to 27 for the drums. The
// result refers to the table row itself, not to a copy.
const ParamSpec& synth(std::uint32_t id) { return *find_param(synth_param_table(), id); }
const ParamSpec& drums(std::uint32_t id) { return *find_param(drum_param_table(), id); }

TEST(InstrumentParams, TablesNumberTheirRowsFromOne) {
    for (auto table : {synth_param_table(), patch_param_table(), drum_param_table()}) {
        // An id is the row index plus one, so 0 and 34 fall just outside the synth's 33 rows.
        for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].id, i + 1);
    }
    EXPECT_EQ(synth_param_table().size(), 33u);
    EXPECT_EQ(patch_param_table().size(), 9u);
    EXPECT_EQ(drum_param_table().size(), 27u);
    EXPECT_EQ(patch_param_table()[8].name, "Macro 8");
    EXPECT_EQ(find_param(synth_param_table(), 0), nullptr);
    EXPECT_EQ(find_param(synth_param_table(), 34), nullptr);
}

TEST(InstrumentParams, ClampLimitsRoundsSteppedRowsAndMapsNanToTheDefault) {
    EXPECT_EQ(clamp_param(synth(1), 2.4), 2.0);
    EXPECT_EQ(clamp_param(synth(1), -3), 0.0);
    // 3.5 lies exactly between two steps and goes to 4, where truncation would give 3.
    EXPECT_EQ(clamp_param(synth(27), 3.5), 4.0);
    EXPECT_EQ(clamp_param(synth(11), 50000), 20000.0);
    // NaN compares false against both limits, so an ordinary clamp would let it through. It has to
    // be caught separately and becomes this row's default.
    EXPECT_EQ(clamp_param(synth(11), std::numeric_limits<double>::quiet_NaN()), 6000.0);
}

TEST(InstrumentParams, ValuesReadAsTextInTheUnitsLayout) {
    struct Case {
        const ParamSpec& spec;
        double value;
        std::string text;
    };
    // Out-of-range values are limited before printing, so -3 on the waveform row reads as its
    // first choice. The unit is chosen from the unrounded value: 999.96 is below 1000, stays in
    // Hz, and only then rounds to "1000.0 Hz".
    for (const Case& c : {
             Case{synth(1), 2.4, "Sine"}, Case{synth(1), -3, "Saw"},
             Case{synth(11), 1500, "1.50 kHz"}, Case{synth(11), 999.96, "1000.0 Hz"},
             Case{synth(16), 0.005, "5.0 ms"}, Case{synth(16), 0.3, "300 ms"}, Case{synth(16), 2, "2.00 s"},
             Case{synth(12), 0.126, "13%"}, Case{synth(4), 7, "+7 st"}, Case{synth(4), -12, "-12 st"},
             Case{synth(4), 0, "+0 st"}, Case{synth(8), 2, "+2 oct"}, Case{synth(13), 1.5, "+1.50 oct"},
             Case{synth(33), -6, "-6.0 dB"}, Case{drums(16), 1.25, "\u00d71.25"}, Case{synth(27), 8, "8"},
             Case{synth(11), std::numeric_limits<double>::quiet_NaN(), "6.00 kHz"},
         }) {
        EXPECT_EQ(param_value_to_text(c.spec, c.value), c.text) << c.spec.name << " " << c.value;
    }
}

TEST(InstrumentParams, TypedTextsReadBackOrAreRefused) {
    struct Case {
        const ParamSpec& spec;
        std::string text;
        std::optional<double> value;
    };
    // A finite number outside the range is limited (50000 becomes 20000), but "-inf" and the
    // overflowing "1e999" are refused. On a percent row a bare "50" means 50%, or 0.5, while "0.5
    // x" is taken as a plain factor. A comma works as the decimal point.
    for (const Case& c : {
             Case{synth(1), "square", 1}, Case{synth(1), "SQUARE ", 1},
             Case{synth(11), "1.5k", 1500}, Case{synth(11), "1,5 kHz", 1500}, Case{synth(11), "1500 Hz", 1500},
             Case{synth(11), "50000", 20000}, Case{synth(11), "abc", std::nullopt},
             Case{synth(11), "12 apples", std::nullopt}, Case{synth(16), "250ms", 0.25}, Case{synth(16), "1 sec", 1},
             Case{synth(12), "50", 0.5}, Case{synth(12), "50%", 0.5}, Case{synth(12), "0.5 x", 0.5},
             Case{synth(4), "7.4", 7}, Case{drums(16), "\u00d71.5", 1.5}, Case{drums(16), "1.5x", 1.5},
             Case{synth(33), "-inf", std::nullopt}, Case{synth(33), "-1e9 dB", -48}, Case{synth(33), "1e999", std::nullopt},
             Case{synth(33), "+3", 3}, Case{synth(33), "-", std::nullopt},
             // Only a unit of the row's own kind: what follows the number is never dropped.
             Case{synth(11), "3000 apples", std::nullopt}, Case{synth(11), "1500 dB", std::nullopt},
             Case{synth(11), "2 s", std::nullopt}, Case{synth(11), "250ms", std::nullopt},
             Case{synth(16), "12 apples", std::nullopt}, Case{synth(16), "1.5k", std::nullopt},
             Case{synth(16), "250 Hz", std::nullopt}, Case{synth(33), "-6 dB", -6}, Case{synth(33), "6 st", std::nullopt},
             Case{synth(4), "5 ct", std::nullopt}, Case{synth(4), "5 semi", 5}, Case{drums(16), "1.5 dB", std::nullopt},
             Case{synth(12), "50 Hz", std::nullopt},
         }) {
        // Optionals compare exactly, without tolerance, and a refusal equals only an empty
        // expectation, so a refused text cannot pass as zero.
        EXPECT_EQ(param_text_to_value(c.spec, c.text), c.value) << c.spec.name << " '" << c.text << "'";
    }
}

}  // namespace
}  // namespace daw::dsp
