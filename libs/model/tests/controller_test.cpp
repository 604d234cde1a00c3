/*
 * Drives a Controller through edits, batches, undo, redo and view changes, and compares its
 * project, revision, history counts and notices with what each call should leave behind. The early
 * tests start from the small shared project and check one rule each. The later ones run long
 * random sequences and compare the result with an independent answer: a whole validation, a walk
 * over the project, or a second controller given the same edits wrapped in batches. Their
 * generators have fixed seeds, so a failing step comes back on the next run.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "model/controller.hpp"
#include "model/project_file.hpp"
#include "model/validate.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

using testing::test_project;

// Uses EXPECT because ASSERT returns from the function without a value and so works only in
// functions that return void.
Controller make_controller(std::size_t limit = kDefaultHistoryLimit) {
    auto c = controller_new(test_project(), limit);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
}

// The track need not exist; the failure tests pass ids such as 42 and 9 on purpose.
Edit rename(std::uint64_t track, std::string name) { return edits::RenameTrack{TrackId{track}, std::move(name)}; }

TEST(Controller, CreationValidatesFirstThenChecksTheLimit) {
    auto zero = controller_new(test_project(), 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message(), "invalid project: history limit must be positive");
    // Both the project and the limit are wrong here, and the message is the project's, which shows
    // that validation comes before the check of the limit.
    Project bad = test_project();
    bad.sample_rate = 0;
    auto both = controller_new(bad, 0);
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().message(), "invalid project: sample rate must be positive");
    auto c = controller_new_default(test_project());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->history_limit(), 256u);
    EXPECT_EQ(c->revision(), 0u);
    EXPECT_FALSE(c->can_undo());
    EXPECT_FALSE(c->can_redo());
}

// The revision counts changes, not history positions: the edit, the undo and the redo make it 1, 2
// and 3, and the second redo, which finds nothing to redo, leaves it at 3. Each notice carries the
// revision reached by its change.
TEST(Controller, EditUndoRedoAndNotices) {
    Controller c = make_controller();
    ChangeReceiver rx = c.watch();
    ASSERT_TRUE(c.apply_edit(rename(1, "Vox")));
    EXPECT_EQ(c.project().tracks[0].name, "Vox");
    EXPECT_EQ(c.revision(), 1u);
    EXPECT_TRUE(c.undo());
    EXPECT_EQ(c.project().tracks[0].name, "Audio");
    EXPECT_TRUE(c.redo());
    EXPECT_EQ(c.project().tracks[0].name, "Vox");
    EXPECT_FALSE(c.redo());
    EXPECT_EQ(c.revision(), 3u);
    EXPECT_EQ(rx.drain(), (std::vector<ChangeNotice>{{1, ChangeKind::Edited}, {2, ChangeKind::Undone}, {3, ChangeKind::Redone}}));

    // A new edit after an undo empties the redo stack.
    EXPECT_TRUE(c.undo());
    ASSERT_TRUE(c.apply_edit(rename(1, "Gtr")));
    EXPECT_FALSE(c.can_redo());
    EXPECT_FALSE(c.redo());
}

TEST(Controller, FailedEditsChangeNothing) {
    Controller c = make_controller();
    ChangeReceiver rx = c.watch();
    // A copy taken before the failures; all three failing edits are judged against it at the end.
    const Project before = c.project();
    auto missing = c.apply_edit(rename(42, "x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "track 42 was not found");
    // Passes the edit's own check, fails validation.
    auto invalid = c.apply_edit(edits::SetTrackOutput{TrackId{1}, TrackId{3}});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "invalid project: outputs and sends go to bus tracks");
    // A batch whose third edit fails leaves the project as it was.
    auto batch = c.apply_edit(edits::Batch{{rename(1, "a"), rename(2, "b"), rename(9, "c")}});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message(), "track 9 was not found");
    // The renames to "a" and "b" come before the failing one in the batch, so equality here shows
    // that work already done by a failing batch is not kept.
    EXPECT_EQ(c.project(), before);
    EXPECT_EQ(c.revision(), 0u);
    EXPECT_FALSE(c.can_undo());
    EXPECT_TRUE(rx.drain().empty());
}

// Role edits one at a time, the checked roles of one kept for the next, and a replaced project
// whose roles were made from checked ones: each is refused or taken as a whole validation of its
// result answers.
TEST(Controller, ClipRoleEditsAnswerAsAWholeValidation) {
    // Forty clips on one track, so that a role edit has many other roles beside it whose earlier
    // checks can be reused.
    Project start = project_new("roles", 48000, 120.0);
    start.tracks.push_back(track_new(TrackId{1}, "t"));
    for (std::uint64_t c = 1; c <= 40; ++c) start.tracks[0].clips.push_back(testing::test_clip(c, c * 2.0, 1.0));
    start.audio_sources.push_back(testing::test_source(1));
    auto c = controller_new_default(start);
    ASSERT_TRUE(c) << c.error().message();
    // One character more than the 64 that check_role_name allows.
    const Role bad = Role::other(std::string(65, 'x'));
    // Works out the right answer without the controller: the command is applied to a copy of the
    // project, and the copy is validated as a whole. The controller must accept exactly when both
    // succeed. If only the validation fails, the messages must agree too; if accepted, the
    // projects must be equal. The edit is copied for each use because both calls need one of their
    // own.
    const auto answer_as_whole = [&](const Edit& edit, const char* what) {
        Project expected = c->project();
        const bool applies = static_cast<bool>(apply_edit_command(expected, Edit(edit)));
        const auto whole = applies ? validate_project(expected) : Result<void>{};
        const auto done = c->apply_edit(Edit(edit));
        ASSERT_EQ(done.has_value(), applies && whole.has_value()) << what;
        if (!done && applies) {
            EXPECT_EQ(done.error().message(), whole.error().message()) << what;
        } else if (done) {
            EXPECT_EQ(c->project(), expected) << what;
        }
    };
    // Gives each clip a role, odd ids one kind and even ids another, so the refusals below happen
    // in a project full of roles that were already checked.
    for (std::uint64_t k = 1; k <= 40; ++k)
        answer_as_whole(edits::SetClipRole{ClipId{k}, Role::fixed(k % 2 ? RoleKind::LeadVocal : RoleKind::Double)}, "set");
    answer_as_whole(edits::SetClipRole{ClipId{7}, bad}, "a name too long");
    answer_as_whole(edits::SetClipRole{ClipId{7}, Role::other("  ")}, "a blank name");
    answer_as_whole(edits::SetClipRole{ClipId{8}, std::nullopt}, "taken out");
    answer_as_whole(edits::SetClipRole{ClipId{9}, Role::other("riff")}, "a name of its own");
    // Starts from the controller's own project, so 39 clips bring roles or absences already seen
    // and only clip 10 brings a bad one. Reusing the earlier checks must not hide it.
    Project replaced = c->project();
    replaced.clip_roles.insert_or_assign(ClipId{10}, bad);
    answer_as_whole(edits::ReplaceProject{replaced}, "replaced with a bad role");
    answer_as_whole(edits::Batch{{edits::SetClipRole{ClipId{11}, Role::other("riff")}, edits::SetClipRole{ClipId{12}, bad}}},
                    "a batch with a bad role");
    // The last edit is good and touches clip 11, but the bad role on clip 10 is still in the
    // result. Checking only the role set last would let this batch through.
    answer_as_whole(edits::Batch{{edits::ReplaceProject{replaced}, edits::SetClipRole{ClipId{11}, Role::other("riff")}}},
                    "a good role set over a bad one in a batch");
    answer_as_whole(edits::Batch{{edits::SetClipRole{ClipId{13}, Role::other("riff")}, edits::SetClipRole{ClipId{14}, std::nullopt},
                                  edits::SetClipRole{ClipId{15}, Role::fixed(RoleKind::Di)}}},
                    "a batch of good roles");
    // Here the replacement stands between two good edits, so a bad role that arrives midway must
    // still be noticed after both.
    answer_as_whole(edits::Batch{{edits::SetClipRole{ClipId{16}, Role::other("riff")}, edits::ReplaceProject{replaced},
                                  edits::SetClipRole{ClipId{17}, Role::other("riff")}}},
                    "a good role set over a bad one later in a batch");
}

TEST(Controller, HistoryLimitKeepsTheNewestSteps) {
    Controller c = make_controller(256);
    // One edit more than the limit. The oldest step, from "Audio" to "n1", is dropped, so 256
    // undos end at "n1" and the first name is out of reach.
    for (int i = 1; i <= 257; ++i) ASSERT_TRUE(c.apply_edit(rename(1, "n" + std::to_string(i))));
    EXPECT_EQ(c.undo_steps(), 256u);
    int undone = 0;
    while (c.undo()) ++undone;
    EXPECT_EQ(undone, 256);
    EXPECT_EQ(c.project().tracks[0].name, "n1");
    EXPECT_EQ(c.redo_steps(), 256u);
}

TEST(Controller, UndoKeepsTheCurrentView) {
    Controller c = make_controller();
    Track t = track_new(TrackId{4}, "New");
    ASSERT_TRUE(c.apply_edit(edits::AddTrack{t}));
    ProjectView view;
    // Pins the added track and an old one. Undoing the addition takes track 4 away, so its pin
    // must go, while the pin on track 1 and the locators, set after that edit, stay.
    view.pinned = {TrackId{4}, TrackId{1}};
    view.locators = {{1.0, 2.0}};
    ASSERT_TRUE(c.set_project_view(view));
    EXPECT_EQ(c.undo_steps(), 1u);  // the view made no step
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.project().tracks.size(), 3u);
    EXPECT_EQ(c.project().view.pinned, std::vector<TrackId>{TrackId{1}});
    EXPECT_EQ(c.project().view.locators, (std::pair<double, double>{1.0, 2.0}));
}

// The view is validated like an edit: with the left locator at 5 and the right at 1 it is refused,
// and neither the project nor the revision moves.
TEST(Controller, SetProjectViewRefusesAnInvalidView) {
    Controller c = make_controller();
    ProjectView view;
    view.locators = {{5.0, 1.0}};
    auto r = c.set_project_view(view);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid project: the left locator must come before the right one");
    EXPECT_FALSE(c.project().view.locators);
    EXPECT_EQ(c.revision(), 0u);
}

TEST(Controller, BatchBecomesOneStep) {
    Controller c = make_controller();
    ChangeReceiver rx = c.watch();
    c.begin_batch();
    ASSERT_TRUE(c.apply_edit(rename(1, "a")));
    ASSERT_TRUE(c.apply_edit(rename(2, "b")));
    EXPECT_EQ(c.project().tracks[1].name, "b");  // the working project is current inside a batch
    // Edits inside a batch are visible in the project at once, but the revision waits for the
    // commit.
    EXPECT_EQ(c.revision(), 0u);
    EXPECT_FALSE(c.undo());  // refused inside a batch
    auto committed = c.commit_batch();
    ASSERT_TRUE(committed);
    EXPECT_TRUE(*committed);
    EXPECT_EQ(c.revision(), 1u);
    EXPECT_EQ(c.undo_steps(), 1u);
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.project().tracks[0].name, "Audio");
    EXPECT_EQ(c.project().tracks[1].name, "Bus");
    // One notice for the commit and one for the undo; the two edits inside the batch sent none of
    // their own.
    EXPECT_EQ(rx.drain().size(), 2u);
}

TEST(Controller, BatchThatChangesNothing) {
    Controller c = make_controller();
    // An edit and its undo leave one redo step, which the batches below must not throw away.
    ASSERT_TRUE(c.apply_edit(rename(1, "a")));
    ASSERT_TRUE(c.undo());
    ASSERT_TRUE(c.can_redo());
    ChangeReceiver rx = c.watch();
    const std::uint64_t start = c.revision();

    // Edits that restore the starting project: no step, redo kept, revision moves once.
    c.begin_batch();
    ASSERT_TRUE(c.apply_edit(rename(1, "x")));
    ASSERT_TRUE(c.apply_edit(rename(1, "Audio")));
    auto r = c.commit_batch();
    ASSERT_TRUE(r);
    // False means that the batch ended where it began. The revision still moves by one, because
    // the project shown to callers changed in between.
    EXPECT_FALSE(*r);
    EXPECT_TRUE(c.can_redo());
    EXPECT_EQ(c.undo_steps(), 0u);
    EXPECT_EQ(c.revision(), start + 1);
    EXPECT_EQ(rx.drain().size(), 1u);

    // No edits at all: nothing moves.
    c.begin_batch();
    ASSERT_TRUE(c.commit_batch());
    c.begin_batch();
    // Closing an untouched batch, by commit or by rollback, succeeds without a notice. Only
    // closing with no batch open is an error.
    ASSERT_TRUE(c.rollback_batch());
    EXPECT_EQ(c.revision(), start + 1);
    EXPECT_TRUE(rx.drain().empty());

    EXPECT_EQ(c.commit_batch().error().message(), "invalid project: no transaction is open");
    EXPECT_EQ(c.rollback_batch().error().message(), "invalid project: no transaction is open");
}

// Only the outermost commit makes a history step. An inner rollback returns to its own begin and
// keeps the outer work, and an inner commit just hands its edits to the batch around it.
TEST(Controller, NestedBatches) {
    Controller c = make_controller();
    c.begin_batch();
    ASSERT_TRUE(c.apply_edit(rename(1, "outer")));
    c.begin_batch();
    EXPECT_EQ(c.batch_depth(), 2u);
    ASSERT_TRUE(c.apply_edit(rename(2, "inner")));
    ASSERT_TRUE(c.rollback_batch());  // back to the inner begin
    EXPECT_EQ(c.project().tracks[1].name, "Bus");
    EXPECT_EQ(c.project().tracks[0].name, "outer");
    c.begin_batch();
    ASSERT_TRUE(c.apply_edit(rename(3, "kept")));
    auto inner = c.commit_batch();
    ASSERT_TRUE(inner);
    // False although "kept" was applied: an inner commit makes no step, so the return value alone
    // does not tell whether edits were made.
    EXPECT_FALSE(*inner);
    EXPECT_EQ(c.revision(), 0u);
    // A failing edit inside the batch leaves the batch and its work as they were.
    EXPECT_FALSE(c.apply_edit(rename(9, "x")));
    EXPECT_EQ(c.batch_depth(), 1u);
    auto outer = c.commit_batch();
    ASSERT_TRUE(outer);
    EXPECT_TRUE(*outer);
    EXPECT_EQ(c.revision(), 1u);
    EXPECT_EQ(c.undo_steps(), 1u);
    EXPECT_EQ(c.project().tracks[2].name, "kept");
    ASSERT_TRUE(c.undo());
    // A single undo takes back both "outer" and "kept", as they were committed together.
    EXPECT_EQ(c.project(), test_project());
}

TEST(Controller, RollbackOfTheOutermostBatch) {
    Controller c = make_controller();
    ChangeReceiver rx = c.watch();
    c.begin_batch();
    ASSERT_TRUE(c.apply_edit(rename(1, "a")));
    ASSERT_TRUE(c.rollback_batch());
    EXPECT_EQ(c.project(), test_project());
    // The project is back at its start, yet the revision moves and a notice goes out, since the
    // edit had been visible while the batch was open. No history step remains.
    EXPECT_EQ(c.revision(), 1u);
    EXPECT_EQ(rx.drain(), (std::vector<ChangeNotice>{{1, ChangeKind::Edited}}));
    EXPECT_FALSE(c.can_undo());
}

TEST(Controller, MergedEdits) {
    Controller c = make_controller();
    ASSERT_TRUE(c.apply_edit_merged(rename(1, "first")));  // empty history: a new step
    EXPECT_EQ(c.undo_steps(), 1u);
    ASSERT_TRUE(c.apply_edit_merged(rename(1, "second")));
    // Merging does not ask whether the edits are alike: renaming another track still joins the
    // same step. Each merged edit moves the revision, so three edits give revision 3 but one step,
    // and one undo takes all of them back.
    ASSERT_TRUE(c.apply_edit_merged(rename(2, "third")));
    EXPECT_EQ(c.undo_steps(), 1u);
    EXPECT_EQ(c.revision(), 3u);
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.project(), test_project());
    // Inside a batch it acts like apply_edit.
    c.begin_batch();
    ASSERT_TRUE(c.apply_edit_merged(rename(1, "b")));
    ASSERT_TRUE(c.commit_batch());
    EXPECT_EQ(c.undo_steps(), 1u);
}

TEST(Controller, DroppedWatcherIsRemoved) {
    Controller c = make_controller();
    ChangeReceiver first = c.watch();
    // Held in an optional so that it can be destroyed in the middle of the test. It sits between
    // two live watchers, which must each get both notices, so its removal may neither skip nor
    // silence a neighbour.
    std::optional<ChangeReceiver> gone = c.watch();
    ChangeReceiver last = c.watch();
    gone.reset();
    ASSERT_TRUE(c.apply_edit(rename(1, "a")));
    ASSERT_TRUE(c.apply_edit(rename(1, "b")));
    EXPECT_EQ(first.drain().size(), 2u);
    EXPECT_EQ(last.drain().size(), 2u);
}

TEST(Controller, HistorySharesUnchangedTracks) {
    Controller c = make_controller();
    // This copy shares its storage with the controller's project until the edit, so sharing that
    // remains afterwards shows what the edit left uncopied.
    const Project before = c.project();
    ASSERT_TRUE(c.apply_edit(rename(2, "b")));
    const Project& now = c.project();
    // Track 2 stands at position 1. Only that element was replaced, and the list of audio sources
    // is still shared as a whole.
    EXPECT_TRUE(now.tracks.shares_element_with(before.tracks, 0));
    EXPECT_FALSE(now.tracks.shares_element_with(before.tracks, 1));
    EXPECT_TRUE(now.audio_sources.shares_with(before.audio_sources));
}


TEST(Controller, EditsCopyOnlyWhatTheyChange) {
    // Two inserts on the master, so that one can have a parameter set and then be removed while
    // the other stays.
    Project start = test_project();
    start.master_inserts.push_back(testing::test_insert(50));
    start.master_inserts.push_back(testing::test_insert(51));
    auto made = controller_new_default(start);
    ASSERT_TRUE(made);
    Controller& c = *made;
    // Each edit touches the master or track 1 (position 0) only.
    std::vector<Edit> list;
    // The order matters in places: insert 51 has its parameter set before it is removed.
    // TrackId{0} in this list stands for the master.
    list.push_back(rename(1, "a"));
    list.push_back(edits::SetValue{ValueTarget::clip_gain_db(ClipId{10}), -3});
    list.push_back(edits::SetClipMuted{ClipId{10}, true});
    list.push_back(edits::MoveClip{ClipId{10}, TrackId{1}, 1.0});
    list.push_back(edits::SetPluginParam{InsertId{51}, 1, 0.5});
    list.push_back(edits::RemovePluginInsert{InsertId{51}});
    list.push_back(edits::AddPluginInsert{testing::test_insert(52), TrackId{0}, 0});
    list.push_back(edits::SetSongParts{{{"A", 0, 1}}});
    list.push_back(edits::SetMixerAutomation{TrackId{0}, MixerParam::volume(), {{0, -1, 0}}});
    for (Edit& edit : list) {
        const Project before = c.project();
        ASSERT_TRUE(c.apply_edit(std::move(edit)));
        const Project& after = c.project();
        // Starts at 1 because the track at position 0 may be copied. The comparison is with the
        // project just before this edit, so an extra copy is pinned to the edit that made it.
        for (std::size_t i = 1; i < after.tracks.size(); ++i) EXPECT_TRUE(after.tracks.shares_element_with(before.tracks, i));
        EXPECT_TRUE(after.audio_sources.shares_with(before.audio_sources));
    }
}

// A batch is compared with its start where the two differ: the parts they share are skipped, so a
// change deep inside a long list, or one undone within the batch, must still be told apart.
TEST(Controller, BatchOfALongTrackIsAStepExactlyWhenItChangedSomething) {
    Project start = test_project();
    for (std::uint64_t i = 0; i < 3000; ++i)
        start.tracks[0].clips.push_back(testing::test_clip(100 + i, 0.001 * static_cast<double>(i), 1.0));
    const Clip middle = start.tracks[0].clips[1500];
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        bool step;
    };
    // Id 99 lies just below the ids handed out above, so adding this clip does not clash with
    // them.
    const Clip added = testing::test_clip(99, 2.0, 1.0);
    const std::vector<Case> cases = {
        {"a clip muted in the middle", {edits::SetClipMuted{middle.id, true}}, true},
        {"a clip added", {edits::AddClip{TrackId{1}, added}}, true},
        {"a clip removed from the middle", {edits::RemoveClip{middle.id}}, true},
        {"a clip moved later on its track", {edits::MoveClip{middle.id, TrackId{1}, 3.5}}, true},
        {"a clip muted and unmuted", {edits::SetClipMuted{middle.id, true}, edits::SetClipMuted{middle.id, false}}, false},
        {"a clip added and removed", {edits::AddClip{TrackId{1}, added}, edits::RemoveClip{ClipId{99}}}, false},
        {"a track renamed and named back", {rename(2, "x"), rename(2, "Bus")}, false},
    };
    for (const Case& c : cases) {
        // A fresh controller for each case, so that the history count is exactly the one step or
        // none that the case made.
        auto made = controller_new_default(start);
        ASSERT_TRUE(made) << c.what;
        Controller& controller = *made;
        controller.begin_batch();
        for (const Edit& edit : c.edits) ASSERT_TRUE(controller.apply_edit(edit)) << c.what;
        auto committed = controller.commit_batch();
        ASSERT_TRUE(committed) << c.what;
        EXPECT_EQ(*committed, c.step) << c.what;
        EXPECT_EQ(controller.undo_steps(), c.step ? 1u : 0u) << c.what;
        // A batch that ended where it began left no step, so there is nothing to undo and compare.
        if (!c.step) continue;
        ASSERT_TRUE(controller.undo());
        EXPECT_TRUE(controller.project() == start) << c.what;
    }
}

TEST(Controller, ViewInsideABatchMovesTheRevisionAtOnce) {
    Controller c = make_controller();
    c.begin_batch();
    ProjectView view;
    view.pinned = {TrackId{1}};
    ASSERT_TRUE(c.set_project_view(view));
    // Unlike an edit, a view change counts at once even inside a batch. The commit then reports a
    // change but does not move the revision again.
    EXPECT_EQ(c.revision(), 1u);
    auto r = c.commit_batch();  // the view changed the project, but no edit was applied
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(c.revision(), 1u);
    c.begin_batch();
    view.pinned.clear();
    ASSERT_TRUE(c.set_project_view(view));
    ASSERT_TRUE(c.rollback_batch());  // the view returns with the rest of the batch
    EXPECT_EQ(c.project().view.pinned, std::vector<TrackId>{TrackId{1}});
    // The second view change made it 2, and rolling back adds nothing, whereas rolling back an
    // edit does move the revision.
    EXPECT_EQ(c.revision(), 2u);
}

}  // namespace
}  // namespace daw::model

namespace daw::model {
namespace {

// The walked controller takes the same step through its history as the one that finds by place.
void step_both_through_history(Controller& found, Controller& walked, bool back) {
    // The results are ignored because an empty history is allowed here. Both controllers have
    // taken the same steps, so a call that does nothing on one does nothing on the other, and the
    // comparison afterwards would show a difference.
    if (back) {
        found.undo();
        walked.undo();
    } else {
        found.redo();
        walked.redo();
    }
}

// The place of every audio clip, found by walking the project.
std::map<std::uint64_t, std::pair<std::size_t, std::size_t>> walked_places(const Project& p) {
    // Maps a clip's id to its track position and its position within the track. Being ordered by
    // id, its first entry gives callers one clip that is known to exist.
    std::map<std::uint64_t, std::pair<std::size_t, std::size_t>> out;
    for (std::size_t t = 0; t < p.tracks.size(); ++t)
        for (std::size_t c = 0; c < p.tracks[t].clips.size(); ++c) out[p.tracks[t].clips[c].id.value] = {t, c};
    return out;
}

// A long list changed at its start, its end and anywhere between, by inserts, removals, moves
// between tracks, batches, undo and redo: the checks find every clip where a walk finds it, and
// gain edits land on the clip named (the project equals one edited by hand).
TEST(Controller, ClipPlacesFollowEveryKindOfChange) {
    // The clips have ids 100 to 399 on the long track and 50 on the other one. New clips count up
    // from 1000, so they do not clash with these, even after an undo or a redo.
    Project start = project_new("places", 48000, 120.0);
    start.audio_sources.push_back(testing::test_source());
    start.tracks.push_back(track_new(TrackId{1}, "Long"));
    start.tracks.push_back(track_new(TrackId{2}, "Other"));
    for (std::uint64_t id = 100; id < 400; ++id)
        start.tracks[0].clips.push_back(testing::test_clip(id, static_cast<double>(id), 0.5));
    start.tracks[1].clips.push_back(testing::test_clip(50, 0.0, 0.5));
    auto made = controller_new_default(start);
    ASSERT_TRUE(made.has_value());
    Controller c = std::move(*made);
    std::mt19937 random(7);
    std::uint64_t next = 1000;
    int known = 0;
    for (int step = 0; step < 1500; ++step) {
        const Project& now = c.project();
        const auto& clips = now.tracks[0].clips;
        const std::size_t n = clips.size();
        // One time in three an end of the list is taken, first or last with equal chance, as
        // positions are easiest to get wrong there; otherwise the place is random.
        const std::size_t pick = random() % 3 == 0 ? (random() % 2 ? 0 : n - 1) : random() % n;
        // Copied by value, because the edit below may replace the list that the references point
        // into.
        const ClipId id = clips[pick].id;
        switch (random() % 7) {
        case 0: {  // a piece put in after the clip, as a split does
            // Built outside the controller and handed over whole, so the controller is not told
            // which clip is new or that the clips after it moved by one place.
            Project copy = now;
            copy.tracks[0].clips.insert_at(pick + 1, testing::test_clip(next++, 1.0, 0.5));
            ASSERT_TRUE(c.apply_edit(edits::ReplaceProject{std::move(copy)}));
            break;
        }
        case 1:
            // Removing stops at 50 clips, which keeps the list long enough for positions in the
            // middle to matter.
            if (n > 50) {
                ASSERT_TRUE(c.apply_edit(edits::RemoveClip{id}));
            }
            break;
        // The gain runs from 0 down to -23, whole numbers that float holds exactly, so the project
        // edited by hand and the one edited through the controller can be compared for equality.
        case 2: {
            Project expected = now;
            expected.tracks[0].clips[pick].gain_db = -static_cast<float>(step % 24);
            ASSERT_TRUE(c.apply_edit(edits::SetValue{ValueTarget::clip_gain_db(id), -static_cast<double>(step % 24)}));
            ASSERT_TRUE(c.project() == expected);
            break;
        }
        case 3:
            ASSERT_TRUE(c.apply_edit(edits::BringClipToFront{id}));
            break;
        case 4:
            // The clip comes from the long track, so about half of these moves stay on it and the
            // others carry the clip across.
            ASSERT_TRUE(c.apply_edit(edits::MoveClip{id, TrackId{random() % 2 ? 1u : 2u}, 2.0}));
            break;
        case 5:
            // The gain edit comes after a clip was added in the same open batch, so it has to find
            // its clip in the working project and not in the one before the batch.
            c.begin_batch();
            ASSERT_TRUE(c.apply_edit(edits::AddClip{TrackId{1}, testing::test_clip(next++, 3.0, 0.5)}));
            ASSERT_TRUE(c.apply_edit(edits::SetValue{ValueTarget::clip_gain_db(id), -3.0}));
            ASSERT_TRUE(c.commit_batch());
            break;
        default:
            if (random() % 2) {
                c.undo();
            } else {
                c.redo();
            }
        }
        // The checks may have to learn the project again (after a whole check): then they know nothing.
        const auto places = walked_places(c.project());
        // One clip that surely exists serves as a probe. If its place is not known, the step is
        // passed over; if it is, each clip in the project must be found at its walked place.
        if (!c.checks().audio_clip_place(ClipId{places.begin()->first})) continue;
        ++known;
        for (const auto& [clip, place] : places)
            ASSERT_EQ(c.checks().audio_clip_place(ClipId{clip}), place) << "clip " << clip << " at step " << step;
    }
    // Without this bound the test would pass even if the places were never known, since such steps
    // are skipped above.
    EXPECT_GT(known, 1000);
}


// The edits of clips of every kind at the start, the end and anywhere in long lists, applied one
// by one (the controller finds each clip by the positions its checks keep) and each wrapped in a
// batch of its own (inside a batch every lookup walks the lists): both give the same project and
// the same file after every step, and the checks find every clip where a walk of the project does.
TEST(Controller, FoundClipsEditAsWalkedClipsDo) {
    Project start = project_new("walks", 48000, 120.0);
    start.audio_sources.push_back(testing::test_source());
    start.video_sources.push_back(testing::test_video_source());
    start.tracks.push_back(track_new(TrackId{1}, "Long"));
    start.tracks.push_back(track_new(TrackId{2}, "Other"));
    // The tracks were added in the order of their ids, so track 3 is at position 2 and track 4 at
    // position 3, which is what id - 1 relies on.
    for (std::uint64_t id : {3, 4}) {
        start.tracks.push_back(track_new(TrackId{id}, "Film"));
        start.tracks[id - 1].video = true;
    }
    const auto midi_clip = [](std::uint64_t id, double at) {
        MidiClip m;
        m.id = ClipId{id};
        m.name = "m";
        m.timeline_start_sec = at;
        m.duration_sec = 0.5;
        return m;
    };
    const auto video_clip = [](std::uint64_t id, double at) {
        VideoClip v;
        v.id = ClipId{id};
        v.name = "v";
        v.source_id = VideoSourceId{1};
        v.timeline_start_sec = at;
        v.duration_sec = 0.5;
        return v;
    };
    // Edits such as muting and colouring name a clip by id alone, whatever its kind, so the three
    // kinds get ranges that do not meet: audio from 1000, MIDI from 2000, video from 3000 and new
    // clips from 10000.
    for (std::uint64_t i = 0; i < 200; ++i) {
        start.tracks[0].clips.push_back(testing::test_clip(1000 + i, static_cast<double>(i), 0.5));
        start.tracks[0].midi_clips.push_back(midi_clip(2000 + i, static_cast<double>(i)));
        if (i < 80) start.tracks[2].video_clips.push_back(video_clip(3000 + i, static_cast<double>(i)));
    }
    auto found = controller_new_default(start);
    auto walked = controller_new_default(start);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_TRUE(walked);
    std::mt19937 random(11);
    std::uint64_t next = 10000;
    // The first and the last place each get a quarter of the picks, plus their share of the random
    // half. The list must not be empty, as n - 1 and the remainder need at least one element.
    const auto pick = [&](std::size_t n) -> std::size_t {
        const auto r = random() % 4;
        return r == 0 ? 0 : r == 1 ? n - 1 : random() % n;
    };
    const auto other_track = [&] { return TrackId{random() % 2 ? 1u : 2u}; };
    int known = 0;
    for (int step = 0; step < 1200; ++step) {
        const Project& now = found->project();
        const Track& t = now.tracks[0];
        const Track& film = now.tracks[2];
        const std::size_t a = pick(t.clips.size()), m = pick(t.midi_clips.size()), v = pick(film.video_clips.size());
        const ClipId audio = t.clips[a].id, midi = t.midi_clips[m].id, video = film.video_clips[v].id;
        // Removals wait until the shortest of the three lists is above 40, so that each kind keeps
        // enough clips to pick from.
        const std::size_t shortest = std::min({t.clips.size(), t.midi_clips.size(), film.video_clips.size()});
        // Holds at most one edit. It stays empty when a removal is held back or when the step goes
        // through the history instead.
        std::vector<Edit> edit;
        // Of the sixteen outcomes, 14 and 15 have no case of their own and fall to the default, so
        // about one step in eight is an undo or a redo.
        switch (random() % 16) {
        case 0: {  // a piece of each kind put in before the clip, as a split does
            Project copy = now;
            copy.tracks[0].clips.insert_at(a, testing::test_clip(next++, 1.0, 0.5));
            copy.tracks[0].midi_clips.insert_at(m, midi_clip(next++, 1.0));
            copy.tracks[2].video_clips.insert_at(v, video_clip(next++, 1.0));
            edit.push_back(edits::ReplaceProject{std::move(copy)});
            break;
        }
        case 1: if (shortest > 40) edit.push_back(edits::RemoveClip{audio}); break;
        case 2: if (shortest > 40) edit.push_back(edits::RemoveMidiClip{midi}); break;
        case 3: if (shortest > 40) edit.push_back(edits::RemoveVideoClip{video}); break;
        case 4: edit.push_back(edits::SetValue{ValueTarget::clip_gain_db(audio), -static_cast<double>(step % 24)}); break;
        case 5: edit.push_back(edits::BringClipToFront{audio}); break;
        case 6: edit.push_back(edits::MoveClip{audio, other_track(), 2.0}); break;
        case 7: edit.push_back(edits::MoveMidiClip{midi, other_track(), 3.0}); break;
        case 8: edit.push_back(edits::MoveVideoClip{video, TrackId{random() % 2 ? 3u : 4u}, 4.0}); break;
        case 9: {
            MidiClip changed = t.midi_clips[m];
            changed.notes.push_back(MidiNote{0.1, 0.2, 60, 0.5f, 0});
            edit.push_back(edits::ReplaceMidiClip{std::move(changed)});
            break;
        }
        case 10: edit.push_back(edits::SetClipMuted{std::array{audio, midi, video}[random() % 3], step % 2 == 0}); break;
        case 11: edit.push_back(edits::SetClipColor{std::array{audio, midi, video}[random() % 3], Color{1, 2, 3}}); break;
        case 12: edit.push_back(edits::AddMidiClip{other_track(), midi_clip(next++, 5.0)}); break;
        case 13: edit.push_back(edits::AddClip{other_track(), testing::test_clip(next++, 5.0, 0.5)}); break;
        default: step_both_through_history(*found, *walked, random() % 2 != 0);
        }
        if (!edit.empty()) {
            // The first controller gets a copy and the second takes the vector itself. The calls
            // must stay in this order, as the edit is gone once it has been moved into the batch.
            ASSERT_TRUE(found->apply_edit(edit.front())) << "step " << step;
            ASSERT_TRUE(walked->apply_edit(edits::Batch{std::move(edit)})) << "step " << step;
        }
        ASSERT_TRUE(found->project() == walked->project()) << "step " << step;
        const Project& p = found->project();
        // Counts the steps at which the place of one MIDI clip was known; the loops below accept
        // an unknown place but not a wrong one.
        if (found->checks().midi_clip_place(p.tracks[0].midi_clips[0].id)) ++known;
        for (std::size_t i = 0; i < p.tracks.size(); ++i) {
            const Track& track = p.tracks[i];
            // Wraps the expected place in an optional so that it compares directly with what the
            // lookup returns.
            const auto pair = [&](std::size_t c) { return std::optional(std::pair{i, c}); };
            for (std::size_t c = 0; c < track.midi_clips.size(); ++c)
                if (auto at = found->checks().midi_clip_place(track.midi_clips[c].id)) {
                    ASSERT_EQ(at, pair(c));
                }
            for (std::size_t c = 0; c < track.video_clips.size(); ++c)
                if (auto at = found->checks().video_clip_place(track.video_clips[c].id)) {
                    ASSERT_EQ(at, pair(c));
                }
        }
    }
    EXPECT_GT(known, 900);  // the checks knew the places nearly throughout
    // Compares the written text as well, which would show a difference that the records' equality
    // passes over, such as two spellings of a path.
    EXPECT_EQ(write_project_file(found->project()), write_project_file(walked->project()));
}


// Tracks put in, taken out (a bus and a folder among them), moved and changed at the start, the
// end and anywhere in a long list, one by one and each in a batch of its own: the same project
// and file, and the checks find every track and clip where a walk does.
TEST(Controller, FoundTracksEditAsWalkedTracksDo) {
    Project start = project_new("tracks", 48000, 120.0);
    start.audio_sources.push_back(testing::test_source());
    Track bus = track_new(TrackId{1}, "Bus");
    bus.bus = BusKind::Group;
    start.tracks.push_back(std::move(bus));
    Track folder = track_new(TrackId{200}, "Folder");
    folder.folder = true;
    start.tracks.push_back(std::move(folder));
    // The remainders spread references over the list: each fifth id outputs to the bus, each
    // seventh lies in the folder and each eleventh sends to the bus with a lane for that send.
    // Some ids have several, such as 35, which has both an output and a parent.
    for (std::uint64_t id = 2; id < 150; ++id) {
        Track t = track_new(TrackId{id}, "T");
        t.clips.push_back(testing::test_clip(id * 10, 0.0, 0.5));
        if (id % 5 == 0) t.output = TrackId{1};
        if (id % 7 == 0) t.parent = TrackId{200};
        if (id % 11 == 0) {
            t.sends.push_back(TrackSend{TrackId{1}});
            t.automation[MixerParam::send(TrackId{1})] = AutomationLane{{{0.0, -6.0, 0.0}}};
        }
        // A lane may name a track that is no bus; it goes with that track all the same.
        if (id % 13 == 0) t.automation[MixerParam::send(TrackId{id + 1})] = AutomationLane{{{0.0, -3.0, 0.0}}};
        start.tracks.push_back(std::move(t));
    }
    auto found = controller_new_default(start);
    auto walked = controller_new_default(start);
    ASSERT_TRUE(found && walked);
    // A bus or folder taken out while other tracks still name it is refused as a whole check refuses it.
    for (std::size_t gone : {0, 1}) {
        Project cut = start;
        // Erased by hand, so the outputs, sends and parents that name the track stay behind. Both
        // attempts are refused, which leaves this controller equal to the other one before the
        // random steps begin.
        cut.tracks.erase_at(gone);
        const auto refused = found->apply_edit(edits::ReplaceProject{cut});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), validate_project(cut).error().message());
    }
    std::mt19937 random(5);
    // One counter serves new tracks and new clips. Clip ids are ten times its value, so they start
    // at 10000, above the 1490 that the first clips reach.
    std::uint64_t next = 1000;
    int known = 0;
    for (int step = 0; step < 1000; ++step) {
        const Project& now = found->project();
        const std::size_t n = now.tracks.size();
        const auto r = random() % 4;
        const std::size_t at = r == 0 ? 0 : r == 1 ? n - 1 : random() % n;
        const TrackId id = now.tracks[at].id;
        std::vector<Edit> edit;
        switch (random() % 9) {
        case 0: {
            Project copy = now;
            Track t = track_new(TrackId{next}, "new");
            t.clips.push_back(testing::test_clip(next * 10, 0.0, 0.5));
            ++next;
            // Half of the new tracks go in front of the picked one, which shifts the position of
            // each track after it, and half go to the end, which shifts none.
            copy.tracks.insert_at(random() % 2 ? at : n, std::move(t));
            edit.push_back(edits::ReplaceProject{std::move(copy)});
            break;
        }
        // A third of the moves ask for n, one past the last position, to cover a move to the very
        // end.
        case 1: edit.push_back(edits::MoveTrack{id, random() % 3 == 0 ? n : random() % n}); break;
        case 2: if (n > 60) edit.push_back(edits::RemoveTrack{id}); break;
        case 3: edit.push_back(edits::RenameTrack{id, "step " + std::to_string(step)}); break;
        case 4: edit.push_back(edits::AddClip{id, testing::test_clip(next++ * 10, 1.0, 0.5)}); break;
        // May be refused, for example when the bus has been removed by an earlier step.
        case 5: edit.push_back(edits::SetTrackOutput{id, random() % 2 ? std::optional(TrackId{1}) : std::nullopt}); break;
        case 6:
            if (!now.tracks[at].clips.empty())
                edit.push_back(edits::SetValue{ValueTarget::clip_gain_db(now.tracks[at].clips[0].id), -1.0});
            break;
        default: step_both_through_history(*found, *walked, random() % 2 != 0);
        }
        if (!edit.empty()) {
            // Does not demand success, since some of these edits are invalid in the current
            // project. What counts is that both controllers accept or refuse alike, and the
            // equality check after it covers the refused case as well.
            const bool applied = found->apply_edit(edit.front()).has_value();
            ASSERT_EQ(walked->apply_edit(edits::Batch{std::move(edit)}).has_value(), applied) << "step " << step;
        }
        ASSERT_TRUE(found->project() == walked->project()) << "step " << step;
        const Project& p = found->project();
        if (!found->checks().track_position(p.tracks[0].id)) continue;
        ++known;
        for (std::size_t i = 0; i < p.tracks.size(); ++i) {
            // An unknown place fails here, unlike in the clip test: once the first track's
            // position is known, the position of each track and the place of each audio clip must
            // be known too.
            ASSERT_EQ(found->checks().track_position(p.tracks[i].id), i) << "step " << step;
            for (std::size_t c = 0; c < p.tracks[i].clips.size(); ++c)
                ASSERT_EQ(found->checks().audio_clip_place(p.tracks[i].clips[c].id), std::pair(i, c)) << "step " << step;
        }
    }
    // At least half of the thousand steps must have reached the checks above, so that skipping
    // cannot make the test pass.
    EXPECT_GT(known, 500);
    EXPECT_EQ(write_project_file(found->project()), write_project_file(walked->project()));
}

}  // namespace
}  // namespace daw::model
