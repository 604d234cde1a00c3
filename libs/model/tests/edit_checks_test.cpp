// The controller checks an edit by what it changed; these tests hold its answers to those of a
// whole validation of the edited project, and its undo and redo to the projects it passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "model/controller.hpp"
#include "model/project_file.hpp"
#include "model/validate.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

using testing::test_clip;
using testing::test_insert;

// Tracks: 1 audio (clip 10), 2 group bus, 3 folder, 4 audio with insert 60 side-chained from 1
// and its output on bus 2, 5 effect bus, 6 inside folder 3, 7 audio with clip 20 that
// pitch-follows clip 10. The master holds insert 50.
Project linked_project() {
    // The case table and the random stream both count on these identifiers: a taken one is picked
    // to force a clash, a number outside the set to name something new or missing.
    Project p = testing::test_project();
    p.master_inserts.push_back(test_insert(50));
    Track listener = track_new(TrackId{4}, "Listener");
    PluginInsert keyed = test_insert(60);
    keyed.sidechain = Sidechain{TrackId{1}};
    // push_back stores a copy, so the side-chain has to be set on the insert before this line, and
    // the inserts and output on the track before it joins the project.
    listener.inserts.push_back(keyed);
    listener.output = TrackId{2};
    p.tracks.push_back(listener);
    Track aux = track_new(TrackId{5}, "Aux");
    aux.bus = BusKind::Effect;
    p.tracks.push_back(aux);
    Track child = track_new(TrackId{6}, "Child");
    child.parent = TrackId{3};
    p.tracks.push_back(child);
    Track follower = track_new(TrackId{7}, "Follower");
    Clip clip = test_clip(20);
    clip.pitch_follow = PitchFollow{ClipId{10}, 0.5};
    follower.clips.push_back(clip);
    p.tracks.push_back(follower);
    return p;
}

Track plain_track(std::uint64_t id) { return track_new(TrackId{id}, "T" + std::to_string(id)); }

// Lets the case table build a track with one deviation inside a single expression; the change runs
// on a plain track before it is returned.
Track track_with(std::uint64_t id, const std::function<void(Track&)>& change) {
    Track t = plain_track(id);
    change(t);
    return t;
}

// The answer a whole validation gives for the edit on the controller's current project.
Result<void> whole_validation(const Controller& c, Edit edit) {
    // Works on a copy, so the controller's project stays as it was and the same edit can be given
    // to the controller afterwards.
    Project candidate = c.project();
    // An edit that cannot be applied answers with its own error and the candidate is never
    // validated, so the expected texts cover failures of both steps.
    if (auto applied = apply_edit_command(candidate, std::move(edit)); !applied) return applied;
    return validate_project(candidate);
}

// Turns success and failure into one comparable string, so a mismatch prints both answers instead
// of two booleans.
std::string text_of(const Result<void>& r) { return r ? std::string("ok") : r.error().message(); }

// The edit is a function and not a value because each case needs it twice: once for the whole
// validation, which consumes its argument, and once for the controller.
struct Case {
    const char* what;
    std::function<Edit()> edit;
    const char* expected;  // the whole validation's message, or "ok"
};

