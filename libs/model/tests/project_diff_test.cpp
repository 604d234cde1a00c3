/*
 * Checks the two comparisons between a project and an edited copy: same_project, which must agree
 * with ==, and clip_changes, which lists the clips an edit put in and those it replaced. Each
 * table row holds an edit as a function; the loop builds a fresh project, copies it, edits the
 * copy and compares the two. This relies on the copy being independent: an edit that leaked into
 * the first project would make the two look equal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/project_diff.hpp"
#include "model_fixture.hpp"

namespace {

using namespace daw::model;
using daw::model::testing::test_clip;
using daw::model::testing::test_project;

// A project whose first track holds 100 clips (10 to 109), so that a change lies inside a tree.
Project long_track_project() {
    Project p = test_project();
    p.audio_sources[0].duration_frames = 48000ull * 1000;
    // Identifiers follow the index, so clips[i] has the identifier i + 10. The expected lists
    // below depend on this: clips[5] is 15 and clips[90] is 100.
    for (std::uint64_t c = 11; c < 110; ++c) p.tracks[0].clips.push_back(test_clip(c, static_cast<double>(c) * 5.0));
    return p;
}

// Two overloads are needed because clip_changes gives pointers to clips for what was put in, but
// bare identifiers for what was replaced.
std::vector<std::uint64_t> ids_of(const std::vector<const Clip*>& clips) {
    std::vector<std::uint64_t> out;
    for (const Clip* c : clips) out.push_back(c->id.value);
    return out;
}

std::vector<std::uint64_t> ids_of(const std::vector<ClipId>& clips) {
    std::vector<std::uint64_t> out;
    for (ClipId c : clips) out.push_back(c.value);
    return out;
}

TEST(ProjectDiff, SameProjectAgreesWithEqualityWhereTheCopiesDiffer) {
    struct Case {
        std::string name;
        std::function<void(Project&)> change;
        bool same;
    };
    // The second row writes to a clip without changing its value. Treating any written clip as
    // different would fail there, so the values themselves have to decide.
    for (const Case& c : std::vector<Case>{
             {"untouched copy", [](Project&) {}, true},
             {"a clip written with its own value", [](Project& p) { p.tracks[0].clips[50].gain_db += 0.0f; }, true},
             {"a clip's gain", [](Project& p) { p.tracks[0].clips[50].gain_db = -3.0f; }, false},
             {"a clip taken out", [](Project& p) { p.tracks[0].clips.erase_at(50); }, false},
             {"a track's name", [](Project& p) { p.tracks[1].name = "Other"; }, false},
             {"a new lane",
              [](Project& p) { p.tracks[0].automation[MixerParam::volume()] = AutomationLane{{0.0, -6.0, 0.0}}; }, false},
             {"a clip colour", [](Project& p) { p.clip_colors.insert_or_assign(ClipId{10}, Color{1, 2, 3}); }, false},
             {"the tempo", [](Project& p) { p.tempo_bpm = 90.0; }, false},
         }) {
        const Project before = long_track_project();
        Project after = before;
        c.change(after);
        EXPECT_EQ(same_project(after, before), c.same) << c.name;
        EXPECT_EQ(after == before, c.same) << c.name;
    }
}

// The result is empty when an edit touches more than clips, such as a track's gain, a new track or
// a source. A clip colour does not count as such an edit: it gives a result with two empty lists.
// A changed clip appears in both lists, a new one only in the first and a removed one only in the
// second.
TEST(ProjectDiff, ClipChangesNameWhatAnEditPutInAndWhatItReplaced) {
    struct Case {
        std::string name;
        std::function<void(Project&)> change;
        bool clips_only;
        std::vector<std::uint64_t> audio, replaced;
    };
    for (const Case& c : std::vector<Case>{
             {"nothing", [](Project&) {}, true, {}, {}},
             // A split: the clip changes and a new one comes right after it; the clips after
             // them only moved.
             {"a split",
              [](Project& p) {
                  // Copied before clip 15 is shortened, so the new clip keeps the old length.
                  Clip right = p.tracks[0].clips[5];
                  right.id = ClipId{500};
                  p.tracks[0].clips[5].duration_sec = 1.0;
                  p.tracks[0].clips.insert_at(6, right);
              },
              true, {15, 500}, {15}},
             {"a clip taken out", [](Project& p) { p.tracks[0].clips.erase_at(0); }, true, {}, {10}},
             {"two clips far apart",
              [](Project& p) {
                  p.tracks[0].clips[2].muted = true;
                  p.tracks[0].clips[90].muted = true;
              },
              true, {12, 100}, {12, 100}},
             {"a clip colour", [](Project& p) { p.clip_colors.insert_or_assign(ClipId{10}, Color{1, 2, 3}); }, true, {}, {}},
             {"a track's gain", [](Project& p) { p.tracks[0].gain_db = -6.0f; }, false, {}, {}},
             {"a new track", [](Project& p) { p.tracks.push_back(track_new(TrackId{9}, "New")); }, false, {}, {}},
             {"a source", [](Project& p) { p.audio_sources[0].path = "audio/other.wav"; }, false, {}, {}},
         }) {
        const Project before = long_track_project();
        Project after = before;
        c.change(after);
        const auto changes = clip_changes(after, before);
        // An assertion, so that a row with the wrong kind of answer stops before the lists are
        // read through an empty result.
        ASSERT_EQ(changes.has_value(), c.clips_only) << c.name;
        if (!changes) continue;
        EXPECT_EQ(ids_of(changes->audio), c.audio) << c.name;
        EXPECT_EQ(ids_of(changes->audio_replaced), c.replaced) << c.name;
    }
}

}  // namespace
