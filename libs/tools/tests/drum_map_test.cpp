/*
 * Checks drum naming at two levels. The first test hands made-up sound profiles straight to
 * drum_kind, so each expected name depends only on the numbers in its row. The second sends real
 * keys through drum_map_op on a session with a plug-in host, then compares the kind in each
 * returned row with a table.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/drum_map.hpp"
#include "script/plugin_instances.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

// Builds a profile from the measurements the cases vary; loudness and the bass, mid and upper_mid
// levels stay fixed, so rows differ only in the arguments. A nullopt pitch leaves the profile's
// pitch unset rather than zero.
analysis::SoundProfile hit(double low_db, double low_mid_db, double decay_ms, double bright_hz,
                           std::optional<double> pitch_hz, double peak_ms = 10.0) {
    analysis::SoundProfile p;
    p.loudness_lufs = -20.0;
    p.decay_ms = decay_ms;
    p.brightness_hz = bright_hz;
    if (pitch_hz) p.pitch = analysis::SoundPitch{*pitch_hz, 0.0, 0.0, 0.0, 0.0, 1.0};
    p.peak_ms = peak_ms;
    p.bands_db = {{"sub", low_db}, {"bass", -200.0}, {"low_mid", low_mid_db}, {"mid", -10.0}, {"upper_mid", -5.0}};
    return p;
}

// Neighbouring rows isolate one measurement where they can: the two hats differ only in decay (100
// against 400 ms), ride and crash only in peak time (20 against 60 ms).
TEST(DrumKind, FollowsTheDecisionListInOrder) {
    struct Case {
        analysis::SoundProfile profile;
        const char* kind;
    } cases[] = {
        {hit(0.0, -20.0, 150.0, 80.0, std::nullopt), "kick"},
        {hit(0.0, -20.0, 450.0, 300.0, std::nullopt), "tom"},           // too long for a kick
        {hit(0.0, -20.0, 500.0, 300.0, 55.0), "perc"},                  // low-pitched: neither kick nor tom
        {hit(-10.0, 0.0, 300.0, 400.0, 120.0), "tom"},
        {hit(-30.0, -6.0, 150.0, 1500.0, std::nullopt), "snare"},
        {hit(-30.0, -30.0, 100.0, 8000.0, std::nullopt), "hat_closed"},
        {hit(-30.0, -30.0, 400.0, 8000.0, std::nullopt), "hat_open"},
        {hit(-30.0, -30.0, 700.0, 5000.0, std::nullopt, 20.0), "ride"},
        {hit(-30.0, -30.0, 700.0, 5000.0, std::nullopt, 60.0), "crash"},
    };
    for (const Case& c : cases) EXPECT_EQ(tools::drum_kind(c.profile), c.kind) << c.kind;

    analysis::SoundProfile quiet = hit(0.0, -20.0, 150.0, 80.0, std::nullopt);
    quiet.loudness_lufs = -60.0;
    EXPECT_EQ(tools::drum_kind(quiet), "kick");  // only below -60 LUFS is silent
    quiet.loudness_lufs = -60.5;
    EXPECT_EQ(tools::drum_kind(quiet), "silent");
    // A band absent from the list reads as -200 dB, the same level hit() gives its bass band.
    EXPECT_EQ(tools::band_level_db({}, "sub"), -200.0);
}

// Every key of the General MIDI drum table played on the built-in drum machine, named by what it
// plays.
TEST(DrumMap, NamesEachKeyOfTheBuiltInDrumsByItsDrum) {
    script::testing::TempFolder dir;
    testsupport::ScopedEnv env;
    env.set("ORVO_INSTRUMENTS", INSTRUMENTS_BUNDLE);
    script::ScriptSession session = script::testing::make_session(script::testing::two_tracks(), dir.path);
    script::session_plugin_instances(session).client.host = PLUGIN_HOST;
    std::vector<std::uint8_t> keys;
    // Both ends are included, so 47 keys are asked for.
    for (std::uint8_t key = 35; key <= 81; ++key) keys.push_back(key);
    auto rows = tools::drum_map_op(session, std::string("builtin:drums"), keys, tools::ProbePlayOptions{0.2, 1.8, 0.8f, false});
    // Stops here on an error, because the loop below dereferences rows.
    ASSERT_TRUE(rows) << rows.error().message();
    const std::map<int, std::string> kinds{
        {35, "kick"}, {36, "kick"},       {37, "perc"},      {38, "snare"},     {39, "snare"},    {40, "snare"},
        {41, "tom"},  {42, "hat_closed"}, {43, "tom"},       {44, "hat_closed"}, {45, "tom"},     {46, "hat_open"},
        {47, "tom"},  {48, "tom"},        {49, "crash"},     {50, "tom"},       {51, "ride"},     {52, "crash"},
        {53, "ride"}, {55, "crash"},      {57, "crash"},     {59, "ride"},
    };
    for (const tools::DrumRow& row : *rows) {
        const auto wanted = kinds.find(row.key);
        // A key without an entry must come back silent: 54 is not in the table, so its row is
        // expected to say "silent".
        EXPECT_EQ(row.kind, wanted == kinds.end() ? "silent" : wanted->second) << "key " << int(row.key);
    }
}

}  // namespace
