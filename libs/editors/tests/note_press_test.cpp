#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editors/note_press.hpp"

namespace daw::editors {
namespace {

using Kind = PitchNoteDragKind;

TEST(NotePress, ThePressPositionAndTheTimingRuleChooseTheDrag) {
    // A note 100 points wide and 20 high: handles 9, edge zones 6, Alt zones 8 points.
    const Rect note{100, 50, 200, 70};
    struct Case {
        double x, y;
        bool alt, voice, timing;
        Kind kind;
    };
    for (const Case& c : std::vector<Case>{
             {150, 65, false, false, true, Kind::Undecided},
             {150, 65, false, false, false, Kind::Pitch},  // a warp edit waits: pitch only
             {103, 60, false, false, true, Kind::Start},
             {103, 60, false, false, false, Kind::Pitch},  // no edge zones without timing
             {197, 60, false, false, true, Kind::End},
             {197, 60, false, false, false, Kind::Pitch},
             {106, 60, true, false, false, Kind::SourceStart},  // Alt keeps its edges either way
             {194, 60, true, false, true, Kind::SourceEnd},
             {150, 60, true, false, true, Kind::Undecided},  // Alt in the middle: the body
             {102, 52, false, true, true, Kind::TiltStart},  // the handles beat the edges
             {198, 52, false, true, false, Kind::TiltEnd},
             {150, 52, false, true, false, Kind::Shape},
             {102, 52, false, false, true, Kind::Start},  // no handles without Voice
             {130, 52, false, true, true, Kind::Undecided},  // the top band between the handles
         }) {
        EXPECT_EQ(note_drag_kind(note, NotePress{c.x, c.y, c.alt, c.voice, c.timing}), c.kind)
            << c.x << "," << c.y << " alt " << c.alt << " voice " << c.voice << " timing " << c.timing;
    }
    EXPECT_TRUE(body_drag(Kind::Pitch));
    EXPECT_FALSE(body_drag(Kind::Start));
}

TEST(NotePress, TimingIsAllowedWhileTheShownMapIsTheClipsOwn) {
    model::Clip plain;
    plain.duration_sec = 2;
    model::Clip warped = plain;
    warped.warp_map.points = model::CowSeq<WarpPoint>(std::vector<WarpPoint>{{0, 0}, {1, 1.5}, {2, 2}});
    const std::vector<WarpPoint> identity{{0, 0}, {2, 2}}, edited{{0, 0}, {1, 1.5}, {2, 2}};
    const double nan = std::nan("");
    struct Case {
        const model::Clip* clip;
        std::vector<WarpPoint> shown;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             {&plain, identity, true},   // no map: the identity stands for it
             {&plain, edited, false},    // a marker dragged, not committed yet
             {&plain, {{0, 0}, {1, 1}, {2, 2}}, false},  // a marker added: another map, though the same timing
             {&warped, edited, true},
             {&warped, identity, false},  // "Reset timing" not committed yet
             {&warped, {{0, 0}, {1, nan}, {2, 2}}, false},
         })
        EXPECT_EQ(timing_allowed(c.shown, *c.clip), c.allowed) << c.shown.size();
}

}  // namespace
}  // namespace daw::editors
