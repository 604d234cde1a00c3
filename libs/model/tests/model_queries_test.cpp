/*
 * These tests build small projects in memory, run the model's project queries on them and compare
 * the answers with hand-worked values or with a plain walk over the same data. Two tests go
 * through controllers, because a track position scope ties lookups to the controller's project and
 * has to stay right while edits, batches and undo change it. The others set fields of a Project
 * directly and skip the edit checks, which lets them hold states such as missing targets and
 * folder cycles. Track identifiers start at 1 and positions at 0, so in a fresh project identifier
 * i sits at position i - 1.
 */
#include <gtest/gtest.h>

#include "model/controller.hpp"
#include "model/queries.hpp"
#include "model/track_positions.hpp"
#include "model/validate.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

using testing::test_clip;
using testing::test_insert;

// The identifiers run from 1 to n in list order, so TrackId{3} is at position 2. The expected
// values below lean on that offset.
Project with_tracks(std::size_t n) {
    Project p = project_new("q", 48000, 120.0);
    for (std::uint64_t i = 1; i <= n; ++i) p.tracks.push_back(track_new(TrackId{i}, "t"));
    return p;
}

using Order = std::optional<std::vector<std::size_t>>;

// Through the controller's index, a track is found where a walk finds it, after edits that move
// every position, inside a batch, for identifiers no track has, and in a copy the index does not
// describe.
TEST(Queries, TrackLookupsThroughTheIndexAgreeWithAWalk) {
    // Forty tracks leave identifiers 0 and 41 to 45 without a track, so the scan from 0 to 45
    // covers misses at both ends as well as hits.
    auto controller = controller_new_default(with_tracks(40));
    ASSERT_TRUE(controller);
    const auto walk = [](const Project& p, TrackId id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < p.tracks.size(); ++i)
            if (p.tracks[i].id == id) return i;
        return std::nullopt;
    };
    const auto agree = [&](const Project& p, const char* after) {
        // The scope is made anew on each call and always from the controller's project, even when
        // p is another project. That is how the last call asks about a project the index was not
        // built for.
        const TrackPositionScope scope(controller->project(), controller->checks());
        for (std::uint64_t id = 0; id <= 45; ++id) {
            EXPECT_EQ(project_track_index(p, TrackId{id}), walk(p, TrackId{id})) << after << ", track " << id;
            const Track* track = project_track_by_id(p, TrackId{id});
            // A miss is turned into 0 on both sides, so a null track and an empty walk compare
            // equal and a found track must carry the identifier that was asked for.
            EXPECT_EQ(track ? track->id.value : 0, walk(p, TrackId{id}) ? id : 0) << after << ", track " << id;
        }
    };
    agree(controller->project(), "no edit");
    // Taking the last track to the front shifts the other 39 by one place, so any position
    // remembered from before the edit would be wrong.
    ASSERT_TRUE(controller->apply_edit(edits::MoveTrack{TrackId{40}, 0}));
    ASSERT_TRUE(controller->apply_edit(edits::RemoveTrack{TrackId{7}}));
    agree(controller->project(), "a move and a removal");
    // The edits in a batch build on each other: track 44 is added by the third and moved by the
    // fourth, so a lookup inside the batch must already know the new track.
    ASSERT_TRUE(controller->apply_edit(edits::Batch{{edits::MoveTrack{TrackId{1}, 30}, edits::RemoveTrack{TrackId{20}},
                                                     edits::AddTrack{track_new(TrackId{44}, "late")},
                                                     edits::MoveTrack{TrackId{44}, 2}}}));
    agree(controller->project(), "a batch");
    ASSERT_TRUE(controller->undo());
    agree(controller->project(), "undo");
    Project copy = controller->project();
    // Moving the first track to the end shifts every position in the copy, so answers taken from
    // the controller's index would be wrong for all of its tracks.
    copy.tracks.move_to(0, copy.tracks.size() - 1);
    agree(copy, "a changed copy");
}

