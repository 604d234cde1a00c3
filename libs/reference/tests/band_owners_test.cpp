/*
 * Checks which tracks own each frequency region of a mix, which of them mask the vocals and how
 * resonances are worded. Most checks go through the script engine: sound files are generated in a
 * temporary folder, imported into a session, shared with the engine and then read by band_owners,
 * whose map is picked apart key by key. The session has to be shared before the functions are
 * registered, because the registrar is built on the shared session. The last test needs no audio
 * and calls the phrase, JSON and pairing helpers directly with made-up values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "graph/wav_header.hpp"
#include "graph/wav_writer.hpp"
#include "reference/band_owners.hpp"
#include "reference/fn_reference.hpp"
#include "testsupport/measure_script.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// A bass that holds the low end, keys and a pad that reach into it, and a quiet vocal at 2 kHz
// that the keys cover.
struct OwnersFixture : measure::testing::MeasureScript {
    OwnersFixture() {
        // The paths are quoted for sox because "Lead Vox.wav" has a space in it.
        const auto at = [&](const char* name) { return "\"" + (dir.path / name).string() + "\""; };
        using script::testing::sox;
        // Two low-pass stages in a row make the slope steeper, which keeps the bass well away from
        // the vocal's 2 kHz.
        sox("-n -r 48000 -c 2 " + at("Bass.wav") + " synth 6 pinknoise lowpass 150 lowpass 150 vol 0.5");
        sox("-n -r 48000 -c 2 " + at("Keys.wav") + " synth 6 pinknoise vol 0.1");
        sox("-n -r 48000 -c 2 " + at("Pad.wav") + " synth 6 brownnoise vol 0.04");
        sox("-n -r 48000 -c 2 " + at("Lead Vox.wav") + " synth 6 sine 2000 vol 0.002");
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(
            session, {{std::nullopt, "Bass.wav"}, {std::nullopt, "Keys.wav"}, {std::nullopt, "Pad.wav"},
                      {std::nullopt, "Lead Vox.wav"}},
            0.0);
        // One file that fails to import would leave a track out and shift every later result, so
        // the list of failures must be empty too.
        EXPECT_TRUE(imported && imported->failed.empty());
        share(std::move(session));
        script::Registrar r{engine, *shared};
        reference::register_reference_matching_functions(r);
    }
};

TEST(BandOwners, OwnersDominanceAndTheVocals) {
    OwnersFixture f;
    const rhai::Map report = f.eval("band_owners(#{resonances: false})").as_map();
    const rhai::Array& parts = report.at("parts").as_array();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].as_map().at("name").as_string(), "all");
    // Returns the name at the head of the region's owners list. A missing region comes back as
    // text, so the comparison fails with a readable message instead of an exception.
    const auto first_owner = [&](const std::string& region) {
        for (const rhai::Value& r : parts[0].as_map().at("regions").as_array())
            if (r.as_map().at("region").as_string() == region)
                return r.as_map().at("owners").as_array().at(0).as_map().at("name").as_string();
        return std::string("no region ") + region;
    };
    EXPECT_EQ(first_owner("low"), "Bass");
    EXPECT_EQ(first_owner("high"), "Keys");

    const rhai::Array& vocals = report.at("vocals").as_array();
    ASSERT_EQ(vocals.size(), 1u);
    EXPECT_EQ(vocals[0].as_string(), "Lead Vox") << "found by its name";
    // Over 1 kHz the bass holds only its rounding, some 65 dB under its low end: it masks nothing.
    const rhai::Array& masking = report.at("masking").as_array();
    // Of the four tracks, the vocal is what gets masked and the bass is too quiet up there, which
    // leaves two, with the stronger keys first.
    ASSERT_EQ(masking.size(), 2u);
    EXPECT_EQ(masking[0].as_map().at("name").as_string(), "Keys");
    EXPECT_EQ(masking[1].as_map().at("name").as_string(), "Pad");
    EXPECT_EQ(masking[0].as_map().at("bands").as_array().size(), 8u);
    EXPECT_TRUE(report.at("resonances").as_array().empty());

    std::vector<std::string> warnings;
    for (const rhai::Value& w : report.at("warnings").as_array()) warnings.push_back(w.as_string());
    ASSERT_FALSE(warnings.empty());
    // rfind with position 0 matches only at the start of the string. The percentage itself is not
    // pinned, only the words around it.
    EXPECT_EQ(warnings[0].rfind("Bass is ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("% of the low (under 250 Hz) in all"), std::string::npos) << warnings[0];
    // Looked up anywhere in the list: only the bass warning has a fixed place, the first.
    EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                           [](const std::string& w) { return w.rfind("Keys is +", 0) == 0; }),
              warnings.end());
    const std::string text = report.at("text").as_string();
    EXPECT_NE(text.find("against the vocals (Lead Vox) at 1\u20135 kHz while they sing:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("resonances"), std::string::npos);

    // Given vocals replace the guess; an empty list means no masking at all.
    const rhai::Map none = f.eval("band_owners(#{vocals: [], resonances: false})").as_map();
    // The empty list is not the same as leaving the key out: without the key, the vocals were
    // found by name above.
    EXPECT_TRUE(none.at("masking").as_array().empty());
    EXPECT_EQ(f.error("band_owners(#{vocals: 3})"), "vocals is a list of track IDs");
    EXPECT_EQ(f.error("band_owners(#{resonances: 1})"), "resonances is true or false");
    EXPECT_EQ(f.error("band_owners(#{tracks: [77]})"), "track 77 not found");
}

// A mono 48 kHz file of sines (Hz, amplitude), six seconds, in float samples or rounded to 16
// bits with no dither.
void write_sines(const std::filesystem::path& path, std::vector<std::pair<double, double>> sines, bool sixteen_bit) {
    constexpr std::uint32_t kFrames = 6 * 48000;
    const std::uint32_t width = sixteen_bit ? 2 : 4;
    // The header goes first and needs the data size up front: 288000 frames of 2 or 4 bytes make
    // 576000 or 1152000 bytes.
    auto bytes = graph::wav_header(sixteen_bit ? graph::RenderFormat::Pcm16 : graph::RenderFormat::Float32, 1, 48000,
                                   kFrames * width);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        double v = 0.0;
        for (const auto& [hz, amp] : sines) v += amp * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0);
        unsigned char b[4];
        if (sixteen_bit) {
            // The sum has to stay within -1..1 to fit 16 bits. The one 16-bit case adds up to at
            // most 0.3 + 0.15 + 0.1 = 0.55, or 18022.
            const auto q = static_cast<std::int16_t>(std::lround(v * 32767.0));
            std::memcpy(b, &q, 2);
        } else {
            const auto f = static_cast<float>(v);
            std::memcpy(b, &f, 4);
        }
        // Only the first width bytes of b are filled for a 16-bit sample, so no more than those
        // are copied.
        bytes.insert(bytes.end(), b, b + width);
    }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before anyone imports it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Against a vocal at 2 kHz, a track masks only where it is heard: not with the leakage of a float
// sine, the rounding lines of an undithered 16-bit bass or a line 70 dB under its note, however
// alone they are there; a line 40 dB under it still counts.
TEST(BandOwners, ATrackMasksTheVocalsOnlyWhereItIsHeard) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> sines;
        bool sixteen_bit, masks;
    };
    // Levels are relative to the 60 Hz sine of 0.5: 1.6e-4 / 0.5 is -69.9 dB and 5e-3 / 0.5 is -40
    // dB. The limit for being heard is thus only fixed to lie between the two.
    const std::vector<Case> cases = {
        {"float sines at 60 and 120 Hz", {{60.0, 0.5}, {120.0, 0.5}}, false, false},
        {"an undithered 16-bit bass", {{55.0, 0.3}, {110.0, 0.15}, {165.0, 0.1}}, true, false},
        {"a line 70 dB under a bass", {{60.0, 0.5}, {3000.0, 1.6e-4}}, false, false},
        {"a line 40 dB under a bass", {{60.0, 0.5}, {3000.0, 5e-3}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder, engine and session for each case, since the file names repeat.
        measure::testing::MeasureScript f;
        write_sines(f.dir.path / "Bass.wav", c.sines, c.sixteen_bit);
        write_sines(f.dir.path / "Lead Vox.wav", {{2000.0, 0.002}}, false);
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), f.dir.path);
        auto imported = script::import_files(session, {{std::nullopt, "Bass.wav"}, {std::nullopt, "Lead Vox.wav"}}, 0.0);
        ASSERT_TRUE(imported && imported->failed.empty());
        f.share(std::move(session));
        script::Registrar r{f.engine, *f.shared};
        reference::register_reference_matching_functions(r);
        const rhai::Map report = f.eval("band_owners(#{resonances: false})").as_map();
        const rhai::Array& masking = report.at("masking").as_array();
        // The vocal never counts as masking itself, so the bass is the only possible entry.
        ASSERT_EQ(masking.size(), c.masks ? 1u : 0u);
        const std::string text = report.at("text").as_string();
        EXPECT_EQ(text.find("  Bass: ") != std::string::npos, c.masks) << text;
        // With nothing masked the array is empty and masking[0] below would have no element to
        // read.
        if (!c.masks) continue;
        const rhai::Array& bands = masking[0].as_map().at("bands").as_array();
        ASSERT_FALSE(bands.empty());
        for (const rhai::Value& band : bands) {
            // Each band is an array that starts with its frequency. The line at 3000 Hz may show
            // in neighbouring bands, hence a range rather than one value.
            const double hz = band.as_array().at(0).as_float();
            EXPECT_GT(hz, 2000.0);
            EXPECT_LT(hz, 4500.0);
        }
    }
}

TEST(BandOwners, ResonancePhrasesAndPairs) {
    struct Case {
        double hz, cents;
        const char* phrase;
    };
    // The note is named up to and including 15 cents off, but not at -15.01. Frequency counts as
    // well: 4200 Hz gets no note even at 0 cents, while 4199.9 Hz does, though both print as 4200.
    const Case cases[] = {
        {440.0, 3.0, "440 Hz +7.5 dB (60%, on A4 \u2014 maybe a played note)"},
        {4200.0, 0.0, "4200 Hz +7.5 dB (60%)"},
        {4199.9, 15.0, "4200 Hz +7.5 dB (60%, on A4 \u2014 maybe a played note)"},
        {440.0, -15.01, "440 Hz +7.5 dB (60%)"},
    };
    for (const Case& c : cases) {
        const reference::ResonancePeak peak{"A4", c.hz, 7.5, 0.6, 12.0, c.cents};
        EXPECT_EQ(reference::resonance_peak_phrases({peak}).at(0), c.phrase) << c.hz << " " << c.cents;
        // The JSON flag must agree with the phrase: it is set exactly when the words mention a
        // played note.
        EXPECT_EQ(reference::band_owner_resonances_json({{m::TrackId{1}, "T", {peak}}})[0]["peaks"][0]["on_note"],
                  std::string(c.phrase).find("played") != std::string::npos);
    }
    const std::vector<std::size_t> bands{0, 2, 4};
    const std::vector<double> margins{1.0, -2.0};
    const std::vector<double> centres{100.0, 200.0, 300.0, 400.0, 500.0};
    // The band numbers index the centres: 0 and 2 give 100 and 300 Hz. Band 4 has no margin to go
    // with it, so it is dropped and not read past the end.
    EXPECT_EQ(reference::masking_band_pairs(bands, margins, centres),
              (std::vector<std::pair<double, double>>{{100.0, 1.0}, {300.0, -2.0}}));
}

}  // namespace
