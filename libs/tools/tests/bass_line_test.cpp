// A MIDI bass line from a sox-plucked DI: the notes at the pitches played on the grid, a note
// outside the key joined to the one before, and the new track and clip as one undo step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "tools/bass_line.hpp"
#include "tools/fn_harmony.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

using script::testing::sox;
// A, C, E, G#, A plucked on the beats of 120 BPM from 0.5 s.
void write_di(const std::filesystem::path& folder) {
    std::string parts = fmt::format(" '{}'", (folder / "rest.wav").string());
    sox(fmt::format("-n -r 48000 -c 1 '{}' trim 0 0.5", (folder / "rest.wav").string()));
    int i = 0;
    for (const char* note : {"A1", "C2", "E2", "G#1", "A1"}) {
        const auto file = folder / fmt::format("n{}.wav", i++);
        sox(fmt::format("-n -r 48000 -c 1 '{}' synth 0.35 pluck {} vol 0.8 pad 0 0.15", file.string(), note));
        parts += fmt::format(" '{}'", file.string());
    }
    sox(fmt::format("{} '{}'", parts, (folder / "DI.wav").string()));
}

TEST(BassLine, PluckedNotesBecomeAGriddedLineInTheKey) {
    script::testing::TempFolder dir;
    write_di(dir.path);
    auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
    ASSERT_TRUE(script::import_files(session, {{std::nullopt, "DI.wav"}}, 0.0));
    const m::TrackId di = session.project().tracks[0].id;
    const std::size_t steps = session.controller.undo_steps();
    tools::BassLineOptions options;
    options.key = "A minor";
    auto line = tools::bass_from_di_op(session, di, options);
    ASSERT_TRUE(line) << line.error().message();
    EXPECT_EQ(line->attacks, 5u);
    EXPECT_EQ(line->joined, 1u);
    ASSERT_EQ(line->notes.size(), 4u);
    const std::uint8_t keys[] = {33, 36, 40, 33};
    const double starts[] = {0.5, 1.0, 1.5, 2.5};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(line->notes[i].key, keys[i]) << i;
        EXPECT_NEAR(line->notes[i].start_sec, starts[i], 1e-9) << i;  // on the sixteenth grid
    }
    EXPECT_NEAR(line->notes[2].start_sec + line->notes[2].duration_sec, 2.5, 0.13);  // E lasts through the G#
    EXPECT_EQ(session.controller.undo_steps(), steps + 1);
    const m::Track& track = session.project().tracks.back();
    EXPECT_EQ(track.name, "Bass MIDI");
    EXPECT_EQ(track.midi_clips[0].notes.size(), 4u);
    EXPECT_TRUE(tools::bass_line_text(*line).starts_with(
        "4 notes from 5 attacks (0 without a clear pitch, 1 outside A minor joined to the note before); keys 33..40"));

    // Onto a track without a MIDI clip: the clip and its notes are one step too.
    const std::size_t before = session.controller.undo_steps();
    options.onto = di;
    ASSERT_TRUE(tools::bass_from_di_op(session, di, options));
    EXPECT_EQ(session.controller.undo_steps(), before + 1);
    EXPECT_EQ(session.project().tracks[0].midi_clips[0].notes.size(), 4u);
}

TEST(BassLine, TheTrackIsCheckedBeforeTheOptions) {
    script::testing::TempFolder dir;
    script::SharedSession shared =
        script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path));
    rhai::Engine engine;
    script::Registrar r{engine, shared};
    tools::register_harmony_functions(r);
    EXPECT_EQ(engine.eval("bass_from_di(-1, #{octave: \"x\"})").error().to_string(), "track ID must be positive");
    EXPECT_EQ(engine.eval("bass_from_di(1, #{octave: \"x\"})").error().to_string(), "octave is semitones");
}

}  // namespace
