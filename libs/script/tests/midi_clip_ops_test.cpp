// MIDI clip operations and their script functions: notes and controller changes kept in time
// order, unchanged lists making no undo step, the script forms of keys, controllers, velocities
// and notes, and Standard MIDI Files read and written beside an outside reader (mido).
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "script/midi_args.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/session_edits.hpp"
#include "ops_fixture.hpp"

namespace daw::script::testing {
namespace {

const m::MidiClip& clip_of(OpsFixture& f, std::uint64_t id) {
    for (const m::Track& t : f.session().project().tracks)
        for (const m::MidiClip& c : t.midi_clips)
            if (c.id.value == id) return c;
    throw std::runtime_error("no clip");
}

std::vector<std::pair<double, int>> starts_and_keys(const m::MidiClip& clip) {
    std::vector<std::pair<double, int>> out;
    for (const m::MidiNote& n : clip.notes) out.emplace_back(n.start_sec, n.key);
    return out;
}

TEST(MidiClipFunctions, NotesKeepStartOrderAndUnchangedListsMakeNoStep) {
    OpsFixture f;
    ASSERT_TRUE(f.eval("let c = add_midi_clip(1, 0.0, 2.0); c"));
    EXPECT_EQ(clip_of(f, 1).name, "MIDI");
    // Equal starts go after the notes already there.
    EXPECT_EQ(f.eval("add_midi_note(1, 0.5, 0.25, \"C4\", 100)")->as_int(), 0);
    EXPECT_EQ(f.eval("add_midi_note(1, 0.5, 0.25, 62, 1.0)")->as_int(), 1);
    EXPECT_EQ(f.eval("add_midi_note(1, 0.0, 3.5, 64, 0.5)")->as_int(), 0);  // runs past the clip's end
    EXPECT_EQ(starts_and_keys(clip_of(f, 1)), (std::vector<std::pair<double, int>>{{0.0, 64}, {0.5, 60}, {0.5, 62}}));
    EXPECT_NEAR(clip_of(f, 1).notes[1].velocity, 100.0 / 127.0, 1e-6);

    // Out of order in, sorted out; equal starts keep the order given.
    ASSERT_TRUE(f.eval("set_midi_notes(1, [[1.0, 0.5, 70, 1.0], #{start: 0.25, duration: 0.5, key: 71, velocity: "
                       "0.5, extra: 1}, [0.25, 0.5, 69, 0.5, 3]])"));
    EXPECT_EQ(starts_and_keys(clip_of(f, 1)), (std::vector<std::pair<double, int>>{{0.25, 71}, {0.25, 69}, {1.0, 70}}));
    EXPECT_EQ(clip_of(f, 1).notes[1].channel, 3);
    const std::size_t steps = f.undo_steps();
    ASSERT_TRUE(f.eval("set_midi_notes(1, midi_notes(1))"));
    EXPECT_EQ(f.undo_steps(), steps);
    EXPECT_EQ(f.eval("let i = midi_clip_info(1); `${i.track} ${i.name} ${i.start} ${i.duration} ${i.notes} ${i.controls}`")
                  ->as_string(),
              "1 MIDI 0.0 2.0 3 0");
    EXPECT_EQ(f.error_of("midi_clip_info(9)"), "MIDI clip 9 not found");

    ASSERT_TRUE(f.eval("remove_midi_note(1, 0)"));
    EXPECT_EQ(starts_and_keys(clip_of(f, 1)), (std::vector<std::pair<double, int>>{{0.25, 69}, {1.0, 70}}));
    EXPECT_EQ(f.error_of("remove_midi_note(1, 2)"), "MIDI note index is out of range");
    ASSERT_TRUE(f.eval("set_midi_notes(1, [])"));
    EXPECT_TRUE(clip_of(f, 1).notes.empty());
    EXPECT_EQ(f.error_of("remove_midi_note(1, 0)"), "MIDI note index is out of range");

    // Controller changes: the controller is read first, MIDI-scale values scaled to 0..1.
    EXPECT_EQ(f.eval("add_midi_control(1, 0.0, \"pitch_bend\", 8192)")->as_int(), 0);
    EXPECT_EQ(f.eval("add_midi_control(1, 0.0, \"sustain\", 127)")->as_int(), 1);
    const m::MidiClip& clip = clip_of(f, 1);
    EXPECT_EQ(clip.controls[0].controller, 129);
    EXPECT_FLOAT_EQ(clip.controls[0].value, static_cast<float>(8192.0 / 16383.0));
    EXPECT_EQ(clip.controls[1].controller, 64);
    EXPECT_FLOAT_EQ(clip.controls[1].value, 1.0f);
    EXPECT_EQ(f.error_of("remove_midi_control(1, -1)"), "note index must be nonnegative and fit usize");
    ASSERT_TRUE(f.eval("remove_midi_control(1, 0)"));
    EXPECT_EQ(f.eval("let c = midi_controls(1); `${c.len()} ${c[0].time} ${c[0].controller} ${c[0].value} ${c[0].channel}`")
                  ->as_string(),
              "1 0.0 64 1.0 0");
    // Both lists read back through the setters unchanged.
    ASSERT_TRUE(f.eval("set_midi_notes(1, [[0.5, 0.25, 60, 0.5, 2]]); set_midi_controls(1, midi_controls(1))"));
    EXPECT_EQ(f.eval("let n = midi_notes(1)[0]; `${n.start} ${n.duration} ${n.key} ${n.velocity} ${n.channel}`")->as_string(),
              "0.5 0.25 60 0.5 2");
    const std::size_t unchanged = f.undo_steps();
    ASSERT_TRUE(f.eval("set_midi_notes(1, midi_notes(1)); set_midi_controls(1, midi_controls(1))"));
    EXPECT_EQ(f.undo_steps(), unchanged);
}

TEST(MidiClipFunctions, ClipsListByStartMoveAndResize) {
    OpsFixture f;
    ASSERT_TRUE(f.eval("add_midi_clip(1, \"b\", 4.0, 1.0); add_midi_clip(1, \"a\", 1.0, 1.0); "
                       "add_midi_clip(1, \"c\", 4.0, 1.0); add_midi_note(2, 0.5, 0.5, 60, 1.0)"));
    EXPECT_EQ(f.eval("midi_clips(1)")->to_debug(), "[2, 1, 3]");
    // Moving onto its own track puts the clip at the end of the list.
    ASSERT_TRUE(f.eval("move_midi_clip(1, 1, 4.0)"));
    EXPECT_EQ(f.eval("midi_clips(1)")->to_debug(), "[2, 3, 1]");
    ASSERT_TRUE(f.eval("move_midi_clip(2, 2, 0.0)"));
    EXPECT_EQ(f.eval("midi_clips(2)")->to_debug(), "[2]");
    // Shortening keeps the notes past the new end.
    ASSERT_TRUE(f.eval("resize_midi_clip(2, 0.25)"));
    EXPECT_EQ(clip_of(f, 2).duration_sec, 0.25);
    EXPECT_EQ(clip_of(f, 2).notes.size(), 1u);
    ASSERT_TRUE(f.eval("remove_midi_clip(3)"));
    EXPECT_EQ(f.eval("midi_clips(1)")->to_debug(), "[1]");

    // Inside a batch the working project changes and no step is made yet.
    const std::size_t steps = f.undo_steps();
    ASSERT_TRUE(f.eval("begin_batch(); add_midi_note(1, 0.0, 0.5, 60, 1.0); add_midi_note(1, 0.1, 0.5, 61, 1.0)"));
    EXPECT_EQ(clip_of(f, 1).notes.size(), 2u);
    EXPECT_EQ(f.undo_steps(), steps);
}

// The mixing project with an empty MIDI clip 5 on "Lead".
m::Project with_midi_clip() {
    m::Project p = mix_project();
    m::MidiClip clip;
    clip.id = m::ClipId{5};
    clip.name = "MIDI";
    clip.duration_sec = 1.0;
    p.tracks[0].midi_clips.push_back(clip);
    return p;
}

TEST(MidiClipFunctions, RefusalsChangeNothing) {
    expect_errors({
        {"add_midi_clip(9, 0.0, 1.0)", "track 9 not found"},
        {"add_midi_clip(-1, 0.0, 1.0)", "IDs cannot be negative"},
        {"add_midi_clip(4, 0.0, 1.0)",
         "invalid project: a folder track holds no clips, instrument or plugins"},
        {"add_midi_clip(1, 0.0, 0.0)", "invalid project: clip duration must be positive"},
        {"add_midi_note(7, 0.0, 1.0, 60, 1.0)", "MIDI clip 7 not found"},
        {"add_midi_note(5, 0.0, 1.0, 60, 0)",
         "invalid project: MIDI velocity must be above 0 and at most 1"},
        {"set_midi_notes(5, [[0.0, 1.0, 60, 1.0, 16]])",
         "a MIDI channel is 0..15"},
        {"set_midi_notes(5, [[0.0, 1.0, 60, 1.0, 1.0]])",
         "a MIDI channel is 0..15"},
        {"set_midi_notes(5, [[0.0, 1.0, 60, 1.0, 0, 0]])",
         "MIDI notes are [start, duration, key, velocity] or #{start, duration, key, velocity}"},
        {"set_midi_notes(5, [#{start: 0.0, duration: 1.0, key: 60}])",
         "MIDI notes are [start, duration, key, velocity] or #{start, duration, key, velocity}"},
        {"set_midi_controls(5, [[\"x\", 130, 0.5]])",
         "MIDI controller 130 is not 0..127, 128 (aftertouch) or 129 (pitch bend)"},
        {"remove_midi_note(5, -1)",
         "note index must be nonnegative and fit usize"},
        {"resize_midi_clip(5, -1.0)",
         "invalid project: clip duration must be positive"},
        {"move_midi_clip(7, 9, 0.0)", "MIDI clip 7 not found"},
        {"move_midi_clip(5, 9, 0.0)", "track 9 not found"},
    }, with_midi_clip);
}

TEST(MidiScriptForms, KeysAndControllers) {
    struct Case {
        const char* text;
        int value;  // -1: refused with `error`
        const char* error;
    };
    for (const Case& c : std::vector<Case>{{"60", 60, ""},
                                           {" C4 ", 60, ""},
                                           {"c4", 60, ""},
                                           {"Bb3", 58, ""},
                                           {"E#4", 65, ""},
                                           {"C-1", 0, ""},
                                           {"G9", 127, ""},
                                           {"G#9", -1, "G#9 is outside MIDI keys 0..127"},
                                           {"128", -1, "MIDI key 128 is not 0..127"},
                                           {"-1", -1, "MIDI key -1 is not 0..127"},
                                           {"CB4", -1, "CB4 is not a note name like C4 or F#3"},
                                           {"C", -1, "C is not a note name like C4 or F#3"},
                                           {"C 4", -1, "C 4 is not a note name like C4 or F#3"},
                                           {"H4", -1, "H4 is not a note name like C4 or F#3"}}) {
        auto key = parse_note_key(c.text);
        if (c.value >= 0)
            EXPECT_EQ(key.value_or(255), c.value) << c.text;
        else
            EXPECT_EQ(key ? "<none>" : key.error().message(), c.error) << c.text;
    }
    for (const Case& c : std::vector<Case>{{"Pitch Bend", 129, ""},
                                           {"pitch-bend", 129, ""},
                                           {"PITCH_BEND", 129, ""},
                                           {"mod wheel", 1, ""},
                                           {"pressure", 128, ""},
                                           {" 129 ", 129, ""},
                                           {"130", -1, "MIDI controller 130 is not 0..127, 128 (aftertouch) or 129 (pitch bend)"},
                                           {"wah", -1, "wah is not a MIDI controller number or name like sustain or pitch_bend"}}) {
        auto controller = parse_controller_name(c.text);
        if (c.value >= 0)
            EXPECT_EQ(controller.value_or(255), c.value) << c.text;
        else
            EXPECT_EQ(controller ? "<none>" : controller.error().message(), c.error) << c.text;
    }
    EXPECT_EQ(note_key_arg(rhai::Value(60.0)).error().message(), "a MIDI key is a number 0..127 or a note name like C4");
    EXPECT_EQ(controller_arg(rhai::Value(1.0)).error().message(),
              "a MIDI controller is a number 0..129 or a name like sustain or pitch_bend");
    EXPECT_EQ(controller_arg(rhai::Value(std::int64_t{130})).error().message(),
              "MIDI controller 130 is not 0..127, 128 (aftertouch) or 129 (pitch bend)");
}

// ---------------------------------------------------------------- Standard MIDI Files

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a Python program with mido; false when mido is missing.
bool run_mido(const fs::path& folder, const std::string& program) {
    const fs::path script = folder / "mido_program.py";
    std::ofstream(script) << program;
    return std::system(fmt::format("/usr/bin/python3 '{}'", script.string()).c_str()) == 0;
}

// Every note of the file as "track key channel velocity start end" lines, times in seconds.
std::string mido_notes(const fs::path& folder, const fs::path& file) {
    const fs::path out = folder / "mido_notes.txt";
    const std::string program = fmt::format(R"(
import mido
f = mido.MidiFile(r'{}')
tempo = 500000
for msg in f.tracks[0]:
    if msg.type == 'set_tempo': tempo = msg.tempo
lines = ['tracks %d tempo %d' % (len(f.tracks), tempo)]
for i, t in enumerate(f.tracks):
    now, on = 0, {{}}
    if any(m.type == 'track_name' for m in t): lines.append('name %d %s' % (i, [m.name for m in t if m.type == 'track_name'][0].encode('latin-1').decode('utf-8', 'replace')))
    for m in t:
        now += m.time
        if m.type == 'note_on' and m.velocity > 0: on[(m.note, m.channel)] = (now, m.velocity)
        elif m.type in ('note_off', 'note_on'):
            s, v = on.pop((m.note, m.channel))
            sec = lambda ticks: mido.tick2second(ticks, f.ticks_per_beat, tempo)
            lines.append('%d %d %d %d %.4f %.4f' % (i, m.note, m.channel, v, sec(s), sec(now)))
open(r'{}', 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
)",
                                            file.string(), out.string());
    if (!run_mido(folder, program)) return "<mido failed>";
    return read_text(out);
}

TEST(MidiFiles, ImportsAFileWrittenByMido) {
    OpsFixture f;
    // Type 1 at 100 BPM (600000 us), 480 ticks: three tracks, the second with a sustain change.
    const std::string program = fmt::format(R"(
import mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
t0 = mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=600000, time=0)])
t1 = mido.MidiTrack([mido.MetaMessage('track_name', name='Piano', time=0),
    mido.Message('note_on', note=64, velocity=100, time=480), mido.Message('note_off', note=64, time=480)])
t2 = mido.MidiTrack([mido.Message('control_change', control=64, value=127, time=0),
    mido.Message('note_on', note=60, velocity=127, channel=2, time=0), mido.Message('note_off', note=60, channel=2, time=240)])
t3 = mido.MidiTrack([mido.Message('note_on', note=67, velocity=64, time=960), mido.Message('note_off', note=67, time=1440)])
f.tracks += [t0, t1, t2, t3]
f.save(r'{}')
)",
                                            (f.dir.path / "song.MID").string());
    ASSERT_TRUE(run_mido(f.dir.path, program)) << "python3-mido is needed (scripts/install-deps)";
    const std::int64_t id = f.eval("import_midi(2, \"song.MID\", 1.5)")->as_int();
    const m::MidiClip& clip = clip_of(f, static_cast<std::uint64_t>(id));
    EXPECT_EQ(clip.name, "song");
    EXPECT_EQ(clip.timeline_start_sec, 1.5);
    // At 100 BPM a beat is 0.6 s; the last note ends at 5 beats.
    EXPECT_NEAR(clip.duration_sec, 3.0, 1e-9);
    ASSERT_EQ(clip.notes.size(), 3u);
    EXPECT_EQ(starts_and_keys(clip), (std::vector<std::pair<double, int>>{{0.0, 60}, {0.6, 64}, {1.2, 67}}));
    EXPECT_EQ(clip.notes[0].channel, 2);
    EXPECT_NEAR(clip.notes[0].duration_sec, 0.3, 1e-9);
    EXPECT_FLOAT_EQ(clip.notes[0].velocity, 1.0f);
    ASSERT_EQ(clip.controls.size(), 1u);
    EXPECT_EQ(clip.controls[0].controller, 64);
    EXPECT_EQ(f.undo_steps(), 1u);

    // Controller changes alone make a clip at least 1 ms long; an empty file is refused.
    ASSERT_TRUE(run_mido(f.dir.path, fmt::format(R"(
import mido
for name, msgs in (('cc.mid', [mido.Message('control_change', control=1, value=5, time=0)]), ('empty.mid', [])):
    f = mido.MidiFile(type=1); f.tracks.append(mido.MidiTrack(msgs)); f.save(r'{}/' + name)
)",
                                                 f.dir.path.string())));
    const std::int64_t cc = f.eval("import_midi(1, \"cc.mid\")")->as_int();
    EXPECT_TRUE(clip_of(f, static_cast<std::uint64_t>(cc)).notes.empty());
    EXPECT_GE(clip_of(f, static_cast<std::uint64_t>(cc)).duration_sec, 0.001);
    EXPECT_EQ(f.error_of("import_midi(1, \"empty.mid\")"), "empty.mid has no notes or controller changes");
    EXPECT_EQ(f.error_of("import_midi(9, \"missing.mid\")"), "track 9 not found");

    // Every file track with notes or controller changes as a track of its own, in one undo step:
    // named by the file when it names them, else by the file's name and their place.
    const std::size_t tracks_before = f.session().project().tracks.size();
    const std::size_t steps_before = f.undo_steps();
    auto ids = f.eval("import_midi_tracks(\"song.MID\", 12.5)");
    ASSERT_TRUE(ids) << ids.error().message;
    ASSERT_EQ(ids->as_array().size(), 3u);
    const auto& tracks = f.session().project().tracks;
    ASSERT_EQ(tracks.size(), tracks_before + 3);
    std::vector<std::string> names;
    for (std::size_t i = tracks_before; i < tracks.size(); ++i) {
        names.push_back(tracks[i].name);
        EXPECT_EQ(tracks[i].id.value, static_cast<std::uint64_t>(ids->as_array()[i - tracks_before].as_int()));
        ASSERT_EQ(tracks[i].midi_clips.size(), 1u);
        EXPECT_EQ(tracks[i].midi_clips[0].timeline_start_sec, 12.5);
        EXPECT_EQ(tracks[i].midi_clips[0].name, tracks[i].name);
        EXPECT_NEAR(tracks[i].midi_clips[0].duration_sec, 3.0, 1e-9);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Piano", "song 2", "song 3"}));
    EXPECT_EQ(f.undo_steps(), steps_before + 1);
    ASSERT_TRUE(f.session().controller.undo());
    EXPECT_EQ(f.session().project().tracks.size(), tracks_before);

    // One kept track takes the file's name alone.
    ASSERT_TRUE(f.eval("import_midi_tracks(\"cc.mid\")"));
    EXPECT_EQ(f.session().project().tracks.back().name, "cc");
    EXPECT_GE(f.session().project().tracks.back().midi_clips[0].duration_sec, 0.001);
    EXPECT_EQ(f.error_of("import_midi_tracks(\"empty.mid\")"), "empty.mid has no notes or controller changes");
}