// Each case runs on its own controller and compares three answers: the table's text with the whole
// validation, then the whole validation with the controller. Further edits then show that the
// controller still judges rightly after the case.
TEST(EditChecks, EachEditIsJudgedAsAWholeValidationJudgesIt) {
    const std::vector<Case> cases = {
        {"a new plain track", [] { return Edit(edits::AddTrack{plain_track(8)}); }, "ok"},
        {"a new track with a taken identifier", [] { return Edit(edits::AddTrack{plain_track(1)}); },
         "invalid project: duplicate track ID"},
        {"two new tracks with one identifier",
         [] { return Edit(edits::Batch{{edits::AddTrack{plain_track(8)}, edits::AddTrack{plain_track(8)}}}); },
         "invalid project: duplicate track ID"},
        {"a new track with a clip identifier taken on another track",
         [] { return Edit(edits::AddTrack{track_with(8, [](Track& t) { t.clips.push_back(test_clip(10)); })}); },
         "invalid project: duplicate clip ID"},
        {"a clip added with an identifier taken on another track",
         [] { return Edit(edits::AddClip{TrackId{1}, test_clip(20, 8.0)}); }, "invalid project: duplicate clip ID"},
        {"a track insert with the master insert's identifier",
         [] { return Edit(edits::AddPluginInsert{test_insert(50), TrackId{1}, 0}); },
         "invalid project: duplicate plugin insert ID"},
        {"a master insert with a track insert's identifier",
         [] { return Edit(edits::AddPluginInsert{test_insert(60), TrackId{0}, 0}); },
         "invalid project: duplicate plugin insert ID"},
        {"a new track's instrument with a taken identifier",
         [] { return Edit(edits::AddTrack{track_with(8, [](Track& t) { t.instrument = test_insert(60); })}); },
         "invalid project: duplicate plugin insert ID"},
        {"a clip of a source that does not exist",
         [] { return Edit(edits::AddClip{TrackId{1}, test_clip(30, 8.0, 1.0, 9)}); },
         "source 9 was not found"},
        {"an output to a track that is no bus", [] { return Edit(edits::SetTrackOutput{TrackId{6}, TrackId{1}}); },
         "invalid project: outputs and sends go to bus tracks"},
        {"a send to a track that does not exist",
         [] { return Edit(edits::SetTrackSends{TrackId{1}, {TrackSend{TrackId{99}, 0.0f}}}); },
         "bus track 99 was not found"},
        {"a send to the track itself", [] { return Edit(edits::SetTrackSends{TrackId{5}, {TrackSend{TrackId{5}, 0.0f}}}); },
         "invalid project: a track cannot route to itself"},
        {"a bus that closes a loop of outputs",
         [] {
             // Either step alone is acceptable; together track 2 outputs to 5 and 5 sends to 2,
             // which closes the loop 2, 5, 2. It mixes an output with a send, so a check that
             // follows just one kind of route would miss it.
             return Edit(edits::Batch{{edits::SetTrackOutput{TrackId{2}, TrackId{5}},
                                       edits::SetTrackSends{TrackId{5}, {TrackSend{TrackId{2}, 0.0f}}}}});
         },
         "invalid project: buses and side-chains cannot route back into themselves"},
        {"a side-chain that closes a loop through an output",
         [] { return Edit(edits::SetSidechain{InsertId{60}, Sidechain{TrackId{2}}}); },
         "invalid project: buses and side-chains cannot route back into themselves"},
        {"a side-chain from a folder", [] { return Edit(edits::SetSidechain{InsertId{60}, Sidechain{TrackId{3}}}); },
         "invalid project: a folder track has no signal to side-chain"},
        {"a side-chain from its own track", [] { return Edit(edits::SetSidechain{InsertId{60}, Sidechain{TrackId{4}}}); },
         "invalid project: a plugin side-chains another track"},
        {"a parent that is no folder", [] { return Edit(edits::SetTrackParent{TrackId{1}, TrackId{2}}); },
         "invalid project: a track can only be put inside a folder track"},
        {"a folder put inside its own child",
         [] {
             // The parents also form a ring (3 in 8, 8 in 6, 6 in 3), but track 6 is a plain
             // track, and the expected message is the one about a parent that is no folder.
             return Edit(edits::Batch{{edits::AddTrack{track_with(8, [](Track& t) { t.folder = true; })},
                                       edits::SetTrackParent{TrackId{8}, TrackId{6}},
                                       edits::SetTrackParent{TrackId{3}, TrackId{8}}}});
         },
         "invalid project: a track can only be put inside a folder track"},
        {"two folders inside each other",
         [] {
             // Both 3 and 8 are folders here, so the parent kind is right and what remains to be
             // refused is the ring itself.
             return Edit(edits::Batch{{edits::AddTrack{track_with(8, [](Track& t) { t.folder = true; })},
                                       edits::SetTrackParent{TrackId{8}, TrackId{3}},
                                       edits::SetTrackParent{TrackId{3}, TrackId{8}}}});
         },
         "invalid project: a track cannot be inside itself"},
        {"a clip that follows a guide which follows",
         [] {
             // Clip 20 already follows clip 10, so using it as the guide of clip 30 would make a
             // chain of two follows, across two tracks.
             Clip clip = test_clip(30, 8.0);
             clip.pitch_follow = PitchFollow{ClipId{20}, 0.5};
             return Edit(edits::AddClip{TrackId{1}, clip});
         },
         "invalid project: a pitch-follow guide cannot itself follow another clip"},
        {"a guide that starts to follow",
         [] {
             // The changed clip is itself a guide: clip 20 on track 7 follows it, and no step
             // names that track. After the edit 10 follows 20 and 20 follows 10.
             Clip guide = test_clip(10);
             guide.pitch_follow = PitchFollow{ClipId{20}, 0.5};
             return Edit(edits::ReplaceClip{guide});
         },
         "invalid project: a pitch-follow guide cannot itself follow another clip"},
        {"a new track under a side-chain's source identifier that is a folder",
         [] {
             // The identifier is freed and taken again within one batch. Insert 60 on track 4
             // still names track 1 as its source, and that number now belongs to a folder,
             // although no step names track 4.
             return Edit(edits::Batch{{edits::RemoveTrack{TrackId{1}},
                                       edits::AddTrack{track_with(1, [](Track& t) { t.folder = true; })}}});
         },
         "invalid project: a folder track has no signal to side-chain"},
        {"a removed bus", [] { return Edit(edits::RemoveTrack{TrackId{2}}); }, "ok"},
        {"a track moved first", [] { return Edit(edits::MoveTrack{TrackId{7}, 0}); }, "ok"},
        {"a bad pan on a new track",
         [] { return Edit(edits::AddTrack{track_with(8, [](Track& t) { t.pan = 2.0f; })}); },
         "invalid project: pan must be between -1 and 1"},
        {"a new track with a role of a missing song part",
         [] {
             // The role is well formed but refers to a song part by name, so judging the new track
             // needs more of the project than its tracks.
             return Edit(edits::AddTrack{track_with(8, [](Track& t) {
                 t.roles.push_back(TrackRole{Role::fixed(RoleKind::LeadVocal), std::string("Chorus")});
             })});
         },
         "invalid project: a track role names a song part that does not exist"},
    };
    for (const Case& c : cases) {
        // A fresh controller for each case keeps an accepted edit from changing what the next case
        // starts from.
        auto made = controller_new_default(linked_project());
        ASSERT_TRUE(made) << text_of(made ? Result<void>{} : std::unexpected(made.error()));
        Controller& controller = *made;
        // An edit first, so that the controller checks the next one by what it changes.
        ASSERT_TRUE(controller.apply_edit(edits::RenameTrack{TrackId{5}, "Aux 2"}));
        // Copied after the rename, so a refused edit must leave that earlier edit in place as
        // well.
        const Project before = controller.project();
        // This has to come before the controller applies the edit, because it judges against the
        // controller's current project; afterwards an accepted new track 8 would be refused as a
        // duplicate.
        const std::string whole = text_of(whole_validation(controller, c.edit()));
        EXPECT_EQ(whole, c.expected) << c.what;
        EXPECT_EQ(text_of(controller.apply_edit(c.edit())), whole) << c.what;
        if (whole != "ok") {
            EXPECT_EQ(controller.project(), before) << c.what;
        }
        // The controller goes on judging well after a refusal and after an undo.
        EXPECT_EQ(text_of(controller.apply_edit(edits::AddTrack{plain_track(1)})), "invalid project: duplicate track ID")
            << c.what;
        // After an accepted case this takes back the case's edit; after a refused one the last
        // step is the rename. Track 9 is used by no case, so adding it must pass either way.
        controller.undo();
        EXPECT_EQ(text_of(controller.apply_edit(edits::AddTrack{plain_track(9)})), "ok") << c.what;
    }
}

