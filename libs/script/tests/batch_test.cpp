/*
 * Checks two things: how edits grouped in a batch reach the undo history, and how the differences
 * between two projects are listed and printed. The batch tests open a batch, rename tracks, commit
 * or roll back, then compare undo steps, analysis undo steps, revision and names. The change tests
 * give change_list two whole projects, or walk_changes two bare JSON values, and read the paths,
 * sides and printed lines that come out. The last test ends batches through the shared session,
 * with its own lock released first.
 */
#include <gtest/gtest.h>

#include "script/batch.hpp"
#include "script/session_edits.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
using core::Json;

// Keeps the JSON form of a value, so a double zero reads 0.0 here while change_line prints it as
// 0.
std::string side(const std::optional<Json>& v) { return v ? core::json_compact(*v) : "absent"; }

TEST(SessionBatch, CommitMakesOneUndoStepAndOneAnalysisStep) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    begin_session_batch(s);
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "A"));
    ASSERT_TRUE(rename_track(s, m::TrackId{2}, "B"));
    // Nothing is put on the analysis undo list while the batch is open; its one step appears at
    // the commit.
    EXPECT_TRUE(s.analysis_undo.empty());
    EXPECT_TRUE(commit_batch_in_session(s).value());
    EXPECT_EQ(s.controller.undo_steps(), 1u);
    EXPECT_EQ(s.analysis_undo.size(), 1u);
    ASSERT_TRUE(session_undo(s));
    EXPECT_EQ(s.project().tracks[0].name, "Lead");
    EXPECT_EQ(s.project().tracks[1].name, "Bass");
}

TEST(SessionBatch, AChangeUndoneInsideTheBatchMakesNoStepButStillARevision) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    const auto revision = s.controller.revision();
    begin_session_batch(s);
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "X"));
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "Lead"));
    // Lead to X and back to Lead leaves the project as it was at the start, so the commit succeeds
    // with the value false, which tells that no step was made.
    EXPECT_FALSE(commit_batch_in_session(s).value());
    EXPECT_FALSE(s.controller.can_undo());
    EXPECT_TRUE(s.analysis_undo.empty());
    // Two renames and a commit raise the revision by one in total, even though the project ends up
    // unchanged.
    EXPECT_EQ(s.controller.revision(), revision + 1);
}

TEST(SessionBatch, NestedRollbackAndNothingOpen) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    const m::Project before = s.project();
    const AnalysisRef store = s.analyses;
    begin_session_batch(s);
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "Outer"));
    begin_session_batch(s);
    // Swapping the store inside the inner batch shows that a rollback restores the analyses along
    // with the project.
    s.analyses = std::make_shared<const AnalysisStore>();
    ASSERT_TRUE(rename_track(s, m::TrackId{2}, "Inner"));
    // Committing the inner batch closes one level and gives false despite the renames: the outer
    // batch still decides what becomes of them.
    EXPECT_FALSE(commit_batch_in_session(s).value());
    const auto revision = s.controller.revision();
    // Rolls back the outer batch, and with it the rename of track 2 that the inner commit had
    // accepted.
    ASSERT_TRUE(rollback_batch_in_session(s));
    EXPECT_EQ(s.project(), before);
    EXPECT_EQ(s.analyses, store);
    // The project is back to its old value, yet the revision moves on instead of returning to an
    // earlier number.
    EXPECT_GT(s.controller.revision(), revision);
    EXPECT_FALSE(s.controller.can_undo());
    EXPECT_EQ(commit_batch_in_session(s).error().message(), "no batch is open");
    EXPECT_EQ(rollback_batch_in_session(s).error().message(), "no batch is open");
}

TEST(ChangeList, PathsLabelsAndValues) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    EXPECT_TRUE(change_list(s, s.project(), s.project()).value().empty());

    m::Project later = s.project();
    // As a double this float is 0.10000000149011612; the printed line below still has to say 0.1.
    later.tracks[0].gain_db = 0.1f;
    later.tracks[1].name = "Sub";
    m::Track drums = track(4, "Drums");
    later.tracks.push_back(drums);
    later.tempo_bpm = 96.0;
    auto changes = change_list(s, s.project(), later).value();
    // Tempo, track list, volume, name and the new track make five; the project's own fields come
    // before those of its tracks.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].path, "project.tempo_bpm");
    EXPECT_EQ(change_line(changes[0]), "project.tempo_bpm: 120 \u2192 96");
    EXPECT_EQ(changes[1].path, "project.tracks");
    EXPECT_EQ(changes[2].path, "tracks[#1 Lead].volume_db");
    EXPECT_EQ(side(changes[2].before), "0.0");
    EXPECT_EQ(change_line(changes[2]), "tracks[#1 Lead].volume_db: 0 \u2192 0.1");
    // The renamed track is labelled by its new name; the added track is one whole entry.
    EXPECT_EQ(changes[3].path, "tracks[#2 Sub].name");
    EXPECT_EQ(changes[4].path, "tracks[#4 Drums]");
    auto renamed = change_list(s, s.project(), [&] {
                       m::Project p = s.project();
                       p.tracks[1].name = "Sub";
                       return p;
                   }())
                       .value();
    // A rename leaves project.tracks out, whereas adding a track gives two entries: the list and
    // the track itself.
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(change_line(renamed[0]), "tracks[#2 Sub].name: \"Bass\" \u2192 \"Sub\"");
    m::Project added = s.project();
    added.tracks.push_back(drums);
    auto addition = change_list(s, s.project(), added).value();
    ASSERT_EQ(addition.size(), 2u);
    EXPECT_EQ(addition[1].path, "tracks[#4 Drums]");
    // With no earlier side the printed line shows a dash in its place.
    EXPECT_FALSE(addition[1].before);
    EXPECT_TRUE(addition[1].after->is_object());
    const std::string line = change_line(addition[1]);
    EXPECT_TRUE(line.starts_with("tracks[#4 Drums]: \u2014 \u2192 {\"compressor\":{")) << line;
    EXPECT_TRUE(line.ends_with("\u2026")) << line;
}

