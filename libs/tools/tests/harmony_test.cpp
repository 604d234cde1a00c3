#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "analysis/chroma.hpp"
#include "analysis/key.hpp"
#include "tools/fn_harmony.hpp"
#include "tools/harmony.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/drum_patterns.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// Sine triads made by sox, one bar (2 s at 120 BPM) each: C, Am, F, G, C.
void write_triads(const std::filesystem::path& folder) {
    std::string parts;
    const char* chords[] = {"c 261.63 329.63 392.00", "am 220.00 261.63 329.63", "f 174.61 220.00 261.63",
                            "g 196.00 246.94 293.66"};
    for (const char* chord : chords) {
        char name[8];
        double a, b, c;
        ASSERT_EQ(std::sscanf(chord, "%7s %lf %lf %lf", name, &a, &b, &c), 4);
        const auto file = folder / fmt::format("{}.wav", name);
        const std::string command = fmt::format(
            "sox -n -r 48000 -c 3 -p synth 2 sine {} sine {} sine {} 2>/dev/null | sox -p -c 1 '{}' remix 1-3 vol 0.3",
            a, b, c, file.string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        parts += fmt::format(" '{}'", file.string());
    }
    parts += fmt::format(" '{}'", (folder / "c.wav").string());
    const std::string join = fmt::format("sox{} '{}'", parts, (folder / "Pad.wav").string());
    ASSERT_EQ(std::system(join.c_str()), 0) << join;
}

TEST(ChordMap, NamesSoxTriadsAndTheirKey) {
    script::testing::TempFolder dir;
    write_triads(dir.path);
    auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
    ASSERT_TRUE(script::import_files(session, {{std::nullopt, "Pad.wav"}}, 0.0));
    tools::ChordMapOptions options;
    options.per_bar = 1;
    auto map = tools::chord_map_op(session, options);  // the pad is found by listening
    ASSERT_TRUE(map) << map.error().message();
    ASSERT_GE(map->bars.size(), 5u);
    const char* expected[] = {"C", "Am", "F", "G", "C"};
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(map->bars[i].chords[0]) << i;
        EXPECT_EQ(map->bars[i].chords[0]->name, expected[i]) << i;
        EXPECT_EQ(map->bars[i].number, static_cast<std::int64_t>(i + 1));
    }
    const auto report = tools::chord_map_report(*map);
    EXPECT_EQ(report["key"], "C major");
    EXPECT_EQ(report["scale"], nlohmann::json({"C", "D", "E", "F", "G", "A", "B"}));
    const std::string text = report["text"];
    EXPECT_TRUE(text.starts_with("key C major; harmony Pad; bass -\n   1    0.00  C      | -\n")) << text;

    options.per_bar = 3;
    auto refused = tools::chord_map_op(session, options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "per_bar is 1, 2 or 4");
}

// A cadence of sine triads, one bar each, in root position from the tonic's note (MIDI) upwards.
void write_cadence(const std::filesystem::path& file, int tonic, const std::vector<std::pair<int, bool>>& steps) {
    std::string parts;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto [offset, minor] = steps[i];
        auto hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
        const int root = tonic + offset;
        const auto bar = file.parent_path() / fmt::format("bar{}.wav", i);
        const std::string command = fmt::format(
            "sox -n -r 48000 -c 3 -p synth 2 sine {} sine {} sine {} 2>/dev/null | sox -p -c 1 '{}' remix 1-3 vol 0.3",
            hz(root), hz(root + (minor ? 3 : 4)), hz(root + 7), bar.string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        parts += fmt::format(" '{}'", bar.string());
    }
    const std::string join = fmt::format("sox{} '{}'", parts, file.string());
    ASSERT_EQ(std::system(join.c_str()), 0) << join;
}

TEST(ChordMap, FindsTheKeyOfACadenceInAnyTransposition) {
    const std::vector<std::pair<int, bool>> minor_cadence{{0, true}, {5, true}, {7, false}, {0, true}, {0, true}};
    const std::vector<std::pair<int, bool>> major_cadence{{0, false}, {5, false}, {7, false}, {0, false}, {0, false}};
    struct Case {
        int tonic;  // MIDI note of the first chord's root
        bool minor;
        const char* key;
    };
    for (const Case& c : {Case{52, true, "E minor"}, Case{54, true, "F# minor"}, Case{55, true, "G minor"},
                          Case{56, true, "G# minor"}, Case{49, true, "C# minor"}, Case{57, false, "A major"},
                          Case{53, false, "F major"}}) {
        script::testing::TempFolder dir;
        write_cadence(dir.path / "Pad.wav", c.tonic, c.minor ? minor_cadence : major_cadence);
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        ASSERT_TRUE(script::import_files(session, {{std::nullopt, "Pad.wav"}}, 0.0));
        tools::ChordMapOptions options;
        options.per_bar = 1;
        auto map = tools::chord_map_op(session, options);
        ASSERT_TRUE(map) << map.error().message();
        EXPECT_EQ(tools::chord_map_report(*map)["key"], c.key);
    }
}