// With the owners of inserts kept while a scope lives (through edits that move, take out and put
// in inserts and tracks, a batch and an undo), inserts are found where a walk finds them, and the
// edits leave the project they leave without the scope.
TEST(Queries, InsertLookupsThroughTheirTracksAgreeWithAWalk) {
    // The track at position t gets inserts t * 3 + 1 to t * 3 + 3: position 0 holds 1 to 3 and
    // position 11 holds 34 to 36. Inserts 90 and 91 stay clear of that range.
    Project start = with_tracks(12);
    for (std::uint64_t t = 0; t < 12; ++t)
        for (std::uint64_t k = 1; k <= 3; ++k) start.tracks[t].inserts.push_back(test_insert(t * 3 + k));
    start.tracks[4].instrument = test_insert(90);
    start.master_inserts.push_back(test_insert(91));
    // Both controllers start from the same project and receive the same edits, but a scope lives
    // only for the first. Any difference between them therefore comes from the scope.
    auto kept = controller_new_default(start);
    auto plain = controller_new_default(start);
    ASSERT_TRUE(kept && plain);
    // Unlike in the test above, this one scope stays alive to the end of the test, so what it
    // keeps has to follow each edit instead of being built again.
    const TrackPositionScope scope(kept->project(), kept->prepared_checks());
    const auto agree = [&](const char* after) {
        // The projects must be equal before places are compared, since the lookup reads one
        // project and the walk reads the other.
        ASSERT_EQ(kept->project(), plain->project()) << after;
        for (std::uint64_t id = 0; id <= 95; ++id) {
            const auto found = find_insert_place(kept->project(), InsertId{id});
            // The walk takes a track's instrument first, then its inserts, then goes on to the
            // next track, and reaches the master inserts last. Once a place is found, the checks
            // on walked end every loop.
            std::optional<InsertPlace> walked;
            for (std::size_t t = 0; t < plain->project().tracks.size() && !walked; ++t) {
                const Track& track = plain->project().tracks[t];
                if (track.instrument && track.instrument->id.value == id) walked = InsertPlace{InsertPlace::Slot::Instrument, t, 0};
                for (std::size_t i = 0; i < track.inserts.size() && !walked; ++i)
                    if (track.inserts[i].id.value == id) walked = InsertPlace{InsertPlace::Slot::TrackInsert, t, i};
            }
            for (std::size_t i = 0; i < plain->project().master_inserts.size() && !walked; ++i)
                if (plain->project().master_inserts[i].id.value == id) walked = InsertPlace{InsertPlace::Slot::Master, 0, i};
            ASSERT_EQ(found.has_value(), walked.has_value()) << after << ", insert " << id;
            if (!found) continue;
            EXPECT_TRUE(found->slot == walked->slot && found->track == walked->track && found->index == walked->index)
                << after << ", insert " << id;
        }
    };
    const auto both = [&](const Edit& edit) {
        const auto applied = kept->apply_edit(edit);
        ASSERT_TRUE(applied) << applied.error().message();
        ASSERT_TRUE(plain->apply_edit(edit));
    };
    agree("no edit");
    both(edits::SetPluginBypass{InsertId{35}, true});
    both(edits::MovePluginInsert{InsertId{2}, TrackId{9}, 1});
    // Insert 20 starts on track 7, as 6 * 3 + 2. No track here has identifier 0, yet the edit must
    // be accepted, and the walk tells where the insert ended up.
    both(edits::MovePluginInsert{InsertId{20}, TrackId{0}, 0});
    both(edits::MoveTrack{TrackId{12}, 0});
    agree("moves of inserts and a track");
    // Track 3 takes its inserts 7, 8 and 9 with it, so lookups for them must now find nothing.
    both(edits::RemoveTrack{TrackId{3}});
    both(edits::RemovePluginInsert{InsertId{91}});
    both(edits::AddPluginInsert{test_insert(92), TrackId{1}, 0});
    both(edits::SetInstrument{TrackId{2}, test_insert(93)});
    // Insert 92 came in while the scope was alive, so this edit needs its owner to have been
    // recorded when it was added.
    both(edits::SetPluginBypass{InsertId{92}, true});
    agree("removals and additions");
    // Insert 92 changes track, its new track then changes position, and another track is removed
    // after that. The owner and the position both have to be current at each step.
    both(edits::Batch{{edits::MovePluginInsert{InsertId{92}, TrackId{5}, 0}, edits::MoveTrack{TrackId{5}, 10},
                       edits::SetPluginBypass{InsertId{93}, true}, edits::RemoveTrack{TrackId{11}}}});
    agree("a batch");
    // Both controllers step back equally often, as agree first asks for equal projects.
    ASSERT_TRUE(kept->undo() && plain->undo());
    ASSERT_TRUE(kept->undo() && plain->undo());
    agree("undo");
    both(edits::SetPluginBypass{InsertId{2}, true});
    agree("an edit after undo");
}

