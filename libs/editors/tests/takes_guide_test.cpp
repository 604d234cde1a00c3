#include <gtest/gtest.h>

#include "editors/takes_guide.hpp"

namespace daw::editors {
namespace {

namespace m = daw::model;

// Vocal: a mono guide (1) and a mono dub (2); Double: a stereo take (3) and a mono take (4) that
// follows the guide's curve and level.
m::Project takes_project() {
    m::Project p;
    for (std::uint64_t id : {1, 2}) {
        m::AudioSource s;
        s.id = m::AudioSourceId{id};
        s.channels = static_cast<std::uint16_t>(id);
        p.audio_sources.push_back(s);
    }
    const auto clip = [](std::uint64_t id, std::uint64_t source, const char* name) {
        m::Clip c;
        c.id = m::ClipId{id};
        c.source_id = m::AudioSourceId{source};
        c.name = name;
        return c;
    };
    m::Track vocal, doubled;
    vocal.name = "Vocal";
    vocal.clips.push_back(clip(1, 1, "take 1"));
    vocal.clips.push_back(clip(2, 1, "take 2"));
    doubled.name = "Double";
    doubled.clips.push_back(clip(3, 2, "wide"));
    m::Clip follower = clip(4, 1, "take 3");
    follower.pitch_follow = m::PitchFollow{m::ClipId{1}, 0.6};
    follower.level_follow = m::LevelFollow{m::ClipId{1}, 0.8};
    doubled.clips.push_back(follower);
    p.tracks.push_back(vocal);
    p.tracks.push_back(doubled);
    return p;
}

TEST(TakesGuide, CandidatesChoicesAndTheirUpkeep) {
    const auto candidates = take_candidates(takes_project());
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0].description, "Vocal · take 1");
    EXPECT_EQ(candidates[2].description, "Double · wide");
    EXPECT_FALSE(candidates[2].mono);
    EXPECT_TRUE(candidates[3].mono);
    EXPECT_EQ(candidates[3].follows, "follows curve 60 % of clip 1, level 80 % of clip 1");
    EXPECT_EQ(candidates[1].follows, "");

    TakesChoice choice;
    choice.dubs = all_other_dubs(candidates, m::ClipId{2});
    EXPECT_EQ(choice.dubs, (std::set<m::ClipId>{m::ClipId{1}, m::ClipId{4}}));  // the stereo take is left out
    // Opening the window on a clip that was a dub makes it the guide and no longer a dub.
    choose_guide(choice, m::ClipId{1});
    EXPECT_EQ(choice.dubs, (std::set<m::ClipId>{m::ClipId{4}}));
    // Deleting the guide clears it; deleting a dub takes it out.
    m::Project without = takes_project();
    without.tracks[0].clips.clear();
    without.tracks[1].clips.erase_at(1);
    prune_takes_choice(choice, take_candidates(without));
    EXPECT_FALSE(choice.guide);
    EXPECT_TRUE(choice.dubs.empty());

    // Only stereo takes besides the guide: no dub, Align stays off.
    m::Project stereo = takes_project();
    stereo.tracks[0].clips.erase_at(1);
    stereo.tracks[1].clips.erase_at(1);
    const auto few = take_candidates(stereo);
    TakesChoice only_stereo;
    choose_guide(only_stereo, m::ClipId{1});
    only_stereo.dubs = all_other_dubs(few, only_stereo.guide);
    EXPECT_TRUE(only_stereo.dubs.empty());
    EXPECT_FALSE(can_align(only_stereo, true));
}

