/*
 * Checks how a project becomes a graph of track nodes: gains, pans, inserts, instrument notes, end
 * frames and the wording of refusals. The helpers build small valid pieces; a test assembles them
 * into a Track, copies that into the Project and passes it on with the decoded audio. Times go in
 * as seconds and come out as frames at 48000 Hz. The project, the audio map and the insert
 * instances are linked by ids alone, so an id used in one has to match the others. Results are
 * asserted to hold a value or an error before their contents are read.
 */
#include "graph/source_prep_graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace daw::graph;
using daw::model::AudioSource;
using daw::model::Clip;
using daw::model::Project;
using daw::model::Track;

namespace {

// Describes a plug-in without running one: make_processor hands back null, so it serves tests that
// look at the graph's data and process no sound. Parameter 1 is stepped over 0 to 10, parameter 2
// is continuous over -1 to 1, and other ids are unknown, which lets a test tell clamping, rounding
// and dropped lanes apart. The latency is passed through however large it is, so a limit on it has
// to come from the graph.
class FakeInsert : public HostedInsert {
public:
    explicit FakeInsert(std::uint32_t latency) : latency_(latency) {}
    std::unique_ptr<InsertProcessor> make_processor(std::size_t) const override { return nullptr; }
    std::optional<ParamInfo> parameter(std::uint32_t id) const override {
        if (id == 1) return ParamInfo{0.0, 10.0, true};
        if (id == 2) return ParamInfo{-1.0, 1.0, false};
        return std::nullopt;
    }
    std::uint32_t latency() const override { return latency_; }

private:
    std::uint32_t latency_;
};

// Fills every channel with the same sine, peaking at 0.2, always at 48000 Hz. The frame count has
// to equal the one in the AudioSource it is paired with; a refusal case below passes 24000 frames
// to break that match.
SharedAudio tone(std::size_t frames, std::size_t channels = 1) {
    std::vector<std::vector<float>> data(channels, std::vector<float>(frames));
    for (auto& channel : data)
        for (std::size_t i = 0; i < frames; ++i) channel[i] = static_cast<float>(0.2 * std::sin(0.05 * i));
    return *audio_from_channels(48000, std::move(data));
}

// Source 1 is declared as mono, 48000 Hz and 48000 frames long, one second in all, so tone(48000)
// is the buffer that fits it.
Project base_project() {
    Project project = daw::model::project_new("p", 48000, 120);
    project.audio_sources.push_back(AudioSource{{1}, "a.wav", 48000, 1, 48000, ""});
    return project;
}

// Ties the clip to source 1, the one base_project declares. The name stays "c" unless a test sets
// it, and that name, not the id, turns up in error messages.
Clip clip(std::uint64_t id, double start, double duration) {
    Clip c;
    c.id = {id};
    c.name = "c";
    c.source_id = {1};
    c.timeline_start_sec = start;
    c.duration_sec = duration;
    return c;
}

// The path is just text here: an insert counts as loaded when the InsertInstances map holds an
// entry for its id.
daw::model::PluginInsert plugin(std::uint64_t id, bool bypass = false) {
    daw::model::PluginInsert insert;
    insert.id = {id};
    insert.plugin.name = "fx";
    insert.plugin.id = "com.example.fx";
    insert.plugin.path = "/usr/lib/clap/fx.clap";
    insert.bypass = bypass;
    return insert;
}

}  // namespace

TEST(PrepareSources, ProjectWithoutClipsHasOneNodePerTrackAndNoEnd) {
    Project project = base_project();
    project.tracks.push_back(daw::model::track_new({1}, "one"));
    project.tracks.push_back(daw::model::track_new({2}, "two"));
    // A track gets its node even with nothing on it, and a buffer that no clip plays is accepted.
    auto graph = prepare_sources(project, {{{1}, tone(48000)}});
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    EXPECT_EQ(graph->tracks.size(), 2u);
    EXPECT_EQ(graph->end_frame, 0u);
    EXPECT_EQ(graph->sample_rate, 48000u);
    EXPECT_EQ(graph->tempo_bpm, 120.0);
}

