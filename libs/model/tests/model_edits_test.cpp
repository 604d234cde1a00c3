/*
 * Applies edits to a small in-memory project and checks two things: the outcome text, which is
 * "ok" or the exact error message, and the state the project is left in. Tests start from
 * test_project(), where tracks 1, 2 and 3 sit at indices 0, 1 and 2 and clip 10 lies on track 1,
 * and then add what the case needs. Steps within a test usually share one project, so a later step
 * relies on what the earlier ones left behind and can't be reordered freely. Error texts are
 * compared in full, so rewording a message or changing the order of two checks inside an edit
 * breaks expectations here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/edit.hpp"
#include "model/queries.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

using testing::test_clip;
using testing::test_insert;
using testing::test_project;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Folds the result into one string, so a single comparison covers both success and the exact
// failure message. The edit works on p in place, and callers read p afterwards to see its effect.
std::string run(Project& p, Edit e) {
    auto r = apply_edit_command(p, std::move(e));
    return r ? std::string("ok") : r.error().message();
}

// Returns ids in list order, so one comparison checks the order of the tracks as well as which
// ones are present.
std::vector<std::uint64_t> track_ids(const Project& p) {
    std::vector<std::uint64_t> out;
    for (const Track& t : p.tracks) out.push_back(t.id.value);
    return out;
}

// Some rows break two rules at once to pin down which check comes first. Pan 2.0 on the missing
// track 8 reports the range, while 0.5 on the same track gets past the range check and reports the
// missing track. The infinite gain for the missing clip 99 works the same way.
TEST(Edits, SetValueChecksTheValueBeforeTheLookup) {
    struct Case {
        ValueTarget target;
        double value;
        std::string message;
    };
    // Rows sit on or next to the limits. The grid offset accepts 0 and 59.999 but refuses 60.0, so
    // its upper end is exclusive. Gain accepts both -120 and 24 and refuses 24.01, so its ends are
    // inclusive.
    for (const Case& c : std::vector<Case>{
             {ValueTarget::tempo_bpm(), kNan, "invalid project: parameter must be finite"},
             {ValueTarget::clip_gain_db(ClipId{99}), INFINITY, "invalid project: parameter must be finite"},
             {ValueTarget::tempo_bpm(), 0.0, "invalid project: tempo must be positive"},
             {ValueTarget::tempo_bpm(), 1e-3, "ok"},
             {ValueTarget::grid_offset_sec(), 0.0, "ok"},
             {ValueTarget::grid_offset_sec(), 59.999, "ok"},
             {ValueTarget::grid_offset_sec(), 60.0, "invalid project: the grid offset is 0 to 60 s"},
             {ValueTarget::grid_offset_sec(), -0.001, "invalid project: the grid offset is 0 to 60 s"},
             {ValueTarget::master_gain_db(), 24.0, "ok"},
             {ValueTarget::master_gain_db(), 24.01, "invalid project: gain must be between -120 and 24 dB"},
             {ValueTarget::track_gain_db(TrackId{1}), -120.0, "ok"},
             {ValueTarget::track_pan(TrackId{1}), -1.0, "ok"},
             {ValueTarget::track_pan(TrackId{1}), 1.0001, "invalid project: pan must be between -1 and 1"},
             {ValueTarget::track_pan(TrackId{8}), 2.0, "invalid project: pan must be between -1 and 1"},
             {ValueTarget::track_pan(TrackId{8}), 0.5, "track 8 was not found"},
             {ValueTarget::clip_gain_db(ClipId{10}), -6.0, "ok"},
             {ValueTarget::clip_gain_db(ClipId{11}), -6.0, "clip 11 was not found"},
         }) {
        // A fresh project for each row keeps an accepted value from carrying over into the next
        // one.
        Project p = test_project();
        EXPECT_EQ(run(p, edits::SetValue{c.target, c.value}), c.message) << c.value;
    }
    Project p = test_project();
    ASSERT_EQ(run(p, edits::SetValue{ValueTarget::master_gain_db(), 0.1}), "ok");
    EXPECT_EQ(p.master_gain_db, 0.1f);  // rounded to the nearest 32-bit float
}

TEST(Edits, BatchSeesEarlierEditsAndStopsAtTheFirstFailure) {
    Project p = test_project();
    EXPECT_EQ(run(p, edits::Batch{{edits::AddTrack{track_new(TrackId{7}, "n")}, edits::RenameTrack{TrackId{7}, "named"}}}), "ok");
    // The fixture has three tracks, so the added one lands at index 3. The rename can find track 7
    // because the batch has already added it.
    EXPECT_EQ(p.tracks[3].name, "named");
    // "a" and "b" are applied, the missing track 5 stops the batch, and "d" is never reached. The
    // name therefore ends as "b": a failed batch doesn't undo its earlier edits.
    EXPECT_EQ(run(p, edits::Batch{{edits::RenameTrack{TrackId{1}, "a"}, edits::RenameTrack{TrackId{1}, "b"},
                                   edits::RenameTrack{TrackId{5}, "c"}, edits::RenameTrack{TrackId{1}, "d"}}}),
              "track 5 was not found");
    EXPECT_EQ(p.tracks[0].name, "b");  // the controller drops this half-changed copy
}

TEST(Edits, MoveTrackAndRemoveTrack) {
    Project p = test_project();
    p.tracks.push_back(track_new(TrackId{4}, "d"));
    p.tracks.push_back(track_new(TrackId{5}, "e"));
    // A position past the end is clamped, not refused: 1000 puts track 1 last among five.
    ASSERT_EQ(run(p, edits::MoveTrack{TrackId{1}, 1000}), "ok");
    EXPECT_EQ(track_ids(p), (std::vector<std::uint64_t>{2, 3, 4, 5, 1}));
    // The target is the index the track has after the move. From 2, 3, 4, 5, 1, moving track 1 to
    // index 1 gives 2, 1, 3, 4, 5.
    ASSERT_EQ(run(p, edits::MoveTrack{TrackId{1}, 1}), "ok");
    EXPECT_EQ(track_ids(p), (std::vector<std::uint64_t>{2, 1, 3, 4, 5}));
}

TEST(Edits, RemovingABusReroutesItsSources) {
    Project p = test_project();
    Track outer = track_new(TrackId{5}, "Outer bus");
    outer.bus = BusKind::Group;
    p.tracks.push_back(outer);
    p.tracks[1].output = TrackId{5};  // bus 2 feeds bus 5
    p.tracks[0].output = TrackId{2};
    // Track 1 sends to both the bus being removed and the bus that one feeds. Rerouting the first
    // send would give two sends to bus 5, and exactly one is expected to remain.
    p.tracks[0].sends = {{TrackId{2}, -6}, {TrackId{5}, -3}};
    p.tracks[0].automation[MixerParam::send(TrackId{2})] = {{0, -6, 0}};
    p.tracks[0].automation[MixerParam::volume()] = {{0, 0, 0}};
    p.view.pinned = {TrackId{2}, TrackId{1}};
    ASSERT_EQ(run(p, edits::RemoveTrack{TrackId{2}}), "ok");
    EXPECT_EQ(track_ids(p), (std::vector<std::uint64_t>{1, 3, 5}));
    // A source takes over the output of the removed bus: track 1 fed bus 2, bus 2 fed bus 5, so
    // track 1 now feeds bus 5.
    EXPECT_EQ(p.tracks[0].output, TrackId{5});
    ASSERT_EQ(p.tracks[0].sends.size(), 1u);
    EXPECT_EQ(p.tracks[0].sends[0].target, TrackId{5});
    // A send's automation lane is keyed by its target, so the lane for bus 2 has to go with the
    // bus, while the volume lane stays.
    EXPECT_FALSE(p.tracks[0].automation.contains(MixerParam::send(TrackId{2})));
    EXPECT_TRUE(p.tracks[0].automation.contains(MixerParam::volume()));
    EXPECT_EQ(p.view.pinned, std::vector<TrackId>{TrackId{1}});
}

TEST(Edits, RemovingAFolderMovesItsChildrenUp) {
    Project p = test_project();
    Track inner = track_new(TrackId{4}, "Inner");
    inner.folder = true;
    inner.parent = TrackId{3};
    p.tracks.push_back(inner);
    // Nesting is now track 1 inside folder 4 inside folder 3. Removing 4 hands track 1 to folder
    // 3, and removing 3, which has no parent, leaves track 1 at the top level.
    p.tracks[0].parent = TrackId{4};
    ASSERT_EQ(run(p, edits::RemoveTrack{TrackId{4}}), "ok");
    EXPECT_EQ(p.tracks[0].parent, TrackId{3});
    ASSERT_EQ(run(p, edits::RemoveTrack{TrackId{3}}), "ok");
    EXPECT_FALSE(p.tracks[0].parent);
}

TEST(Edits, SongPartsTakeStaleRolesAndLevelsWithThem) {
    Project p = test_project();
    p.parts = {{"Verse", 0, 10}, {"Chorus", 10, 20}};
    p.tracks[0].roles = {{Role::fixed(RoleKind::Mic), {}}, {Role::fixed(RoleKind::Di), "Chorus"}, {Role::fixed(RoleKind::Mic), "Verse"}};
    p.tracks[0].part_levels = {{"Verse", 3.0f}, {"Chorus", -3.0f}};
    // Parts are matched by name: "Verse" keeps its role and level although its last number changes
    // from 10 to 12, while the "Chorus" entries are dropped. The role with an empty part name
    // belongs to no part and survives.
    ASSERT_EQ(run(p, edits::SetSongParts{{{"Verse", 0, 12}}}), "ok");
    EXPECT_EQ(p.tracks[0].roles, (std::vector<TrackRole>{{Role::fixed(RoleKind::Mic), {}}, {Role::fixed(RoleKind::Mic), "Verse"}}));
    EXPECT_EQ(p.tracks[0].part_levels, (std::map<std::string, float>{{"Verse", 3.0f}}));
}

TEST(Edits, ReferenceAlignments) {
    Project p = test_project();
    ASSERT_EQ(run(p, edits::SetReferenceAlignment{"refs/a.wav", std::nullopt}), "ok");  // nothing to remove
    EXPECT_TRUE(p.references.empty());
    ASSERT_EQ(run(p, edits::SetReferenceAlignment{"refs/a.wav", 1.5}), "ok");
    // Paths are compared after normalising, so this spelling updates the existing entry from 1.5
    // to 2.5 and adds no second one.
    ASSERT_EQ(run(p, edits::SetReferenceAlignment{"refs//./a.wav", 2.5}), "ok");  // the same file
    ASSERT_EQ(p.references.size(), 1u);
    EXPECT_EQ(p.references[0].shift_sec, 2.5);
    ASSERT_EQ(run(p, edits::SetReferenceAlignment{"refs/a.wav", std::nullopt}), "ok");
    EXPECT_TRUE(p.references.empty());
}

TEST(Edits, MixerAutomationAndSends) {
    Project p = test_project();
    // Track id 0 addresses the master here, which accepts a volume lane but refuses pan.
    EXPECT_EQ(run(p, edits::SetMixerAutomation{TrackId{0}, MixerParam::pan(), {{0, 0, 0}}}),
              "invalid project: the master automates its fader only");
    ASSERT_EQ(run(p, edits::SetMixerAutomation{TrackId{0}, MixerParam::volume(), {{0, -3, 0}}}), "ok");
    EXPECT_EQ(p.master_automation.size(), 1u);
    // An empty point list removes the lane, so no empty entry is left in the map.
    ASSERT_EQ(run(p, edits::SetMixerAutomation{TrackId{0}, MixerParam::volume(), {}}), "ok");
    EXPECT_TRUE(p.master_automation.empty());

    p.tracks[0].sends = {{TrackId{2}, 0}};
    p.tracks[0].automation = {{MixerParam::volume(), {{0, 0, 0}}},
                              {MixerParam::pan(), {{0, 0, 0}}},
                              {MixerParam::mute(), {{0, 0, 0}}},
                              {MixerParam::send(TrackId{2}), {{0, 0, 0}}}};
    // Clearing the sends also drops the lane of the send to bus 2, taking the map from four lanes
    // to three.
    ASSERT_EQ(run(p, edits::SetTrackSends{TrackId{1}, {}}), "ok");
    EXPECT_EQ(p.tracks[0].automation.size(), 3u);
    EXPECT_FALSE(p.tracks[0].automation.contains(MixerParam::send(TrackId{2})));
    ASSERT_EQ(run(p, edits::SetMixerAutomation{TrackId{1}, MixerParam::pan(), {}}), "ok");
    EXPECT_FALSE(p.tracks[0].automation.contains(MixerParam::pan()));
    // The track is looked up even when there is nothing to remove, so an unknown id is still an
    // error.
    EXPECT_EQ(run(p, edits::SetMixerAutomation{TrackId{9}, MixerParam::pan(), {}}), "track 9 was not found");
}

TEST(Edits, TimeSignatureIsChecked) {
    Project p = test_project();
    EXPECT_EQ(run(p, edits::SetTimeSignature{{4, 3}}),
              "invalid project: a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32");
    ASSERT_EQ(run(p, edits::SetTimeSignature{{6, 8}}), "ok");
    EXPECT_EQ(p.time_signature, (TimeSignature{6, 8}));
}

// --- clips and sources ---

MidiClip midi_clip(std::uint64_t id) {
    MidiClip m;
    m.id = ClipId{id};
    m.duration_sec = 2;
    return m;
}

VideoClip video_clip(std::uint64_t id) {
    VideoClip v;
    v.id = ClipId{id};
    // test_project() adds no video source, yet the edits below succeed on this clip: they don't
    // check that its source exists.
    v.source_id = VideoSourceId{1};
    v.duration_sec = 1;
    return v;
}

// Which kinds of clip an edit can find depends on the edit. Removing and fading see audio clips
// but not MIDI clip 20, muting also finds MIDI clips, colour reaches video clips, and a role is
// refused for video clip 30.
TEST(ClipEdits, KindsOfClipLookups) {
    Project p = test_project();
    p.tracks[0].midi_clips.push_back(midi_clip(20));
    p.tracks[0].video_clips.push_back(video_clip(30));
    EXPECT_EQ(run(p, edits::RemoveClip{ClipId{20}}), "clip 20 was not found");
    EXPECT_EQ(run(p, edits::SetClipFades{ClipId{20}, 1, 1}), "clip 20 was not found");
    ASSERT_EQ(run(p, edits::SetClipMuted{ClipId{20}, true}), "ok");
    EXPECT_TRUE(p.tracks[0].midi_clips[0].muted);
    EXPECT_EQ(run(p, edits::SetClipMuted{ClipId{21}, true}), "clip 21 was not found");
    EXPECT_EQ(run(p, edits::SetClipRole{ClipId{30}, Role::fixed(RoleKind::Mic)}), "clip 30 was not found");
    ASSERT_EQ(run(p, edits::SetClipColor{ClipId{30}, Color{1, 2, 3}}), "ok");
    ASSERT_EQ(run(p, edits::SetClipRole{ClipId{10}, std::nullopt}), "ok");  // nothing to remove
    // The MIDI and video removals search their own lists and name the kind in the message, so
    // audio clip 10 counts as not found for both.
    EXPECT_EQ(run(p, edits::RemoveMidiClip{ClipId{10}}), "MIDI clip 10 was not found");
    EXPECT_EQ(run(p, edits::RemoveVideoClip{ClipId{10}}), "video clip 10 was not found");
    EXPECT_EQ(run(p, edits::SetVideoProxy{VideoSourceId{4}, std::nullopt}), "video source 4 was not found");
}

TEST(ClipEdits, RemovingClipsTakesTheirColourAndRole) {
    Project p = test_project();
    p.tracks[0].midi_clips.push_back(midi_clip(20));
    p.tracks[0].video_clips.push_back(video_clip(30));
    ASSERT_EQ(run(p, edits::SetClipColor{ClipId{20}, Color{1, 2, 3}}), "ok");
    ASSERT_EQ(run(p, edits::SetClipRole{ClipId{20}, Role::fixed(RoleKind::Mic)}), "ok");
    ASSERT_EQ(run(p, edits::SetClipColor{ClipId{30}, Color{1, 2, 3}}), "ok");
    ASSERT_EQ(run(p, edits::RemoveMidiClip{ClipId{20}}), "ok");
    ASSERT_EQ(run(p, edits::RemoveVideoClip{ClipId{30}}), "ok");
    // Colours and roles live in project-wide collections and not in the clips, so each removal
    // must clear them too, or entries would outlive their clip.
    EXPECT_TRUE(p.clip_colors.empty());
    EXPECT_TRUE(p.clip_roles.empty());
    // Removing a source that a clip still uses is the validation's business.
    EXPECT_EQ(run(p, edits::RemoveSource{AudioSourceId{1}}), "ok");
}

TEST(ClipEdits, MovingClips) {
    Project p = test_project();
    p.tracks[0].clips.push_back(test_clip(11, 4));
    ASSERT_EQ(run(p, edits::MoveClip{ClipId{10}, TrackId{1}, 2.0}), "ok");  // own track: keeps its place
    EXPECT_EQ(p.tracks[0].clips[0].id, ClipId{10});
    EXPECT_EQ(p.tracks[0].clips[0].timeline_start_sec, 2.0);
    // Both the clip and the track are missing, and the track is the one reported, so the
    // destination is checked first.
    EXPECT_EQ(run(p, edits::MoveClip{ClipId{99}, TrackId{9}, 0}), "track 9 was not found");
    ASSERT_EQ(run(p, edits::MoveClip{ClipId{10}, TrackId{3}, 5.0}), "ok");
    EXPECT_EQ(p.tracks[0].clips.size(), 1u);
    EXPECT_EQ(p.tracks[2].clips[0].timeline_start_sec, 5.0);

    p.tracks[0].midi_clips.push_back(midi_clip(20));
    p.tracks[0].midi_clips.push_back(midi_clip(21));
    // This differs from audio clips, which keep their place: 20, 21 becomes 21, 20.
    ASSERT_EQ(run(p, edits::MoveMidiClip{ClipId{20}, TrackId{1}, 1.0}), "ok");  // own track: goes last
    EXPECT_EQ(p.tracks[0].midi_clips[1].id, ClipId{20});

    p.tracks[0].clips.push_back(test_clip(12, 8));
    ASSERT_EQ(run(p, edits::BringClipToFront{ClipId{12}}), "ok");  // already last
    EXPECT_EQ(p.tracks[0].clips[1].id, ClipId{12});
    // The front is the end of the list: 11, 12 becomes 12, 11.
    ASSERT_EQ(run(p, edits::BringClipToFront{ClipId{11}}), "ok");
    EXPECT_EQ(p.tracks[0].clips[1].id, ClipId{11});
}

TEST(ClipEdits, ReplaceAndSetParts) {
    Project p = test_project();
    Clip c = test_clip(10, 1, 2);
    c.name = "replaced";
    // The clip to replace is found by the id inside the new clip, and everything else is taken
    // from the new one.
    ASSERT_EQ(run(p, edits::ReplaceClip{c}), "ok");
    EXPECT_EQ(p.tracks[0].clips[0], c);
    EXPECT_EQ(run(p, edits::ReplaceClip{test_clip(77)}), "clip 77 was not found");
    // The warp map and the duration are set in one edit; the duration goes from 2 to 2.5.
    ASSERT_EQ(run(p, edits::SetClipWarp{ClipId{10}, WarpMap{{{0, 0}, {3, 2.5}}}, 2.5}), "ok");
    EXPECT_EQ(p.tracks[0].clips[0].duration_sec, 2.5);
    EXPECT_EQ(p.tracks[0].clips[0].warp_map.points.size(), 2u);
    ASSERT_EQ(run(p, edits::SetClipTranspose{ClipId{10}, 5000}), "ok");  // ranges are validation's
    EXPECT_EQ(p.tracks[0].clips[0].transpose_cents, 5000);
}

// --- plug-in inserts ---

std::vector<std::uint64_t> insert_ids(const CowList<PluginInsert>& list) {
    std::vector<std::uint64_t> out;
    for (const PluginInsert& i : list) out.push_back(i.id.value);
    return out;
}

TEST(PluginEdits, AddMoveRemove) {
    Project p = test_project();
    for (std::uint64_t id = 1; id <= 3; ++id)
        ASSERT_EQ(run(p, edits::AddPluginInsert{test_insert(id), TrackId{1}, id - 1}), "ok");
    // With three inserts, position 3 would append and 4 is out of range. Unlike a track move, the
    // position isn't clamped.
    EXPECT_EQ(run(p, edits::AddPluginInsert{test_insert(9), TrackId{1}, 4}), "invalid project: insert position is out of range");
    EXPECT_EQ(run(p, edits::AddPluginInsert{test_insert(9), TrackId{8}, 0}), "track 8 was not found");
    ASSERT_EQ(run(p, edits::AddPluginInsert{test_insert(9), TrackId{0}, 0}), "ok");
    EXPECT_EQ(insert_ids(p.master_inserts), std::vector<std::uint64_t>{9});
    // As with tracks, the position is the final one: 1, 2, 3 with insert 1 moved to 2 gives 2, 3,
    // 1.
    ASSERT_EQ(run(p, edits::MovePluginInsert{InsertId{1}, TrackId{1}, 2}), "ok");
    EXPECT_EQ(insert_ids(p.tracks[0].inserts), (std::vector<std::uint64_t>{2, 3, 1}));
    // Insert 77 doesn't exist in either call. The missing track 8 is reported first, and the
    // insert is looked up once the track is valid.
    EXPECT_EQ(run(p, edits::MovePluginInsert{InsertId{77}, TrackId{8}, 0}), "track 8 was not found");
    EXPECT_EQ(run(p, edits::MovePluginInsert{InsertId{77}, TrackId{1}, 0}), "plugin insert 77 was not found");
    ASSERT_EQ(run(p, edits::RemovePluginInsert{InsertId{3}}), "ok");
    EXPECT_EQ(insert_ids(p.tracks[0].inserts), (std::vector<std::uint64_t>{2, 1}));
}

// The instrument sits in its own slot beside the insert list. Removing and moving search the lists
// alone and miss it, while bypass, parameter and sidechain edits find it by the same kind of id.
TEST(PluginEdits, InstrumentIsFoundForSettingsButNotForMoves) {
    Project p = test_project();
    ASSERT_EQ(run(p, edits::SetInstrument{TrackId{1}, test_insert(5)}), "ok");
    EXPECT_EQ(run(p, edits::RemovePluginInsert{InsertId{5}}), "plugin insert 5 was not found");
    EXPECT_EQ(run(p, edits::MovePluginInsert{InsertId{5}, TrackId{1}, 0}), "plugin insert 5 was not found");
    ASSERT_EQ(run(p, edits::SetPluginBypass{InsertId{5}, true}), "ok");
    ASSERT_EQ(run(p, edits::SetPluginParam{InsertId{5}, 3, 0.25}), "ok");
    ASSERT_EQ(run(p, edits::SetSidechain{InsertId{5}, Sidechain{TrackId{2}, true}}), "ok");
    // Bound after the three edits and not used past the SetInstrument that empties the slot, since
    // the reference could dangle from then on.
    const PluginInsert& instrument = *p.tracks[0].instrument;
    EXPECT_TRUE(instrument.bypass);
    EXPECT_EQ(instrument.params.at(3), 0.25);
    EXPECT_EQ(instrument.sidechain->source, TrackId{2});
    ASSERT_EQ(run(p, edits::SetInstrument{TrackId{1}, std::nullopt}), "ok");
    EXPECT_FALSE(p.tracks[0].instrument);
}

TEST(PluginEdits, ParametersAndAutomation) {
    Project p = test_project();
    p.master_inserts.push_back(test_insert(1));
    ASSERT_EQ(run(p, edits::SetPluginParam{InsertId{1}, 4, std::nullopt}), "ok");  // no entry: no change
    EXPECT_TRUE(p.master_inserts[0].params.empty());
    // Here the lookup comes before the value check, the reverse of SetValue: the missing insert is
    // reported although the value is NaN.
    EXPECT_EQ(run(p, edits::SetPluginParam{InsertId{2}, 4, kNan}), "plugin insert 2 was not found");
    // One value that isn't finite makes the whole edit fail, even with a valid 0.5 beside it.
    EXPECT_EQ(run(p, edits::SetPluginParams{InsertId{1}, {{1, 0.5}, {2, kNan}}}),
              "invalid project: plugin parameter values must be finite");
    ASSERT_EQ(run(p, edits::SetPluginAutomation{InsertId{1}, 7, {{0, 1, 0}, {1, 2, 0.5}}}), "ok");
    EXPECT_EQ(p.master_inserts[0].automation.at(7).size(), 2u);
    // One point more than a lane may hold.
    std::vector<AutomationPoint> many(10001, AutomationPoint{1, 1, 0});
    EXPECT_EQ(run(p, edits::SetPluginAutomation{InsertId{1}, 7, many}),
              "invalid project: an automation lane holds 1 to 10000 points");
    // Zero points is not a range error despite the "1 to 10000" in the message: an empty list
    // removes the lane for parameter 7.
    ASSERT_EQ(run(p, edits::SetPluginAutomation{InsertId{1}, 7, {}}), "ok");
    EXPECT_TRUE(p.master_inserts[0].automation.empty());
}

}  // namespace
}  // namespace daw::model
