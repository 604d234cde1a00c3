/*
 * Exercises the editing session through its public calls: opening a project, handing out
 * identifiers, placing tracks in folders and walking through undo, then the lock around a shared
 * session and the progress record of a long task. The tests build a project by hand, wrap it with
 * make_session, edit it and compare the track order, the identifier counters and the number of
 * undo steps. Folder moves are checked twice, once against orders written out by hand and once
 * against moved_order, a plain second reading of the same rules. Refusals are mostly compared by
 * message text, so rewording a message breaks these tests.
 */
#include <algorithm>
#include <fstream>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdexcept>

#include "model/project_file.hpp"
#include "model/queries.hpp"
#include "script/progress.hpp"
#include "script/session_edits.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

// Gives the track identifiers in list order. Nesting does not show here, because a parent is a
// field of the track and not a position, so tests that care about folders also check the parent.
std::vector<std::uint64_t> order(const ScriptSession& s) {
    std::vector<std::uint64_t> ids;
    for (const m::Track& t : s.project().tracks) ids.push_back(t.id.value);
    return ids;
}

// A path that does not exist and a path that is no directory are told apart: the first gives an Io
// error made of the path and the system's own wording, the second a fixed sentence.
TEST(Session, RefusesFoldersThatDoNotServe) {
    TempFolder dir;
    auto missing = session_from_project(two_tracks(), dir.path / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AppError::Kind::Io);
    EXPECT_EQ(missing.error().message(), (dir.path / "nope").string() + ": No such file or directory");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is on disk before the next call looks at it.
    std::ofstream(dir.path / "file.txt") << "x";
    auto file = session_from_project(two_tracks(), dir.path / "file.txt");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "script base path must be a directory");
}

// Each counter starts one above the highest identifier of its kind in the project, or at 1 when
// there is none. two_tracks holds tracks 1 and 2, so the next track is 3.
TEST(Session, CountersStartAboveTheProjectsIds) {
    TempFolder dir;
    ScriptSession empty = make_session(m::project_new("x", 48000, 120.0), dir.path);
    EXPECT_EQ(empty.next_track_id, 1);
    EXPECT_EQ(empty.next_source_id, 1);
    EXPECT_EQ(empty.next_clip_id, 1);
    EXPECT_EQ(empty.next_insert_id, 1);

    m::Project p = two_tracks();
    m::PluginInsert insert;
    // The insert sits on the second track, so a scan that ended with the first track would leave
    // the counter at 1 instead of 42.
    insert.id = m::InsertId{41};
    insert.plugin = m::PluginRef{m::PluginFormat::Clap, "/x.clap", "fx", "Fx"};
    p.tracks[1].inserts.push_back(insert);
    ScriptSession s = make_session(p, dir.path);
    EXPECT_EQ(s.next_track_id, 3);
    EXPECT_EQ(s.next_insert_id, 42);
}

// Script integers are signed 64-bit, so 9223372036854775807 is the last usable identifier. A
// project that holds it still opens, but no further track can be added; a project that goes one
// higher is refused on opening.
TEST(Session, IdsAtTheEdgeOfTheScriptRange) {
    TempFolder dir;
    m::Project top = m::project_new("x", 48000, 120.0);
    top.tracks.push_back(track(9223372036854775807ull, "Last"));
    ScriptSession s = make_session(top, dir.path);
    auto added = add_track(s, "more");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), "no more script IDs are available");
    EXPECT_EQ(s.project().tracks.size(), 1u);

    m::Project clip = two_tracks();
    clip.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, "a.wav", 48000, 1, 48000, ""});
    // One past the limit, and placed on a clip, which shows that the range check looks at clip
    // identifiers and not just at those of tracks.
    clip.tracks[0].clips.push_back(make_audio_clip(m::ClipId{9223372036854775808ull}, "c", m::AudioSourceId{1}, 0, 0, 1));
    auto refused = session_from_project(clip, dir.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "project ID exceeds Rhai's signed 64-bit range");

    // next_id returns the counter's current value and then advances it, so the very last
    // identifier is still handed out. After that the counter is negative, which marks it as used
    // up: the second call fails, and the counter must stay below zero so that later calls fail as
    // well.
    std::int64_t counter = 9223372036854775807;
    EXPECT_EQ(next_id(counter).value(), 9223372036854775807ull);
    EXPECT_EQ(next_id(counter).error().message(), "no more script IDs are available");
    EXPECT_LT(counter, 0);
}

