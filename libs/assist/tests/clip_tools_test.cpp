/*
 * Checks the clip operations: splitting, conversion to mono, fades, mute, size, level following,
 * and warp and pitch maps. A test writes float WAV files into the fixture's temporary folder,
 * imports them to get clips, runs an operation directly or as a script, then looks at the project,
 * the undo steps or a render. Tests that compare the render of a split clip with that of the whole
 * one demand equal samples, with no tolerance. Tests of refused edits copy the project first and
 * require it to be unchanged afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/clip_tools.hpp"
#include "measure/measure_project.hpp"
#include "assist/registrations.hpp"
#include "graph/wav_writer.hpp"
#include "model/edit.hpp"
#include "model/time_curves.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/script_engine.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace ed = daw::model::edits;

// Also the fixture's default project rate, which is why tests can use 1 / kRate as the length of
// one sample.
constexpr std::uint32_t kRate = 48000;

// A float WAV of `channels` channels at `rate`, sample(c, i) in channel c at frame i.
void write_samples(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate, double seconds,
                   const std::function<float(std::uint16_t, std::uint32_t)>& sample) {
    // A fraction of a frame is dropped, so the file may be shorter than asked by less than one
    // frame.
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    // The header states the size of the data that follows, 4 bytes a sample: 0.5 s of stereo at
    // 48000 Hz is 24000 * 2 * 4 = 192000 bytes.
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, channels, rate, frames * channels * 4u);
    // Frames outside and channels inside give the interleaved order WAV data needs.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float v = sample(c, i);
            // The bytes are copied as they lie in memory, which relies on a little-endian machine,
            // the byte order of WAV data.
            const auto* raw = reinterpret_cast<const unsigned char*>(&v);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
    // The stream is a temporary, so the file is closed by the end of this statement and complete
    // before a test imports it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A float WAV of `channels` channels, each a different sine (channel c at 220·(c+1) Hz, scaled).
void write_wav(const std::filesystem::path& path, std::uint16_t channels, double seconds,
               std::vector<float> scale = {0.5f, 0.4f}, std::uint32_t rate = kRate) {
    // scale needs an entry for each channel; the default covers two.
    write_samples(path, channels, rate, seconds, [&](std::uint16_t c, std::uint32_t i) {
        return scale[c] * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (c + 1) * i / rate));
    });
}

struct Fixture {
    explicit Fixture(std::uint32_t rate = kRate, double bpm = 120.0)
        : shared(script::share_session(script::testing::make_session(m::project_new("Song", rate, bpm), dir.path))) {}
    script::ScriptSession& session() { return **shared.lock(); }
    // A track holding one clip of the file from 0 s; returns the clip's ID.
    m::ClipId import(const std::string& file, double at = 0.0) {
        // The file is given by its name inside the session's folder and without a track. The clip
        // is then read from the last track, so the import has to add its track at the end.
        auto imported = script::import_files(session(), {{std::nullopt, file}}, at);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(imported && imported->failed.empty());
        return session().project().tracks.back().clips.front().id;
    }
    rhai::Result<rhai::Value> eval(const std::string& code) {
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        // The engine is built at the first script call, after the functions are installed, so
        // tests that call only the C++ operations never build one.
        if (!engine) engine = script::build_script_engine(shared);
        return engine->eval(code);
    }
    std::string error_of(const std::string& code) {
        auto r = eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    measure::StereoPair render() {
        auto pair = measure::render_for_measurement(session(), measure::RenderOptions{}, std::nullopt, "test");
        EXPECT_TRUE(pair) << (pair ? "" : pair.error().message());
        // The failure is already recorded above; the empty pair just lets the test go on.
        return pair ? std::move(*pair) : measure::StereoPair{};
    }
    // The clip must exist, as the pointer is not checked. Tests for a clip that is gone call
    // find_audio_clip themselves and compare with nullptr.
    const m::Clip& clip(m::ClipId id) { return *script::find_audio_clip(session().project(), id); }

    script::testing::TempFolder dir;
    script::SharedSession shared;
    std::unique_ptr<rhai::Engine> engine;
};

std::vector<m::WarpPoint> points_of(const m::Clip& c) { return c.warp_map.points.to_vector(); }

TEST(SplitClip, PiecesRenderAsTheWholeClipWithNoFadeAtTheCut) {
    Fixture f;
    write_wav(f.dir.path / "tone.wav", 2, 2.0);
    const m::ClipId id = f.import("tone.wav", 0.5);
    ASSERT_TRUE(tools::set_clip_fades_op(f.session(), id, 0.05, 0.1));
    const measure::StereoPair whole = f.render();
    ASSERT_FALSE(whole.left.empty());

    // The clip runs from 0.5 to 2.5 s, so the cut at 1.25 lies 0.75 s into it: the left piece
    // lasts 0.75 s, and the right one lasts 1.25 s and starts 0.75 s into the source.
    auto made = tools::split_clip_op(f.session(), {id}, 1.25);
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_EQ(made->size(), 1u);
    const m::Clip& left = f.clip(id);
    const m::Clip& right = f.clip(made->front());
    // Each piece's map counts from its own start, so both begin at {0, 0}.
    EXPECT_EQ(points_of(left), (std::vector<m::WarpPoint>{{0, 0}, {0.75, 0.75}}));
    EXPECT_EQ(points_of(right), (std::vector<m::WarpPoint>{{0, 0}, {1.25, 1.25}}));
    EXPECT_DOUBLE_EQ(right.timeline_start_sec, 1.25);
    EXPECT_DOUBLE_EQ(right.source_offset_sec, 0.75);
    // The outer fades stay with the outer edges. Both edges at the cut get 0, as a fade there
    // would be heard as a dip.
    EXPECT_EQ(left.fade_in_sec, 0.05);
    EXPECT_EQ(left.fade_out_sec, 0.0);
    EXPECT_EQ(right.fade_in_sec, 0.0);
    EXPECT_EQ(right.fade_out_sec, 0.1);

    const measure::StereoPair split = f.render();
    ASSERT_EQ(split.left.size(), whole.left.size());
    // Counting the differing frames gives one number on failure instead of a message for each
    // sample.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.left.size(); ++i)
        differing += split.left[i] != whole.left[i] || split.right[i] != whole.right[i];
    EXPECT_EQ(differing, 0u);

    // The saved project holds both pieces as the session has them, and one undo joins them again.
    ASSERT_TRUE(script::save_project(f.session(), f.dir.path / "song.orvo"));
    auto reopened = script::open_project_session(f.dir.path / "song.orvo");
    ASSERT_TRUE(reopened) << reopened.error().message();
    // right refers to the piece in the session, so it is compared before the undo takes that piece
    // away.
    EXPECT_EQ(*script::find_audio_clip(reopened->project(), made->front()), right);
    EXPECT_TRUE(f.session().controller.undo());
    EXPECT_EQ(script::find_audio_clip(f.session().project(), made->front()), nullptr);
}

// A file imported as scripts import it is read for its record alone; splitting its clip, again and
// over a cut, checks the pieces against that record and decodes none of it, and the pieces play
// what the whole clip played.
TEST(SplitClip, SplittingDecodesNoAudio) {
    Fixture f;
    write_wav(f.dir.path / "long.wav", 2, 3.0);
    auto imported = script::import_files(f.session(), {{std::nullopt, "long.wav"}}, 0.25, nullptr,
                                         script::ImportReading::Blocks);
    ASSERT_TRUE(imported && imported->failed.empty());
    const m::ClipId id = f.session().project().tracks.back().clips.front().id;
    // The given clip keeps its ID as the left piece, so the cuts must run from late to early:
    // after the cut at 2.0 it ends there, and 1.5 still lies inside it.
    for (double at : {2.0, 1.5, 0.75}) ASSERT_TRUE(tools::split_clip_op(f.session(), {id}, at));
    EXPECT_EQ(f.session().project().tracks.back().clips.size(), 4u);
    // Looked at before the first render, which has to read the samples.
    const graph::AudioCache& cache = script::session_audio_cache(f.session());
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_EQ(cache.used_bytes, 0u);

    const measure::StereoPair split = f.render();
    // Each split is its own undo step, so three undos bring back the single clip for the second
    // render.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.session().controller.undo());
    ASSERT_EQ(f.session().project().tracks.back().clips.size(), 1u);
    const measure::StereoPair whole = f.render();
    ASSERT_FALSE(whole.left.empty());
    EXPECT_TRUE(split.left == whole.left && split.right == whole.right);
}

// Cut times whose source position interpolation rounds off: the pieces of a plain clip still map
// time to itself, so they play the source as it is.
TEST(SplitClip, PiecesOfAPlainClipStayUnwarped) {
    Fixture f;
    write_wav(f.dir.path / "tone.wav", 1, 1.9);
    const m::ClipId id = f.import("tone.wav");
    const measure::StereoPair whole = f.render();
    // The cuts lie 0.045 s apart and fall from 1.855 to 0.1 s, because id stays the leftmost
    // piece. Forty cuts make 41 pieces.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(tools::split_clip_op(f.session(), {id}, 1.9 - (i + 1) * (1.8 / 40)));
    const auto& clips = f.session().project().tracks[0].clips;
    ASSERT_EQ(clips.size(), 41u);
    // Compared exactly and not within a tolerance: a difference in the last bit would already make
    // the map something other than time mapped to itself.
    for (const m::Clip& piece : clips)
        for (const m::WarpPoint& p : piece.warp_map.points) EXPECT_EQ(p.source_sec, p.timeline_sec) << piece.id.value;
    const measure::StereoPair split = f.render();
    EXPECT_TRUE(split.left == whole.left && split.right == whole.right);
}

// Tempos whose beats fall between frames, at several rates, from sources at the project's rate
// and at others: pieces cut on beats play exactly what the whole clip played, to the frame.
TEST(SplitClip, CutsOnBeatsBetweenFramesChangeNothingHeard) {
    struct Case {
        double bpm;
        std::uint32_t rate, source_rate;
        double start_beat;
        std::vector<double> cut_beats;  // from the clip's start, rising
    };
    // At 97 BPM and 48000 Hz a beat is 2880000 / 97 = about 29690.72 frames, so cuts land between
    // frames. The last case is the plain one: at 120 BPM a beat is exactly 24000 frames.
    for (const Case& c : std::vector<Case>{
             {97, 48000, 48000, 2, {3}},
             {67, 44100, 44100, 1, {0.5, 1.5, 2.5}},
             {133, 96000, 48000, 1.5, {1, 1.5}},
             {171, 48000, 44100, 0.5, {0.5, 2, 2.5}},
             {187, 44100, 96000, 3, {1.5, 3, 4.5}},
             {120, 48000, 48000, 1, {2.5}},
         }) {
        const std::string name = fmt::format("{} BPM at {} Hz from {} Hz", c.bpm, c.rate, c.source_rate);
        const double beat = 60.0 / c.bpm;
        const double start = c.start_beat * beat;
        Fixture f(c.rate, c.bpm);
        write_wav(f.dir.path / "tone.wav", 1, 3.0, {0.5f}, c.source_rate);
        m::ClipId piece = f.import("tone.wav", start);
        const double end = start + f.clip(piece).duration_sec;
        const measure::StereoPair whole = f.render();
        // The render ends with the clip, its end rounded to the nearest frame.
        EXPECT_EQ(whole.left.size(), static_cast<std::size_t>(std::llround(end * c.rate))) << name;
        for (double cut : c.cut_beats) {
            auto made = tools::split_clip_op(f.session(), {piece}, start + cut * beat);
            ASSERT_TRUE(made && made->size() == 1) << name;
            // The cut times rise, so the next one falls into the new right piece, which becomes
            // the one to cut.
            piece = made->front();
        }
        const measure::StereoPair split = f.render();
        ASSERT_EQ(split.left.size(), whole.left.size()) << name;
        // std::mismatch reads as far into the second range as the first one goes, so it depends on
        // the size check above. With no difference the index equals the size; otherwise it names
        // the first differing frame.
        const auto differs = static_cast<std::size_t>(
            std::mismatch(whole.left.begin(), whole.left.end(), split.left.begin()).first - whole.left.begin());
        EXPECT_EQ(differs, whole.left.size()) << name << ": the first frame that differs";
        EXPECT_EQ(split.right, whole.right) << name;
    }
}

// Two clips on two tracks, the second starting on the beat where the first ends: every frame
// between the first's start and the second's end holds exactly one of them.
TEST(SplitClip, ClipsMeetingOnABeatMeetOnOneFrame) {
    int i = 0;
    for (const double bpm : {67.0, 97.0, 133.0, 171.0, 187.0})
        for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
            const std::string name = fmt::format("{} BPM at {} Hz", bpm, rate);
            const double beat = 60.0 / bpm;
            // i varies the start from 0.5 to 1.5 beats and the first clip's length from 1.5 to 3
            // beats. For i = 0 the first clip runs from beat 0.5 to beat 2, and the second goes on
            // from there for 0.2 s.
            const double a = (1 + i % 3) * 0.5 * beat, b = a + (3 + i % 4) * 0.5 * beat, e = b + 0.2;
            ++i;
            Fixture f(rate, bpm);
            // With a constant signal, a frame held by both clips or by neither stands out by its
            // value. Four seconds are longer than any span placed below.
            write_samples(f.dir.path / "level.wav", 1, rate, 4.0, [](std::uint16_t, std::uint32_t) { return 0.5f; });
            for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, e}}) {
                // Each import makes a track of its own. The clip is then shortened through a copy,
                // where the length and the warp map have to change together to agree.
                m::Clip placed = f.clip(f.import("level.wav", from));
                placed.duration_sec = to - from;
                placed.warp_map = m::identity_warp_map(placed.duration_sec);
                ASSERT_TRUE(script::apply_session_edit(f.session(), ed::ReplaceClip{placed})) << name;
            }
            const measure::StereoPair heard = f.render();
            const auto first = static_cast<std::size_t>(std::llround(a * rate));
            ASSERT_EQ(heard.left.size(), static_cast<std::size_t>(std::llround(e * rate))) << name;
            // The start is later than 0, so there is a frame before it, and it must be silent.
            EXPECT_EQ(heard.left[first - 1], 0.0f) << name;
            // The level is taken from the render and not assumed to be 0.5, so the test does not
            // depend on the gain between a mono file and the stereo mix.
            const float level = heard.left[first];
            EXPECT_GT(level, 0.0f) << name;
            const auto odd = static_cast<std::size_t>(
                std::find_if(heard.left.begin() + static_cast<std::ptrdiff_t>(first), heard.left.end(),
                             [&](float v) { return v != level; }) -
                heard.left.begin());
            // The message is put together only when the comparison fails, and then odd is below
            // the size and can be used as an index.
            EXPECT_EQ(odd, heard.left.size()) << name << ": frame " << odd << " holds " << heard.left[odd];
        }
}

TEST(SplitClip, EdgesUnknownIdsMidiAndVideo) {
    Fixture f;
    write_wav(f.dir.path / "tone.wav", 1, 2.0);
    const m::ClipId id = f.import("tone.wav", 1.0);
    const double e = 1.0 / kRate;
    // The clip runs from 1 to 3 s. A cut on an edge, half a sample inside one or outside the clip
    // succeeds and makes no piece; it is not an error.
    for (double t : {1.0, 1.0 + e * 0.5, 3.0, 3.0 - e * 0.5, 0.2, 4.0}) {
        auto made = tools::split_clip_op(f.session(), {id}, t);
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->empty()) << t;
    }
    EXPECT_EQ(f.session().controller.undo_steps(), 1u);  // the import only
    // The script function reports the same case as -1 instead of a clip ID.
    EXPECT_EQ(f.eval(fmt::format("split_clip({}, 1.0)", id.value))->as_int(), -1);

    const m::Project before = f.session().project();
    // The first clip could be cut at 2.0, but the unknown ID refuses the whole call, so no clip is
    // split halfway through a list.
    auto refused = tools::split_clip_op(f.session(), {id, m::ClipId{99}}, 2.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "clip 99 not found");
    EXPECT_EQ(f.session().project(), before);

    // A MIDI note across the cut ends there; a controller change at the cut moves with the new clip.
    m::Project p = f.session().project();
    m::MidiClip midi;
    midi.id = m::ClipId{50};
    midi.name = "Keys";
    midi.duration_sec = 4.0;
    midi.notes = std::vector<m::MidiNote>{{0.5, 2.0, 60, 0.8f, 0}, {2.5, 0.5, 62, 0.8f, 0}};
    midi.controls = std::vector<m::MidiControl>{{1.0, 7, 0.5f, 0}, {2.0, 7, 0.25f, 0}};
    p.tracks[0].midi_clips.push_back(midi);
    m::VideoSource source;
    source.id = m::VideoSourceId{1};
    source.path = "film.mp4";
    source.width = 64;
    source.height = 36;
    source.frame_rate = 25.0;
    source.duration_sec = 10.0;
    p.video_sources.push_back(source);
    m::VideoClip video;
    video.id = m::ClipId{60};
    video.name = "Film";
    video.source_id = source.id;
    video.duration_sec = 4.0;
    video.fade_in_sec = 0.5;
    video.fade_out_sec = 0.5;
    m::Track film = m::track_new(m::TrackId{9}, "Video");
    film.video = true;
    film.video_clips.push_back(video);
    p.tracks.push_back(film);
    // The clip gets both a colour and a role, so that the checks at the end can tell which of them
    // the new piece takes over.
    p.clip_colors.insert_or_assign(m::ClipId{60}, m::Color{1, 2, 3});
    p.clip_roles.insert_or_assign(m::ClipId{60}, m::Role::fixed(m::RoleKind::LeadVocal));
    auto replaced = script::apply_session_edit(f.session(), ed::ReplaceProject{p});
    ASSERT_TRUE(replaced) << replaced.error().message();
    // Clips 50 and 60 were numbered by hand, so the counter is moved past them; the two new pieces
    // then get 100 and 101.
    f.session().next_clip_id = 100;

    auto made = tools::split_clip_op(f.session(), {m::ClipId{50}, m::ClipId{60}}, 2.0);
    ASSERT_TRUE(made) << made.error().message();
    // The new IDs come in the order of the clips passed in.
    EXPECT_EQ(*made, (std::vector<m::ClipId>{m::ClipId{100}, m::ClipId{101}}));
    const m::Track& track = f.session().project().tracks[0];
    ASSERT_EQ(track.midi_clips.size(), 2u);
    // The first note runs from 0.5 to 2.5 s and is shortened to 1.5 s at the cut; its rest is not
    // added on the right. The second starts at 2.5 s, which is 0.5 s into the new clip.
    EXPECT_EQ(track.midi_clips[0].notes.to_vector(), (std::vector<m::MidiNote>{{0.5, 1.5, 60, 0.8f, 0}}));
    EXPECT_EQ(track.midi_clips[0].controls.to_vector(), (std::vector<m::MidiControl>{{1.0, 7, 0.5f, 0}}));
    EXPECT_EQ(track.midi_clips[1].notes.to_vector(), (std::vector<m::MidiNote>{{0.5, 0.5, 62, 0.8f, 0}}));
    EXPECT_EQ(track.midi_clips[1].controls.to_vector(), (std::vector<m::MidiControl>{{0.0, 7, 0.25f, 0}}));
    const m::Track& film_track = f.session().project().tracks.back();
    ASSERT_EQ(film_track.video_clips.size(), 2u);
    EXPECT_EQ(film_track.video_clips[0].fade_out_sec, 0.0);
    EXPECT_EQ(film_track.video_clips[1].fade_in_sec, 0.0);
    // The piece starts 2 s into the film, as the cut lies 2 s after the clip's start.
    EXPECT_EQ(film_track.video_clips[1].source_offset_sec, 2.0);
    // A video piece takes the colour only.
    EXPECT_TRUE(f.session().project().clip_colors.contains(m::ClipId{101}));
    EXPECT_FALSE(f.session().project().clip_roles.contains(m::ClipId{101}));
}

TEST(SplitClip, WarpAndPitchMapsAtTheCut) {
    const double e = 1.0 / kRate;
    // A point within one sample of the cut gives its source position and leaves both maps.
    const auto near = tools::split_warp_map({{0, 0}, {1.0, 1.5}, {2.0, 2.5}}, 1.5 + e / 2, e);
    EXPECT_DOUBLE_EQ(near.cut_source, 1.0);
    EXPECT_EQ(near.left, (std::vector<m::WarpPoint>{{0, 0}, {1.0, 1.5 + e / 2}}));
    EXPECT_EQ(near.right, (std::vector<m::WarpPoint>{{0, 0}, {1.0, 2.5 - (1.5 + e / 2)}}));
    // No point is near this cut, so the source position is interpolated: halfway through 2 s of
    // timeline is 0.5 of 1 s of source.
    const auto between = tools::split_warp_map({{0, 0}, {1.0, 2.0}}, 1.0, e);
    EXPECT_DOUBLE_EQ(between.cut_source, 0.5);

    // Each note has one drawn point at its start and one at its end, which shows on which side a
    // cut puts them.
    const auto note = [](double start, double end) {
        m::PitchNote n;
        n.start_sec = start;
        n.end_sec = end;
        n.pitch_midi = 60;
        n.drawn = {{start, 0.1}, {end, 0.2}};
        return n;
    };
    // Cut at 1.0: a note starting 0.01 s before stays only on the right, one ending 0.01 s after
    // only on the left; a long one is cut in two with its drawn line divided.
    auto [left, right] = tools::split_pitch_map({note(0.0, 0.5), note(0.99, 1.5), note(0.5, 1.01), note(0.2, 3.0)}, 1.0);
    // The left side has the first, third and fourth notes; the right side has the second and the
    // fourth.
    ASSERT_EQ(left.size(), 3u);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(left[1].start_sec, 0.5);
    EXPECT_EQ(left[1].end_sec, 1.0);
    EXPECT_EQ(left[2].end_sec, 1.0);
    // Drawn points go to the side they lie on, and none is added at the cut. The one at 3.0
    // becomes 2.0 on the right, where time counts from the cut.
    EXPECT_EQ(left[2].drawn, (std::vector<std::pair<double, double>>{{0.2, 0.1}}));
    // The note began 0.01 s before the cut, so its start is held at 0 instead of going negative.
    EXPECT_EQ(right[0].start_sec, 0.0);
    EXPECT_DOUBLE_EQ(right[0].end_sec, 0.5);
    EXPECT_DOUBLE_EQ(right[1].end_sec, 2.0);
    EXPECT_EQ(right[1].drawn, (std::vector<std::pair<double, double>>{{2.0, 0.2}}));
}

TEST(MakeClipMono, WritesOneChannelFloatFileAndOneUndoRestores) {
    Fixture f;
    write_wav(f.dir.path / "take.wav", 2, 0.5);
    // 0.001 against 0.5 is 0.2 %, under the 1 % below which the right channel is left out of the
    // mono file.
    write_wav(f.dir.path / "quiet right.wav", 2, 0.5, {0.5f, 0.001f});
    write_wav(f.dir.path / "solo.wav", 1, 0.5);
    const m::ClipId stereo = f.import("take.wav");
    const m::ClipId quiet = f.import("quiet right.wav");
    const m::ClipId mono = f.import("solo.wav");
    std::filesystem::create_directories(f.dir.path / "Recordings");
    // Takes the first name the operation would choose, so it has to go on to "take mono 2.wav" and
    // not write over a file that is there.
    std::ofstream(f.dir.path / "Recordings" / "take mono.wav") << "taken";

    const m::Project before = f.session().project();
    // A clip that is mono already is a success with the value false, and leaves no undo step; the
    // two undos at the end count on that.
    auto same = tools::make_clip_mono_op(f.session(), mono);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    EXPECT_EQ(f.session().project(), before);

    auto made = tools::make_clip_mono_op(f.session(), stereo);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(*made);
    const std::filesystem::path written = f.dir.path / "Recordings" / "take mono 2.wav";
    ASSERT_TRUE(std::filesystem::exists(written));
    const std::string probe = f.dir.path / "probe.txt";
    // ffprobe, which must be on the path, reads the header independently of the project's own
    // code. std::system returns only a status, so the output goes through a file.
    ASSERT_EQ(std::system(fmt::format("ffprobe -v error -show_entries stream=channels,codec_name,sample_rate -of "
                                      "default=nw=1 '{}' > '{}'",
                                      written.string(), probe)
                              .c_str()),
              0);
    std::ifstream in(probe);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("codec_name=pcm_f32le"), std::string::npos) << text;
    EXPECT_NE(text.find("channels=1"), std::string::npos) << text;
    EXPECT_NE(text.find("sample_rate=48000"), std::string::npos) << text;
    const m::Clip& changed = f.clip(stereo);
    // The clip points to a new source; the stereo source is not rewritten.
    EXPECT_NE(changed.source_id, before.tracks[0].clips[0].source_id);
    EXPECT_FALSE(f.eval(fmt::format("make_clip_mono({})", stereo.value))->as_bool());

    // A right channel below 1 % of the left: the file holds the left channel exactly.
    ASSERT_TRUE(tools::make_clip_mono_op(f.session(), quiet));
    const std::vector<float> written_left = testsupport::read_float_wav(f.dir.path / "Recordings" / "quiet right mono.wav");
    const std::vector<float> interleaved = testsupport::read_float_wav(f.dir.path / "quiet right.wav");
    std::vector<float> left;
    // Stereo samples alternate left and right, so every second one from index 0 is the left
    // channel.
    for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    EXPECT_EQ(written_left, left);

    // No temporary file stays behind; one undo brings the stereo source back.
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path / "Recordings"))
        EXPECT_EQ(entry.path().filename().string().rfind(".orvo", 0), std::string::npos) << entry.path();
    // Two conversions changed the project, so two undos lead back to the copy taken before them.
    ASSERT_TRUE(f.session().controller.undo());
    ASSERT_TRUE(f.session().controller.undo());
    EXPECT_EQ(f.session().project(), before);
}

TEST(ClipTools, FadesMuteSizeAndLevelFollowRules) {
    Fixture f;
    write_wav(f.dir.path / "tone.wav", 1, 2.0);
    const m::ClipId id = f.import("tone.wav");
    const m::ClipId other = f.import("tone.wav", 3.0);
    const std::string c = std::to_string(id.value);
    struct Case {
        std::string code;
        std::string error;
    };
    // Several rows pair a bad value with clip 77 or -1, and the error names the value: arguments
    // are checked before the clip is looked up. The stretch limits are on the ratio of new length
    // to source, so sizing the 2 s clip to 4.5 s is refused at 2.25. Algorithm names are matched
    // with their case, which is why "Voice" fails.
    for (const Case& k : std::vector<Case>{
             {"set_clip_fades(" + c + ", 0, -0.1)", "fades are lengths from 0 s"},
             {"set_clip_fades(77, 0, 0)", "clip 77 was not found"},
             {"size_clip(" + c + ", 0, 0)", "invalid stretch"},
             {"size_clip(" + c + ", -1, 1)", "invalid stretch"},
             {"size_clip(" + c + ", 0, 4.5)", "warp segments need distinct source/output frames and stretch 0.5..2"},
             {"size_clip(77, 0, 1)", "clip 77 not found"},
             {"follow_level(" + c + ", " + c + ")", "a clip cannot follow itself"},
             {"follow_level(" + c + ", 2, 1.5)", "level follow strength must be 0..1"},
             {"follow_level(" + c + ", 77)", "clip 77 not found"},
             {"stretch_clip(77, -1)", "stretch ratio must be finite and positive"},
             {"stretch_clip(" + c + ", 3)", "warp segments need distinct source/output frames and stretch 0.5..2"},
             {"add_warp_point(" + c + ", 0, 1)", "new warp point must be inside the source span"},
             {"remove_warp_point(" + c + ", 1)", "only interior warp points can be removed"},
             {"set_clip_pitch(77, 12.5)", "pitch shift must be -12..12 semitones"},
             {"set_clip_algorithm(-1, \"Voice\")", "algorithm must be spectral or voice"},
             {"set_clip_transpose(" + c + ", 12, 1)", "transposition must be -12..12 semitones"},
             {"set_pitch_map(" + c + ", [[0, 1, 2, 3, 4]])", "pitch note rows need 4, 6, 7, 9 or 10 numbers"},
             // The point lists are declared arrays: another value finds no function at all.
             {"set_warp(" + c + ", 4)", "Function not found: set_warp (i64, i64) (line 1, position 1)"},
             {"set_pitch_map(" + c + ", \"rows\")",
              "Function not found: set_pitch_map (i64, &str | ImmutableString | String) (line 1, position 1)"},
         }) {
        // Copied for each row, so a row that does change something is reported by its own code and
        // does not fail the rows after it.
        const m::Project before = f.session().project();
        const std::size_t steps = f.session().controller.undo_steps();
        EXPECT_EQ(f.error_of(k.code), k.error) << k.code;
        EXPECT_EQ(f.session().project(), before) << k.code;
        EXPECT_EQ(f.session().controller.undo_steps(), steps) << k.code;
    }

    // NaN compares false with everything, so a test for "less than 0" alone would let it through.
    for (double bad : {std::nan(""), double(INFINITY)})
        EXPECT_EQ(tools::set_clip_fades_op(f.session(), id, bad, 0).error().message(), "fades are lengths from 0 s");
    // Negative zero counts as 0 and is accepted.
    ASSERT_TRUE(f.eval("set_clip_fades(" + c + ", -0.0, 0)"));
    const std::size_t steps = f.session().controller.undo_steps();
    // An empty list succeeds without an undo step, while two clips muted together share a single
    // one.
    ASSERT_TRUE(tools::set_clip_mute_op(f.session(), {}, true));
    EXPECT_EQ(f.session().controller.undo_steps(), steps);
    ASSERT_TRUE(tools::set_clip_mute_op(f.session(), {id, other}, true));
    EXPECT_EQ(f.session().controller.undo_steps(), steps + 1);
    EXPECT_TRUE(f.clip(id).muted && f.clip(other).muted);

    ASSERT_TRUE(f.eval("size_clip(" + c + ", 1.0, 2.5)"));
    EXPECT_EQ(f.clip(id).timeline_start_sec, 1.0);
    // 2 s of source now fill 2.5 s, a stretch of 1.25.
    EXPECT_EQ(points_of(f.clip(id)), (std::vector<m::WarpPoint>{{0, 0}, {2.0, 2.5}}));

    ASSERT_TRUE(f.eval(fmt::format("follow_level({}, {}, 0.5)", c, other.value)));
    EXPECT_EQ(f.clip(id).level_follow, (m::LevelFollow{other, 0.5}));
    // A strength of 0 removes the setting instead of storing a follow with no effect.
    ASSERT_TRUE(f.eval(fmt::format("follow_level({}, {}, 0)", c, other.value)));
    EXPECT_EQ(f.clip(id).level_follow, std::nullopt);
}

TEST(ClipSettings, WarpEditsAndRefusedRenders) {
    Fixture f;
    write_wav(f.dir.path / "tone.wav", 1, 4.0);
    const m::ClipId id = f.import("tone.wav");
    const std::string c = std::to_string(id.value);
    ASSERT_TRUE(f.eval("set_warp(" + c + ", [[0, 0], [4, 4]])"));
    // Counted after the first call, as only the repeated, equal map has to leave the history
    // alone.
    const std::size_t steps = f.session().controller.undo_steps();
    ASSERT_TRUE(f.eval("set_warp(" + c + ", [[0, 0], [4, 4]])"));
    EXPECT_EQ(f.session().controller.undo_steps(), steps);  // nothing changed, no step

    ASSERT_TRUE(f.eval("stretch_clip(" + c + ", 2)"));
    // 4 s at a ratio of 2.
    EXPECT_EQ(f.clip(id).duration_sec, 8.0);
    ASSERT_TRUE(f.eval("reset_warp(" + c + ")"));
    EXPECT_EQ(points_of(f.clip(id)), (std::vector<m::WarpPoint>{{0, 0}, {4, 4}}));
    ASSERT_TRUE(f.eval("add_warp_point(" + c + ", 2, 3)"));
    // The new point splits the clip into stretches of 3 / 2 = 1.5 and 1 / 2 = 0.5, the second just
    // on the lower limit.
    EXPECT_EQ(points_of(f.clip(id)), (std::vector<m::WarpPoint>{{0, 0}, {2, 3}, {4, 4}}));
    auto listed = f.eval("warp_points(" + c + ")");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->as_array().size(), 3u);

    // A note shift that with the clip's transposition goes past an octave cannot render: refused,
    // and the project keeps its notes.
    ASSERT_TRUE(f.eval("set_clip_transpose(" + c + ", 10)"));
    const m::Project before = f.session().project();
    // The fourth number is the shift in cents: 500 on top of 10 semitones makes 15, past the 12
    // allowed, while the 100 used below makes 11.
    EXPECT_NE(f.error_of("set_pitch_map(" + c + ", [[0, 4, 60, 500]])"), "<no error>");
    EXPECT_EQ(f.session().project(), before);
    ASSERT_TRUE(f.eval("set_pitch_map(" + c + ", [[0, 4, 60, 100]])"));
    EXPECT_EQ(f.clip(id).pitch_map.notes.size(), 1u);
}

// Points added one by one are checked around each new point, but only while the clip keeps the
// map the last check passed: a map that came another way (a project file, whose rules are looser)
// is checked whole, and a fault far from the new point refuses it.
TEST(ClipSettings, AWarpPointIsCheckedAroundItOnlyOnAMapCheckedBefore) {
    Fixture f;
    write_wav(f.dir.path / "tone.wav", 1, 4.0);
    const m::ClipId id = f.import("tone.wav");
    const std::string c = std::to_string(id.value);
    // Goes through a script function, which checks the whole map and leaves the session a record
    // of the list that passed.
    ASSERT_TRUE(f.eval("set_warp(" + c + ", [[0, 0], [1, 1], [4, 4]])"));
    ASSERT_TRUE(f.eval("add_warp_point(" + c + ", 3, 3.1)"));
    EXPECT_EQ(points_of(f.clip(id)), (std::vector<m::WarpPoint>{{0, 0}, {1, 1}, {3, 3.1}, {4, 4}}));
    // The clip keeps the very list that was checked (no copy on the way), so the next edit may
    // check around its point.
    ASSERT_TRUE(f.session().checked_warp.has_value());
    // Compares the storage and not the contents: an equal copy would fail here, since sharing is
    // how the next edit knows the map is the one already checked.
    EXPECT_TRUE(f.clip(id).warp_map.points.shares_with(f.session().checked_warp->points));

    // Three times as long in its first second.
    m::WarpMap loose;
    // Only the first segment breaks the limits, with 3 s for 1 s of source; the other two have a
    // stretch of 1.
    loose.points = m::CowSeq<m::WarpPoint>({{0, 0}, {1, 3}, {2, 4}, {4, 6}});
    // Applied straight to the controller, past the script function's check, so the clip no longer
    // shares its list with the record in the session.
    ASSERT_TRUE(f.session().controller.apply_edit(m::edits::SetClipWarp{id, loose, 6}));
    const m::Project before = f.session().project();
    const std::string refused = "warp segments need distinct source/output frames and stretch 0.5..2";
    // Each edit is harmless where it happens: the added point keeps a stretch of 1, the moved one
    // gives 1.1 and 0.95, and the removal joins two segments of stretch 1. Only a check of the
    // whole map meets the fault in the first second.
    for (const std::string& edit : {"add_warp_point(" + c + ", 3, 5)", "set_warp_point(" + c + ", 2, 2, 4.1)",
                                    "remove_warp_point(" + c + ", 2)"}) {
        EXPECT_NE(f.error_of(edit).find(refused), std::string::npos) << edit;
        EXPECT_EQ(f.session().project(), before) << edit;
    }
}

}  // namespace
