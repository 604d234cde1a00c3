#include "analysis/chords.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace daw::analysis {
namespace {

Chroma notes(std::initializer_list<int> pcs) {
    Chroma c{};
    for (int p : pcs) c[static_cast<std::size_t>(p)] = 1.0;
    return c;
}

ChordMatch chord(const char* name, std::uint8_t root, double score = 0.9) {
    return ChordMatch{name, score, root};
}

TEST(MatchChord, ZeroChromaHasNoChord) {
    EXPECT_FALSE(match_chord(Chroma{}, false, 0).has_value());
    Chroma nan{};
    nan[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(match_chord(nan, true, 3).has_value());
}

TEST(MatchChord, TriadsAndSlashBasses) {
    struct Case {
        Chroma chroma;
        bool has_bass;
        std::uint8_t bass;
        const char* name;
        std::uint8_t root;
    };
    const Case cases[] = {
        {notes({0, 4, 7}), false, 0, "C", 0},
        {notes({0, 4, 7}), true, 4, "C/E", 0},
        {notes({0, 4, 7}), true, 2, "C", 0},  // a bass outside the chord is not named
        {notes({0, 4, 7}), true, 12, "C", 0},  // taken mod 12: the root itself
        {notes({9, 0, 4}), false, 0, "Am", 9},
        {notes({7, 11, 2, 5}), false, 0, "G7", 7},
        {notes({2, 7, 9}), false, 0, "Dsus4", 2},
    };
    for (const auto& c : cases) {
        const auto m = match_chord(c.chroma, c.has_bass, c.bass);
        ASSERT_TRUE(m.has_value()) << c.name;
        EXPECT_EQ(m->name, c.name);
        EXPECT_EQ(m->root, c.root) << c.name;
    }
}

TEST(MatchChord, FourNoteChordBeatsItsTriadsAfterThePenalty) {
    const auto m = match_chord(notes({0, 4, 7, 11}), false, 0);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->name, "Cmaj7");
    EXPECT_NEAR(m->score, 0.953, 0.001);
    const auto triad = match_chord(notes({0, 4, 7}), false, 0);
    EXPECT_NEAR(triad->score, 3.3 / (std::sqrt(3.0) * std::sqrt(3.69)), 1e-12);
}

TEST(KeyFromChords, NeedsFourChords) {
    const std::vector<ChordMatch> three = {chord("C", 0), chord("F", 5), chord("G", 7)};
    EXPECT_FALSE(key_from_chords(three).has_value());
    EXPECT_FALSE(key_from_chords({}).has_value());
}

TEST(KeyFromChords, MajorAndRelativeMinor) {
    const std::vector<ChordMatch> major = {chord("C", 0), chord("F", 5), chord("G", 7), chord("Am", 9)};
    const auto k = key_from_chords(major);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(*k, (KeyEstimate{1.0, 0, false}));

    const std::vector<ChordMatch> minor = {chord("Am", 9), chord("Dm", 2), chord("Em", 4), chord("E", 4)};
    const auto m = key_from_chords(minor);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->tonic, 9);
    EXPECT_TRUE(m->minor);
    EXPECT_NEAR(m->score, 1.0, 1e-12);  // E major is the dominant of A minor
}

// A chord of the given quality on root + offset, named by the matcher from a chroma whose root
// rings a little louder than its third and fifth, as a played chord does.
ChordMatch played(int root, int offset, bool minor) {
    const auto r = static_cast<std::size_t>((root + offset) % 12);
    Chroma c{};
    c[r] = 1.2;
    c[(r + (minor ? 3 : 4)) % 12] = 0.8;
    c[(r + 7) % 12] = 0.9;
    return *match_chord(c, false, 0);
}