// Source paths in a project file are resolved while it is opened: a relative one is joined to the
// folder of the file, an absolute one is kept as it is.
TEST(Session, OpensProjectFilesRelativeToTheirFolder) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path / "song");
    m::Project p = two_tracks();
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, "media/kick.wav", 48000, 1, 48000, ""});
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{2}, "/samples/snare.wav", 48000, 1, 48000, ""});
    std::ofstream(dir.path / "song" / "p.orvo") << m::write_project_file(p).value();
    // Neither of these bytes can occur in UTF-8, so the file can be read from disk but its content
    // is refused. That is why the expected kind is Model and not Io.
    std::ofstream(dir.path / "bad.orvo") << "\xff\xfe";

    // The working directory belongs to the whole process. All four files are opened before it is
    // put back, and the assertions come afterwards, since an ASSERT that returned early in between
    // would leave the following tests running in the temporary folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    auto opened = open_project_session("song/p.orvo");
    auto missing = open_project_session("none.orvo");
    auto folder = open_project_session("song");
    auto bad = open_project_session("bad.orvo");
    std::filesystem::current_path(cwd);

    ASSERT_TRUE(opened) << opened.error().message();
    // The file was named by a relative path, yet the base folder comes back in full, so it still
    // points to the right place once the working directory has changed.
    EXPECT_EQ(opened->base_folder, dir.path / "song");
    EXPECT_EQ(opened->project().audio_sources[0].path, dir.path / "song" / "media/kick.wav");
    EXPECT_EQ(opened->project().audio_sources[1].path, "/samples/snare.wav");
    EXPECT_EQ(missing.error().kind, AppError::Kind::Io);
    // Naming a folder counts as a Model error, while a name that does not exist counts as Io.
    EXPECT_EQ(folder.error().kind, AppError::Kind::Model);
    EXPECT_EQ(bad.error().kind, AppError::Kind::Model);
}

// The session keeps its own undo and redo lists of analysis stores beside those of the controller.
// Both must grow, drop old entries and clear together, or an undo would bring back the analyses of
// a different step.
TEST(Session, AnalysisHistoryKeepsInStepWithUndo) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    std::vector<AnalysisRef> stores;
    for (int i = 0; i < 300; ++i) {
        // Each step leaves a distinct store behind, so the walk back can be checked.
        s.analyses = std::make_shared<const AnalysisStore>();
        stores.push_back(s.analyses);
        // The gain runs from 0 down to -49 and starts again, so neighbouring steps set different
        // values.
        ASSERT_TRUE(session_set_value(s, m::ValueTarget::track_gain_db(m::TrackId{1}), -(i % 50)));
    }
    // Both histories hold at most 256 steps. Of the 300 edits, the oldest 44 have been dropped
    // from each.
    EXPECT_EQ(s.analysis_undo.size(), 256u);
    EXPECT_EQ(s.controller.undo_steps(), 256u);
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(session_undo(s));
        // The stores are compared by address, as their contents are all empty. The first undo
        // gives stores[299], the one in place when the last edit was made; the last, with i at
        // 255, gives stores[44], the oldest that was kept.
        EXPECT_EQ(s.analyses, stores[299 - static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(session_undo(s));
    EXPECT_EQ(s.analysis_redo.size(), 256u);
    ASSERT_TRUE(session_redo(s));
    EXPECT_EQ(s.analysis_undo.size(), 1u);
    // After one redo there are still 255 steps to redo. A new edit discards them in both histories
    // at once.
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "New"));
    EXPECT_TRUE(s.analysis_redo.empty());
    EXPECT_FALSE(s.controller.can_redo());
}

// An edit that is refused leaves the project and the history alone, but an identifier it has
// already drawn is not given back.
TEST(Session, FailedEditsChangeNothingButUseTheirId) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    auto missing = add_folder_track(s, "F", true, m::TrackId{99});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "track 99 not found");
    // The refused folder track drew identifier 3 before its target was looked up, so this track
    // gets 4.
    EXPECT_EQ(add_track(s, "Next").value(), m::TrackId{4});
    auto refused = rename_track(s, m::TrackId{77}, "x");
    EXPECT_EQ(refused.error().message(), "track 77 was not found");
    // The one entry comes from add_track; neither refused edit left anything behind.
    EXPECT_EQ(s.analysis_undo.size(), 1u);
}

