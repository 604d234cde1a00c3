#include <cmath>
#include <gtest/gtest.h>

#include "script/parts_ops.hpp"
#include "script/session_edits.hpp"
#include "ops_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

const m::Role kDouble = m::Role::fixed(m::RoleKind::Double);
const m::Role kHarmony = m::Role::fixed(m::RoleKind::Harmony);

m::TrackRole role(const m::Role& r, std::optional<std::string> part = std::nullopt) { return m::TrackRole{r, part}; }

// Parts Verse (0-10) and Chorus (10-20); track 1 has a level and roles for Chorus.
m::Project song() {
    m::Project p = mix_project();
    p.parts = {{"Verse", 0, 10}, {"Chorus", 10, 20}};
    p.tracks[0].part_levels = {{"Chorus", -3.0f}, {"Verse", 2.0f}};
    p.tracks[0].roles = {role(kDouble, "Chorus"), role(kDouble), role(kHarmony, "Verse")};
    return p;
}

std::vector<std::string> part_names(const m::Project& p) {
    std::vector<std::string> names;
    for (const m::SongPart& part : p.parts) names.push_back(part.name);
    return names;
}

TEST(PartsOps, AddRemoveAndRename) {
    OpsFixture f(song());
    ScriptSession& s = f.session();
    ASSERT_TRUE(add_part(s, "\u00a0 Bridge \t", 25, 30));
    ASSERT_TRUE(add_part(s, "Bridge", 20, 25));
    EXPECT_EQ(part_names(f.project()), (std::vector<std::string>{"Verse", "Chorus", "Bridge"}));
    ASSERT_TRUE(add_part(s, "Verse", 30, 40));
    EXPECT_EQ(part_names(f.project()), (std::vector<std::string>{"Chorus", "Bridge", "Verse"}));

    EXPECT_EQ(rename_part(s, "chorus", "Hook").error().message(), "there is no song part chorus");
    const std::size_t steps = f.undo_steps();
    ASSERT_TRUE(rename_part(s, "Chorus", " Hook "));
    EXPECT_EQ(f.undo_steps(), steps + 1);
    EXPECT_EQ(f.project().parts[0].name, "Hook");
    EXPECT_EQ(f.track(1).part_levels, (std::map<std::string, float>{{"Hook", -3.0f}, {"Verse", 2.0f}}));
    EXPECT_EQ(f.track(1).roles[0], role(kDouble, "Hook"));

    EXPECT_EQ(remove_part(s, "Chorus").error().message(), "there is no song part Chorus");
    ASSERT_TRUE(remove_part(s, "Hook"));
    EXPECT_EQ(f.track(1).part_levels, (std::map<std::string, float>{{"Verse", 2.0f}}));
    EXPECT_EQ(f.track(1).roles, (std::vector<m::TrackRole>{role(kDouble), role(kHarmony, "Verse")}));
}

TEST(PartsOps, LevelsRolesAndNotes) {
    OpsFixture f(song());
    ScriptSession& s = f.session();
    ASSERT_TRUE(set_part_level(s, m::TrackId{1}, "Verse", -0.0));
    ASSERT_TRUE(set_part_level(s, m::TrackId{1}, "Verse", 0.0));
    ASSERT_TRUE(set_part_level(s, m::TrackId{1}, "Chorus", 24));
    EXPECT_EQ(f.track(1).part_levels, (std::map<std::string, float>{{"Chorus", 24.0f}}));
    EXPECT_EQ(f.undo_steps(), 2u);

    // Track 1 already has Double for Chorus; only track 2 changes.
    ASSERT_TRUE(set_role(s, {m::TrackId{2}, m::TrackId{1}}, kDouble, "Chorus"));
    EXPECT_EQ(f.undo_steps(), 3u);
    EXPECT_EQ(f.track(2).roles, (std::vector<m::TrackRole>{role(kDouble, "Chorus")}));
    EXPECT_EQ(set_role(s, {m::TrackId{2}, m::TrackId{9}}, kHarmony, std::nullopt).error().message(), "track 9 not found");

    ASSERT_TRUE(set_role(s, {m::TrackId{1}}, kHarmony, "Chorus"));
    ASSERT_TRUE(set_role(s, {m::TrackId{1}}, kHarmony, std::nullopt));
    ASSERT_TRUE(remove_role(s, m::TrackId{1}, kHarmony, "Verse"));
    EXPECT_EQ(f.track(1).roles, (std::vector<m::TrackRole>{role(kDouble, "Chorus"), role(kDouble),
                                                           role(kHarmony, "Chorus"), role(kHarmony)}));
    ASSERT_TRUE(remove_role(s, m::TrackId{1}, kHarmony, std::nullopt));
    EXPECT_EQ(f.track(1).roles, (std::vector<m::TrackRole>{role(kDouble, "Chorus"), role(kDouble)}));

    ASSERT_TRUE(set_note(s, m::TrackId{1}, "  take two  \n"));
    EXPECT_EQ(f.track(1).note, "  take two");
    const std::size_t steps = f.undo_steps();
    ASSERT_TRUE(set_note(s, m::TrackId{1}, "  take two"));
    ASSERT_TRUE(clear_clip_role(s, {}));
    EXPECT_EQ(f.undo_steps(), steps);
}