// One chord of a loop: its root above the key's tonic, minor or major, and the bass note above
// the root (0 in root position, 4 or 3 for the third, 7 for the fifth).
struct LoopChord {
    int offset;
    bool minor;
    int bass;
};

// How a note's harmonics fall: the k-th by k to the `tilt` and faster by `per_harmonic` per second
// each; a struck string's by default, a bright bass's with `per_harmonic` 0 and `tilt` near 1.
struct Partials {
    double tilt = 1.2;
    double per_harmonic = 0.8;
};

// A note of decaying harmonics (a struck string's colour) added to `out` at `at` seconds.
void add_strike(std::vector<float>& out, std::uint32_t rate, double at, double f, double length, double gain,
                double damping, Partials partials = {}) {
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double edge = std::min({1.0, t / 0.01, (length - t) / 0.03});
        double v = 0.0;
        for (int k = 1; k <= 9 && k * f < 8000.0; ++k)
            v += std::sin(2.0 * M_PI * k * f * t) * std::exp(-t * (damping + partials.per_harmonic * k)) /
                 std::pow(k, partials.tilt);
        out[first + i] += static_cast<float>(gain * edge * v);
    }
}

// Chords of decaying harmonics (a struck string's colour) from G3 up and a plucked bass an octave
// or two below, one bar each at the tempo, the loop played twice: the keys and the bass apart.
void write_loop(const std::filesystem::path& folder, int tonic, const std::vector<LoopChord>& loop, double bpm) {
    constexpr std::uint32_t rate = 48000;
    const double bar = 4.0 * 60.0 / bpm;
    const auto bars = 2 * loop.size();
    std::vector<float> keys(static_cast<std::size_t>((static_cast<double>(bars) * bar + 0.5) * rate), 0.0f);
    std::vector<float> bass(keys.size(), 0.0f);
    const auto hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    const auto strike = [&](std::vector<float>& out, double at, double f, double length, double gain, double damping) {
        add_strike(out, rate, at, f, length, gain, damping);
    };
    for (std::size_t b = 0; b < bars; ++b) {
        const LoopChord& c = loop[b % loop.size()];
        const int root = tonic + c.offset;
        for (int tone : {0, c.minor ? 3 : 4, 7}) strike(keys, b * bar, hz(55 + ((root + tone - 55) % 12 + 12) % 12), bar, 0.12, 1.5);
        const int low = 36 + ((root + c.bass - 36) % 12 + 12) % 12;
        for (int half = 0; half < 2; ++half) strike(bass, (b + 0.5 * half) * bar, hz(low), bar / 2, 0.3, 3.0);
    }
    script::testing::write_mono_wav(folder / "Keys.wav", keys, rate);
    script::testing::write_mono_wav(folder / "Bass.wav", bass, rate);
}