TEST(Session, FolderPlacement) {
    TempFolder dir;
    m::Project p = m::project_new("x", 48000, 120.0);
    // 1 Folder { 2 Child { 3 Grandchild } }, 4 Plain, 5 Other
    p.tracks.push_back(track(1, "Folder"));
    p.tracks[0].folder = true;
    p.tracks.push_back(track(2, "Child"));
    p.tracks[1].folder = true;
    p.tracks[1].parent = m::TrackId{1};
    p.tracks.push_back(track(3, "Grandchild"));
    p.tracks[2].parent = m::TrackId{2};
    p.tracks.push_back(track(4, "Plain"));
    p.tracks.push_back(track(5, "Other"));
    // The highest track is 5, so the two tracks added below become 6 and 7.
    ScriptSession s = make_session(p, dir.path);
    // The range is half-open and covers a folder with its contents at any depth: positions 0, 1
    // and 2 for the folder, child and grandchild. An unknown track gives the empty range {0, 0}.
    EXPECT_EQ(track_block_range(s.project(), m::TrackId{1}), (std::pair<std::size_t, std::size_t>{0, 3}));
    EXPECT_EQ(track_block_range(s.project(), m::TrackId{9}), (std::pair<std::size_t, std::size_t>{0, 0}));

    // Below a folder: inside it, after its last child. Below a plain child: beside it.
    auto in_folder = add_folder_track(s, "A", false, m::TrackId{1});
    ASSERT_TRUE(in_folder);
    EXPECT_EQ(order(s), (std::vector<std::uint64_t>{1, 2, 3, 6, 4, 5}));
    EXPECT_EQ(m::project_track_by_id(s.project(), *in_folder)->parent, m::TrackId{1});
    // Track 3 is no folder, so track 7 goes directly after it and takes over its parent, 2. Track
    // 6 is pushed down one place but remains a child of 1.
    ASSERT_TRUE(add_folder_track(s, "B", false, m::TrackId{3}));
    EXPECT_EQ(order(s), (std::vector<std::uint64_t>{1, 2, 3, 7, 6, 4, 5}));
    EXPECT_EQ(m::project_track_by_id(s.project(), m::TrackId{7})->parent, m::TrackId{2});

    // Out of any folder: after the old folder's remaining contents; a top-level track stays.
    ASSERT_TRUE(set_track_folder(s, m::TrackId{2}, std::nullopt));
    EXPECT_EQ(order(s), (std::vector<std::uint64_t>{1, 6, 2, 3, 7, 4, 5}));
    const auto steps = s.controller.undo_steps();
    ASSERT_TRUE(set_track_folder(s, m::TrackId{4}, std::nullopt));
    EXPECT_EQ(order(s), (std::vector<std::uint64_t>{1, 6, 2, 3, 7, 4, 5}));
    // The move changed neither order nor parent, yet it still counts as an undo step.
    EXPECT_EQ(s.controller.undo_steps(), steps + 1);

    EXPECT_EQ(set_track_folder(s, m::TrackId{2}, m::TrackId{2}).error().message(), "a folder cannot be put inside itself");
    EXPECT_EQ(set_track_folder(s, m::TrackId{1}, m::TrackId{4}).error().message(), "tracks can only be put inside a folder track");
    ASSERT_TRUE(set_track_folder(s, m::TrackId{1}, std::nullopt));
    // Moving below a track means joining that track's folder. The parent of 3 is 2, so 2 would
    // become its own parent, and the folder check answers first. In the next case 2 is at the top
    // level, so that check passes and the one for moving below itself answers.
    EXPECT_EQ(move_track_below(s, m::TrackId{2}, m::TrackId{3}).error().message(), "a folder cannot be put inside itself");
    EXPECT_EQ(move_track_below(s, m::TrackId{2}, m::TrackId{2}).error().message(),
              "a track cannot be moved below itself or its contents");
    // Track 5 lands after 3 and 7, the contents of 2, and not between 2 and 3. It takes the parent
    // of 2, which is none by now.
    ASSERT_TRUE(move_track_below(s, m::TrackId{5}, m::TrackId{2}));
    EXPECT_EQ(order(s), (std::vector<std::uint64_t>{1, 6, 2, 3, 7, 5, 4}));
    EXPECT_FALSE(m::project_track_by_id(s.project(), m::TrackId{5})->parent);
}