TEST(PartsOps, Errors) {
    OpsFixture f(song());
    ScriptSession& s = f.session();
    struct Case {
        AppResult<void> result;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {set_part_level(s, m::TrackId{9}, "Verse", 1), "track 9 not found"},
             {set_part_level(s, m::TrackId{4}, "Nope", 1), "a folder has no level of its own; give it to the tracks inside"},
             {set_part_level(s, m::TrackId{1}, "verse", 1), "there is no song part verse (add_part first)"},
             {set_part_level(s, m::TrackId{1}, "Verse", 24.5), "a part level is within ±24 dB"},
             {set_part_level(s, m::TrackId{1}, "Verse", NAN), "a part level is within ±24 dB"},
             {set_role(s, {m::TrackId{9}}, kDouble, "Outro"), "there is no song part Outro (add_part first)"},
             {set_note(s, m::TrackId{9}, "x"), "track 9 not found"},
             {set_note(s, m::TrackId{1}, std::string(4001, 'x')), "invalid project: a note holds at most 4000 characters"},
             {set_plugin_note(s, m::InsertId{5}, "x"), "plugin insert 5 not found"},
             {set_clip_role(s, {m::ClipId{3}}, kDouble), "clip 3 was not found"},
             {add_part(s, "  ", 0, 1), "invalid project: a song part's name has 1 to 64 characters"},
             {add_part(s, "Outro", 5, 5), "invalid project: a song part needs 0 <= start < end"},
             {add_marker(s, -0.1, "M", 0), "a marker lies at 0 s or later"},
             {add_marker(s, 0.03, "M", 0), "too close to the part's edge for a marker"},
             {add_marker(s, 10, "M", 0), "a part already starts here"},
         }) {
        ASSERT_FALSE(c.result) << c.error;
        EXPECT_EQ(c.result.error().message(), c.error);
    }
    EXPECT_EQ(f.undo_steps(), 0u);
    EXPECT_EQ(f.project(), song());
}

TEST(PartsOps, MarkersSplitOrFillGaps) {
    OpsFixture f(song());
    ScriptSession& s = f.session();
    ASSERT_TRUE(add_marker(s, 12, "Drop", 0));
    ASSERT_TRUE(add_marker(s, 15, "Drop", 0));
    ASSERT_TRUE(add_marker(s, 30, "Tail", 32.5));
    ASSERT_TRUE(add_marker(s, 40, "End", 0));
    const std::vector<m::SongPart> expected{{"Verse", 0, 10},  {"Chorus", 10, 12}, {"Drop", 12, 15},
                                            {"Drop 2", 15, 20}, {"Tail", 30, 32.5}, {"End", 40, 41}};
    EXPECT_EQ(f.project().parts, expected);

    // A gap that ends at the next part's start.
    m::Project p = mix_project();
    p.parts = {{"Late", 30.5, 40}};
    OpsFixture g(p);
    ASSERT_TRUE(add_marker(g.session(), 30, "Early", 35));
    EXPECT_EQ(g.project().parts[0], (m::SongPart{"Early", 30, 30.5}));
}

}  // namespace
}  // namespace daw::script