// A loop on the four chords that a major key and its relative minor share is in the key whose
// tonic chord opens it: the two tonic chords weigh alike, within what an inversion or a timbre
// takes from a chord's likeness, and the chroma of the whole loop leans to the relative major.
TEST(ChordMap, ALoopOfSharedChordsIsInTheKeyItOpensIn) {
    const std::vector<LoopChord> pop{{0, false, 0}, {7, false, 0}, {9, true, 0}, {5, false, 0}};
    const std::vector<LoopChord> inverted{{0, false, 4}, {9, true, 0}, {5, false, 7}, {7, false, 0}};
    const std::vector<LoopChord> aeolian{{0, true, 0}, {8, false, 0}, {3, false, 0}, {10, false, 0}};
    struct Case {
        const std::vector<LoopChord>* loop;
        int tonic;  // pitch class
        double bpm;
        const char* key;
        const char* chords;  // of the first four bars
    };
    for (const Case& c : {Case{&pop, 8, 111.0, "G# major", "G# D# Fm C#"},
                          Case{&inverted, 7, 97.0, "G major", "G/B Em C/G D"},
                          Case{&inverted, 11, 67.0, "B major", "B/D# G#m E/B F#"},
                          Case{&inverted, 3, 133.0, "D# major", "D#/G Cm G#/D# A#"},
                          Case{&aeolian, 0, 111.0, "C minor", "Cm G# D# A#"},
                          Case{&aeolian, 4, 83.5, "E minor", "Em C G D"},
                          Case{&aeolian, 8, 152.0, "G# minor", "G#m E B F#"}}) {
        script::testing::TempFolder dir;
        write_loop(dir.path, c.tonic, *c.loop, c.bpm);
        auto session = script::testing::make_session(m::project_new("Song", 48000, c.bpm), dir.path);
        ASSERT_TRUE(script::import_files(session, {{std::nullopt, "Keys.wav"}, {std::nullopt, "Bass.wav"}}, 0.0));
        tools::ChordMapOptions options;
        options.per_bar = 1;
        auto map = tools::chord_map_op(session, options);
        ASSERT_TRUE(map) << map.error().message();
        const auto report = tools::chord_map_report(*map);
        std::string chords;
        for (std::size_t b = 0; b < 4 && b < report["bars"].size(); ++b) {
            const auto& name = report["bars"][b]["chords"][0];
            chords += (b ? " " : "") + (name.is_string() ? name.get<std::string>() : std::string("-"));
        }
        EXPECT_EQ(chords, c.chords) << c.key;
        EXPECT_EQ(report["key"], std::string(c.key)) << c.chords;
        EXPECT_TRUE(report["text"].get<std::string>().starts_with(fmt::format("key {}; harmony Keys; bass Bass\n", c.key)))
            << report["text"];
    }
}

// One chord of a mix: its notes above the key's tonic and the bass note above the tonic.
struct MixChord {
    std::vector<int> notes;
    int bass;
};

// Keys and a bass `bass_db` over each of the chord's notes, one bar each at 120 BPM, in one file:
// a mix, with no bass track of its own.
void write_mix(const std::filesystem::path& file, int tonic, const std::vector<MixChord>& chords, double bass_db,
               Partials bass_partials = {}, double bass_damping = 3.0) {
    constexpr std::uint32_t rate = 48000;
    const double bar = 2.0;
    const auto bars = 2 * chords.size();
    std::vector<float> mix(static_cast<std::size_t>((static_cast<double>(bars) * bar + 0.5) * rate), 0.0f);
    const auto hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    const double keys = 0.08, bass = keys * std::pow(10.0, bass_db / 20.0);
    for (std::size_t b = 0; b < bars; ++b) {
        const MixChord& c = chords[b % chords.size()];
        for (int note : c.notes) add_strike(mix, rate, b * bar, hz(60 + ((tonic + note) % 12)), bar, keys, 1.0);
        const int low = 36 + ((tonic + c.bass) % 12 + 12) % 12;
        for (int half = 0; half < 2; ++half)
            add_strike(mix, rate, (b + 0.5 * half) * bar, hz(low), bar / 2, bass, bass_damping, bass_partials);
    }
    script::testing::write_mono_wav(file, mix, rate);
}