TEST(PrepareSources, NodesCarryGainsPanAndClips) {
    Project project = base_project();
    Track a = daw::model::track_new({1}, "a");
    // The formula 10^(-120/20) would give 0.000001, yet the gain is expected to be exactly 0: this
    // level counts as silence.
    a.gain_db = -120.0f;
    a.pan = -1.0f;
    // Ends at 2.0 + 0.5 = 2.5 s, frame 120000, while the heard clip ends at frame 24000, so the
    // end frame shows which of the two set it.
    Clip muted = clip(10, 2.0, 0.5);
    muted.muted = true;
    a.clips.push_back(clip(11, 0.0, 0.5));
    a.clips.push_back(muted);
    Track b = daw::model::track_new({2}, "b");
    b.pan = 0.0f;
    project.tracks.push_back(a);
    project.tracks.push_back(b);
    auto graph = prepare_sources(project, {{{1}, tone(48000)}});
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    const TrackNode& na = graph->tracks[0];
    EXPECT_EQ(na.gain, 0.0f);
    EXPECT_EQ(na.mono_pan_left, 1.0f);
    EXPECT_EQ(na.mono_pan_right, 0.0f);
    EXPECT_EQ(na.stereo_pan_left, 1.0f);
    EXPECT_EQ(na.stereo_pan_right, 0.0f);
    ASSERT_EQ(na.sources.size(), 1u);  // the muted clip plays nothing
    EXPECT_EQ(graph->end_frame, 120000u);  // but reaches furthest
    const TrackNode& nb = graph->tracks[1];
    // Centre pan treats the two kinds of source differently: mono goes to both sides at 0.7071,
    // the square root of one half, so the summed power stays 1, while stereo keeps full gain on
    // both sides.
    EXPECT_NEAR(nb.mono_pan_left, 0.70710677f, 1e-6f);
    EXPECT_NEAR(nb.mono_pan_right, 0.70710677f, 1e-6f);
    EXPECT_EQ(nb.stereo_pan_left, 1.0f);
    EXPECT_EQ(nb.stereo_pan_right, 1.0f);
}

TEST(PrepareSources, InsertsNeedALoadedUnbypassedInstance) {
    Project project = base_project();
    Track t = daw::model::track_new({1}, "t");
    daw::model::PluginInsert automated = plugin(1);
    // A point holds time, value and curve. The 12.6 lies above the range and ends as 10, and 2.5
    // ends on the whole step 3.
    automated.automation[1] = {{0.0, 12.6, 0.0}, {1.0, 2.5, 0.0}};  // stepped 0..10
    automated.automation[2] = {{0.0, 0.5, 0.3}};
    automated.automation[9] = {{0.0, 1.0, 0.0}};  // unknown to the plug-in
    t.inserts.push_back(automated);
    t.inserts.push_back(plugin(2, /*bypass=*/true));
    t.inserts.push_back(plugin(3));  // not loaded
    t.inserts.push_back(plugin(4));
    project.tracks.push_back(t);
    // Id 3 is left out, so that insert counts as not loaded, and insert 2 has an instance but is
    // bypassed. Both vanish from the node, which leaves inserts 1 and 4. The last instance reports
    // 1048576 frames of latency, which the graph caps at 262144.
    const InsertInstances instances{{{1}, std::make_shared<FakeInsert>(100)},
                                    {{2}, std::make_shared<FakeInsert>(50)},
                                    {{4}, std::make_shared<FakeInsert>(1u << 20)}};
    ClipRenderCache cache = new_render_cache();
    auto graph = prepare_sources_with_cache(project, {{{1}, tone(48000)}}, cache, instances);
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    const TrackNode& node = graph->tracks[0];
    ASSERT_EQ(node.inserts.size(), 2u);
    EXPECT_EQ(node.inserts[0].insert_id, daw::model::InsertId{1});
    EXPECT_EQ(node.inserts[1].latency, 262144u);
    // The track's latency sums the kept inserts after the cap; the bypassed insert's 50 frames add
    // nothing.
    EXPECT_EQ(node.latency, 100u + 262144u);
    const auto& lanes = node.inserts[0].param_lanes;
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].param, 1u);
    EXPECT_TRUE(lanes[0].hold);
    EXPECT_EQ(lanes[0].points[0].value, 10.0);
    EXPECT_EQ(lanes[0].points[1].value, 3.0);  // 2.5 rounds away from zero
    EXPECT_EQ(lanes[0].points[1].frame, 48000u);
    // Curves are stored for a lane that bends: both curves of parameter 1 are 0, so its list is
    // empty, while parameter 2 keeps its 0.3. Code that reads curves has to accept an empty list
    // beside a full list of points.
    EXPECT_TRUE(lanes[0].curves.empty());
    EXPECT_EQ(lanes[1].curves, std::vector<double>{0.3});

    // With no instances passed, no insert counts as loaded, so the same project builds without
    // them instead of failing.
    auto without = prepare_sources(project, {{{1}, tone(48000)}});
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(without->tracks[0].inserts.empty());
    EXPECT_EQ(without->tracks[0].latency, 0u);
}