TEST(KeyFromChords, CommonCadencesInEveryKey) {
    struct Step {
        int offset;
        bool minor;
    };
    struct Cadence {
        const char* name;
        bool minor;
        std::vector<Step> steps;
    };
    const std::vector<Cadence> cadences = {
        {"i-iv-V-i", true, {{0, true}, {5, true}, {7, false}, {0, true}}},
        {"i-VI-VII-i", true, {{0, true}, {8, false}, {10, false}, {0, true}}},
        {"i-iv-v-i", true, {{0, true}, {5, true}, {7, true}, {0, true}}},
        {"i-V-i-iv-V-i", true, {{0, true}, {7, false}, {0, true}, {5, true}, {7, false}, {0, true}}},
        {"I-IV-V-I", false, {{0, false}, {5, false}, {7, false}, {0, false}}},
        {"ii-V-I-I", false, {{2, true}, {7, false}, {0, false}, {0, false}}},
        {"I-V-vi-IV", false, {{0, false}, {7, false}, {9, true}, {5, false}}},
        {"I-vi-IV-V", false, {{0, false}, {9, true}, {5, false}, {7, false}}},
    };
    for (const Cadence& cadence : cadences) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            std::vector<ChordMatch> chords;
            for (int pass = 0; pass < 2; ++pass)
                for (const Step& s : cadence.steps) chords.push_back(played(tonic, s.offset, s.minor));
            const auto key = key_from_chords(chords);
            ASSERT_TRUE(key) << cadence.name << " " << tonic;
            EXPECT_EQ(key->tonic, tonic) << cadence.name << " on " << note_names[static_cast<std::size_t>(tonic)];
            EXPECT_EQ(key->minor, cadence.minor) << cadence.name << " on " << note_names[static_cast<std::size_t>(tonic)];
            EXPECT_NEAR(key->score, 1.0, 1e-9) << cadence.name << " " << tonic;
        }
    }
}

TEST(KeyFromChords, TheOpeningChordThenTheChromaKeyDecideWhatTheChordsLeaveEven) {
    // i-VI-III-VII weighs the same in the minor key and its relative major, tonic chords alike:
    // opening on i it is in the minor key whatever the chroma hears; opened on VI, the chroma
    // decides, and unheard it is the major key.
    for (int tonic = 0; tonic < 12; ++tonic) {
        const auto minor_key = std::pair(static_cast<std::uint8_t>(tonic), true);
        const auto relative = static_cast<std::uint8_t>((tonic + 3) % 12);
        const KeyEstimate hears_minor{0.8, static_cast<std::uint8_t>(tonic), true}, hears_major{0.8, relative, false};
        std::vector<ChordMatch> chords;
        for (int offset : {0, 8, 3, 10}) chords.push_back(played(tonic, offset, offset == 0));
        for (const auto& heard : {std::optional(hears_minor), std::optional(hears_major), std::optional<KeyEstimate>()}) {
            const auto key = key_from_chords(chords, heard);
            ASSERT_TRUE(key);
            EXPECT_EQ(std::pair(key->tonic, key->minor), minor_key) << tonic;
        }
        std::rotate(chords.begin(), chords.begin() + 1, chords.end());
        const auto minor = key_from_chords(chords, hears_minor);
        ASSERT_TRUE(minor);
        EXPECT_EQ(std::pair(minor->tonic, minor->minor), minor_key) << tonic;
        const auto major = key_from_chords(chords, hears_major);
        EXPECT_EQ(std::pair(major->tonic, major->minor), std::pair(relative, false)) << tonic;
        const auto unheard = key_from_chords(chords);
        EXPECT_EQ(std::pair(unheard->tonic, unheard->minor), std::pair(relative, false)) << tonic;
    }
}