TEST(Queries, RoutingOrder) {
    // An empty project has an empty order, which is not the same as having no order: that is
    // std::nullopt, the answer for a loop.
    EXPECT_EQ(routing_graph(with_tracks(0)), Order(std::vector<std::size_t>{}));
    EXPECT_EQ(routing_graph(with_tracks(3)), Order({0, 1, 2}));
    {
        Project p = with_tracks(3);  // positions 0 and 1 feed the bus at 2
        p.tracks[0].output = TrackId{3};
        p.tracks[1].sends = {{TrackId{3}, 0}};
        EXPECT_EQ(routing_graph(p), Order({0, 1, 2}));
    }
    {
        Project p = with_tracks(3);  // 0 feeds 2, 1 is unrouted
        p.tracks[0].output = TrackId{3};
        // Once 0 is placed, the bus at 2 has all its feeds and comes before the unrouted 1. Always
        // taking the lowest free position would give 0, 1, 2 instead.
        EXPECT_EQ(routing_graph(p), Order({0, 2, 1}));
    }
    {
        Project p = with_tracks(3);  // 2 feeds 0
        p.tracks[2].output = TrackId{1};
        EXPECT_EQ(routing_graph(p), Order({1, 2, 0}));
    }
    {
        Project p = with_tracks(2);  // a missing target adds no feed; a side-chain feeds its owner
        p.tracks[0].output = TrackId{9};
        PluginInsert i = test_insert(1);
        i.sidechain = Sidechain{TrackId{2}, true};
        p.tracks[0].inserts.push_back(i);
        EXPECT_EQ(routing_graph(p), Order({1, 0}));
    }
    {
        Project p = with_tracks(2);
        // Track 2 feeds itself, the shortest possible loop, so no order can put each feed before
        // its target.
        p.tracks[1].output = TrackId{2};
        EXPECT_EQ(routing_graph(p), std::nullopt);
    }
}

TEST(Queries, FoldersMuteAndSolo) {
    Project p = with_tracks(4);
    p.tracks[0].folder = true;  // 1 holds 2, 2 holds 3; 4's parent is missing
    p.tracks[1].folder = true;
    p.tracks[1].parent = TrackId{1};
    p.tracks[2].parent = TrackId{2};
    p.tracks[3].parent = TrackId{9};
    auto ancestors = folder_ancestors(p, p.tracks[2]);
    ASSERT_EQ(ancestors.size(), 2u);
    // The nearest folder comes first and the outermost last.
    EXPECT_EQ(ancestors[0]->id, TrackId{2});
    EXPECT_EQ(ancestors[1]->id, TrackId{1});
    EXPECT_EQ(folder_depth(p, p.tracks[2]), 2u);
    EXPECT_TRUE(folder_ancestors(p, p.tracks[3]).empty());

    p.tracks[2].muted = true;
    // With a lane for mute, the track's own muted flag no longer counts as a static mute, while
    // track_muted_in_folders still reads the flag.
    p.tracks[2].automation[MixerParam::mute()] = {{0, 1, 0}};
    EXPECT_FALSE(track_static_mute(p, p.tracks[2]));
    EXPECT_TRUE(track_muted_in_folders(p, p.tracks[2]));
    // Folder 1 is two levels above the track and has no mute lane, so its flag mutes the track
    // statically in spite of the track's own lane.
    p.tracks[0].muted = true;
    EXPECT_TRUE(track_static_mute(p, p.tracks[2]));
    // Solo reaches down from folder 2 to the track inside it, but not up to folder 1.
    p.tracks[1].soloed = true;
    EXPECT_TRUE(track_soloed_in_folders(p, p.tracks[2]));
    EXPECT_FALSE(track_soloed_in_folders(p, p.tracks[0]));

    // Unvalidated folder cycles end the walk.
    p.tracks[0].parent = TrackId{2};
    EXPECT_LE(folder_ancestors(p, p.tracks[2]).size(), p.tracks.size() + 1);
}

