/*
 * Tests rendering and measuring a stretch of a project, measuring audio files, and parsing the
 * script options that describe a render. The session tests generate two short WAV files and import
 * them; render_for_measurement hands back samples, so frame counts and values can be compared,
 * while measure_range, measure_parts and measure_file are checked through their results and
 * errors. The session's progress object ties several tests together: it carries cancel requests
 * and deadlines, and it must read inactive once a render has finished, stopped or been refused.
 * Option parsing needs no session and works on script values alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "measure/measure_project.hpp"
#include "measure/render_options.hpp"
#include "analysis/loudness.hpp"
#include "analysis/measurement_json.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/wait.hpp"

namespace {

using namespace daw;
using measure::RenderOptions;
using script::testing::make_session;
using script::testing::TempFolder;
using script::testing::write_test_wav;
namespace m = daw::model;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The list comes by value, so moving it into the project leaves the caller's own copy intact.
// Tests compare against that copy later.
m::Project with_parts(std::vector<m::SongPart> parts) {
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.parts = std::move(parts);
    return p;
}

// Two imported files of 4800 frames at 48 kHz, each on a track of its own.
struct ProjectFixture {
    // Both clips are imported at 0 s, so they sound together and the project ends after 4800 /
    // 48000 = 0.1 s. The frame counts in the tests below follow from that length.
    explicit ProjectFixture(std::vector<m::SongPart> parts = {}) : session(make_session(with_parts(parts), dir.path)) {
        write_test_wav(dir.path / "a.wav", 48000, 4800, 1.0f);
        write_test_wav(dir.path / "b.wav", 48000, 4800, 3.0f);
        auto imported = script::import_files(session, {{std::nullopt, "a.wav"}, {std::nullopt, "b.wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
        EXPECT_EQ(session.project().tracks.size(), 2u);
    }
    // Looks a track up by its position in the project, without a bounds check: i must be 0 or 1
    // here.
    m::TrackId track(std::size_t i) const { return session.project().tracks[i].id; }
    // Must stay above session: members are built in declaration order, and the session is made
    // from dir.path. On the way out the session goes first and the folder after it.
    TempFolder dir;
    script::ScriptSession session;
};

// An empty end leaves the range open, so it runs to the end of the project. Fields not set here
// keep the defaults of RenderOptions.
RenderOptions range(double start, std::optional<double> end, double pre_roll = 0.0, double tail = 0.0) {
    RenderOptions o;
    o.start = start;
    o.end = end;
    o.pre_roll = pre_roll;
    o.tail = tail;
    return o;
}

// Gives 0 for an empty buffer. A NaN sample is passed over, because std::max keeps its first
// argument when the comparison with NaN is false.
float peak(const std::vector<float>& v) {
    float p = 0.0f;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

TEST(MeasureRange, RefusesBadRangesBeforeRendering) {
    ProjectFixture f;
    // A missing source would fail the render; the range check must come first.
    std::filesystem::remove(f.dir.path / "a.wav");
    // Both caches are dropped as well, since audio still held in memory could let a render succeed
    // without the removed file.
    f.session.audio_cache.reset();
    f.session.prepared_cache.reset();
    // In order: empty, reversed, negative tail, infinite pre-roll, NaN start, negative start
    // without an end, infinite end. NaN fails every ordered comparison, so the check has to be
    // written so that a false comparison refuses the range.
    const RenderOptions bad[] = {range(1.0, 1.0),  range(1.0, 0.5),        range(0.0, 1.0, 0.0, -0.1),
                                 range(0.0, 1.0, kInf), range(kNaN, 1.0), range(-0.5, std::nullopt),
                                 range(0.0, kInf)};
    for (const RenderOptions& o : bad) {
        auto r = measure::measure_range(f.session, o, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "a render range needs 0 <= start < end and pre-roll and tail from 0 s");
    }
    // A refused range must not leave the session marked as rendering.
    EXPECT_FALSE(f.session.progress->active.load());
    // Negative zero compares equal to 0, so it passes as a valid start.
    EXPECT_TRUE(measure::check_render_range(range(-0.0, 1.0)));
}

TEST(MeasureRange, UnknownTrackIsCheckedBeforeTheRange) {
    ProjectFixture f;
    // The range is reversed too, so two errors are possible; the message shows which check ran
    // first.
    auto r = measure::measure_range(f.session, range(1.0, 0.0), m::TrackId{99});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "track 99 not found");
}

TEST(MeasureRange, RenderCoversRangeAndTailButNotPreRoll) {
    ProjectFixture f;
    // No end is given, so the render stops where the project does, at 4800 frames.
    auto whole = measure::render_for_measurement(f.session, range(0.0, std::nullopt), std::nullopt, "measure");
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->left.size(), 4800u);
    EXPECT_EQ(whole->right.size(), 4800u);

    // Start 0.01 s is frame 480, end 0.05 s is frame 2400 and the 0.02 s tail adds 960 frames, so
    // the result covers frames 480 to 3360 of the project: 2880 in all.
    auto tailed = measure::render_for_measurement(f.session, range(0.01, 0.05, 0.0, 0.02), std::nullopt, "measure");
    ASSERT_TRUE(tailed);
    EXPECT_EQ(tailed->left.size(), 2400u + 960u - 480u);
    // The tail's audio is the project's own audio after the end.
    EXPECT_FLOAT_EQ(tailed->left.back(), whole->left[3360 - 1]);

    // The pre-roll of 0.05 s moves the start of rendering back to 0 s, but that audio is dropped:
    // 0.03 s * 48000 = 1440 frames remain, and the first one is project frame 0.05 * 48000 = 2400.
    auto pre = measure::render_for_measurement(f.session, range(0.05, 0.08, 0.05), std::nullopt, "measure");
    ASSERT_TRUE(pre);
    ASSERT_EQ(pre->left.size(), 1440u);
    EXPECT_FLOAT_EQ(pre->left.front(), whole->left[2400]);

    EXPECT_FALSE(f.session.progress->active.load());
    // Three renders have run by now and the count is still 1, so each render sets it afresh and
    // does not add to it.
    EXPECT_EQ(f.session.progress->step_count.load(), 1u);
    // Renders for measurement leave the session's preparation times at zero.
    EXPECT_EQ(f.session.cache_prep_seconds, 0.0);
    EXPECT_EQ(f.session.graph_prep_seconds, 0.0);

    auto measured = measure::measure_range(f.session, range(0.0, std::nullopt), std::nullopt);
    ASSERT_TRUE(measured) << measured.error().message();
}

TEST(MeasureRange, OneTrackIsSoloedAndUnmutedInACopyOnly) {
    ProjectFixture f;
    const m::TrackId first = f.track(0), second = f.track(1);
    // Muting goes through the controller, as a real edit would. The copy of the project is taken
    // after it, so the comparison below covers only what the renders do.
    ASSERT_TRUE(f.session.controller.apply_edit(m::edits::SetTrackMuted{first, true}));
    const m::Project before = f.session.project();

    auto mix = measure::render_for_measurement(f.session, range(0.0, std::nullopt), std::nullopt, "measure");
    auto muted_one = measure::render_for_measurement(f.session, range(0.0, std::nullopt), first, "measure");
    auto other = measure::render_for_measurement(f.session, range(0.0, std::nullopt), second, "measure");
    ASSERT_TRUE(mix && muted_one && other);
    // The chosen track is muted in the project, so an audible peak proves that the render lifted
    // the mute.
    EXPECT_GT(peak(muted_one->left), 0.1f);
    // With the first track muted the mix is the second track alone.
    EXPECT_EQ(mix->left, other->left);
    // The two files were written with different last arguments, so equal buffers here would mean
    // that the track choice was ignored.
    EXPECT_NE(muted_one->left, other->left);
    // Compares the whole project by value: solo and mute changes made for a render must not reach
    // the session.
    EXPECT_EQ(f.session.project(), before);

    auto measured = measure::measure_range(f.session, range(0.0, std::nullopt), first);
    ASSERT_TRUE(measured) << measured.error().message();
}

TEST(MeasureRange, CancellingStopsTheRender) {
    ProjectFixture f;
    // The thread holds its own shared pointer to the progress object, so the object lives as long
    // as the thread needs it.
    std::shared_ptr<script::TaskProgress> progress = f.session.progress;
    std::thread canceller([progress] {
        // measure_range blocks the test's thread, so the request has to come from another one.
        // Waiting for the active flag makes it arrive during the render and not before it.
        EXPECT_TRUE(testsupport::eventually([&] { return progress->active.load(); }));
        script::request_cancel(*progress);
    });
    // Ten minutes of (mostly silent) range, about a second of rendering: far longer than the
    // canceller needs to see it start.
    auto r = measure::measure_range(f.session, range(0.0, 600.0), std::nullopt);
    // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the render was cancelled");
    EXPECT_FALSE(progress->active.load());
}

// A script's time limit stops a long render as a cancel request does; the clock stands still.
TEST(MeasureRange, AScriptDeadlineStopsTheRender) {
    ProjectFixture f;
    testsupport::ManualClock clock;
    f.session.progress->clock = &clock;
    // The deadline equals the current time of a clock that does not move, so a deadline counts as
    // reached at the exact moment and not only after it.
    f.session.progress->deadline = clock.now();
    auto r = measure::measure_range(f.session, range(0.0, 600.0), std::nullopt);
    // The error text is the same as for a cancel request, so callers cannot tell the two apart by
    // the message.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the render was cancelled");
    EXPECT_FALSE(f.session.progress->active.load());
}

TEST(MeasureParts, PartsKeepTheirBoundsAndAreMeasuredInsideTheRenderedRange) {
    // The last argument of the calls below equals the length of the range, such as 0.05 - 0.02 =
    // 0.03 s. Verse overlaps that range, while Intro ends exactly where it starts.
    const std::vector<m::SongPart> parts{{"Intro", 0.0, 0.02}, {"Verse", 0.02, 0.07}, {"Outro", 0.07, 1.0}};
    // Once one part overlaps the range, every part is listed with its own bounds.
    EXPECT_EQ(measure::song_parts_in_range(parts, range(0.02, 0.05), 0.03), parts);
    // Touching the range is not overlapping it.
    EXPECT_FALSE(measure::song_parts_in_range({{"Intro", 0.0, 0.02}}, range(0.02, 0.05), 0.03));
    auto none = measure::song_parts_in_range({}, range(0.0, 1.0), 1.0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "the range has no song parts; add them with add_part");

    ProjectFixture f(parts);
    auto whole = measure::render_for_measurement(f.session, range(0.0, std::nullopt), std::nullopt, "measure");
    // The range cuts into the first and last part. Intro is measured over 0.01 to 0.02 s and Outro
    // over 0.07 to 0.08 s, although their entries still report 0.0 and 1.0 as the outer bounds.
    auto entries = measure::measure_parts(f.session, range(0.01, 0.08), std::nullopt);
    ASSERT_TRUE(whole && entries) << (entries ? "" : entries.error().message());
    ASSERT_EQ(entries->size(), 3u);
    // The stretches that are really measured, each part clipped to the range. At 48 kHz they are
    // frames 480 to 960, 960 to 3360 and 3360 to 3840.
    const double bounds[][2] = {{0.01, 0.02}, {0.02, 0.07}, {0.07, 0.08}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*entries)[i].name, parts[i].name);
        EXPECT_DOUBLE_EQ((*entries)[i].start, parts[i].start_sec);
        EXPECT_DOUBLE_EQ((*entries)[i].end, parts[i].end_sec);
        EXPECT_FALSE((*entries)[i].reference);
        // Each part is measured over its own slice of the mix.
        const auto first = static_cast<std::ptrdiff_t>(std::lround(bounds[i][0] * 48000));
        // Rounded and not truncated, because a product such as 0.07 * 48000 need not be exact in a
        // double and could lose a frame. The whole render starts at 0 s, so song time indexes it
        // directly.
        const auto last = static_cast<std::ptrdiff_t>(std::lround(bounds[i][1] * 48000));
        const std::vector<float> slice(whole->left.begin() + first, whole->left.begin() + last);
        const auto expected = analysis::measure_loudness(slice, std::vector<float>(whole->right.begin() + first,
                                                                                   whole->right.begin() + last),
                                                         48000);
        // Comparing the JSON forms covers every value they contain in one check.
        EXPECT_EQ(analysis::measurement_json((*entries)[i].measurement), analysis::measurement_json(expected));
    }
    ProjectFixture no_parts;
    auto outside = measure::measure_parts(no_parts.session, range(0.0, std::nullopt), std::nullopt);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(), "the range has no song parts; add them with add_part");
    // The refusal for missing parts must also leave the progress inactive.
    EXPECT_FALSE(no_parts.session.progress->active.load());
}

TEST(MeasureFile, ReadsRelativeToTheProjectFolder) {
    ProjectFixture f;
    // Starts at frame 0.05 * 48000 = 2400 of 4800, so half of the file is left.
    auto pair = measure::load_audio_relative(f.session, "a.wav", 0.05, std::nullopt);
    ASSERT_TRUE(pair) << pair.error().message();
    EXPECT_EQ(pair->left.size(), 2400u);
    EXPECT_EQ(pair->left, pair->right);  // mono gives two equal channels
    // An absolute path is accepted too. The end cuts the result to 0.01 s, or 480 frames.
    auto cut = measure::load_audio_relative(f.session, f.dir.path / "a.wav", 0.0, 0.01);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->left.size(), 480u);
    EXPECT_TRUE(measure::measure_file(f.session, "a.wav", 0.0, std::nullopt));

    // 0.1 s of 5.1 at 44.1 kHz, measured block by block on every channel, with the same texts.
    {
        // The header needs the size of the data in advance: 4410 frames * 6 channels * 4 bytes =
        // 105840 bytes.
        auto bytes = graph::wav_header(graph::RenderFormat::Float32, 6, 44100, 4410 * 6 * 4);
        for (int i = 0; i < 4410 * 6; ++i) {
            // i / 6 is an integer division that gives the frame number, so all six channels of a
            // frame carry the same sample.
            const float v = 0.25f * static_cast<float>(std::sin(0.05 * (i / 6)));
            const auto* b = reinterpret_cast<const unsigned char*>(&v);
            // Appends the float in the machine's own byte order, which matches WAV only on a
            // little-endian host.
            bytes.insert(bytes.end(), b, b + 4);
        }
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before it is measured.
        std::ofstream(f.dir.path / "s51.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto surround = measure::measure_file(f.session, "s51.wav", 0.0, std::nullopt);
    ASSERT_TRUE(surround) << surround.error().message();
    EXPECT_EQ(surround->channels, 6u);

    // Both files last 0.1 s (4800 / 48000 and 4410 / 44100), so one set of texts fits both. The
    // messages carry the full path although the call passes a relative name.
    for (const char* name : {"a.wav", "s51.wav"}) {
        const std::string file = (f.dir.path / name).string();
        struct Case {
            double start;
            std::optional<double> end;
            std::string text;
        } cases[] = {
            {0.2, std::nullopt, file + " has nothing between 0.2 s and its end (0.1 s)"},
            {0.05, 0.05, file + " has nothing between 0.05 s and its end (0.1 s)"},
            {0.05, 0.01, file + " has nothing between 0.05 s and its end (0.1 s)"},
            {-1.0, std::nullopt, file + " has nothing between -1 s and its end (0.1 s)"},
        };
        // Start beyond the file, empty range, reversed range and negative start share one message,
        // which quotes the start and the file's length but not the requested end.
        for (const Case& c : cases) {
            auto r = measure::measure_file(f.session, name, c.start, c.end);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.text);
        }
    }
    auto missing = measure::measure_file(f.session, "missing.wav", 0.0, std::nullopt);
    ASSERT_FALSE(missing);
    // Only the kind of error is checked here, not its text.
    EXPECT_EQ(missing.error().kind, script::AppError::Kind::Audio);
}

TEST(RenderOptions, ReadsEveryKeyAndRefusesBadValues) {
    // Whole numbers are accepted where seconds are expected: start is the integer 1 and reads as
    // 1.0.
    rhai::Map map{{"start", rhai::Value(1)},     {"end", rhai::Value(2.5)},      {"pre_roll", rhai::Value(0.5)},
                  {"tail", rhai::Value(0.25)},   {"threads", rhai::Value(2)},    {"format", rhai::Value("pcm24")},
                  {"track", rhai::Value(3)},     {"tracks", rhai::Value(rhai::Array{rhai::Value(4), rhai::Value(4)})},
                  {"master", rhai::Value(false)}, {"parts", rhai::Value(true)}};
    // Keys the caller allows beyond the standard ones. Their values are not interpreted but handed
    // back in extra.
    const std::vector<std::string> keys{"parts"};
    auto o = measure::parse_render_options(map, keys);
    ASSERT_TRUE(o) << o.error().message();
    EXPECT_EQ(o->start, 1.0);
    EXPECT_EQ(o->end, 2.5);
    EXPECT_EQ(o->pre_roll, 0.5);
    EXPECT_EQ(o->tail, 0.25);
    EXPECT_EQ(o->threads, 2u);
    EXPECT_EQ(o->format, graph::RenderFormat::Pcm24);
    // track and tracks add up to one list, with the single track first. The repeated 4 stays in,
    // so duplicates are not removed by parsing.
    EXPECT_EQ(o->tracks, (std::vector<m::TrackId>{m::TrackId{3}, m::TrackId{4}, m::TrackId{4}}));
    EXPECT_FALSE(o->master);
    ASSERT_EQ(o->extra.count("parts"), 1u);
    // A unit value for end means the same as leaving end out.
    auto unit_end = measure::parse_render_options(rhai::Map{{"end", rhai::Value()}}, {});
    ASSERT_TRUE(unit_end);
    EXPECT_FALSE(unit_end->end);

    struct Case {
        const char* key;
        rhai::Value value;
        const char* text;
    } cases[] = {
        {"start", rhai::Value("1"), "render option start is a number of seconds"},
        {"end", rhai::Value(true), "render option end is a number of seconds"},
        {"track", rhai::Value(-1), "track is a track ID"},
        {"tracks", rhai::Value(1), "tracks is a list of track IDs"},
        {"tracks", rhai::Value(rhai::Array{rhai::Value(1.0)}), "track IDs are numbers"},
        {"master", rhai::Value(1), "master is true or false"},
        {"format", rhai::Value("PCM16"), "format must be float32, pcm24 or pcm16"},
        {"threads", rhai::Value(-2), "threads is a number of chains at once (0: one per core)"},
        {"parts", rhai::Value(true), "unknown option parts (start, end, pre_roll, tail, format, threads, tracks, master)"},
    };
    // Each map holds a single key, so the error can only come from that one. No extra keys are
    // allowed here, which is why parts is unknown although the first map could use it. Format
    // names are case-sensitive, and a float is refused as a track ID even when it is whole.
    for (const Case& c : cases) {
        auto r = measure::parse_render_options(rhai::Map{{c.key, c.value}}, {});
        ASSERT_FALSE(r) << c.key;
        EXPECT_EQ(r.error().message(), c.text);
    }
    // The list of options in the message depends on the caller: with a key of its own, it says
    // track in place of tracks and ends with that key.
    auto with_keys = measure::parse_render_options(rhai::Map{{"x", rhai::Value(1)}}, keys);
    ASSERT_FALSE(with_keys);
    EXPECT_EQ(with_keys.error().message(),
              "unknown option x (start, end, pre_roll, tail, format, threads, track, master, parts)");
}

}  // namespace