TEST(KeyFromChords, AModesCentreThatOpensOrClosesAndOutweighsTheKeyTonicIsTheKey) {
    struct Step {
        int offset;
        bool minor;
    };
    struct Song {
        const char* name;
        int key_offset;  // of the key named, from the mode's own root
        bool minor;
        std::vector<Step> steps;
    };
    const std::vector<Song> songs = {
        {"mixolydian I-I-bVII-IV-I-I-bVII-I", 0, false, {{0, false}, {0, false}, {10, false}, {5, false}, {0, false}, {0, false}, {10, false}, {0, false}}},
        {"dorian i-IV-i-i-bVII-i", 0, true, {{0, true}, {5, false}, {0, true}, {0, true}, {10, false}, {0, true}}},
        {"dorian i-i-ii-i-bIII-i", 0, true, {{0, true}, {0, true}, {2, true}, {0, true}, {3, false}, {0, true}}},
        {"lydian I-II-I-vii-I-II", 0, false, {{0, false}, {2, false}, {0, false}, {11, true}, {0, false}, {2, false}, {0, false}}},
        {"phrygian i-bII-i-i-bvii-i", 0, true, {{0, true}, {1, false}, {0, true}, {0, true}, {10, true}, {0, true}}},
        {"mixolydian closing only: bVII-IV-I-I-I", 0, false, {{10, false}, {5, false}, {0, false}, {0, false}, {0, false}}},
        {"dorian opening only: i-i-i-IV-bVII", 0, true, {{0, true}, {0, true}, {0, true}, {5, false}, {10, false}}},
        // The heaviest chord neither opens nor closes: the major key holds.
        {"I-IV-V-V-V-V-vi-I major", 0, false, {{0, false}, {5, false}, {7, false}, {7, false}, {7, false}, {7, false}, {9, true}, {0, false}}},
        // Weighing the same as the key's tonic is no centre.
        {"I-IV-V-V-I-I-IV-V major", 0, false, {{0, false}, {5, false}, {7, false}, {7, false}, {0, false}, {0, false}, {5, false}, {7, false}}},
        // The minor key's own dominant is not one of the major key's chords.
        {"i-V-V-V-i minor", 0, true, {{0, true}, {7, false}, {7, false}, {7, false}, {0, true}}},
    };
    for (const Song& song : songs) {
        for (int root = 0; root < 12; ++root) {
            std::vector<ChordMatch> chords;
            for (const Step& s : song.steps) chords.push_back(played(root, s.offset, s.minor));
            const auto key = key_from_chords(chords);
            ASSERT_TRUE(key) << song.name;
            EXPECT_EQ(key->tonic, (root + song.key_offset) % 12) << song.name << " on " << note_names[static_cast<std::size_t>(root)];
            EXPECT_EQ(key->minor, song.minor) << song.name << " on " << note_names[static_cast<std::size_t>(root)];
        }
    }
}

// A chord on root + offset as a chroma: its notes (semitones above its root) at the given levels,
// named by the matcher, so that an added note or a suspension reaches the key as a matcher names it.
ChordMatch voiced(int root, int offset, std::initializer_list<std::pair<int, double>> tones) {
    Chroma c{};
    for (const auto& [tone, level] : tones) c[static_cast<std::size_t>((root + offset + tone) % 12)] += level;
    return *match_chord(c, false, 0);
}

