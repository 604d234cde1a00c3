#include <gtest/gtest.h>

#include <variant>

#include "editors/deferred_send.hpp"

namespace daw::editors {
namespace {

gui::GuiCommand shift(std::uint64_t note, double cents, std::uint64_t clip = 7) {
    return gui::cmd::EditNotes{gui::cmd::note::SetNoteShift{note, cents}, model::ClipId{clip}};
}

double cents_of(const gui::GuiCommand& command) {
    return std::get<gui::cmd::note::SetNoteShift>(std::get<gui::cmd::EditNotes>(command.value).op).cents;
}

TEST(DeferredSend, BusyWorkerHoldsCountedCommandsInOrderAndReleasesOnePerCaughtUpFrame) {
    DeferredCommands flow;
    EXPECT_TRUE(send_or_defer(flow, true, shift(0, 10)));
    EXPECT_FALSE(send_or_defer(flow, false, shift(0, 20)));
    EXPECT_FALSE(send_or_defer(flow, false, shift(0, 30)));
    // Hearing is not counted by the worker: it never waits behind the edits.
    const auto hear = send_or_defer(flow, false, gui::cmd::AuditionClipRange{model::ClipId{7}, 0, 1});
    ASSERT_TRUE(hear);
    EXPECT_TRUE(std::holds_alternative<gui::cmd::AuditionClipRange>(hear->value));
    ASSERT_EQ(flow.deferred_commands.size(), 2u);

    EXPECT_FALSE(next_deferred(flow, false));
    const auto first = next_deferred(flow, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(cents_of(*first), 20);
    EXPECT_EQ(flow.deferred_commands.size(), 1u);
    // Once the first went out the worker is busy again, so the second keeps waiting.
    EXPECT_FALSE(next_deferred(flow, false));
    const auto second = next_deferred(flow, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(cents_of(*second), 30);
    EXPECT_FALSE(next_deferred(flow, true));
}

model::Clip clip_with_notes() {
    model::Clip clip;
    clip.id = model::ClipId{7};
    clip.duration_sec = 4;
    model::PitchNote voiced;
    voiced.start_sec = 1;
    voiced.end_sec = 2;
    voiced.pitch_midi = 60;
    model::PitchNote unvoiced = voiced;
    unvoiced.pitch_midi = 0;
    clip.pitch_map.notes = model::CowVec<model::PitchNote>(std::vector{voiced, unvoiced});
    clip.warp_map.points = model::CowVec<model::WarpPoint>(std::vector<model::WarpPoint>{{0, 0}, {4, 8}});
    return clip;
}

TEST(DeferredSend, EditedNoteIsHeardOnceTheWorkerHasDoneTheEdit) {
    struct Case {
        const char* name;
        gui::GuiCommand sent;
        bool hear_notes;
        std::uint64_t clip_shown;
        bool heard;
    };
    const Case cases[]{
        {"the edited note, warped", shift(0, 50), true, 7, true},
        {"Hear notes off", shift(0, 50), false, 7, false},
        {"another clip shown", shift(0, 50), true, 8, false},
        {"note gone", shift(5, 50), true, 7, false},
        {"note unvoiced", shift(1, 50), true, 7, false},
        {"not a note edit", gui::cmd::AnalyseClipPitch{model::ClipId{7}}, true, 7, false},
        {"an edit without one note", gui::cmd::EditNotes{gui::cmd::note::SplitNote{0, 1.5}, model::ClipId{7}}, true, 7,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeferredCommands flow;
        flow.audition_pending = audition_after(c.sent, c.hear_notes, std::nullopt, 3);
        model::Clip clip = clip_with_notes();
        clip.id = model::ClipId{c.clip_shown};
        EXPECT_FALSE(due_audition(flow, 2, clip));  // the worker has not done the edit yet
        const auto hear = due_audition(flow, 3, clip);
        EXPECT_EQ(hear.has_value(), c.heard);
        if (hear) {
            EXPECT_DOUBLE_EQ(hear->start, 2);
            EXPECT_DOUBLE_EQ(hear->end, 4);
        }
        EXPECT_FALSE(flow.audition_pending);  // heard or not, it fires once
        EXPECT_FALSE(due_audition(flow, 4, clip));
    }
}

}  // namespace
}  // namespace daw::editors