// A stream of random edits, most on a few identifiers so that they collide, with undo, redo and
// batches between them.
class RandomEdits {
public:
    explicit RandomEdits(unsigned seed) : rng_(seed) {}

    // Makes no attempt to produce valid edits: a missing track or a clashing identifier is as
    // useful as a good edit, since the test asks for equal answers and not for success. The track
    // is drawn before the choice of edit, even for kinds that do not use it.
    Edit next() {
        const TrackId track = track_id();
        switch (pick(14)) {
            case 0: return edits::AddTrack{random_track()};
            case 1: return edits::RemoveTrack{track};
            case 2: return edits::MoveTrack{track, static_cast<std::size_t>(pick(10))};
            case 3: return edits::SetTrackOutput{track, maybe_track()};
            case 4: return edits::SetTrackSends{track, {TrackSend{track_id(), 0.0f}}};
            case 5: return edits::SetTrackParent{track, maybe_track()};
            case 6: return edits::AddClip{track, random_clip()};
            case 7: return edits::RemoveClip{clip_id()};
            // Track 0 stands for the master, so about one insert in four goes there and can clash
            // with inserts on tracks.
            case 8: return edits::AddPluginInsert{random_insert(), pick(4) == 0 ? TrackId{0} : track, 0};
            case 9: return edits::SetSidechain{insert_id(), pick(3) == 0 ? std::nullopt : std::optional(Sidechain{track})};
            case 10: return edits::RenameTrack{track, "r" + std::to_string(pick(100))};
            case 11: return edits::SetValue{ValueTarget::track_gain_db(track), -static_cast<double>(pick(30))};
            case 12: {
                Clip clip = random_clip();
                return edits::ReplaceClip{clip};
            }
            default: {
                // Reached for 13, one draw in fourteen. A step may be a batch again, so batches
                // nest; with two steps each, a batch leads on average to 2/14 further ones, so the
                // recursion dies out.
                std::vector<Edit> steps;
                for (int k = 0; k < 2; ++k) steps.push_back(next());
                return edits::Batch{std::move(steps)};
            }
        }
    }
    // Gives 0 to n - 1, so n must be at least 1. The standard fixes the numbers of mt19937 but not
    // those of uniform_int_distribution, so a seed repeats a stream only with the same standard
    // library.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    // Draws 1 to 12: tracks 1 to 7 exist at the start and 8 to 12 are free, so both clashes and
    // missing tracks come up often.
    TrackId track_id() { return TrackId{static_cast<std::uint64_t>(1 + pick(12))}; }
    std::optional<TrackId> maybe_track() { return pick(3) == 0 ? std::nullopt : std::optional(track_id()); }
    // Draws 10 to 25, which takes in the starting clips 10 and 20.
    ClipId clip_id() { return ClipId{static_cast<std::uint64_t>(10 + pick(16))}; }
    // Draws 50 to 61, which takes in master insert 50 and track insert 60.
    InsertId insert_id() { return InsertId{static_cast<std::uint64_t>(50 + pick(12))}; }
    Clip random_clip() {
        // The last argument is the source: one clip in eight names source 2, the others source 1.
        Clip clip = test_clip(clip_id().value, pick(20), 1.0 + pick(4), pick(8) == 0 ? 2 : 1);
        // The guide comes from the same range as the clip, so it may be missing, be a follower
        // already or be the clip itself.
        if (pick(3) == 0) clip.pitch_follow = PitchFollow{clip_id(), 0.5};
        if (pick(4) == 0) clip.level_follow = LevelFollow{clip_id(), 0.5};
        return clip;
    }
    PluginInsert random_insert() {
        PluginInsert insert = test_insert(insert_id().value);
        if (pick(3) == 0) insert.sidechain = Sidechain{track_id()};
        return insert;
    }
    Track random_track() {
        Track t = plain_track(track_id().value);
        // A track is at most one of bus, folder or clip holder, and plain in two draws of five.
        // The output, parent and insert below are drawn for every kind, so a folder may get an
        // insert and a track may name itself.
        switch (pick(5)) {
            case 0: t.bus = BusKind::Group; break;
            case 1: t.folder = true; break;
            case 2: t.clips.push_back(random_clip()); break;
            default: break;
        }
        if (pick(3) == 0) t.output = track_id();
        if (pick(3) == 0) t.parent = track_id();
        if (pick(4) == 0) t.inserts.push_back(random_insert());
        return t;
    }
    // One generator serves the edits and the test's own choices through pick, so an added or
    // removed draw anywhere shifts everything after it.
    std::mt19937 rng_;
};