// The bass's harmonics over the chord's band (its octave, fifth, third and flat seventh) make a
// triad on the bass note unless they are taken out: F/A would read Am, B7 over B read B.
TEST(ChordMap, AMixsOwnBassNamesSlashChordsAndLeavesTheChordItsName) {
    struct Case {
        int tonic;
        std::vector<MixChord> chords;
        double bass_db;
        const char* names;  // of the first chords
        Partials bass{};
        double damping = 3.0;
    };
    const Partials bright{1.0, 0.0}, brighter{0.8, 0.2};
    const std::vector<MixChord> sevenths{
        {{0, 4, 7, 10}, 0}, {{5, 9, 12, 15}, 5}, {{7, 11, 14, 17}, 7}, {{2, 5, 9, 12}, 2}};
    const std::vector<MixChord> sevenths_and_slashes{
        {{0, 3, 7, 10}, 0}, {{5, 9, 12, 16}, 5}, {{5, 9, 12}, 9}, {{7, 11, 14}, 11}};
    const std::vector<Case> cases = {
        {11, sevenths, 3.0, "B7 E7 F#7 C#m7"},
        {11, sevenths, 3.0, "B7 E7 F#7 C#m7", bright, 1.0},
        {4, sevenths, 6.0, "E7 A7 B7 F#m7", brighter, 1.5},
        {1, sevenths_and_slashes, 0.0, "C#m7 F#maj7 F#/A# G#/C", bright, 1.0},
        {7, sevenths_and_slashes, 3.0, "Gm7 Cmaj7 C/E D/F#", brighter, 1.5},
        {0, {{{0, 4, 7}, 0}, {{5, 9, 12}, 9}, {{7, 11, 14}, 11}, {{0, 4, 7}, 4}}, 3.0, "C F/A G/B C/E", bright, 1.0},
        {2, {{{0, 4, 7}, 0}, {{5, 9, 12}, 9}, {{7, 11, 14}, 11}, {{0, 4, 7}, 4}}, 3.0, "D G/B A/C# D/F#"},
        {9, {{{0, 4, 7, 10}, 0}, {{5, 9, 12, 15}, 5}, {{7, 11, 14, 17}, 7}, {{0, 4, 7, 10}, 0}}, 3.0, "A7 D7 E7 A7"},
        {4, {{{0, 3, 7}, 0}, {{5, 8, 12}, 8}, {{7, 11, 14}, 7}, {{0, 3, 7}, 3}}, 3.0, "Em Am/C B Em/G"},
        {10, {{{0, 4, 7}, 0}, {{9, 12, 16}, 9}, {{5, 9, 12}, 5}, {{7, 11, 14}, 7}}, 6.0, "A# Gm D# F"},
        {6, {{{0, 4, 7}, 7}, {{5, 9, 12}, 12}, {{0, 4, 7}, 0}, {{7, 11, 14}, 14}}, 0.0, "F#/C# B/F# F# C#/G#"},
    };
    for (const Case& c : cases) {
        script::testing::TempFolder dir;
        write_mix(dir.path / "Mix.wav", c.tonic, c.chords, c.bass_db, c.bass, c.damping);
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        ASSERT_TRUE(script::import_files(session, {{std::nullopt, "Mix.wav"}}, 0.0));
        tools::ChordMapOptions options;
        options.per_bar = 1;
        auto map = tools::chord_map_op(session, options);
        ASSERT_TRUE(map) << map.error().message();
        const auto report = tools::chord_map_report(*map);
        std::string names;
        for (std::size_t b = 0; b < c.chords.size() && b < report["bars"].size(); ++b) {
            const auto& name = report["bars"][b]["chords"][0];
            names += (b ? " " : "") + (name.is_string() ? name.get<std::string>() : std::string("-"));
        }
        EXPECT_EQ(names, c.names) << report["text"].get<std::string>();
    }
}

// A tune of single notes in a scale (its intervals above the tonic), the tonic opening, closing
// and most frequent, one struck note after another at the tempo, in one file.
std::vector<float> write_tune(const std::filesystem::path& file, int tonic_note, const std::vector<int>& scale,
                              double bpm, Partials partials) {
    constexpr std::uint32_t rate = 48000;
    // Scale steps from the tonic; -1 is the step below it.
    const std::vector<int> steps{0, 1, 2, 3, 4, 3, 2, 1, 0, -1, 0, 2, 4, 5, 4, 2, 1, 0, 4, 3, 2, 1, -1, 0};
    const std::vector<double> beats{1, 0.5, 0.5, 1, 1, 0.5, 0.5, 1, 1.5, 0.5, 1, 0.5, 0.5, 1, 1, 0.5, 0.5, 2, 1, 0.5, 0.5, 1, 1, 2};
    const double beat = 60.0 / bpm;
    double length = 0.5;
    for (double b : beats) length += b * beat;
    std::vector<float> out(static_cast<std::size_t>(length * rate), 0.0f);
    // A five-note scale has its fifth on its fourth step: the tune dwells on the same fifth.
    const std::vector<int> five{0, 1, 2, 3, 3, 4};
    const auto note_of = [&](int step) {
        const int n = static_cast<int>(scale.size());
        if (n == 5 && step >= 0) step = five[static_cast<std::size_t>(step)];
        const int octave = step < 0 ? -1 : step / n;
        return tonic_note + 12 * octave + scale[static_cast<std::size_t>(((step % n) + n) % n)];
    };
    double at = 0.0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double f = 440.0 * std::pow(2.0, (note_of(steps[i]) - 69) / 12.0);
        add_strike(out, rate, at, f, beats[i] * beat, 0.2, 1.0, partials);
        at += beats[i] * beat;
    }
    script::testing::write_mono_wav(file, out, rate);
    return out;
}