// The seven modes, each in the chords that show it, on several tonics and loops of several lengths,
// with and without a return to the tonic at the end: a mode's centre, the minor key's own cadence
// and the aeolian loop that opens on its tonic, however often its seventh comes back, all hold.
TEST(KeyFromChords, EveryModeOnEveryTonicReadsItsCentre) {
    struct Step {
        int offset;
        int kind;  // 0 major, 1 minor, 2 diminished
    };
    struct Mode {
        const char* name;
        int key_offset;  // of the key named, from the mode's tonic
        bool minor;
        std::vector<Step> loop;
    };
    const std::vector<Mode> modes = {
        {"ionian I-IV-V-I", 0, false, {{0, 0}, {5, 0}, {7, 0}, {0, 0}}},
        {"ionian I-vi-ii-V", 0, false, {{0, 0}, {9, 1}, {2, 1}, {7, 0}}},
        {"dorian i-IV-i-bVII", 0, true, {{0, 1}, {5, 0}, {0, 1}, {10, 0}}},
        {"phrygian i-bII-i-bvii", 0, true, {{0, 1}, {1, 0}, {0, 1}, {10, 1}}},
        {"lydian I-II-I-vii", 0, false, {{0, 0}, {2, 0}, {0, 0}, {11, 1}}},
        {"mixolydian I-bVII-IV-I", 0, false, {{0, 0}, {10, 0}, {5, 0}, {0, 0}}},
        {"aeolian i-bVII-bVI-bVII", 0, true, {{0, 1}, {10, 0}, {8, 0}, {10, 0}}},
        {"aeolian i-bVI-bVII-i", 0, true, {{0, 1}, {8, 0}, {10, 0}, {0, 1}}},
        {"harmonic minor i-iv-V-i", 0, true, {{0, 1}, {5, 1}, {7, 0}, {0, 1}}},
        // No chord kind names a diminished triad: the locrian tonic is heard as the dominant's
        // seventh it lies in, and its chords as the major key a semitone up that they come from.
        {"locrian i°-bII-biii-bII", 1, false, {{0, 2}, {1, 0}, {3, 1}, {1, 0}}},
    };
    const auto chord_of = [](int tonic, const Step& s) {
        if (s.kind == 2) return voiced(tonic, s.offset, {{0, 1.1}, {3, 0.8}, {6, 0.9}});
        return voiced(tonic, s.offset, {{0, 1.2}, {s.kind == 1 ? 3 : 4, 0.8}, {7, 0.9}});
    };
    for (const Mode& mode : modes) {
        for (int tonic : {0, 2, 4, 5, 7, 9, 11, 1, 6}) {
            for (int loops = 1; loops <= 5; ++loops) {
                for (bool back_home : {false, true}) {
                    std::vector<ChordMatch> chords;
                    for (int l = 0; l < loops; ++l)
                        for (const Step& s : mode.loop) chords.push_back(chord_of(tonic, s));
                    if (back_home) chords.push_back(chord_of(tonic, mode.loop.front()));
                    const auto key = key_from_chords(chords);
                    const std::string label = fmt::format("{} on {}, {} loops{}", mode.name,
                                                          note_names[static_cast<std::size_t>(tonic)], loops,
                                                          back_home ? " and home" : "");
                    ASSERT_TRUE(key) << label;
                    EXPECT_EQ(key->tonic, (tonic + mode.key_offset) % 12) << label;
                    EXPECT_EQ(key->minor, mode.minor) << label;
                }
            }
        }
    }
}

// Added notes, sevenths and suspensions name the chord's root, and its quality where it has one:
// a progression in any voicing reads as its plain triads do, in every key.
TEST(KeyFromChords, AddedNotesAndSuspensionsWeighAsTheirTriads) {
    using Tones = std::vector<std::pair<int, double>>;
    const auto triad = [](bool minor) { return Tones{{0, 1.2}, {minor ? 3 : 4, 0.8}, {7, 0.9}}; };
    const auto with = [](Tones t, int tone, double level) {
        t.emplace_back(tone, level);
        return t;
    };
    const Tones major = triad(false), minor = triad(true);
    const Tones add9 = with(major, 2, 0.9), madd9 = with(minor, 2, 0.7), m7 = with(minor, 10, 0.8),
                maj7 = with(major, 11, 0.7), dom7 = with(major, 10, 0.8), sus2 = {{0, 1.2}, {2, 0.9}, {7, 0.9}},
                sus4 = {{0, 1.2}, {5, 0.9}, {7, 0.9}}, six = with(major, 9, 0.8);
    struct Progression {
        const char* name;
        int key_offset;
        bool minor;
        std::vector<std::pair<int, Tones>> plain, coloured;
    };
    const std::vector<Progression> progressions = {
        {"I-vi-IV-V as Iadd9-vi7-IVadd9-V", 0, false,
         {{0, major}, {9, minor}, {5, major}, {7, major}},
         {{0, add9}, {9, m7}, {5, add9}, {7, major}}},
        {"I-V-vi-IV as Isus2-V-vi7-IVmaj7", 0, false,
         {{0, major}, {7, major}, {9, minor}, {5, major}},
         {{0, sus2}, {7, major}, {9, m7}, {5, maj7}}},
        {"I-IV-V-I as Isus4-IV6-V7-Isus2", 0, false,
         {{0, major}, {5, major}, {7, major}, {0, major}},
         {{0, sus4}, {5, six}, {7, dom7}, {0, sus2}}},
        {"vi-IV-I-V as vi7-IVadd9-Iadd9-Vsus4", 9, true,
         {{9, minor}, {5, major}, {0, major}, {7, major}},
         {{9, m7}, {5, add9}, {0, add9}, {7, sus4}}},
        {"i-iv-V-i as iadd9-iv7-V7-isus2", 0, true,
         {{0, minor}, {5, minor}, {7, major}, {0, minor}},
         {{0, madd9}, {5, m7}, {7, dom7}, {0, sus2}}},
        {"i-bVI-bVII-i as i7-bVImaj7-bVIIsus4-i", 0, true,
         {{0, minor}, {8, major}, {10, major}, {0, minor}},
         {{0, m7}, {8, maj7}, {10, sus4}, {0, minor}}},
    };
    const auto read = [](int tonic, const std::vector<std::pair<int, Tones>>& steps) {
        std::vector<ChordMatch> chords;
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [offset, tones] : steps) {
                Chroma c{};
                for (const auto& [tone, level] : tones) c[static_cast<std::size_t>((tonic + offset + tone) % 12)] += level;
                chords.push_back(*match_chord(c, false, 0));
            }
        return key_from_chords(chords);
    };
    for (const Progression& p : progressions) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            const auto plain = read(tonic, p.plain), coloured = read(tonic, p.coloured);
            const std::string label = fmt::format("{} on {}", p.name, note_names[static_cast<std::size_t>(tonic)]);
            ASSERT_TRUE(plain && coloured) << label;
            EXPECT_EQ(plain->tonic, (tonic + p.key_offset) % 12) << label;
            EXPECT_EQ(plain->minor, p.minor) << label;
            EXPECT_EQ(coloured->tonic, plain->tonic) << label;
            EXPECT_EQ(coloured->minor, plain->minor) << label;
        }
    }
}