// Keeps its own history beside the controller's: the last entry of states is always the current
// project, and undone holds what redo should bring back, the next one last.
TEST(EditChecks, RandomEditsAgreeWithWholeValidationAndUndoReturnsEachState) {
    for (unsigned seed : {1u, 2u, 3u}) {
        auto made = controller_new_default(linked_project());
        ASSERT_TRUE(made);
        Controller& c = *made;
        RandomEdits random(seed);
        std::vector<Project> states{c.project()};  // the project after each undo step, oldest first
        std::vector<Project> undone;
        std::size_t accepted = 0;
        for (int step = 0; step < 4000; ++step) {
            // 0 tries an undo, 1 a redo, 2 a batch, and 3 to 19 a single edit. An undo or redo
            // with nothing to do returns false and the step falls through to a single edit.
            const int action = random.pick(20);
            if (action == 0 && c.undo()) {
                undone.push_back(std::move(states.back()));
                states.pop_back();
            } else if (action == 1 && c.redo()) {
                states.push_back(std::move(undone.back()));
                undone.pop_back();
            } else if (action == 2) {
                // A batch of three edits, kept or rolled back.
                c.begin_batch();
                // Each edit in the open batch is judged against the project with the batch's
                // earlier edits already in it. A refused one does not end the batch.
                for (int k = 0; k < 3; ++k) {
                    Edit edit = random.next();
                    const std::string whole = text_of(whole_validation(c, edit));
                    ASSERT_EQ(text_of(c.apply_edit(std::move(edit))), whole) << "seed " << seed << " step " << step;
                }
                if (random.pick(2) == 0) {
                    // A rollback leaves both lists alone: the project must equal the last state
                    // again, and states undone earlier must still be open to redo.
                    ASSERT_TRUE(c.rollback_batch());
                } else if (auto stepped = c.commit_batch(); stepped && *stepped) {
                    // Recorded only when the commit reports a step. Otherwise nothing is added,
                    // and the comparison after the branches requires the project to equal the
                    // previous state.
                    states.push_back(c.project());
                    undone.clear();
                }
            } else {
                Edit edit = random.next();
                const std::string whole = text_of(whole_validation(c, edit));
                ASSERT_EQ(text_of(c.apply_edit(std::move(edit))), whole) << "seed " << seed << " step " << step;
                if (whole == "ok") {
                    ++accepted;
                    // Every accepted single edit counts as one undo step, even one that changes
                    // nothing, such as a move to the track's present place. A new step also ends
                    // the chance of redo, hence the clearing.
                    states.push_back(c.project());
                    undone.clear();
                }
            }
            ASSERT_EQ(c.project(), states.back()) << "seed " << seed << " step " << step;
        }
        // Guards against a stream that is nearly all refusals, which would agree without testing
        // much. Only single edits count, not those in batches.
        EXPECT_GT(accepted, 400u) << "seed " << seed;
        // Undo walks back through every kept state, redo forward again, each exactly.
        const std::size_t steps = c.undo_steps();
        for (std::size_t k = 0; k < steps; ++k) {
            ASSERT_TRUE(c.undo());
            // With five states, the current one is states[4], so the first undo (k = 0) must give
            // states[3].
            ASSERT_EQ(c.project(), states[states.size() - 2 - k]) << "seed " << seed << " undo " << k;
        }
        for (std::size_t k = steps; k > 0; --k) {
            ASSERT_TRUE(c.redo());
            // With five states and four steps, the first redo (k = 4) must give states[1] and the
            // last (k = 1) states[4].
            ASSERT_EQ(c.project(), states[states.size() - k]) << "seed " << seed << " redo " << k;
        }
        EXPECT_EQ(write_project_file(c.project()).value(), write_project_file(states.back()).value());
    }
}