// The order a move of a track with its contents gives, found with whole lists of identifiers:
// the block taken out, put back after the anchor (the target, else the folder, else the track's
// old parent) and the anchor's contents; empty when the move is refused.
std::optional<std::vector<std::uint64_t>> moved_order(const m::Project& p, m::TrackId track,
                                                      std::optional<m::TrackId> folder, std::optional<m::TrackId> below) {
    // Tells whether a track lies under the given folder at any depth, judged by the tree before
    // the move. A track is not inside itself, so equality has to be tested separately.
    const auto inside = [&](const m::Track& t, m::TrackId id) {
        return std::ranges::any_of(m::folder_ancestors(p, t), [&](const m::Track* f) { return f->id == id; });
    };
    const m::Track* moved = m::project_track_by_id(p, track);
    // The target has to exist, be a folder, and be neither the moved track nor anything below it;
    // otherwise the parents would form a loop.
    if (folder) {
        const m::Track* f = m::project_track_by_id(p, *folder);
        if (!f || !f->folder || *folder == track || inside(*f, track)) return std::nullopt;
    }
    // A single pass fills both lists, so the tracks keep their relative order in the block and in
    // the remainder.
    std::vector<std::uint64_t> block, remaining;
    for (const m::Track& t : p.tracks) (t.id == track || inside(t, track) ? block : remaining).push_back(t.id.value);
    if (below && std::ranges::find(block, below->value) != block.end()) return std::nullopt;
    const std::optional<m::TrackId> anchor = below ? below : folder ? folder : moved->parent;
    // This index is used as it stands when there is no anchor, as for a top-level track taken out
    // of folders. Everything ahead of the block is also in remaining, so the old position means
    // the same in both lists and the block returns to where it was.
    std::size_t index = static_cast<std::size_t>(m::project_track_index(p, track).value());
    if (anchor) {
        const auto at = std::ranges::find(remaining, anchor->value);
        // The extra 1 steps past the anchor itself, and the loop then steps past its contents.
        // Moving 5 into folder 2 of the tree 1 { 2 { 3, 4 }, 5 }, 6: remaining is 1, 2, 3, 4, 6,
        // the anchor is at 1, the index starts at 2, passes 3 and 4 and stops at 4, which puts 5
        // ahead of 6.
        index = static_cast<std::size_t>(at - remaining.begin()) + (at == remaining.end() ? 0 : 1);
        while (index < remaining.size() && inside(*m::project_track_by_id(p, m::TrackId{remaining[index]}), *anchor))
            ++index;
    }
    remaining.insert(remaining.begin() + static_cast<std::ptrdiff_t>(index), block.begin(), block.end());
    return remaining;
}

// Every track moved below every other, into every folder and out of its folder, in a tree of
// nested folders: the order and parent the whole-list reading gives, or a refusal where it gives
// none.
TEST(Session, TrackMovesKeepTheOrderOfWholeListMoves) {
    TempFolder dir;
    m::Project p = m::project_new("x", 48000, 120.0);
    // 1 { 2 { 3, 4 }, 5 }, 6, 7 { 8 { 9 } }, 10, 11 { }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> tree = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {6, 0},
                                                                        {7, 0}, {8, 7}, {9, 8}, {10, 0}, {11, 0}};
    for (const auto& [id, parent] : tree) {
        p.tracks.push_back(track(id, "T"));
        if (parent) p.tracks.back().parent = m::TrackId{parent};
        // Track 11 is a folder with nothing in it, so the moves also cover a block of one and an
        // insertion with no contents to step past.
        p.tracks.back().folder = id == 1 || id == 2 || id == 7 || id == 8 || id == 11;
    }
    for (std::uint64_t a = 1; a <= tree.size(); ++a)
        for (std::uint64_t b = 0; b <= tree.size(); ++b)
            for (const bool into_folder : {false, true}) {
                // For a folder move, 0 means out of any folder; moving below nothing has no
                // meaning. That leaves 11 x 12 folder moves and 11 x 11 moves below, 253 cases in
                // all.
                if (!into_folder && b == 0) continue;
                // A new session for each case makes every move start from the tree in p, on which
                // the expected order is based.
                ScriptSession s = make_session(p, dir.path);
                const m::TrackId id{a};
                const std::optional<m::TrackId> other = b ? std::optional(m::TrackId{b}) : std::nullopt;
                // A move below a track is also a move into that track's folder, so the folder
                // handed over is the parent of the target.
                const auto expected = into_folder ? moved_order(p, id, other, std::nullopt)
                                                  : moved_order(p, id, m::project_track_by_id(p, *other)->parent, other);
                const auto done = into_folder ? set_track_folder(s, id, other) : move_track_below(s, id, *other);
                const std::string what = fmt::format("{} {} {}", a, into_folder ? "into" : "below", b);
                // Agreement on refusal comes first. Once it holds, a move that succeeded
                // guarantees that expected has a value to read.
                ASSERT_EQ(done.has_value(), expected.has_value()) << what;
                if (!done) continue;
                EXPECT_EQ(order(s), *expected) << what;
                const m::Track* moved = m::project_track_by_id(s.project(), id);
                EXPECT_EQ(moved->parent, into_folder ? other : m::project_track_by_id(p, *other)->parent) << what;
            }
}