TEST(ChangeList, ArraysWithoutUniqueKeysAreOneEntry) {
    std::vector<ChangeEntry> out;
    // Plain numbers have no key to match them by, so going from [1,2] to [1] is one change of the
    // whole list.
    Json a = Json::object({{"list", Json::array({Json::integer(1), Json::integer(2)})}});
    Json b = Json::object({{"list", Json::array({Json::integer(1)})}});
    walk_changes("x", &a, &b, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, "x.list");
    EXPECT_EQ(side(out[0].after), "[1]");

    // Two items share an id: matching falls to bus.
    auto item = [](int id, int bus, double level) {
        return Json::object({{"id", Json::integer(id)}, {"bus", Json::integer(bus)}, {"level", Json::number(level)}});
    };
    // Both items have id 1, but their buses 5 and 6 differ. The item on bus 6 goes from 0 to -3,
    // so the path names #6 and its level.
    Json before = Json::array({item(1, 5, 0.0), item(1, 6, 0.0)});
    Json after = Json::array({item(1, 5, 0.0), item(1, 6, -3.0)});
    before.sort_members();
    after.sort_members();
    out.clear();
    walk_changes("sends", &before, &after, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, "sends[#6].level");
}

TEST(ChangeList, ValueTexts) {
    EXPECT_EQ(change_value_text(nullptr), "\u2014");
    const Json narrow = Json::number(static_cast<double>(0.1f));
    EXPECT_EQ(change_value_text(&narrow), "0.1");
    const Json wide = Json::number(0.1);
    EXPECT_EQ(change_value_text(&wide), "0.1");
    // One third does not fit a float exactly, so it keeps its full double digits, unlike the
    // widened 0.1 above.
    const Json third = Json::number(1.0 / 3.0);
    EXPECT_EQ(change_value_text(&third), "0.3333333333333333");
    const Json big = Json::unsigned_integer(18446744073709551615ull);
    EXPECT_EQ(change_value_text(&big), "18446744000000000000");  // 2^64 survives the 32-bit rounding
    const Json hundred = Json::string(std::string(98, 'a'));   // 100 characters with its quotes
    const Json longer = Json::string(std::string(99, 'a'));    // 101
    EXPECT_EQ(change_value_text(&hundred).size(), 100u);
    // The limit counts the opening quote: one quote and 99 letters fill the 100 places, so the
    // closing quote gives way to the ellipsis.
    EXPECT_EQ(change_value_text(&longer), "\"" + std::string(99, 'a') + "\u2026");
}

TEST(ChangeList, OpenBatchesAreRolledBackAtTheEnd) {
    TempFolder dir;
    SharedSession shared = share_session(make_session(two_tracks(), dir.path));
    // With no batch open the error passes through untouched, whether there is one or not.
    EXPECT_EQ(rollback_open_batches(shared, std::nullopt), std::nullopt);
    EXPECT_EQ(rollback_open_batches(shared, std::string("boom")), std::string("boom"));
    {
        auto guard = shared.lock();
        begin_session_batch(**guard);
        ASSERT_TRUE(rename_track(**guard, m::TrackId{1}, "X"));
        // A second level is left open on purpose; the single call below has to close both.
        begin_session_batch(**guard);
    }
    EXPECT_EQ(rollback_open_batches(shared, std::nullopt),
              std::string("a batch was not committed: its edits were rolled back"));
    {
        auto guard = shared.lock();
        EXPECT_FALSE((*guard)->in_batch());
        EXPECT_EQ((*guard)->project().tracks[0].name, "Lead");
        // This batch holds no edits and is still reported; an error that already exists is kept,
        // with the note added in brackets.
        begin_session_batch(**guard);
    }
    EXPECT_EQ(rollback_open_batches(shared, std::string("boom")), std::string("boom (the open batch was rolled back)"));
}

}  // namespace
}  // namespace daw::script