TEST(PrepareSources, InstrumentGetsTheNotesOfItsMidiClips) {
    Project project = base_project();
    Track t = daw::model::track_new({1}, "t");
    t.instrument = plugin(5);
    daw::model::MidiClip midi;
    midi.id = {20};
    midi.timeline_start_sec = 1.0;
    midi.duration_sec = 1.0;
    // Note times count from the clip's start at frame 48000. The first note would run to 3.0 s,
    // frame 144000, and is cut to 96000. The second starts at 1.5 s, frame 72000, and its length
    // rounds to nothing, so its end is moved to 72001 to keep it from being empty.
    midi.notes.push_back({0.0, 2.0, 60, 0.5f, 0});    // cut at the clip's end
    midi.notes.push_back({0.5, 1e-9, 62, 0.8f, 1});   // shorter than a frame: one frame
    midi.notes.push_back({1.5, 0.1, 64, 0.8f, 0});    // starts after the clip
    midi.controls.push_back({0.25, 7, 0.5f, 0});
    t.midi_clips.push_back(midi);
    project.tracks.push_back(t);
    ClipRenderCache cache = new_render_cache();
    // An instrument is found by insert id in the same map as the effects, hence key 5, and its
    // latency counts towards the track's in the same way.
    auto graph = prepare_sources_with_cache(project, {{{1}, tone(48000)}}, cache, {{{5}, std::make_shared<FakeInsert>(7)}});
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    const auto& instrument = graph->tracks[0].instrument;
    ASSERT_TRUE(instrument.has_value());
    EXPECT_EQ(graph->tracks[0].latency, 7u);
    ASSERT_EQ(instrument->schedule.notes.size(), 2u);
    EXPECT_EQ(instrument->schedule.notes[0].start, 48000u);
    EXPECT_EQ(instrument->schedule.notes[0].end, 96000u);
    EXPECT_EQ(instrument->schedule.notes[1].start, 72000u);
    EXPECT_EQ(instrument->schedule.notes[1].end, 72001u);
    ASSERT_EQ(instrument->schedule.controls.size(), 1u);
    EXPECT_EQ(instrument->schedule.controls[0].frame, 60000u);
    EXPECT_EQ(graph->end_frame, 96000u);
}

TEST(PrepareSources, VideoClipsReachThePlaybackEndButNotTheMixEnd) {
    Project project = base_project();
    project.video_sources.push_back({{5}, "film.mp4", std::nullopt, 320, 180, 25.0, 8.0});
    Track film = daw::model::track_new({1}, "film");
    film.video = true;
    const auto video_clip = [](std::uint64_t id, double start, double duration, bool muted) {
        daw::model::VideoClip v;
        v.id = {id};
        v.name = "film";
        v.source_id = {5};
        v.timeline_start_sec = start;
        v.duration_sec = duration;
        v.muted = muted;
        return v;
    };
    // The two clips end at 3.0 s and 5.5 s, so the later, muted one sets the video end: 5.5 *
    // 48000 = 264000.
    film.video_clips.push_back(video_clip(20, 1.0, 2.0, false));
    film.video_clips.push_back(video_clip(21, 4.0, 1.5, true));  // muted pictures still count
    project.tracks.push_back(film);
    // No audio is passed at all. Source 1 is declared but not played, so its missing buffer is no
    // error.
    auto only_video = prepare_sources(project, {});
    ASSERT_TRUE(only_video.has_value()) << only_video.error().message();
    EXPECT_EQ(only_video->end_frame, 0u);
    EXPECT_EQ(only_video->video_end_frame, 264000u);
    EXPECT_EQ(playback_end_frame(*only_video), 264000u);

    Track sound = daw::model::track_new({2}, "sound");
    // The sound ends at 6.0 s, frame 288000, past the pictures' 264000. With the earlier result
    // this shows that playback_end_frame yields the later of the two ends.
    sound.clips.push_back(clip(11, 5.0, 1.0));
    project.tracks.push_back(sound);
    auto longer_sound = prepare_sources(project, {{{1}, tone(48000)}});
    ASSERT_TRUE(longer_sound.has_value()) << longer_sound.error().message();
    EXPECT_EQ(longer_sound->end_frame, 288000u);
    EXPECT_EQ(playback_end_frame(*longer_sound), 288000u);
}

TEST(PrepareSources, FirstErrorEndsTheBuild) {
    Project project = base_project();
    Track t = daw::model::track_new({1}, "t");
    // At 0.4 of a frame, start and end both round to frame 0. A clip left with no frames is an
    // error, not something to drop quietly.
    t.clips.push_back(clip(7, 0.0, 0.4 / 48000));
    project.tracks.push_back(t);
    auto empty = prepare_sources(project, {{{1}, tone(48000)}});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "clip \"c\" on track \"t\" is shorter than one output frame after rounding");

    // Two sources sharing id 1 break the model's own rules, and the error's kind tells that apart
    // from trouble met while placing clips.
    Project duplicate = base_project();
    duplicate.audio_sources.push_back(duplicate.audio_sources[0]);
    auto invalid = prepare_sources(duplicate, {});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().kind, PrepareError::Kind::Model);
}

