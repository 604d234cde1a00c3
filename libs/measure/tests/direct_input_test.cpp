/*
 * Runs a table of track names, kinds and levels through the rule that gives a reason for calling a
 * take a direct input, or none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "measure/direct_input.hpp"

namespace {

TEST(DirectInput, ReasonsFromNamesAndLevels) {
    struct Case {
        const char* name;
        const char* kind;
        double rms_db, crest_db, air_db;
        std::optional<std::string> reason;
    };
    const std::string bass60 = "a bass with nothing above 5 kHz (-60 dB of its power): no amp in it";
    // Names match by whole words: Bass counts, Bassline and Guitars do not. A DI in the name is
    // enough by itself, and a kind of bass works like the name. The levels decide the rest: -60 dB
    // of air passes for a bass and -55 does not, and a guitar passes at -40 dBFS but not at -33.
    const Case cases[] = {
        {"Bass DI", "", -10, 5, -10, "named DI"},
        {"Bass", "", -20, 10, -60, bass60},
        {"Bass", "", -20, 10, -55, std::nullopt},
        {"Take 3", "bass", -20, 10, -60, bass60},
        {"БАС", "", -20, 10, -60, bass60},
        {"Bassline", "", -20, 10, -60, std::nullopt},
        {"Acoustic Gtr", "", -40, 20, -30, std::nullopt},
        {"El Gtr", "", -40, 20, -30, "an electric guitar at -40 dBFS with 20 dB of crest: straight from the jack"},
        {"El Gtr", "", -33, 20, -30, std::nullopt},
        {"ГИТАРА", "", -40, 20, -30, "an electric guitar at -40 dBFS with 20 dB of crest: straight from the jack"},
        {"Guitars", "", -40, 20, -30, std::nullopt},
        {"--", "", -40, 20, -60, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(daw::measure::direct_input_reason(c.name, c.kind, c.rms_db, c.crest_db, c.air_db), c.reason) << c.name;
}

}  // namespace