TEST(TakesGuide, RequestsAndWhenTheyMayBeSent) {
    TakesChoice choice;
    choose_guide(choice, m::ClipId{1});
    choice.dubs = {m::ClipId{9}, m::ClipId{4}};
    EXPECT_TRUE(can_align(choice, true));
    EXPECT_FALSE(can_align(choice, false));  // the worker has not caught up
    for (FitOption& f : choice.fit) f.on = false;
    EXPECT_FALSE(can_align(choice, true));
    EXPECT_TRUE(can_unlink(choice, true));

    // Only Level on: the timing flag is off, the level link at its strength, notes left alone.
    choice.fit[kFitLevel] = {80.0, true};
    const auto level_only = align_request(choice.fit);
    EXPECT_FALSE(level_only.timing);
    EXPECT_EQ(level_only.level, 0.8);
    EXPECT_FALSE(level_only.curve);
    EXPECT_FALSE(level_only.notes_strength);

    const std::array<FitOption, 4> defaults = TakesChoice{}.fit;
    auto strong = defaults;
    strong[kFitTiming].strength = 250.0;
    strong[kFitCurve] = {-20.0, true};
    strong[kFitLevel] = {140.0, true};
    const auto aligned = align_request(strong);
    EXPECT_TRUE(aligned.timing);
    EXPECT_EQ(aligned.align.timing, 1.0);  // clamped
    EXPECT_EQ(aligned.align.max_offset_ms, 300.0);
    EXPECT_EQ(aligned.notes_strength, 1.0);
    EXPECT_EQ(aligned.curve, 0.0);  // every typed percentage is kept within 0 to 100
    EXPECT_EQ(aligned.level, 1.0);

    const auto unlink = unlink_request();
    EXPECT_FALSE(unlink.timing);
    EXPECT_EQ(unlink.curve, 0.0);
    EXPECT_EQ(unlink.level, 0.0);
    EXPECT_FALSE(unlink.notes_strength);

    const auto command = takes_command(choice, unlink);
    ASSERT_TRUE(command);
    const auto& align = std::get<gui::cmd::AlignDubs>(command->value);
    EXPECT_EQ(align.dubs, (std::vector<m::ClipId>{m::ClipId{4}, m::ClipId{9}}));
    EXPECT_EQ(align.guide, m::ClipId{1});
    EXPECT_FALSE(takes_command(TakesChoice{}, unlink));

    EXPECT_EQ(align_button_text(1), "Align 1 dub");
    EXPECT_EQ(align_button_text(3), "Align 3 dubs");

    choice.sent_at = 7;
    EXPECT_TRUE(takes_busy(choice, 6, 7));
    EXPECT_FALSE(takes_busy(choice, 7, 8));  // a later command runs, the request is done
    gui::AlignmentSlot slot;
    slot.command_number = 7;
    slot.guide = m::ClipId{1};
    EXPECT_TRUE(results_shown(choice, &slot));
    slot.command_number = 6;  // an earlier request's
    EXPECT_FALSE(results_shown(choice, &slot));
    slot.command_number = 7;
    choose_guide(choice, m::ClipId{2});
    EXPECT_FALSE(results_shown(choice, &slot));
}

TEST(TakesGuide, ResultLines) {
    const auto candidates = take_candidates(takes_project());
    struct Case {
        gui::DubAlignment entry;
        const char* line;
    };
    using Timing = gui::DubAlignment::Timing;
    using Notes = gui::DubAlignment::Notes;
    for (const Case& c : std::vector<Case>{
             {{m::ClipId{2}, Timing{12, 3.4, -49.6}, std::nullopt, std::nullopt, std::nullopt},
              "Vocal · take 2: 12 points, mean shift 3 ms · moved -50 ms"},
             {{m::ClipId{2}, Timing{2, 0.0, 0.3}, std::nullopt, std::nullopt, std::nullopt},
              "Vocal · take 2: 2 points, mean shift 0 ms"},
             {{m::ClipId{4}, Timing{5, 1.0, 20.0}, Notes{8, 1, 14.4}, 0.6, 0.8},
              "Double · take 3: 5 points, mean shift 1 ms · moved +20 ms · 8/9 notes, 14 cents · curve 60 % · level 80 %"},
             {{m::ClipId{9}, std::nullopt, std::nullopt, std::nullopt, 0.8}, "clip 9: level 80 %"},
         })
        EXPECT_EQ(dub_result_line(c.entry, candidates), c.line);
}

}  // namespace
}  // namespace daw::editors
