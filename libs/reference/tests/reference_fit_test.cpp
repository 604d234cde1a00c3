// Moving the mix toward a reference: faders, part levels, shaped volume lanes, EQ and note lines,
// all in one undo step.
#include <gtest/gtest.h>

#include "reference/reference_fit.hpp"
#include "model/queries.hpp"
#include "script/automation_ops.hpp"
#include "script/parts_ops.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
using reference::FitPart;
using reference::FitGroup;
using reference::ReferenceFitInput;

struct Fit {
    script::testing::TempFolder dir;
    // Declared after dir because it is built from dir.path; members are destroyed in reverse, so
    // the folder outlives the session.
    script::ScriptSession s = script::testing::make_session(script::testing::two_tracks(), dir.path);
    // Dereferences the lookup unchecked, so the ID must exist. The tests call it afresh after each
    // change instead of holding on to the reference.
    const m::Track& track(std::uint64_t id) { return *m::project_track_by_id(s.project(), m::TrackId{id}); }
    script::AppResult<void> apply(const ReferenceFitInput& r, std::vector<FitPart> parts, bool song_parts, double step,
                                  std::optional<m::TrackId> tone = std::nullopt) {
        return reference::apply_reference_match(s, r, parts, song_parts, step, tone, "ref.wav");
    }
};

TEST(ReferenceFit, TheFaderMovesByTheAppliedShareAboveAThirdOfADecibel) {
    Fit f;
    // A change of 0.5 dB at a share of 0.5 is 0.25 dB: too small, so there is no fader move, no
    // note and no undo step.
    ReferenceFitInput r{{}, {}, {FitGroup{m::TrackId{1}, 0.5, {}, {}}}};
    ASSERT_TRUE(f.apply(r, {}, true, 0.5));
    EXPECT_EQ(f.track(1).gain_db, 0.0f);
    EXPECT_EQ(f.track(1).note, "");
    EXPECT_EQ(f.s.controller.undo_steps(), 0u);

    // Now 1.0 * 0.5 = 0.5 dB is enough, and fader and note together cost one undo step.
    r.groups[0].level_db = 1.0;
    ASSERT_TRUE(f.apply(r, {}, true, 0.5));
    EXPECT_EQ(f.track(1).gain_db, 0.5f);
    EXPECT_EQ(f.track(1).note, "Подгонка под референс «ref.wav»: фейдер +0.5 дБ");
    EXPECT_EQ(f.s.controller.undo_steps(), 1u);
}

TEST(ReferenceFit, PartsShapeAVolumeLaneWithRampsAcrossTheirEdges) {
    Fit f;
    ReferenceFitInput r{{}, {}, {FitGroup{m::TrackId{1}, 0.0, {}, {1.0, -1.0}}}};
    // With song_parts false the part changes become points on the volume lane; the song-part test
    // below passes true and gets part levels.
    ASSERT_TRUE(f.apply(r, {{"A", 10, 20}, {"B", 20, 30}}, false, 1.0));
    auto points = script::mixer_automation_points(f.s, m::TrackId{1}, m::MixerParam::volume());
    ASSERT_TRUE(points);
    // Each edge is ramped from 0.3 s before to 0.3 s after it. At 20 s the lane goes straight from
    // +1 to -1, and after the last part it returns to 0.
    const std::vector<std::pair<double, double>> expected{{9.7, 0}, {10.3, 1}, {19.7, 1}, {20.3, -1}, {29.7, -1}, {30.3, 0}};
    ASSERT_EQ(points->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR((*points)[i].time_sec, expected[i].first, 1e-9) << i;
        EXPECT_NEAR((*points)[i].value, expected[i].second, 1e-9) << i;
    }
    EXPECT_EQ(f.track(1).note, "Подгонка под референс «ref.wav»: по частям A +1.0, B -1.0");

    // A part shorter than 1.2 s ramps over a quarter of its length on each side of each edge.
    Fit g;
    ReferenceFitInput short_part{{}, {}, {FitGroup{m::TrackId{1}, 0.0, {}, {2.0, 0.0}}}};
    // Part A lasts 0.8 s, so its ramps reach 0.2 s to each side: the edge at 1.0 s runs from 0.8
    // to 1.2 s.
    ASSERT_TRUE(g.apply(short_part, {{"A", 1.0, 1.8}, {"B", 1.8, 9.0}}, false, 1.0));
    auto shaped = script::mixer_automation_points(g.s, m::TrackId{1}, m::MixerParam::volume());
    ASSERT_TRUE(shaped);
    EXPECT_NEAR(shaped->front().time_sec, 0.8, 1e-9);
    EXPECT_NEAR((*shaped)[1].time_sec, 1.2, 1e-9);
    EXPECT_NEAR((*shaped)[1].value, 2.0, 1e-9);
}