TEST(KeyFromChords, ChordQualities) {
    const std::vector<ChordMatch> list = {chord("C7", 0, 1.0), chord("Cmaj7", 0, 1.0), chord("Cm7", 0, 2.0),
                                          chord("Csus4", 0, 4.0), chord("C/E", 0, 8.0), chord("Cm/G", 0, 16.0)};
    // A sus chord's third is the key's: it is the tonic chord of either mode.
    EXPECT_DOUBLE_EQ(tonic_chord_weight(list, 0, false), 14.0);
    EXPECT_DOUBLE_EQ(tonic_chord_weight(list, 0, true), 22.0);
    EXPECT_DOUBLE_EQ(tonic_chord_weight(list, 2, false), 0.0);
}

std::vector<float> bass_tone(double f, double seconds, std::uint32_t rate, float amp) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * f * t) +
                                        0.5 * std::sin(2 * std::numbers::pi * 2 * f * t));
    }
    return x;
}

TEST(BassPitchClass, FindsTheNoteAndRefusesShortOrQuietStretches) {
    const std::uint32_t rate = 48000;
    const auto a = bass_tone(55.0, 1.0, rate, 0.3f);  // A1
    EXPECT_EQ(bass_pitch_class(a, rate, 0.0, 1.0), std::optional<std::uint8_t>(9));
    const auto e = bass_tone(41.2034, 1.0, rate, 0.3f);  // E1
    EXPECT_EQ(bass_pitch_class(e, rate, 0.0, 1.0), std::optional<std::uint8_t>(4));
    // A quarter of the 32768-point transform is 8192 samples.
    EXPECT_FALSE(bass_pitch_class(a, rate, 0.0, 8192.0 / rate).has_value());
    EXPECT_TRUE(bass_pitch_class(a, rate, 0.0, 8193.0 / rate).has_value());
    const auto quiet = bass_tone(55.0, 1.0, rate, 1e-4f);
    EXPECT_FALSE(bass_pitch_class(quiet, rate, 0.0, 1.0).has_value());
    EXPECT_FALSE(bass_pitch_class(a, rate, 2.0, 3.0).has_value());
    EXPECT_FALSE(bass_pitch_class(a, rate, 0.0, std::numeric_limits<double>::quiet_NaN()).has_value());
}

}  // namespace
}  // namespace daw::analysis