TEST(MidiClipFunctions, RemovingAnInstrumentClearsItOnce) {
    OpsFixture f;
    m::PluginInsert synth;
    synth.id = m::InsertId{40};
    synth.plugin.name = "Synth";
    synth.plugin.id = "com.example.synth";
    synth.plugin.path = "/usr/lib/clap/synth.clap";
    auto set = apply_session_edit(f.session(), model::edits::SetInstrument{m::TrackId{1}, synth});
    ASSERT_TRUE(set) << set.error().message();
    const std::size_t steps = f.undo_steps();
    ASSERT_TRUE(f.eval("remove_instrument(1)"));
    EXPECT_FALSE(f.track(1).instrument);
    EXPECT_EQ(f.undo_steps(), steps + 1);
    ASSERT_TRUE(f.eval("remove_instrument(1)"));  // nothing left to remove: no step
    EXPECT_EQ(f.undo_steps(), steps + 1);
    EXPECT_EQ(f.error_of("remove_instrument(9)"), "track 9 not found");
}

TEST(MidiFiles, ExportsClipsThatMidoReadsBack) {
    OpsFixture f;
    ASSERT_TRUE(f.eval(R"(
        let a = add_midi_clip(1, "Мелодия", 0.0, 2.0);
        set_midi_notes(a, [[0.0, 0.5, 60, 1.0], [1.5, 1.0, 62, 0.5, 1], [2.0, 0.5, 64, 1.0]]);
        let b = add_midi_clip(1, "B", 4.0, 1.0);
        add_midi_note(b, 0.25, 0.5, 67, 1.0);
    )"));
    // One clip: the note at the clip's end is left out, the one crossing it is cut.
    EXPECT_EQ(f.eval("export_midi_clip(1, \"one.mid\", #{names: \"UTF-8\"})")->as_int(), 2);
    EXPECT_EQ(mido_notes(f.dir.path, f.dir.path / "one.mid"),
              "tracks 2 tempo 500000\nname 1 Мелодия\n1 60 0 127 0.0000 0.5000\n1 62 1 64 1.5000 2.0000\n");
    EXPECT_TRUE(f.session().warnings.empty());

    // The project: the track's clips in one file track, the second clip 4 s later.
    f.session().warnings.clear();
    EXPECT_EQ(f.eval("export_midi(\"all.mid\", #{names: \"latin\"})")->as_int(), 3);
    EXPECT_EQ(mido_notes(f.dir.path, f.dir.path / "all.mid"),
              "tracks 2 tempo 500000\nname 1 Lead\n1 60 0 127 0.0000 0.5000\n1 62 1 64 1.5000 2.0000\n"
              "1 67 0 127 4.2500 4.7500\n");
    EXPECT_EQ(f.eval("export_midi_clip(1, \"latin.mid\", #{names: \"latin\"})")->as_int(), 2);
    ASSERT_EQ(f.session().warnings.size(), 1u);
    EXPECT_EQ(f.session().warnings[0],
              "latin.mid: track names written as Ascii lack some letters: \"Мелодия\" as \"Melodiya\"; "
              "#{names: \"utf8\"} keeps them (Cubase on Windows then shows them garbled)");
}

TEST(MidiFiles, NameWarningsListSixAndCountTheRest) {
    OpsFixture f;
    std::vector<m::MidiFileTrack> tracks(7);
    for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].name = fmt::format("Ж{}", i);
    ASSERT_TRUE(write_midi_export(f.session(), "seven.mid", tracks, m::MidiTextEncoding::Latin));
    ASSERT_EQ(f.session().warnings.size(), 1u);
    EXPECT_EQ(f.session().warnings[0],
              "seven.mid: track names written as Ascii lack some letters: \"Ж0\" as \"Zh0\", \"Ж1\" as \"Zh1\", "
              "\"Ж2\" as \"Zh2\", \"Ж3\" as \"Zh3\", \"Ж4\" as \"Zh4\", \"Ж5\" as \"Zh5\" and 1 more; "
              "#{names: \"utf8\"} keeps them (Cubase on Windows then shows them garbled)");
}