// The user knows a clip by its name and its track's, and a source by its file: a refusal names
// them so, never by the numbers the project links them with.
TEST(PrepareSources, RefusalsNameTheClipAndTrackAsTheUserDoes) {
    // The add function edits the project and a track that is still outside it. The loop copies the
    // track in afterwards, so a case has to finish its changes to the track inside add.
    struct Case {
        const char* name;
        std::function<void(Project&, Track&)> add;
        daw::graph::AudioMap audio;
        std::string message;
    };
    const daw::graph::AudioMap decoded{{{1}, tone(48000)}};
    for (const Case& c : std::vector<Case>{
             {"a clip past the timeline", [](Project&, Track& t) {
                  // 1e18 s at 48000 Hz is 4.8e22 frames, while a 64-bit count ends near 1.8e19, so
                  // the time is refused rather than clamped.
                  Clip far = clip(7, 1e18, 1.0);
                  far.name = "Far away";
                  t.clips.push_back(far);
              }, decoded, "clip \"Far away\" on track \"Keys\" time cannot be represented in audio frames"},
             {"a MIDI clip too long", [](Project&, Track& t) {
                  daw::model::MidiClip midi;
                  midi.id = {9};
                  midi.name = "Pad";
                  midi.duration_sec = 1e300;
                  t.midi_clips.push_back(midi);
              }, decoded, "clip \"Pad\" on track \"Keys\" time cannot be represented in audio frames"},
             {"a video clip past the timeline", [](Project& p, Track& t) {
                  p.video_sources.push_back({{5}, "film.mp4", std::nullopt, 320, 180, 25.0, 8.0});
                  t.video = true;
                  daw::model::VideoClip v;
                  v.id = {4};
                  v.name = "Titles";
                  v.source_id = {5};
                  v.timeline_start_sec = 1e300;
                  v.duration_sec = 1.0;
                  t.video_clips.push_back(v);
              }, decoded, "clip \"Titles\" on track \"Keys\" time cannot be represented in audio frames"},
             {"a clip under a frame", [](Project&, Track& t) {
                  Clip blip = clip(3, 0.0, 0.4 / 48000);
                  blip.name = "Blip";
                  t.clips.push_back(blip);
              }, decoded, "clip \"Blip\" on track \"Keys\" is shorter than one output frame after rounding"},
             {"a source decoded otherwise", [](Project&, Track& t) { t.clips.push_back(clip(3, 0.0, 0.5)); },
              {{{1}, tone(24000)}}, "prepared buffer does not match metadata for source \"a.wav\""},
             {"a source not decoded", [](Project&, Track& t) { t.clips.push_back(clip(3, 0.0, 0.5)); }, {},
              "source \"a.wav\" has no prepared audio buffer"},
         }) {
        Project project = base_project();
        Track t = daw::model::track_new({12}, "Keys");
        c.add(project, t);
        project.tracks.push_back(t);
        auto built = prepare_sources(project, c.audio);
        ASSERT_FALSE(built.has_value()) << c.name;
        // The whole text is compared, so an id slipping into it, such as 12 for this track, fails
        // the case.
        EXPECT_EQ(built.error().message(), c.message) << c.name;
    }
}

TEST(PartLevelVolumePoints, MergeTheLaneAndThePartLevels) {
    Project project = base_project();
    project.parts.push_back({"chorus", 10.0, 20.0});
    Track t = daw::model::track_new({1}, "t");
    t.gain_db = -6.0f;
    // Without a part level the function gives no points at all, not an empty list, so callers have
    // to test the result before reading it.
    EXPECT_FALSE(part_level_volume_points(project, t).has_value());
    t.part_levels["chorus"] = 3.0f;
    auto points = part_level_volume_points(project, t);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), 4u);
    // The part's level is added to the track's own: -6 + 3 = -3 dB in the chorus. The first point
    // lies 0.3 s before the chorus starts at 10.0 and still holds -6, so the change is ramped in
    // ahead of the part, and the last point is back at -6.
    EXPECT_DOUBLE_EQ((*points)[0].time_sec, 9.7);
    EXPECT_DOUBLE_EQ((*points)[0].value, -6.0);
    EXPECT_DOUBLE_EQ((*points)[1].value, -3.0);
    EXPECT_DOUBLE_EQ((*points)[3].value, -6.0);
}