// The new name takes the template's name without its number and adds one to the highest number
// found among tracks of that base name. A name without a number counts as 1, so Guitar is followed
// by Guitar 2. A name of digits alone leaves no base and falls back to Audio; a signed number such
// as +9 is counted as 9, hence Audio 10.
TEST(Session, NewTrackFromClipsNumbersItsName) {
    struct Case {
        std::vector<std::string> names;  // the first is the template
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{{"Guitar 3", "Guitar 7"}, "Guitar 8"},
                                           {{"Guitar"}, "Guitar 2"},
                                           {{"12"}, "Audio 2"},
                                           {{"12", "Audio 4", "Audio +9"}, "Audio 10"}}) {
        TempFolder dir;
        m::Project p = m::project_new("x", 48000, 120.0);
        for (std::size_t i = 0; i < c.names.size(); ++i) p.tracks.push_back(track(i + 1, c.names[i]));
        ScriptSession s = make_session(p, dir.path);
        // The list of clips may be empty; the track is then created all the same.
        auto id = new_track_from_clips(s, m::TrackId{1}, {}, true);
        ASSERT_TRUE(id);
        EXPECT_EQ(m::project_track_by_id(s.project(), *id)->name, c.expected);
    }
}

// Clearing a flag that no track has set succeeds but leaves both histories empty. Once a track is
// muted, the same call records a step of its own, which makes two.
TEST(Session, ClearingFlagsThatAreNotSetRecordsNothing) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    ASSERT_TRUE(session_clear_track_flags(s, TrackFlag::Muted));
    EXPECT_FALSE(s.controller.can_undo());
    EXPECT_TRUE(s.analysis_undo.empty());
    ASSERT_TRUE(session_set_track_muted(s, m::TrackId{2}, true));
    ASSERT_TRUE(session_clear_track_flags(s, TrackFlag::Muted));
    EXPECT_FALSE(s.project().tracks[1].muted);
    EXPECT_EQ(s.controller.undo_steps(), 2u);
}

// Copies of a shared session refer to the same session and the same poison mark, so a failure
// under one handle closes it for the others.
TEST(SharedSession, AFailureUnwindingThroughTheLockPoisonsIt) {
    TempFolder dir;
    SharedSession shared = share_session(make_session(two_tracks(), dir.path));
    SharedSession copy = shared;
    EXPECT_EQ(shared.use_count(), 2);
    {
        // The guard is released here in the normal way, at the end of the block, and that must
        // leave the session usable.
        auto guard = shared.lock();
        ASSERT_TRUE(guard);
    }
    EXPECT_FALSE(copy.poisoned());
    try {
        // The guard is destroyed while the exception unwinds the try block, before the handler is
        // entered. It is this release during unwinding that sets the mark.
        auto guard = shared.lock();
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(copy.poisoned());
    EXPECT_FALSE(copy.lock());
    EXPECT_FALSE(shared.lock());
}

TEST(TaskProgress, Readings) {
    TaskProgress p;
    // Setting a step does not start an operation, so there is still nothing to read.
    set_progress_step(p, 3, "left over");
    EXPECT_FALSE(read_progress(p));
    request_cancel(p);
    // Starting drops a cancel request left from before; without that the new operation would stop
    // at once. A step count of 0 is read as one step, so a step fraction of 0.5 gives 0.5 overall.
    start_progress(p, 0, "Rendering");
    EXPECT_FALSE(p.cancel_requested.load());
    p.step_fraction = 0.5;
    auto half = read_progress(p);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->status, "Rendering");
    EXPECT_EQ(half->fraction, 0.5);
    p.step_count = 2;
    // Step 3 lies beyond the count of 2, and the overall fraction is held at 1.0.
    set_progress_step(p, 3, "Writing");
    EXPECT_EQ(read_progress(p)->fraction, 1.0);
    EXPECT_EQ(read_progress(p)->status, "Writing");
    finish_progress(p);
    EXPECT_FALSE(read_progress(p));
}

