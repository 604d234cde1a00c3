// Fitting a MIDI file to a guide recording: the file is written by an outside writer (mido), the
// guide is a recording of the same notes played 1.2 times slower and 2 s later; the fit finds that
// ratio and offset and places the notes there as one undo step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "measure/fn_intake.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// (start beat, length in beats, key) at 120 BPM: an uneven rhythm, so that only one offset fits.
constexpr const char* kNotes =
    "[(0,1,60),(1,0.5,64),(1.5,0.5,67),(2,1.5,72),(3.5,0.5,71),(4,0.75,69),(4.75,0.25,67),(5,1,65),"
    "(6,0.5,64),(6.5,1.5,62),(8,0.5,60),(8.5,0.5,62),(9,1,64),(10,0.25,65),(10.25,0.75,67),(11,2,69),"
    "(13,0.5,67),(13.5,0.5,65),(14,1,64),(15,1,60)]";

// Writes part.mid (120 BPM) with mido and guide.wav: the same notes as decaying tones, each time
// multiplied by 1.2 and moved 2 s later, 14 s long.
bool write_fixture(const std::filesystem::path& folder) {
    // fmt fills in the note list and the folder, so any other brace in the Python text would have
    // to be doubled. The tempo of 500000 microseconds per beat is 120 BPM. Events are sorted with
    // note_off ahead of note_on at the same tick, so a note that ends never cuts off one starting
    // there, and mido takes times as differences, hence tick - now. In the guide, beat 15 starts
    // at 2 + 15 * 0.5 * 1.2 = 11 s and lasts 0.6 s, well inside the 14 s.
    const std::string program = fmt::format(R"(
import math, wave, mido, numpy as np
notes = {notes}
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
events = []
for s, l, k in notes:
    events.append((int(s * 480), 'note_on', k)); events.append((int((s + l) * 480), 'note_off', k))
events.sort(key=lambda e: (e[0], e[1] == 'note_on'))
now = 0
for tick, kind, k in events:
    t.append(mido.Message(kind, note=k, velocity=100 if kind == 'note_on' else 0, time=tick - now)); now = tick
f.save(r'{folder}/part.mid')
rate = 48000
out = np.zeros(rate * 14)
for s, l, k in notes:
    start = 2.0 + s * 0.5 * 1.2; length = l * 0.5 * 1.2
    n = int(length * rate); i0 = int(round(start * rate))
    x = np.arange(n) / rate; hz = 440 * 2 ** ((k - 69) / 12)
    tone = sum(np.sin(2 * math.pi * hz * h * x) / h for h in (1, 2, 3)) * np.exp(-x * 3)
    out[i0:i0 + n] += 0.3 * tone
w = wave.open(r'{folder}/guide.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
w.writeframes((np.clip(out, -1, 1) * 32767).astype('<i2').tobytes()); w.close()
)",
                                            fmt::arg("notes", kNotes), fmt::arg("folder", folder.string()));
    const auto script = folder / "fixture.py";
    // The temporary stream closes at the end of the statement, so Python finds the script
    // complete.
    std::ofstream(script) << program;
    // The result is true only for exit status 0, so a Python without mido or numpy makes the
    // fixture fail. The quotes keep a path with spaces in one piece.
    return std::system(fmt::format("/usr/bin/python3 '{}'", script.string()).c_str()) == 0;
}

// A session at 100 BPM whose only track, ID 1, holds the guide from 0 s, so times in the recording
// are also song times. The functions are registered on the engine, and scripts run by the tests
// act on this shared session.
struct FitFixture {
    FitFixture() {
        EXPECT_TRUE(write_fixture(dir.path));
        m::Project p = m::project_new("Song", 48000, 100.0);
        p.tracks.push_back(m::track_new(m::TrackId{1}, "Guide"));
        auto s = script::testing::make_session(std::move(p), dir.path);
        EXPECT_TRUE(script::import_clip(s, m::TrackId{1}, dir.path / "guide.wav", 0.0));
        shared.emplace(script::share_session(std::move(s)));
        script::Registrar r{engine, *shared};
        measure::register_intake_functions(r);
    }
    script::ScriptSession& session() { return **shared->lock(); }
    script::testing::TempFolder dir;
    // Optional because the session can be made only in the constructor body, after the files it
    // imports have been written.
    std::optional<script::SharedSession> shared;
    rhai::Engine engine;
};

