// One notion of "the project changed" serves publishing, unsaved-change reports and undo steps:
// these are the changes that must count and the rewrites that must not.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "model/project.hpp"

namespace daw::model {
namespace {

// Colours go in for clip 5 and then for clip 9. No track holds clip 9; its entry gives the map a
// second key, so that the order of insertion can differ.
Project two_track_project() {
    Project p = project_new("song", 48000, 120.0);
    p.audio_sources.push_back(AudioSource{AudioSourceId{1}, "audio/takes/vox.wav", 48000, 1, 4800, ""});
    p.tracks.push_back(track_new(TrackId{1}, "Vox"));
    p.tracks.push_back(track_new(TrackId{2}, "Gtr"));
    Clip clip;
    clip.id = ClipId{5};
    clip.source_id = AudioSourceId{1};
    p.tracks[0].clips.push_back(clip);
    p.clip_colors.insert_or_assign(ClipId{5}, Color{1, 2, 3});
    p.clip_colors.insert_or_assign(ClipId{9}, Color{4, 5, 6});
    return p;
}

// Each case copies one project, changes the copy and compares the two, with `equal` as the answer
// wanted. The rewrites keep the meaning: 0 and -0 compare equal as floats, and the path with a
// backslash and a doubled slash names the same place. Track order and letter case in a path do
// count.
TEST(RecordEquality, ChangesCountAndRewritesDoNot) {
    struct Case {
        std::string_view what;
        std::function<void(Project&)> change;
        bool equal;
    };
    for (const Case& c : std::vector<Case>{
             {"clip gain 0 to -0", [](Project& p) { p.tracks[0].clips[0].gain_db = -0.0f; }, true},
             {"source path with other separators",
              [](Project& p) { p.audio_sources[0].path = "audio\\takes//vox.wav"; }, true},
             {"clip colours added in another order",
              [](Project& p) {
                  // Without the clear both keys would already be there and nothing would be
                  // inserted anew; now 9 goes in before 5.
                  p.clip_colors.clear();
                  p.clip_colors.insert_or_assign(ClipId{9}, Color{4, 5, 6});
                  p.clip_colors.insert_or_assign(ClipId{5}, Color{1, 2, 3});
              },
              true},
             {"tracks swapped", [](Project& p) { std::swap(p.tracks[0], p.tracks[1]); }, false},
             {"clip gain NaN", [](Project& p) { p.tracks[0].clips[0].gain_db = NAN; }, false},
             {"source renamed", [](Project& p) { p.audio_sources[0].path = "audio/takes/Vox.wav"; }, false},
             {"clip colour changed", [](Project& p) { p.clip_colors[ClipId{9}] = Color{4, 5, 7}; }, false},
         }) {
        const Project before = two_track_project();
        Project after = before;
        c.change(after);
        EXPECT_EQ(after == before, c.equal) << c.what;
    }
    Project with_nan = two_track_project();
    with_nan.tracks[1].gain_db = NAN;
    // The same object stands on both sides, so a comparison that answered by address or shared
    // storage alone would say equal; a NaN differs even from itself.
    EXPECT_FALSE(with_nan == with_nan) << "a record holding a NaN is not equal to itself";
    EXPECT_EQ(debug_text(TrackId{12}), "TrackId(12)");
    EXPECT_EQ(debug_text(ClipId{3}), "ClipId(3)");
}

}  // namespace
}  // namespace daw::model