TEST(Queries, AutomationSwitches) {
    Project p = with_tracks(2);
    EXPECT_TRUE(automation_enabled(p, TrackId{42}));
    EXPECT_FALSE(apply_automation_off(p));
    // A list that names only an unknown track still yields a project, equal to the input. Nothing
    // is returned only when the list is empty, as in the call before.
    p.view.automation_off = {TrackId{42}};
    auto same = apply_automation_off(p);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, p);

    p.view.automation_off = {TrackId{2}};
    p.view.automation_write = {TrackId{1}};
    p.tracks[1].automation[MixerParam::volume()] = {{0, 0, 0}};
    PluginInsert i = test_insert(1);
    i.automation[3] = {{0, 0.5, 0}};
    p.tracks[1].inserts.push_back(i);
    // The same insert serves as instrument too, so the lanes must be cleared in three places: the
    // mixer, the insert list and the instrument.
    p.tracks[1].instrument = i;
    p.tracks[0].automation[MixerParam::volume()] = {{0, 0, 0}};
    auto off = apply_automation_off(p);
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->tracks[1].automation.empty());
    EXPECT_TRUE(off->tracks[1].inserts[0].automation.empty());
    EXPECT_TRUE(off->tracks[1].instrument->automation.empty());
    // Track 1 is armed for writing but not switched off, so it keeps its lane.
    EXPECT_FALSE(off->tracks[0].automation.empty());
    EXPECT_FALSE(p.tracks[1].automation.empty());  // the project keeps its lanes
    EXPECT_FALSE(automation_enabled(p, TrackId{2}));
    EXPECT_TRUE(automation_write_armed(p, TrackId{1}));
    EXPECT_FALSE(automation_write_armed(p, TrackId{2}));
}

TEST(Queries, InsertsAndBuses) {
    Project p = with_tracks(2);
    p.tracks[1].bus = BusKind::Effect;
    p.tracks[0].output = TrackId{2};
    EXPECT_EQ(routes_to_bus(p, p.tracks[0]), TrackId{2});
    EXPECT_EQ(routes_to_bus(p, p.tracks[1]), std::nullopt);
    p.tracks[0].inserts.push_back(test_insert(2));
    // The instrument is set after the insert but is listed before it. The order is instrument,
    // inserts, then master inserts, whose owner is null.
    p.tracks[0].instrument = test_insert(1);
    p.master_inserts.push_back(test_insert(3));
    auto all = iter_all_inserts(p);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].insert->id, InsertId{1});
    EXPECT_EQ(all[0].owner->id, TrackId{1});
    EXPECT_EQ(all[1].insert->id, InsertId{2});
    EXPECT_EQ(all[2].owner, nullptr);
    EXPECT_EQ(iter_project_inserts(p).size(), 3u);
    EXPECT_EQ(project_track_by_id(p, TrackId{7}), nullptr);
}

// The clips keep the order they are given, which matters because a later clip in the list covers
// an earlier one.
Track track_with_clips(std::vector<Clip> clips) {
    Track t = track_new(TrackId{1}, "t");
    for (Clip& c : clips) t.clips.push_back(std::move(c));
    return t;
}