TEST(ReferenceFit, SongPartLevelsAreClampedAndTinyOnesRemoved) {
    Fit f;
    for (const auto& [name, start] : {std::pair{"Verse", 0.0}, {"Chorus", 10.0}, {"Bridge", 20.0}})
        ASSERT_TRUE(script::add_part(f.s, name, start, start + 10.0));
    ASSERT_TRUE(script::set_track_part_levels(f.s, m::TrackId{1}, {{"Verse", 23.0f}, {"Chorus", -0.46f}}));
    ReferenceFitInput r{{}, {}, {FitGroup{m::TrackId{1}, 0.0, {}, {2.0, 0.5, std::nullopt}}}};
    const std::size_t before = f.s.controller.undo_steps();
    ASSERT_TRUE(f.apply(r, {{"Verse", 0, 10}, {"Chorus", 10, 20}, {"Bridge", 20, 30}}, true, 1.0));
    // Verse: 23 + 2 = 25 is held at 24. Chorus: -0.46 + 0.5 = 0.04 is close enough to zero for the
    // entry to be removed. Bridge has no change and gets no entry.
    EXPECT_EQ(f.track(1).part_levels, (std::map<std::string, float>{{"Verse", 24.0f}}));
    EXPECT_EQ(f.s.controller.undo_steps(), before + 1);
}

TEST(ReferenceFit, EqAndToneTrackFollowTheBandsAndNotesAreReplacedNotAdded) {
    Fit f;
    ASSERT_TRUE(script::set_note(f.s, m::TrackId{2}, "kept line"));
    const std::vector<double> bands{125.0, 1000.0, 8000.0};
    // The -3 dB at 1 kHz is the tone common to the groups and goes to the tone track 2; the +4 dB
    // at 125 Hz belongs to track 1 alone.
    ReferenceFitInput r{bands, {0.0, -3.0, 0.0}, {FitGroup{m::TrackId{1}, 0.0, {4.0, std::nullopt, std::nullopt}, {}}}};
    // The second run must replace the line the first one wrote. Each note is expected to hold it
    // once, with the line already on track 2 left in place.
    for (int run = 0; run < 2; ++run) ASSERT_TRUE(f.apply(r, {}, true, 1.0, m::TrackId{2}));
    EXPECT_TRUE(f.track(1).effects.equalizer.enabled);
    EXPECT_EQ(f.track(1).note, "Подгонка под референс «ref.wav»: EQ 125 Гц +4.0");
    EXPECT_TRUE(f.track(2).effects.equalizer.enabled);
    EXPECT_EQ(f.track(2).note, "kept line\nПодгонка под референс «ref.wav»: общий тон групп — EQ 1 кГц -3.0");

    // Only absent band changes: the EQ stays as it was.
    Fit g;
    const m::EqualizerSettings before = g.track(1).effects.equalizer;
    ReferenceFitInput none{bands, {}, {FitGroup{m::TrackId{1}, 0.0, {std::nullopt, std::nullopt, std::nullopt}, {}}}};
    ASSERT_TRUE(g.apply(none, {}, true, 1.0));
    EXPECT_EQ(g.track(1).effects.equalizer, before);
}

TEST(ReferenceFit, AFailureOnALaterGroupUndoesTheEarlierOnes) {
    Fit f;
    // A copy, not a reference, because it is compared with the project after the failed call.
    const m::Project before = f.s.project();
    // Track 1 is valid and comes first, so its 3 dB move has to be taken back when track 9 is not
    // found.
    ReferenceFitInput r{{}, {}, {FitGroup{m::TrackId{1}, 3.0, {}, {}}, FitGroup{m::TrackId{9}, 3.0, {}, {}}}};
    auto fitted = f.apply(r, {}, true, 1.0);
    ASSERT_FALSE(fitted);
    EXPECT_EQ(fitted.error().message(), "track 9 not found");
    EXPECT_EQ(f.s.project(), before);
    EXPECT_EQ(f.s.controller.undo_steps(), 0u);
    // A missing tone track fails in the same way, even with no groups at all.
    EXPECT_EQ(f.apply({{1000.0}, {-3.0}, {}}, {}, true, 1.0, m::TrackId{9}).error().message(), "track 9 not found");
}

TEST(ReferenceFit, ToneTextAveragesOctavesAndDropsSmallChanges) {
    // 25 and 40 Hz share the 31.5 Hz octave: (2 + 4) / 2 = 3. 1000 and 1100 Hz give (-1 - 3) / 2 =
    // -2. The 0.5 dB at 16 kHz is too small to mention.
    EXPECT_EQ(reference::reference_tone_text(std::vector<double>{25.0, 40.0, 63.0, 1000.0, 1100.0, 16000.0},
                                          std::vector<double>{2.0, 4.0, 1.5, -1.0, -3.0, 0.5}, 1.0),
              "31.5 Гц +3.0, 63 Гц +1.5, 1 кГц -2.0");
    // The size is judged after scaling: 1.5 dB passed above at a share of 1.0, but 1.5 * 0.5 =
    // 0.75 is dropped.
    EXPECT_EQ(reference::reference_tone_text(std::vector<double>{63.0}, std::vector<double>{1.5}, 0.5), "");
}

}  // namespace
