// A hosted instrument holding a note while its track is made the live one and back: each move
// starts the plug-in on a host of its own, brought up over the track's notes to where the swap
// takes place, so the old and new instances hold the same voice and the crossfade between them
// does not dip, in both formats, a note held on by the sustain pedal alone too, and a note that
// was sounding where playing started or was moved to (struck there afresh). Where the swap
// goes before the brought-up instance's place, it strikes the note afresh and the track comes
// back to its level after the crossfade. Keys held down on the MIDI keyboard (or let go under
// the pedal), however many, go on alike with the bend and controllers moved from it as the live
// track moves to another track and back, and end on the instance that holds them, those struck
// just before a swap too. A jump under the sustain pedal ends what the pedal held.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>

#include "graph/midi_queue.hpp"
#include "graph/processor.hpp"
#include "graph/routing.hpp"
#include "graph/wav_writer.hpp"
#include "script/moved_plugins.hpp"
#include "script/session_playback.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "testsupport/ms_levels.hpp"
#include "testsupport/plugin_home.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::tools {
namespace {

namespace fs = std::filesystem;
namespace m = daw::model;
using script::testing::TempFolder;
using testsupport::ms_levels;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;
constexpr std::uint32_t kCrossfade = 240;
constexpr std::uint64_t kSongFrames = 6 * kRate;

// The first block's start at or after `seconds`.
constexpr std::uint64_t block_at(double seconds) {
    return (static_cast<std::uint64_t>(seconds * kRate) + kBlock - 1) / kBlock * kBlock;
}

struct Instrument {
    const char* label;
    m::PluginFormat format;
    fs::path bundle;
    std::string id;
    bool sustains;  // holds a note on with the sustain pedal
    bool repeats;   // plays the notes struck afresh at a loop's return alike from run to run
};

std::vector<Instrument> instruments() {
    const fs::path dpf = TEST_DPF_PLUGIN_DIR;
    std::vector<Instrument> list{
        {"DPF sine, CLAP", m::PluginFormat::Clap, dpf / "clap" / "orvo_dpf_sine.clap", "org.orvo.tests.dpf-sine", true, true},
        {"DPF sine, VST3", m::PluginFormat::Vst3, dpf / "vst3" / "orvo_dpf_sine.vst3", "2046504473616C636E53644F00000000", true, true},
    };
    if (const fs::path reference = REFERENCE_CLAP_BUNDLE; fs::exists(reference))
        list.push_back({"reference synth, CLAP", m::PluginFormat::Clap, reference, "com.github.free-audio.clap.synth", false, false});
    return list;
}

// A mono float WAV of a 1 kHz tone over the whole song.
void write_tone(const fs::path& path) {
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, kRate, kSongFrames * 4);
    for (std::uint64_t i = 0; i < kSongFrames; ++i) {
        const float v = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tone panned left; panned right, `instrument` holding A4 from 0.1 s to near the song's end,
// or, `pedalled`, playing it for 0.2 s with the sustain pedal held down until then; or, `keys`,
// playing only what comes from MIDI input, beside another track with an instance of its own
// (kKeys, panned left) that the live track moves to.
constexpr m::TrackId kKeys{95};

struct Song {
    Song(const Instrument& instrument, bool pedalled, bool keys = false) {
        const fs::path bundle = testsupport::plugin_home(env, dir.path, instrument.bundle,
                                                         instrument.format == m::PluginFormat::Vst3, PLUGIN_HOST);
        write_tone(dir.path / "tone.wav");
        auto s = script::testing::make_session(m::project_new("Song", kRate, 120.0), dir.path);
        EXPECT_TRUE(script::import_files(s, {{std::nullopt, "tone.wav"}}, 0.0));
        project = s.project();
        project.tracks[0].pan = -1.0f;
        m::Track synth = m::track_new(m::TrackId{90}, "Synth");
        synth.pan = 1.0f;
        m::PluginInsert insert;
        insert.id = m::InsertId{91};
        insert.plugin = m::PluginRef{instrument.format, bundle, instrument.id, "Synth"};
        synth.instrument = insert;
        const double seconds = static_cast<double>(kSongFrames) / kRate;
        m::MidiClip held;
        held.id = m::ClipId{92};
        held.name = "held";
        held.duration_sec = seconds;
        held.notes = {m::MidiNote{0.1, pedalled ? 0.2 : seconds - 0.2, 69, 0.8f, 0}};
        if (pedalled) held.controls = {m::MidiControl{0.05, 64, 1.0f, 0}, m::MidiControl{seconds - 0.1, 64, 0.0f, 0}};
        if (!keys) synth.midi_clips.push_back(held);
        project.tracks.push_back(synth);
        if (!keys) return;
        m::Track other = m::track_new(kKeys, "Keys");
        other.pan = -1.0f;
        insert.id = m::InsertId{96};
        other.instrument = insert;
        project.tracks.insert_at(project.tracks.size() - 1, other);
    }
    script::ScriptSession session() const {
        script::ScriptSession s = script::testing::make_session(project, dir.path);
        script::session_plugin_instances(s).client.host = PLUGIN_HOST;
        return s;
    }
    TempFolder dir;
    testsupport::ScopedEnv env;
    m::Project project;
};

struct Played {
    std::vector<float> left, right;
    std::vector<bool> brought_up;  // per edit
    bool twinned = true;           // every edit put the instrument on a host of its own
};

// A place where playing goes on elsewhere (a start, a seek, a loop's return), once: what is heard
// lies at its frames, the last pass over them kept.
struct Jump {
    std::uint64_t at = 0;
    std::uint64_t to = 0;
};

// What comes from MIDI input: each event pushed before the block at its frame. Each edit moves
// the live track between the synth's and `other` (none: the synth's is made the live one or back).
struct Keys {
    std::optional<m::TrackId> other;
    std::vector<std::pair<std::uint64_t, graph::NoteEvent>> pushed;
    std::vector<std::pair<std::uint64_t, graph::ControlEvent>> controls = {};
};

// The song up to `frames` in blocks of kBlock with a budget no host misses, through `jumps`.
// Before the block at each of `edits` the synth's track is made the live one or back, and the
// graph swapped in as the session does while playing: timed for the frame its moved instrument
// was brought up to, or at once when there was none or it goes `early` (as when a command
// follows it). The transport stands at the edit while the instrument is brought up, however busy
// the machine; with a jump back ahead (a loop's return), it plays on a block at each look.
Played play(script::ScriptSession& s, std::uint64_t frames, const std::vector<std::uint64_t>& edits, bool early = false,
            const std::vector<Jump>& jumps = {}, const Keys& keys = {}) {
    auto built = script::prepare_live_session_graph(s);
    EXPECT_TRUE(built) << built.error().message();
    graph::SharedRenderGraph current = std::make_shared<const graph::RenderGraph>(std::move(*built));
    auto processor = std::move(*graph::prepare_processor(current, graph::kLiveCapacity));
    std::unique_ptr<graph::RenderProcessor> pending;
    std::vector<std::unique_ptr<graph::RenderProcessor>> retired;
    std::uint64_t swap_at = 0;
    std::vector<float> left(kBlock), right(kBlock);
    Played played;
    played.left.assign((frames + kBlock - 1) / kBlock * kBlock, 0.0f);
    played.right.assign(played.left.size(), 0.0f);
    std::vector<Jump> to_jump = jumps;
    std::vector<std::uint64_t> to_edit = edits;
    const auto loop = std::find_if(jumps.begin(), jumps.end(), [](const Jump& j) { return j.to < j.at; });
    std::uint64_t position = 0;
    const auto take_jump = [&] {
        const auto jump = std::find_if(to_jump.begin(), to_jump.end(), [&](const Jump& j) { return j.at == position; });
        if (jump == to_jump.end()) return;
        position = jump->to;
        to_jump.erase(jump);
    };
    const auto render = [&] {
        if (pending && position == swap_at) {
            pending->take_over(processor, kCrossfade);
            processor = std::move(pending);
        }
        processor->set_live_budget(graph::Budget{std::chrono::steady_clock::now() + std::chrono::seconds(20), {}});
        EXPECT_TRUE(processor->render_block(position, left, right));
        std::copy(left.begin(), left.end(), played.left.begin() + static_cast<std::ptrdiff_t>(position));
        std::copy(right.begin(), right.end(), played.right.begin() + static_cast<std::ptrdiff_t>(position));
        if (auto faded = processor->release_faded()) retired.push_back(std::move(faded));
        position += kBlock;
    };
    while (position < frames) {
        take_jump();
        for (const auto& [at, event] : keys.controls)
            if (at == position) graph::push_live_control(script::session_live_midi(s), event);
        for (const auto& [at, event] : keys.pushed)
            if (at == position) graph::push_live_note(script::session_live_midi(s), event);
        if (const auto edit = std::find(to_edit.begin(), to_edit.end(), position); edit != to_edit.end()) {
            to_edit.erase(edit);
            const m::TrackId synth = s.project().tracks.back().id;
            const void* was = script::session_plugin_instances(s).running.at(m::InsertId{91}).plugin.get();
            s.recording_state.live_track = s.recording_state.live_track == synth ? keys.other : std::optional{synth};
            auto next = script::prepare_live_session_graph(s);
            EXPECT_TRUE(next);
            auto graph = script::give_moved_plugins_hosts(s, std::make_shared<const graph::RenderGraph>(std::move(*next)), *current);
            played.twinned = played.twinned && script::session_plugin_instances(s).running.at(m::InsertId{91}).plugin.get() != was;
            graph = graph::hold_read_ahead(graph, *current);
            pending = std::move(*graph::prepare_processor(graph, graph::kLiveCapacity));
            pending->plan_takeover(*current);
            swap_at = std::numeric_limits<std::uint64_t>::max();
            const auto at = script::bring_up_moved_instruments(*graph, [&] {
                if (loop != jumps.end()) {
                    take_jump();
                    render();
                }
                engine::PlaybackState state;
                state.playing = true;
                state.frame = position;
                state.end_frame = frames;
                state.sample_rate = kRate;
                state.buffer_frames = kBlock;
                if (loop != jumps.end()) {
                    state.loop_enabled = true;
                    state.loop_start = loop->to;
                    state.loop_end = loop->at;
                }
                return state;
            }, std::chrono::minutes(1));
            played.brought_up.push_back(at.has_value());
            swap_at = early ? position : at.value_or(position);
            current = graph;
        }
        render();
    }
    return played;
}

// The lowest and highest of `x`'s millisecond levels in [from, to) over those of `reference`.
std::pair<double, double> level_ratios(const std::vector<float>& x, const std::vector<float>& reference, std::size_t from,
                                       std::size_t to) {
    const auto mine = ms_levels(x, from, to), theirs = ms_levels(reference, from, to);
    double low = 1e9, high = 0.0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        low = std::min(low, mine[i] / theirs[i]);
        high = std::max(high, mine[i] / theirs[i]);
    }
    return {low, high};
}

// The lowest and highest millisecond level of `x` in [from, to) over those of `reference`.
std::pair<double, double> level_range(const std::vector<float>& x, const std::vector<float>& reference, std::size_t from,
                                      std::size_t to) {
    const auto mine = ms_levels(x, from, to), theirs = ms_levels(reference, from, to);
    return {*std::min_element(mine.begin(), mine.end()) / *std::min_element(theirs.begin(), theirs.end()),
            *std::max_element(mine.begin(), mine.end()) / *std::max_element(theirs.begin(), theirs.end())};
}

TEST(MovedInstrument, AHeldNoteGoesOnWithoutADipAsItsTrackIsMadeTheLiveOneAndBack) {
    struct Case {
        const char* label;
        std::vector<std::uint64_t> edits;
        bool brought_up;
        bool early = false;     // the swap goes at once all the same
        bool pedalled = false;  // the note is held on by the sustain pedal alone
        std::vector<Jump> jumps = {};
        std::uint64_t heard_from = 0;  // where the levels are compared, if not from the first edit
    };
    const Case cases[] = {
        {"made the live track and back", {block_at(1.0), block_at(1.5)}, true},
        {"brought up, the swap gone at once", {block_at(2.5)}, true, true},
        {"the note begun 4.4 s before", {block_at(4.5)}, true},
        {"the note held by the pedal 0.9 s past its end", {block_at(1.2), block_at(2.0)}, true, false, true},
        {"playing started in the note", {block_at(1.5), block_at(2.0)}, true, false, false, {{0, block_at(1.0)}}},
        {"a seek into the note", {block_at(2.5), block_at(3.0)}, true, false, false, {{block_at(0.5), block_at(2.0)}}},
        {"a seek after a move", {block_at(1.0), block_at(3.0), block_at(3.5)}, true, false, false,
         {{block_at(1.5), block_at(2.5)}}, block_at(3.0)},
        {"a move 30 ms before a loop's return", {block_at(1.97)}, true, false, false, {{block_at(2.0), block_at(1.0)}},
         block_at(1.05)},
    };
    for (const Instrument& instrument : instruments()) {
        SCOPED_TRACE(instrument.label);
        ASSERT_TRUE(fs::exists(instrument.bundle)) << instrument.bundle;
        for (const bool pedalled : {false, true}) {
            if (pedalled && !instrument.sustains) continue;
            Song song(instrument, pedalled);
            auto unedited = song.session();
            const Played played = play(unedited, kSongFrames, {});
            const auto held = ms_levels(played.right, kRate / 2, kSongFrames - kRate / 2);
            ASSERT_GT(*std::min_element(held.begin(), held.end()), 0.05) << "the note is held";
            for (const Case& c : cases) {
                if (c.pedalled != pedalled) continue;
                SCOPED_TRACE(c.label);
                auto s = song.session();
                const std::uint64_t end = c.edits.back() + kRate * 65 / 100;
                const Played edited = play(s, end, c.edits, c.early, c.jumps);
                auto jumped = song.session();
                const Played reference = c.jumps.empty() ? played : play(jumped, kSongFrames, {}, false, c.jumps);
                EXPECT_TRUE(edited.twinned);
                EXPECT_EQ(edited.brought_up, std::vector<bool>(c.edits.size(), c.brought_up));
                EXPECT_TRUE(std::equal(edited.left.begin(), edited.left.end(), reference.left.begin()))
                    << "the other track sample for sample";
                const std::size_t from = (c.heard_from ? c.heard_from : c.edits.front()) - kRate / 50;
                // The reference synth's voices struck afresh at a return differ from run to run
                // for a while (its host's blocks behind the graph come back as they may).
                const bool returns = std::any_of(c.jumps.begin(), c.jumps.end(), [](const Jump& j) { return j.to < j.at; });
                if (returns && !instrument.repeats) continue;
                if (!c.early) {
                    // The same voice on both sides: the track plays on as without the edits.
                    const auto [low, high] = level_ratios(edited.right, reference.right, from, end);
                    EXPECT_GE(low, 0.97) << "no dip";
                    EXPECT_LE(high, 1.03);
                } else {
                    // The note struck afresh (the voice brought up ended first): once its attack
                    // is over, the track is at the note's level (its phase another), not two voices'.
                    const auto [low, high] = level_range(edited.right, reference.right, c.edits.back() + kRate / 2, end);
                    EXPECT_GE(low, 0.97);
                    EXPECT_LE(high, 1.03);
                }
            }
        }
    }
}

// A jump with the sustain pedal down on both sides of it: the note the pedal held ends there, as
// at a stop, and a note that spans the new place is struck there and held on by the pedal.
TEST(MovedInstrument, AJumpUnderTheSustainPedalEndsTheHeldNoteAndStrikesTheOneAtTheNewPlace) {
    struct Case {
        const char* label;
        Jump jump;
        bool sounds;  // the note spans the new place
    };
    const Case cases[] = {
        {"a seek past the note", {block_at(1.0), block_at(3.0)}, false},
        {"a seek back into the note", {block_at(1.0), block_at(0.2)}, true},
        {"a loop's return past the note", {block_at(2.0), block_at(1.0)}, false},
        {"a loop's return into the note", {block_at(2.0), block_at(0.15)}, true},
    };
    for (const Instrument& instrument : instruments()) {
        if (!instrument.sustains) continue;
        SCOPED_TRACE(instrument.label);
        Song song(instrument, true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            auto s = song.session();
            const std::uint64_t to = c.jump.to;
            const Played played = play(s, std::max(c.jump.at + kBlock, to + block_at(0.6)), {}, false, {c.jump});
            // Past the jump's crossfade; from 0.2 s on a note struck at the new place is held by
            // the pedal alone.
            const auto after = ms_levels(played.right, to + kRate / 40, to + kRate * 55 / 100);
            if (c.sounds) {
                EXPECT_GT(*std::min_element(after.begin(), after.end()), 0.05) << "the note at the new place sounds on";
            } else {
                EXPECT_LT(*std::max_element(after.begin(), after.end()), 1e-4) << "no note rings on past the jump";
            }
        }
    }
}

// The sign changes of `x` in [from, to): a sine's pitch, a bend's with it.
std::size_t crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from + 1; i < to; ++i) n += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return n;
}