TEST(Queries, TakeLanes) {
    // Clip 5 spans 0 to 2 and clip 3 spans 1 to 3, so they need two lanes. Clip 3 gets lane 0
    // although it starts later and is listed later: the smaller identifier goes first here.
    ClipLanes lanes = clip_take_lanes(track_with_clips({test_clip(5, 0, 2), test_clip(3, 1, 2)}));
    EXPECT_EQ(lanes.lanes, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(lanes.count, 2u);
    // One clip ends at 1 where the other starts. Touching is not overlapping, so one lane is
    // enough.
    lanes = clip_take_lanes(track_with_clips({test_clip(1, 0, 1), test_clip(2, 1, 1)}));
    EXPECT_EQ(lanes.lanes, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(lanes.count, 1u);
    EXPECT_EQ(clip_take_lanes(track_new(TrackId{1}, "t")).count, 0u);
}

TEST(Queries, VisibleSpans) {
    using Spans = std::vector<std::vector<TimeSpan>>;
    const Clip a = test_clip(1, 0, 10), b = test_clip(2, 2, 2);
    EXPECT_EQ(clip_visible_spans(track_with_clips({a, b})), (Spans{{{0, 2}, {4, 10}}, {{2, 4}}}));
    // With the long clip listed last, the short one is covered completely and keeps an empty
    // entry, so the result still has one entry for each clip.
    EXPECT_EQ(clip_visible_spans(track_with_clips({b, a})), (Spans{{}, {{0, 10}}}));
    Clip muted_a = a;
    muted_a.muted = true;
    // A muted clip covers nothing, yet it is given its own full span.
    EXPECT_EQ(clip_visible_spans(track_with_clips({b, muted_a})), (Spans{{{2, 4}}, {{0, 10}}}));
    Clip muted_b = b;
    muted_b.muted = true;
    EXPECT_EQ(clip_visible_spans(track_with_clips({a, muted_b})), (Spans{{{0, 10}}, {{2, 4}}}));
    // Two covering clips with a gap between them.
    EXPECT_EQ(clip_visible_spans(track_with_clips({a, test_clip(3, 1, 2), test_clip(4, 6, 1)})),
              (Spans{{{0, 1}, {3, 6}, {7, 10}}, {{1, 3}}, {{6, 7}}}));
}

TEST(Queries, SongPartsAndRoles) {
    Project p = with_tracks(1);
    // Both parts hold second 5 and the inner one wins. At 9 only the long one is left, and at 10
    // there is none, because a part's end is exclusive.
    p.parts = {{"Long", 0, 10}, {"Inner", 4, 8}};
    EXPECT_EQ(song_part_at(p, 5)->name, "Inner");
    EXPECT_EQ(song_part_at(p, 9)->name, "Long");
    EXPECT_EQ(song_part_at(p, 10), nullptr);

    const Role mic = Role::fixed(RoleKind::Mic), di = Role::fixed(RoleKind::Di);
    // At second 5 both mic entries apply, but the role is returned once. Without a time, only
    // entries that name no part count, which leaves out a role limited to "Inner".
    p.tracks[0].roles = {{mic, {}}, {mic, "Inner"}, {di, {}}};
    EXPECT_EQ(track_roles_at(p, p.tracks[0], 5.0), (std::vector<Role>{mic, di}));
    EXPECT_EQ(track_roles_at(p, p.tracks[0], std::nullopt), (std::vector<Role>{mic, di}));
    p.tracks[0].roles = {{mic, "Inner"}, {di, {}}};
    EXPECT_EQ(track_roles_at(p, p.tracks[0], std::nullopt), (std::vector<Role>{di}));

    p.tracks[0].clips.push_back(test_clip(10, 5, 1));
    EXPECT_EQ(roles_of_clip(p, ClipId{10}), (std::vector<Role>{mic, di}));
    // A role set on the clip itself replaces the roles of its track instead of joining them.
    p.clip_roles[ClipId{10}] = Role::fixed(RoleKind::Reference);
    EXPECT_EQ(roles_of_clip(p, ClipId{10}), (std::vector<Role>{Role::fixed(RoleKind::Reference)}));
    EXPECT_TRUE(roles_of_clip(p, ClipId{99}).empty());

    Clip c = test_clip(1);
    c.level_follow = LevelFollow{ClipId{4}, 1};
    EXPECT_EQ(clip_follow_guides(c), (std::pair<std::optional<ClipId>, std::optional<ClipId>>{std::nullopt, ClipId{4}}));
}

TEST(Queries, ShiftProjectTime) {
    Project p = with_tracks(1);
    p.tracks[0].clips.push_back(test_clip(1, 3, 1));
    p.tracks[0].clips.push_back(test_clip(2, 10, 1));
    p.tracks[0].clips[1].warp_map.points = {{0, 0}, {1, 1}};
    p.tracks[0].automation[MixerParam::volume()] = {{7, 0, 0}};
    p.parts = {{"A", 2, 8}};
    p.references = {{"r.wav", 1}};
    p.view.locators = {{1, 2}};
    // Moving by -5 would put the clip at 3 and the part start at 2 before zero, so both stop at 0,
    // while the part's end goes from 8 to 3.
    shift_project_time(p, -5);
    EXPECT_EQ(p.tracks[0].clips[0].timeline_start_sec, 0.0);
    EXPECT_EQ(p.tracks[0].clips[1].timeline_start_sec, 5.0);
    // Warp points are measured within the clip's source, so they stay put when the clip moves.
    EXPECT_EQ(p.tracks[0].clips[1].warp_map.points[1].source_sec, 1.0);
    EXPECT_EQ(p.tracks[0].automation.at(MixerParam::volume())[0].time_sec, 2.0);
    EXPECT_EQ(p.parts[0].start_sec, 0.0);
    EXPECT_EQ(p.parts[0].end_sec, 3.0);
    // A reference's shift runs against the project's time: 1 - (-5) = 6. The view's locators are
    // left alone.
    EXPECT_EQ(p.references[0].shift_sec, 6.0);
    EXPECT_EQ(p.view.locators, (std::pair<double, double>{1, 2}));
}

}  // namespace
}  // namespace daw::model