// Batches that name clips of every kind, also after earlier edits of the batch moved or took out
// clips, leave the project that applying them with no index (each clip found by a walk) leaves.
TEST(EditChecks, BatchesFindTheirClipsWhereAWalkFindsThem) {
    Project start = testing::test_project();
    // Identifiers encode their place: t = 1, k = 5 gives audio clip 1105 and MIDI clip 5105 on
    // track 101. Clips start 5 apart and last 4 or 2, so those of one kind do not overlap.
    for (std::uint64_t t = 0; t < 3; ++t) {
        Track track = track_new(TrackId{100 + t}, "clips");
        for (std::uint64_t k = 0; k < 30; ++k) {
            track.clips.push_back(test_clip(1000 + t * 100 + k, static_cast<double>(k) * 5.0, 4.0));
            track.midi_clips.push_back(MidiClip{ClipId{5000 + t * 100 + k}, "m", static_cast<double>(k) * 5.0, 2.0, {}, {}, false});
        }
        start.tracks.push_back(std::move(track));
    }
    // The batches build on each other. In the second, removing 1003 shifts 1010 from place 10 to 9
    // before it is coloured. In the third, track 102 goes first and 1101 changes track before its
    // removal. In the fourth, removing track 100 shifts track 101, which holds 1120.
    const std::vector<std::vector<Edit>> batches = {
        {edits::SetClipColor{ClipId{1105}, Color{1, 2, 3}}, edits::SetClipMuted{ClipId{5207}, true},
         edits::SetClipRole{ClipId{1229}, Role::fixed(RoleKind::Double)}},
        {edits::RemoveClip{ClipId{1003}}, edits::SetClipColor{ClipId{1010}, Color{4, 5, 6}},
         edits::SetClipMuted{ClipId{1029}, true}, edits::RemoveMidiClip{ClipId{5100}}, edits::SetClipMuted{ClipId{5129}, true}},
        {edits::MoveTrack{TrackId{102}, 0}, edits::SetClipColor{ClipId{1201}, Color{7, 8, 9}},
         edits::MoveClip{ClipId{1101}, TrackId{100}, 300.0}, edits::SetClipMuted{ClipId{1102}, true},
         edits::RemoveClip{ClipId{1101}}, edits::MoveMidiClip{ClipId{5001}, TrackId{101}, 400.0},
         edits::SetClipColor{ClipId{5001}, Color{1, 1, 1}}},
        {edits::RemoveTrack{TrackId{100}}, edits::SetClipColor{ClipId{1120}, Color{2, 2, 2}}, edits::SetClipMuted{ClipId{5220}, true}},
    };
    auto c = controller_new_default(start);
    ASSERT_TRUE(c) << c.error().message();
    // The reference copy gets the same batches without a controller and is never reset, so a wrong
    // clip in one batch also shows in later comparisons.
    Project walked = start;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        ASSERT_TRUE(apply_edit_command(walked, edits::Batch{batches[b]})) << "batch " << b;
        const auto applied = c->apply_edit(edits::Batch{batches[b]});
        ASSERT_TRUE(applied) << "batch " << b << ": " << applied.error().message();
        ASSERT_EQ(c->project(), walked) << "batch " << b;
    }
}