TEST(MovedInstrument, AKeyHeldFromMidiInputGoesOnAcrossMovesAndEndsWhereItIsHeld) {
    struct Case {
        const char* label;
        std::vector<std::uint64_t> edits;  // the live track moves to the other track and back
        bool pedalled = false;  // the key let go at 0.6 s under the sustain pedal, lifted instead
        std::uint8_t chord = 1;  // keys struck at once from F#1 up (A4 alone), in a scrambled order
        // A bend, the expression and pressure given at 0.4 s (not the modulation wheel: the new
        // instance's vibrato would run at a phase of its own).
        bool bend = false;
        bool struck_late = false;  // another key struck 10.7 ms before the first edit's swap
    };
    const Case cases[] = {
        {"moved away", {block_at(1.0)}},
        {"moved away and back", {block_at(1.0), block_at(1.5)}},
        {"moved away, back and away again", {block_at(1.0), block_at(1.5), block_at(2.0)}},
        {"held by the pedal, moved away", {block_at(1.0)}, true},
        {"held by the pedal, moved away and back", {block_at(1.0), block_at(1.5)}, true},
        {"40 keys held by the pedal, moved away and back", {block_at(1.0), block_at(1.5)}, true, 40},
        {"40 keys held, moved away", {block_at(1.0)}, false, 40},
        {"a bend held, moved away and back", {block_at(1.0), block_at(1.5)}, false, 1, true},
        {"a key struck 10 ms before the swap, moved away", {block_at(1.0)}, false, 1, false, true},
    };
    std::vector<Instrument> played = instruments();
    played.push_back({"built-in synth", m::PluginFormat::Clap, INSTRUMENTS_BUNDLE, "com.plovatek.synth", true, true});
    for (const Instrument& instrument : played) {
        SCOPED_TRACE(instrument.label);
        ASSERT_TRUE(fs::exists(instrument.bundle)) << instrument.bundle;
        Song song(instrument, false, true);
        const auto session = [&] {
            auto s = song.session();
            s.recording_state.live_track = s.project().tracks.back().id;
            return s;
        };
        for (const Case& c : cases) {
            if (c.pedalled && !instrument.sustains) continue;
            // A chord wider than the reference synth's voices does not come out alike from run
            // to run.
            if (c.chord > 1 && !instrument.repeats) continue;
            SCOPED_TRACE(c.label);
            const std::uint64_t let_go = c.edits.back() + block_at(0.5);
            const std::uint64_t end = let_go + kRate * 6 / 10;
            Keys keys{kKeys, {}};
            std::vector<std::uint8_t> struck;
            for (int k = 0; k < c.chord; ++k) struck.push_back(static_cast<std::uint8_t>(c.chord == 1 ? 69 : 30 + k * 7 % 40));
            // The swap is timed two callbacks and the lead (30 ms) on, on the blocks' edges.
            const std::uint64_t swap = c.edits.front() + (kRate * 3 / 100 + 2 * kBlock + kBlock - 1) / kBlock * kBlock;
            if (c.struck_late) struck.push_back(72);
            for (const std::uint8_t key : struck)
                keys.pushed.emplace_back(key == 72 ? swap - 2 * kBlock : block_at(0.3),
                                         graph::NoteEvent{0, 0.8f, key, 0, 1});
            if (c.bend)
                keys.controls = {{block_at(0.4), graph::ControlEvent{0, 12000.0f / 16383.0f, 0, 129}},
                                 {block_at(0.4), graph::ControlEvent{0, 0.5f, 0, 11}},
                                 {block_at(0.4), graph::ControlEvent{0, 0.25f, 0, 128}}};
            for (const std::uint8_t key : struck) {
                const graph::NoteEvent key_up{0, 0.0f, key, 0, 0};
                keys.pushed.emplace_back(c.pedalled ? block_at(0.6) : let_go, key_up);
            }
            if (c.pedalled)
                keys.controls = {{block_at(0.2), graph::ControlEvent{0, 1.0f, 0, 64}}, {let_go, graph::ControlEvent{0, 0.0f, 0, 64}}};
            auto unedited = session();
            const Played reference = play(unedited, end, {}, false, {}, keys);
            auto s = session();
            const Played edited = play(s, end, c.edits, false, {}, keys);
            EXPECT_TRUE(edited.twinned);
            EXPECT_EQ(edited.brought_up, std::vector<bool>(c.edits.size(), true));
            EXPECT_TRUE(std::equal(edited.left.begin(), edited.left.end(), reference.left.begin()))
                << "the other track got nothing it would sound";
            if (!c.struck_late) {
                const auto [low, high] = level_ratios(edited.right, reference.right, c.edits.front() - kRate / 50, let_go);
                EXPECT_GE(low, 0.97) << "no dip";
                EXPECT_LE(high, 1.03);
            } else {
                // A key struck after the new instance was brought up is struck there late, with
                // the lead of a track played behind the graph: heard from then on, at its level
                // (two voices beat otherwise than in the unmoved run).
                const auto power = [&](const std::vector<float>& x) {
                    const auto levels = ms_levels(x, swap + block_at(0.1), let_go);
                    double sum = 0.0;
                    for (const double l : levels) sum += l * l;
                    return sum;
                };
                EXPECT_NEAR(std::sqrt(power(edited.right) / power(reference.right)), 1.0, 0.05) << "both keys sound";
            }
            const auto pitch = static_cast<double>(crossings(reference.right, c.edits.back() + kRate / 10, let_go));
            EXPECT_NEAR(static_cast<double>(crossings(edited.right, c.edits.back() + kRate / 10, let_go)), pitch,
                        pitch * (c.struck_late ? 0.03 : 0.01))
                << "the same pitch after the moves";
            // Let go, the key ends on the instance that holds it, wherever it plays (behind the
            // graph, 43 ms later): its release has died away.
            const auto held = ms_levels(reference.right, block_at(0.5), let_go);
            const auto after = ms_levels(edited.right, let_go + kRate / 2, end);
            EXPECT_LT(*std::max_element(after.begin(), after.end()), 0.02 * *std::max_element(held.begin(), held.end()))
                << "no note hangs";
        }
    }
}

}  // namespace
}  // namespace daw::tools