TEST(FitMidi, FindsTheTempoRatioAndOffsetAndPlacesTheNotesThere) {
    FitFixture f;
    // Taken after the fixture's import, so the later comparison counts only what the script adds.
    const std::size_t steps = f.session().controller.undo_steps();
    // The guide is passed as an array of track IDs, and the text given for apply becomes the name
    // of the new track.
    auto result = f.engine.eval("fit_midi(\"part.mid\", [1], #{apply: \"Fitted\"})");
    ASSERT_TRUE(result) << result.error().to_string();
    const rhai::Map& map = result->flat().as_map();
    EXPECT_EQ(map.at("name").as_string(), "part");
    EXPECT_DOUBLE_EQ(map.at("file_bpm").as_float(), 120.0);
    EXPECT_DOUBLE_EQ(map.at("bpm").as_float(), 100.0);
    const rhai::Map& best = map.at("best").flat().as_map();
    // 1.2 is also 120 / 100, the file's tempo over the song's, so the ratio is expected almost
    // exactly. The offset is only held to 0.03 s.
    EXPECT_NEAR(best.at("scale").as_float(), 1.2, 1e-9);
    EXPECT_NEAR(best.at("offset_sec").as_float(), 2.0, 0.03);
    // A bar of four beats at 100 BPM lasts 2.4 s, so 2 s are 2.0 / 2.4, about 0.83 bars.
    EXPECT_NEAR(best.at("offset_bars").as_float(), 2.0 / 2.4, 0.02);
    const std::string text = map.at("text").as_string();
    EXPECT_TRUE(text.starts_with("part: file 120.0 BPM, song 100.0 BPM\n  best: \u00d71.2000 +")) << text;
    // The text also offers at least one other fit below the best one.
    EXPECT_NE(text.find("\n  or 1: \u00d7"), std::string::npos) << text;
    EXPECT_LE(map.at("fits").as_array().size(), 12u);

    // The notes land where the guide plays them, in one undo step.
    const std::int64_t id = map.at("track").as_int();
    EXPECT_TRUE(text.ends_with(fmt::format("  placed on track {}\n", id))) << text;
    // Script integers are signed and track IDs are not, hence the cast.
    const m::Track* placed = m::project_track_by_id(f.session().project(), m::TrackId{static_cast<std::uint64_t>(id)});
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->name, "Fitted");
    ASSERT_EQ(placed->midi_clips.size(), 1u);
    const m::MidiClip& clip = placed->midi_clips[0];
    const double offset = best.at("offset_sec").as_float();
    // The clip itself starts at the offset and its notes count from the clip's start. The last
    // note, at beat 15, is thus expected at 15 * 0.5 * 1.2 = 9 s within the clip, about 11 s in
    // the song.
    EXPECT_DOUBLE_EQ(clip.timeline_start_sec, offset);
    // One for each entry of kNotes; none is dropped or merged on the way.
    ASSERT_EQ(clip.notes.size(), 20u);
    EXPECT_NEAR(clip.notes[0].start_sec, 0.0, 1e-6);
    EXPECT_NEAR(clip.notes[19].start_sec, 15 * 0.5 * 1.2, 1e-3);
    EXPECT_NEAR(clip.notes[19].duration_sec, 0.5 * 1.2, 1e-3);
    // The new track, its name and its clip must come back out with a single undo.
    EXPECT_EQ(f.session().controller.undo_steps(), steps + 1);

    // The guide may also come among the options; without apply nothing changes.
    auto again = f.engine.eval("fit_midi(\"part.mid\", #{guide: 1})");
    ASSERT_TRUE(again) << again.error().to_string();
    // A single ID under guide stands for the array used before, and the same input has to give the
    // same fit. The undo count checked after it shows that this call made no edit.
    const rhai::Map& same = again->flat().as_map().at("best").flat().as_map();
    EXPECT_DOUBLE_EQ(same.at("scale").as_float(), best.at("scale").as_float());
    EXPECT_DOUBLE_EQ(same.at("offset_sec").as_float(), offset);
    EXPECT_EQ(f.session().controller.undo_steps(), steps + 1);
}

TEST(FitMidi, RefusesBadArgumentsAndFitsNothingOutOfRange) {
    FitFixture f;
    // One bad ID refuses a whole array, and an empty array gets the same message as no guide at
    // all. In the call with both tempo and a bad bpm, the bpm error wins, so known options are
    // read before unknown names are reported. Messages must match exactly.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"fit_midi(\"part.mid\", -1)", "guide is a track ID or an array of them"},
             {"fit_midi(\"part.mid\", [1, -1])", "guide is a track ID or an array of them"},
             {"fit_midi(\"part.mid\", \"1\")", "guide is a track ID or an array of them"},
             {"fit_midi(\"part.mid\", [])", "fit_midi needs a track the part plays with"},
             {"fit_midi(\"part.mid\")", "fit_midi needs a track the part plays with"},
             {"fit_midi(\"part.mid\", #{guide: \"1\"})", "guide is a track ID or an array of them"},
             {"fit_midi(\"part.mid\", #{guide: 1, tempo: 1})", "fit_midi has no tempo option"},
             {"fit_midi(\"part.mid\", 1, #{tempo: 1, bpm: \"x\"})", "bpm is a number"},
             {"fit_midi(\"part.mid\", 1, #{tempo: 1})", "fit_midi has no tempo option"},
             {"fit_midi(\"part.mid\", 1, #{apply: 1})", "apply is true or a track name"},
             {"fit_midi(\"part.mid\", 1, #{min_offset: 5, max_offset: 4})", "fit_midi: the guide tracks are silent"},
             {"fit_midi(\"part.mid\", 7)", "track 7 not found"},
         }) {
        auto result = f.engine.eval(code);
        ASSERT_FALSE(result) << code;
        EXPECT_EQ(result.error().message, message) << code;
    }
    // Without apply nothing is placed.
    auto plain = f.engine.eval("fit_midi(\"part.mid\", 1, #{bpm: 100})");
    ASSERT_TRUE(plain) << plain.error().to_string();
    // track is still present in the answer, but as a unit value, so scripts can test it without
    // checking for the key.
    EXPECT_TRUE(plain->flat().as_map().at("track").is_unit());
    // Still only the guide track, which also shows that none of the refused calls above added one.
    EXPECT_EQ(f.session().project().tracks.size(), 1u);
}

}  // namespace