// FNV-1a, to hold a long file text to a short constant.
std::uint64_t fingerprint(std::string_view text) {
    // The multiplication is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
    // Reading bytes as unsigned char keeps values above 127 from being sign-extended into the
    // upper bits.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
    return h;
}

TEST(EditChecks, ManyEditsSaveTheSameFile) {
    auto made = controller_new_default(testing::test_project());
    ASSERT_TRUE(made);
    Controller& c = *made;
    auto has = [&](std::uint64_t id) {
        const auto& tracks = c.project().tracks;
        return std::any_of(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id.value == id; });
    };
    // Each edit on a track that is still there must pass.
    auto edit = [&](std::uint64_t id, Edit e) { return !has(id) || c.apply_edit(std::move(e)).has_value(); };
    for (std::uint64_t id = 10; id < 2010; ++id) {
        ASSERT_TRUE(c.apply_edit(edits::AddTrack{plain_track(id)}));
        // The left side of || skips the edit unless the number divides id: id 12 renames track 11
        // to "R12". The order of these lines decides the final file.
        ASSERT_TRUE(id % 3 || edit(id - 1, edits::RenameTrack{TrackId{id - 1}, "R" + std::to_string(id)}));
        ASSERT_TRUE(id % 7 || edit(id, edits::AddClip{TrackId{id}, test_clip(id * 10, 1.0)}));
        ASSERT_TRUE(id % 11 || edit(id - 2, edits::SetTrackOutput{TrackId{id - 2}, TrackId{2}}));
        ASSERT_TRUE(id % 13 || edit(id - 5, edits::RemoveTrack{TrackId{id - 5}}));
        ASSERT_TRUE(id % 17 || edit(id - 1, edits::MoveTrack{TrackId{id - 1}, 3}));
        // Takes back the latest step, whichever it was: at id 19 the new track itself, at id 57
        // the rename of track 56.
        ASSERT_TRUE(id % 19 || c.undo());
    }
    auto text = write_project_file(c.project());
    ASSERT_TRUE(text);
    // The figures of the same edits on a controller that copied and validated the whole project.
    EXPECT_EQ(text->size(), 2863718u);
    // The size alone would miss a change of equal length; the fingerprint covers the content. Both
    // depend on the loop, the starting project and the file format, so an intended change to one
    // of these needs new figures.
    EXPECT_EQ(fingerprint(*text), 4114860253758822869ull);
}

}  // namespace
}  // namespace daw::model
