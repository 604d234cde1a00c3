/*
 * Checks the script functions that describe a sound in numbers and words, from measuring a file to
 * playing an instrument and measuring what it gives. Most tests evaluate script code in the
 * fixture's engine and read the returned map or error text; the text rules and the file writer are
 * called directly. Where a plug-in has to run, its path variables and the session's plug-in host
 * must be set before the script is evaluated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assist/registrations.hpp"
#include "tools/sound_probes.hpp"
#include "measure/sound_report.hpp"
#include "script/plugin_instances.hpp"
#include "script/script_engine.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// A two-track session and an engine on it. dir comes before shared because the session is built
// from its path.
struct Fixture {
    Fixture() : shared(script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path))) {
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(shared);
    }
    // Makes a mono 48 kHz float file with the sox program; the synth text begins with the length
    // in seconds. A failed ASSERT leaves only this helper, so the test itself goes on.
    void sox(const std::string& file, const std::string& synth) {
        const std::string command =
            fmt::format("sox -n -r 48000 -c 1 -b 32 -e floating-point '{}' synth {}", (dir.path / file).string(), synth);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    rhai::Map eval_map(const std::string& code) {
        auto r = engine->eval(code);
        EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error().to_string());
        return r && r->is_map() ? r->as_map() : rhai::Map{};
    }
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    script::testing::TempFolder dir;
    script::SharedSession shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(SoundProfile, KnownSignalsGiveTheirWords) {
    Fixture f;
    f.sox("a4.wav", "2 sine 440 vol 0.5");
    f.sox("noise.wav", "1 whitenoise vol 0.5");
    f.sox("silence.wav", "1 sine 440 vol 0");

    rhai::Map sine = f.eval_map("sound_profile(\"a4.wav\")");
    ASSERT_TRUE(sine.at("pitch").is_map());
    EXPECT_EQ(sine.at("pitch").as_map().at("note").as_string(), "A4");
    EXPECT_NEAR(sine.at("pitch").as_map().at("hz").as_float(), 440.0, 0.5);
    EXPECT_TRUE(sine.at("tonal").as_bool());
    // rfind with position 0 can match only at the start, so this is a prefix test; the words after
    // attack depend on the measured signal.
    EXPECT_EQ(sine.at("text").as_string().rfind("pitch 440.0 Hz (A4, +0 c; drift +0 c, wobble 0 c); attack ", 0), 0u)
        << sine.at("text").as_string();

    rhai::Map noise = f.eval_map("sound_profile(\"noise.wav\")");
    EXPECT_TRUE(noise.at("pitch").is_unit());
    EXPECT_EQ(noise.at("text").as_string().rfind("no clear pitch; attack ", 0), 0u) << noise.at("text").as_string();

    rhai::Map silent = f.eval_map("sound_profile(\"silence.wav\")");
    EXPECT_EQ(silent.at("text").as_string(), "silent");
    // Silence still yields these keys, so a script can read them without asking first.
    EXPECT_TRUE(silent.contains("shape") && silent.contains("bands_db") && silent.contains("harmonics_db"));

    // start 1, length 0.5: half a second; the end wins over the length.
    EXPECT_DOUBLE_EQ(f.eval_map("sound_profile(\"a4.wav\", #{start: 1, length: 0.5})").at("length_ms").as_float(), 500.0);
    EXPECT_DOUBLE_EQ(f.eval_map("sound_profile(\"a4.wav\", #{start: 1, length: 0.5, end: 1.25})").at("length_ms").as_float(),
                     250.0);
    EXPECT_EQ(f.error_of("sound_profile(\"a4.wav\", #{start: 5})"), "a4.wav has nothing between 5 s and its end (2 s)");
}

TEST(SoundProfile, TextRules) {
    analysis::SoundProfile p;
    // Filled by position. In the text below 3.4 rounds to +3, -0.2 to +0 without a minus sign, and
    // 1.6 to 2; the 0.9 is not printed, and key 45 is A2.
    p.pitch = analysis::SoundPitch{110.0, 45.0, 3.4, -0.2, 1.6, 0.9, 2};
    p.attack_ms = 4.2;
    p.peak_ms = 12.0;
    // -60 dB is the limit: at this value the sound counts as gone before the key is let go, while
    // -59.9 further down is printed as a sustain level. An unset decay reads as "holds", an unset
    // brightness or loudness as a dash.
    p.sustain_db = -60.0;
    p.sounding_ms = 1234.0;
    p.peak_db = -3.04;
    p.side_to_mid_db = -40.0;
    EXPECT_EQ(measure::sound_profile_text(p),
              "pitch 110.0 Hz (A2, 2 octaves above the key, +3 c; drift +0 c, wobble 2 c); attack 4 ms, peak at 12 ms, "
              "holds, gone before the key is let go, sounds 1.23 s; brightness - / - / - Hz (attack / body / release); "
              "- LUFS, peak -3.0 dBFS, side -40 dB");
    p.pitch->octaves_off = -3;
    // No MIDI key lies above 127, so 130.4 is held at 127 and named G9; further down, -2 is held
    // at 0 and named C-1.
    p.pitch->key = 130.4;
    p.sustain_db = -59.9;
    p.decay_ms = 300.0;
    p.harmonics_db = {0.0, -6.2};
    p.noise_db = -50.0;
    EXPECT_EQ(measure::sound_profile_text(p),
              "pitch 110.0 Hz (G9, 3 octaves below the key, +3 c; drift +0 c, wobble 2 c); attack 4 ms, peak at 12 ms, "
              "-20 dB in 300 ms, sustain -59.9 dB, still sounding at the end, sounds 1.23 s; brightness - / - / - Hz "
              "(attack / body / release); harmonics 0 -6 dB, noise -50 dB; - LUFS, peak -3.0 dBFS, side -40 dB");
    p.pitch->key = -2;
    EXPECT_EQ(measure::sound_probe_op(p)["pitch"]["note"], "C-1");

    const std::vector<std::uint8_t> chord{60, 64, 67};
    EXPECT_EQ(measure::join_with_plus(chord), "C4+E4+G4");
    EXPECT_EQ(measure::join_with_plus(std::vector<std::uint8_t>{61}), "C#4");
    EXPECT_EQ(measure::join_with_plus({}), "");

    // Of 14 harmonics the map keeps 10.
    analysis::SoundDifference d;
    d.harmonics_db.assign(14, 1.0);
    EXPECT_EQ(measure::sound_difference_map(d)["harmonics_db"].size(), 10u);
}

// No plug-in host is set here, and the texts are compared whole. Track 1 has no instrument, yet
// the cases with bad notes or options report those, so arguments are checked before the track's
// instrument. Zero is refused for hold and for velocity.
TEST(SoundProbes, ReadersAndChecksRefuseBeforeRendering) {
    Fixture f;
    for (const auto& [code, error] : std::vector<std::pair<std::string, std::string>>{
             {"audition(1, [])", "audition needs at least one note"},
             {"audition(1, \"+\")", "audition needs at least one note"},
             {"audition(-1, \"C4\")", "track ID must be positive"},
             {"audition(1.5, \"C4\")", "play on a track ID or an instrument name like \"builtin:synth:bass\""},
             {"audition(1, \"C4\", #{speed: 2})",
              "unknown option speed; the options are velocity, hold, tail, chain, save"},
             {"audition(1, \"C4\", #{hold: 0})", "hold is 0..60 s, tail 0..60 s and velocity 0..1 (or 1..127)"},
             {"audition(1, \"C4\", #{velocity: 0})", "hold is 0..60 s, tail 0..60 s and velocity 0..1 (or 1..127)"},
             {"audition(1, \"C4\", #{chain: 1})", "chain is true or false"},
             {"audition(1, \"C4\", #{save: 3})", "save is a path to a .wav file"},
             {"audition(1, \"C4\")", "track 1 has no instrument; give it one with set_instrument"},
             {"audition(9, \"C4\")", "track 9 not found"},
             {"audition(\"builtin:organ\", \"C4\")",
              "builtin:organ: no built-in instrument or preset organ; the instruments are synth, patch, drums"},
         })
        EXPECT_EQ(f.error_of(code), error) << code;

    // Within one text a space and a plus both join notes into the same chord.
    auto chord = tools::note_or_chord_arg(rhai::Value(std::string("C4 E4+G4")));
    ASSERT_TRUE(chord);
    EXPECT_EQ(*chord, (tools::Chord{60, 64, 67}));
    // A velocity above 1 is read on the MIDI scale: 100 becomes 100 / 127, about 0.79.
    auto play = tools::read_probe_play_options(rhai::Map{{"velocity", rhai::Value(std::int64_t{100})}}, 1.0);
    ASSERT_TRUE(play);
    EXPECT_FLOAT_EQ(play->velocity, 100.0f / 127.0f);
}

// Two notes in a list give a map with a sounds array, in the order played, where a single note
// gives the sound's own map.
TEST(SoundProbes, AuditionOfABuiltInInstrumentNamesThePlayedNotes) {
    Fixture f;
    ::setenv("ORVO_INSTRUMENTS", INSTRUMENTS_BUNDLE, 1);
    script::session_plugin_instances(**f.shared.lock()).client.host = PLUGIN_HOST;
    // Each note lasts 0.5 + 0.3 = 0.8 s, which at 48 kHz is the 38400 frames per channel that the
    // saved file is checked for.
    auto result = f.engine->eval("audition(\"builtin:patch:sub\", [\"A2\", \"E3\"], #{hold: 0.5, tail: 0.3, save: \"probe.wav\"})");
    ::unsetenv("ORVO_INSTRUMENTS");
    ASSERT_TRUE(result) << result.error().to_string();
    const rhai::Array& sounds = result->as_map().at("sounds").as_array();
    ASSERT_EQ(sounds.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const rhai::Map& sound = sounds[i].as_map();
        const std::string note = i == 0 ? "A2" : "E3";
        EXPECT_EQ(sound.at("note").as_string(), note);
        ASSERT_TRUE(sound.at("pitch").is_map()) << sound.at("text").as_string();
        EXPECT_EQ(sound.at("pitch").as_map().at("note").as_string(), note) << sound.at("text").as_string();
        EXPECT_EQ(sound.at("text").as_string().rfind(note + ": pitch ", 0), 0u) << sound.at("text").as_string();
    }
    ::setenv("ORVO_INSTRUMENTS", (f.dir.path / "gone.clap").c_str(), 1);
    EXPECT_EQ(f.error_of("audition(\"builtin:synth\", \"C4\")").rfind("the instrument cannot run: ", 0), 0u)
        << f.error_of("audition(\"builtin:synth\", \"C4\")");
    ::unsetenv("ORVO_INSTRUMENTS");
    // Both sounds, one after the other, in the saved probe.
    EXPECT_EQ(testsupport::read_float_wav(f.dir.path / "probe.wav").size(), 2u * 2u * 38400u);
    EXPECT_TRUE((**f.shared.lock()).project().tracks.size() == 2u);  // the probe's track was a copy's
}

TEST(SoundProbes, ACataloguePluginPlaysOnATemporaryTrack) {
    Fixture f;
    // The variables are set before the first lookup by name. HOME moves too, because CLAP hosts
    // also search .clap in the home folder, and a plug-in installed there could change the result.
    testsupport::ScopedEnv env;
    env.set("CLAP_PATH", (std::filesystem::path(TEST_PLUGIN_DIR) / "clap").string());
    env.set("HOME", f.dir.path.string());
    env.set("XDG_DATA_HOME", (f.dir.path / "data").string());
    script::session_plugin_instances(**f.shared.lock()).client.host = PLUGIN_HOST;
    // The temporary insert takes an ID from the real session's counter, though its track does not
    // stay; a name that is not found, further down, takes none.
    const std::int64_t first_id = (**f.shared.lock()).next_insert_id;
    const rhai::Map sound = f.eval_map("audition(\"Test Sine\", \"A4\", #{hold: 0.5, tail: 0.2})");
    EXPECT_EQ((**f.shared.lock()).next_insert_id, first_id + 1);
    ASSERT_TRUE(sound.contains("pitch"));
    ASSERT_TRUE(sound.at("pitch").is_map()) << sound.at("text").as_string();
    EXPECT_EQ(sound.at("pitch").as_map().at("note").as_string(), "A4") << sound.at("text").as_string();
    // A chord is profiled without a pitch.
    const rhai::Map chord = f.eval_map("audition(\"Test Sine\", \"A4+E5\", #{hold: 0.5, tail: 0.2})");
    ASSERT_TRUE(chord.contains("pitch"));
    EXPECT_FALSE(chord.at("pitch").is_map()) << chord.at("text").as_string();
    // Compared with a sample, the probe is measured as the sample is: without a key release.
    f.sox("a4.wav", "1.5 sine 440 fade 0 1.5 0.3");
    const rhai::Map compared = f.eval_map("sound_compare(\"Test Sine\", \"a4.wav\", #{hold: 0.5, tail: 0.5})");
    ASSERT_TRUE(compared.contains("sound") && compared.contains("reference"));
    // A sample has no key to let go, so it gets no sustain level; the plug-in's sound must lack it
    // too for the two to be comparable.
    EXPECT_TRUE(compared.at("reference").as_map().at("sustain_db").is_unit());
    EXPECT_TRUE(compared.at("sound").as_map().at("sustain_db").is_unit());
    // The drum map plays through the same temporary insert.
    const rhai::Map drums = f.eval_map("drum_map(\"Test Sine\", #{from: 60, to: 60, tail: 0.2})");
    EXPECT_TRUE(drums.contains("keys")) << f.error_of("drum_map(\"Test Sine\", #{from: 60, to: 60, tail: 0.2})");
    EXPECT_EQ(f.error_of("audition(\"Test Gain\", \"A4\")"), "Test Gain is an effect; insert it with add_plugin");
    const std::int64_t before_failure = (**f.shared.lock()).next_insert_id;
    EXPECT_EQ(f.error_of("audition(\"No Such Synth\", \"A4\")"), "plugin No Such Synth not found");
    EXPECT_EQ((**f.shared.lock()).next_insert_id, before_failure);
    // Counted after all the probes, refused ones included: no temporary track is left.
    EXPECT_EQ((**f.shared.lock()).project().tracks.size(), 2u);
}

TEST(SoundProbes, ProbeFileIsWrittenWholeUnderItsName) {
    script::testing::TempFolder dir;
    // The channels differ in length and the shorter one decides: 8 frames of two channels are 16
    // samples, and the last two of the left are dropped.
    const std::vector<float> left(10, 0.25f);
    const std::vector<float> right(8, -0.5f);
    const auto path = dir.path / "out" / "probe.wav";
    ASSERT_TRUE(tools::render_sound_probe(path, left, right, 48000));
    const std::vector<float> samples = testsupport::read_float_wav(path);
    ASSERT_EQ(samples.size(), 16u);
    EXPECT_EQ(samples[0], 0.25f);
    EXPECT_EQ(samples[1], -0.5f);
    ASSERT_TRUE(tools::render_sound_probe(path, right, right, 48000));  // replaces the file
    EXPECT_EQ(testsupport::read_float_wav(path)[0], -0.5f);
    std::size_t files = 0;
    // Each regular file adds one. Exactly one after two writes shows that no temporary file is
    // left beside the probe.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "out")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

}  // namespace