TEST(TaskProgress, StartHookSeesTheOperationRunning) {
    TaskProgress p;
    std::vector<std::string> seen;
    // The hook runs inside start_progress once the operation is marked as active, so the status it
    // reads is the new one. It captures p and seen by reference, and both must outlive any later
    // start.
    set_progress_start_hook(p, [&] {
        auto reading = read_progress(p);
        seen.push_back(reading ? reading->status : "inactive");
    });
    // Nothing is active at this point, so if a step ran the hook, the list would begin with
    // "inactive".
    set_progress_step(p, 1, "a step is no start");
    start_progress(p, 1, "separate (m)");
    finish_progress(p);
    start_progress(p, 1, "render");
    EXPECT_EQ(seen, (std::vector<std::string>{"separate (m)", "render"}));
}

}  // namespace
}  // namespace daw::script

namespace daw::script {
namespace {

using namespace testing;

TEST(Session, NewTrackFromClipsCopiesOrMoves) {
    TempFolder dir;
    m::Project p = two_tracks();
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, "a.wav", 48000, 1, 480000, ""});
    p.tracks[0].clips.push_back(make_audio_clip(m::ClipId{5}, "take", m::AudioSourceId{1}, 0.0, 0.0, 2.0));
    p.tracks[0].gain_db = -4.0f;
    // The mute is set to show what a new track does not take over: the gain and the input are
    // copied from the template, the mute is not.
    p.tracks[0].muted = true;
    p.tracks[0].input = m::TrackInput{2, 2};
    ScriptSession s = make_session(p, dir.path);
    // Each pair holds a clip and its new start time. Clip 5 is the highest, so its copy becomes 6,
    // and the unknown clip 99 is skipped without an error but uses up 7, which leaves the counter
    // at 8.
    auto copied = new_track_from_clips(s, m::TrackId{1}, {{m::ClipId{5}, 3.0}, {m::ClipId{99}, 1.0}}, true);
    ASSERT_TRUE(copied) << copied.error().message();
    // This pointer leads into the session's project and is read before the next edit, which may
    // replace the tracks. The moved track is looked up afresh for the same reason.
    const m::Track* copy = m::project_track_by_id(s.project(), *copied);
    EXPECT_EQ(copy->name, "Lead 2");
    EXPECT_EQ(copy->gain_db, -4.0f);
    EXPECT_FALSE(copy->muted);
    EXPECT_EQ(copy->input, (m::TrackInput{2, 2}));
    ASSERT_EQ(copy->clips.size(), 1u);
    EXPECT_EQ(copy->clips[0].id, m::ClipId{6});
    EXPECT_EQ(copy->clips[0].timeline_start_sec, 3.0);
    EXPECT_EQ(s.next_clip_id, 8);  // the unknown clip still used its ID
    EXPECT_EQ(s.project().tracks[0].clips.size(), 1u);

    // With the last argument false the clip keeps its identifier, 5, and leaves its old track.
    // Creating the track and moving the clip together make one undo step.
    auto moved = new_track_from_clips(s, m::TrackId{1}, {{m::ClipId{5}, 1.0}}, false);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(s.project().tracks[0].clips.empty());
    EXPECT_EQ(m::project_track_by_id(s.project(), *moved)->clips[0].id, m::ClipId{5});
    EXPECT_EQ(s.controller.undo_steps(), 2u);

    // The mono switch takes a stereo input down to its first channel in the same step.
    ASSERT_TRUE(session_set_track_mono(s, m::TrackId{1}, true));
    EXPECT_EQ(s.project().tracks[0].input, (m::TrackInput{2, 1}));
    EXPECT_EQ(s.controller.undo_steps(), 3u);
}

}  // namespace
}  // namespace daw::script