// A line of single notes names no chords: its bars hold a few notes of the tune, and the key is
// the profile fit of its notes (the song's chroma), with how well they fit it.
TEST(ChordMap, ATuneOfSingleNotesIsInTheKeyItsNotesFit) {
    const std::vector<int> harmonic_minor{0, 2, 3, 5, 7, 8, 11}, natural_minor{0, 2, 3, 5, 7, 8, 10},
        major{0, 2, 4, 5, 7, 9, 11}, major_pentatonic{0, 2, 4, 7, 9};
    struct Case {
        int tonic_note;  // MIDI
        const std::vector<int>* scale;
        double bpm;
        Partials partials;
        const char* key;
    };
    for (const Case& c : {Case{61, &harmonic_minor, 96.0, {}, "C# minor"}, Case{65, &harmonic_minor, 132.0, {1.0, 0.3}, "F minor"},
                          Case{59, &natural_minor, 110.0, {}, "B minor"}, Case{63, &natural_minor, 84.0, {1.6, 1.2}, "D# minor"},
                          Case{58, &major, 120.0, {}, "A# major"}, Case{64, &major, 72.0, {1.0, 0.3}, "E major"},
                          Case{62, &major_pentatonic, 104.0, {}, "D major"}, Case{57, &major_pentatonic, 140.0, {1.4, 0.6}, "A major"},
                          Case{67, &major_pentatonic, 90.0, {1.0, 0.3}, "G major"}}) {
        script::testing::TempFolder dir;
        const std::vector<float> tune = write_tune(dir.path / "Tune.wav", c.tonic_note, *c.scale, c.bpm, c.partials);
        auto session = script::testing::make_session(m::project_new("Song", 48000, c.bpm), dir.path);
        ASSERT_TRUE(script::import_files(session, {{std::nullopt, "Tune.wav"}}, 0.0));
        tools::ChordMapOptions options;
        options.harmony = {session.project().tracks[0].id};
        auto map = tools::chord_map_op(session, options);
        ASSERT_TRUE(map) << map.error().message();
        // The oracle: the profile fit of the tune's own chroma.
        const double seconds = static_cast<double>(tune.size()) / 48000.0;
        const analysis::KeyEstimate fit = analysis::estimate_key(analysis::chroma_of_range(tune, 48000, 0.0, seconds, 90.0, 2000.0));
        const auto report = tools::chord_map_report(*map);
        EXPECT_EQ(analysis::key_name(fit), c.key) << "the oracle";
        EXPECT_EQ(report["key"], std::string(c.key));
        EXPECT_EQ(report["key_from"], "notes") << c.key;
        ASSERT_TRUE(map->key);
        EXPECT_NEAR(map->key->score, fit.score, 1e-6) << c.key;
        EXPECT_TRUE(report["text"].get<std::string>().starts_with(
            fmt::format("key {} (from single notes, fit {:.2f}); harmony Tune; bass -\n", c.key, fit.score)))
            << report["text"];
    }
}

TEST(ChordMap, TrackRolesByName) {
    using tools::TrackRole;
    const std::pair<const char*, TrackRole> cases[] = {
        {"Sub Bass", TrackRole::Bass},    {"Bass Loop", TrackRole::Skip}, {"Бас-гитара", TrackRole::Bass},
        {"Pad", TrackRole::Listen},       {"Keys (vox)", TrackRole::Skip}, {"Вокал 2", TrackRole::Skip},
        {"Bassoon", TrackRole::Bass},     {"Overheads", TrackRole::Listen},
    };
    for (auto [name, role] : cases) EXPECT_EQ(tools::track_role_by_name(name), role) << name;
}

TEST(ChordMap, ScriptOptions) {
    script::testing::TempFolder dir;
    auto shared = script::share_session(script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path));
    rhai::Engine engine;
    script::Registrar r{engine, shared};
    tools::register_harmony_functions(r);
    const std::pair<const char*, const char*> cases[] = {
        {"chord_map()", "chord_map found no harmony track: give #{harmony: [...]}"},
        {"chord_map(#{per_bar: 3})", "per_bar is 1, 2 or 4"},
        {"chord_map(#{per_bar: 2.0})", "per_bar is 1, 2 or 4"},
        {"chord_map(#{harmony: \"Pad\"})", "harmony is a track ID or an array of them"},
        {"chord_map(#{harmony: [4], bass: []})", "track 4 not found"},
    };
    for (auto [text, message] : cases) {
        auto result = engine.eval(text);
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.error().to_string().find(message), std::string::npos) << text << ": " << result.error().to_string();
    }
}

}  // namespace