TEST(MidiFiles, RefusedExportsLeaveTheOldFile) {
    OpsFixture f;
    EXPECT_EQ(f.error_of("export_midi(\"x.mid\")"), "the project has no MIDI clips");
    ASSERT_TRUE(f.eval("let c = add_midi_clip(1, 0.0, 1.0); add_midi_note(c, 0.0, 0.5, 60, 1.0)"));
    std::ofstream(f.dir.path / "old.mid") << "old";
    ASSERT_TRUE(f.eval("set_tempo(1200.0)"));
    EXPECT_EQ(f.error_of("export_midi_clip(1, \"old.mid\")"), "invalid project: MIDI file: MIDI files are written at 1..1000 BPM");
    EXPECT_EQ(read_text(f.dir.path / "old.mid"), "old");
    EXPECT_TRUE(f.session().warnings.empty());
    for (auto [code, error] : std::vector<std::pair<const char*, const char*>>{
             {"export_midi(\"x.mid\", #{track: 1})", "unknown MIDI export option track (names)"},
             {"export_midi(\"x.mid\", #{names: \" utf8\"})",
              "MIDI names  utf8: use \"ansi\", \"utf8\", \"latin\", \"cp1251\" or \"cp1252\""},
             {"export_midi_clip(5, \"x.mid\")", "MIDI clip 5 not found"}})
        EXPECT_EQ(f.error_of(code), error) << code;
    for (const char* name : {"UTF-8", "Windows-1251", "cp_1252", "ASCII"})
        EXPECT_TRUE(parse_midi_text_encoding(name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace daw::script::testing
