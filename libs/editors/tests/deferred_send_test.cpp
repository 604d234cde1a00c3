/*
 * Checks how the note editor paces its commands to the worker and what it does once results come
 * back. Edits go out directly while the worker has caught up and otherwise queue in
 * DeferredCommands, which releases one each time the worker is ready. The same state holds a
 * pending audition of an edited note, the number of the last detection looked at and the notice
 * that a detection found nothing. Switching the shown clip clears what belonged to the old one.
 */
#include <gtest/gtest.h>

#include <variant>

#include "editors/deferred_send.hpp"

namespace daw::editors {
namespace {

// Builds a pitch edit of one note. The default clip id 7 is the one clip_with_notes uses, so an
// edit made here belongs to that clip.
gui::GuiCommand shift(std::uint64_t note, double cents, std::uint64_t clip = 7) {
    return gui::cmd::EditNotes{gui::cmd::note::SetNoteShift{note, cents}, model::ClipId{clip}};
}

// std::get throws when the command holds another kind, so a wrong command fails the test instead
// of giving a false number.
double cents_of(const gui::GuiCommand& command) {
    return std::get<gui::cmd::note::SetNoteShift>(std::get<gui::cmd::EditNotes>(command.value).op).cents;
}

TEST(DeferredSend, BusyWorkerHoldsCountedCommandsInOrderAndReleasesOnePerCaughtUpFrame) {
    DeferredCommands flow;
    // A returned command is the caller's to send now; an empty result means it was put in the
    // queue.
    EXPECT_TRUE(send_or_defer(flow, true, shift(0, 10)));
    EXPECT_FALSE(send_or_defer(flow, false, shift(0, 20)));
    EXPECT_FALSE(send_or_defer(flow, false, shift(0, 30)));
    // Hearing is not counted by the worker: it never waits behind the edits.
    const auto hear = send_or_defer(flow, false, gui::cmd::AuditionClipRange{model::ClipId{7}, 0, 1});
    ASSERT_TRUE(hear);
    EXPECT_TRUE(std::holds_alternative<gui::cmd::AuditionClipRange>(hear->value));
    ASSERT_EQ(flow.deferred_commands.size(), 2u);
    // A marker commit waits behind them like any edit of the shown clip.
    EXPECT_FALSE(send_or_defer(flow, false, gui::cmd::WarpClip{std::nullopt, {{0, 0}, {4, 6}}, model::ClipId{7}, {}}));
    ASSERT_EQ(flow.deferred_commands.size(), 3u);
    // Takes the marker commit off again, so that only the two shifts of 20 and 30 cents remain for
    // the release checks.
    flow.deferred_commands.pop_back();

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
    // With the queue empty there is nothing to release, even for a worker that has caught up.
    EXPECT_FALSE(next_deferred(flow, true));
}

// Note 0 is voiced and note 1 has pitch 0, which counts as unvoiced; both run from 1 to 2 s in the
// source. The warp map stretches 4 s of source over 8 s, so the note is heard from 2 to 4 s.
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
    clip.warp_map.points = model::CowSeq<model::WarpPoint>(std::vector<model::WarpPoint>{{0, 0}, {4, 8}});
    return clip;
}

TEST(DeferredSend, EditedNoteIsHeardOnceTheWorkerHasDoneTheEdit) {
    struct Case {
        const char* name;
        gui::GuiCommand sent;
        bool hear_notes;
        std::uint64_t clip_shown;  // 0: no audio editor open
        bool heard;
        bool engine_error = false;
    };
    const Case cases[]{
        {"the edited note, warped", shift(0, 50), true, 7, true},
        {"playback reports an engine error", shift(0, 50), true, 7, false, true},
        {"no audio editor open", shift(0, 50), true, 0, false},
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
        // The 3 is the count the worker must reach before the edit is done. The check with 2 below
        // therefore yields nothing and must leave the pending audition in place.
        flow.audition_pending = audition_after(c.sent, c.hear_notes, std::nullopt, 3);
        model::Clip clip = clip_with_notes();
        clip.id = model::ClipId{c.clip_shown};
        const model::Clip* shown = c.clip_shown ? &clip : nullptr;
        EXPECT_FALSE(due_audition(flow, 2, shown, c.engine_error));  // the worker has not done the edit yet
        const auto hear = due_audition(flow, 3, shown, c.engine_error);
        EXPECT_EQ(hear.has_value(), c.heard);
        if (hear) {
            // The range is in warped clip time, twice the note's source times of 1 and 2 s.
            EXPECT_DOUBLE_EQ(hear->start, 2);
            EXPECT_DOUBLE_EQ(hear->end, 4);
        }
        EXPECT_FALSE(flow.audition_pending);  // heard or not, it fires once
        // A later count does not bring the audition back.
        EXPECT_FALSE(due_audition(flow, 4, shown, false));
    }
}

// Builds a result as the detector would publish it, with the key of the clip as it is at this
// moment. A clip trimmed afterwards has another key, which is how an outdated result is told apart
// although the id is the same. Without found the note list stays empty.
std::shared_ptr<const gui::NoteDetectionSlot> detection(const model::Clip& clip, std::uint64_t number, bool found) {
    gui::NoteDetectionSlot slot{clip.id, {}, number, gui::clip_key(clip)};
    if (found) slot.notes = {clip.pitch_map.notes[0]};
    return std::make_shared<const gui::NoteDetectionSlot>(std::move(slot));
}

TEST(DeferredSend, ADetectionIsStoredOnceForTheClipAsItRanOn) {
    const model::Clip clip = clip_with_notes();
    model::Clip other = clip;
    other.id = model::ClipId{8};
    model::Clip moved = clip;  // the same clip trimmed since the detection ran
    moved.source_offset_sec = 0.5;
    struct Case {
        const char* name;
        const model::Clip* shown;
        bool stored;
    };
    const Case cases[]{
        {"the clip as it ran on", &clip, true},
        {"another clip", &other, false},
        {"the clip since trimmed", &moved, false},
        {"no audio editor open", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeferredCommands flow;
        const auto result = detection(clip, 4, true);
        const auto store = take_detection(flow, result, c.shown);
        // ASSERT ends the test at the first mismatch, so store is not read in a state the case did
        // not expect.
        ASSERT_EQ(store.has_value(), c.stored);
        if (store) {
            const auto& notes = std::get<gui::cmd::StoreClipNotes>(store->value);
            EXPECT_EQ(notes.clip, clip.id);
            EXPECT_EQ(notes.notes.size(), 1u);
        }
        EXPECT_FALSE(flow.empty_detection_notice);  // notes were found: no "No notes found"
        // The number is noted even when the result was refused, so a result for another clip is
        // not tried again when that clip is shown later.
        EXPECT_EQ(flow.detection_seen, 4u);
        EXPECT_FALSE(take_detection(flow, result, c.shown)) << "a result is looked at once";
    }
}

TEST(DeferredSend, NoNotesFoundShowsUntilTheClipChangesOrANewResultArrives) {
    const model::Clip clip = clip_with_notes();
    model::Clip other = clip;
    other.id = model::ClipId{8};
    model::Clip rewarped = clip;
    rewarped.warp_map.points = model::CowSeq<model::WarpPoint>(std::vector<model::WarpPoint>{{0, 0}, {3, 8}});
    struct Case {
        const char* name;
        const model::Clip* next_shown;
        std::shared_ptr<const gui::NoteDetectionSlot> next_result;
        bool still_shown;
    };
    // The notice comes from result number 5. Number 3 is older and is ignored, while number 6 is
    // new and clears the notice although it belongs to another clip.
    const Case cases[]{
        {"the same clip, nothing new", &clip, nullptr, true},
        {"an older result again", &clip, detection(clip, 3, false), true},
        {"another clip shown", &other, nullptr, false},
        {"the clip's warp end changed", &rewarped, nullptr, false},
        {"no audio editor open", nullptr, nullptr, false},
        {"a new result for another clip", &clip, detection(other, 6, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeferredCommands flow;
        // An empty result gives no command to store; it only sets the notice.
        EXPECT_FALSE(take_detection(flow, detection(clip, 5, false), &clip));
        ASSERT_TRUE(flow.empty_detection_notice);
        EXPECT_FALSE(take_detection(flow, c.next_result, c.next_shown));
        EXPECT_EQ(flow.empty_detection_notice != nullptr, c.still_shown);
    }
}

TEST(DeferredSend, ShowingAnotherClipOrClosingTheEditorDropsHeldBackEdits) {
    const model::Clip clip = clip_with_notes();
    model::Clip other = clip;
    other.id = model::ClipId{8};
    struct Case {
        const char* name;
        const model::Clip* next_shown;
        bool dropped;
    };
    const Case cases[]{
        {"the same clip", &clip, false},
        {"another clip", &other, true},
        {"no audio editor open", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeferredCommands flow;
        // The first call reports a change although nothing was held back, because a fresh state
        // has no clip yet. It has to come before the edit is queued, or taking the clip would drop
        // that edit.
        EXPECT_TRUE(switch_note_clip(flow, &clip));  // a fresh state takes the clip
        EXPECT_FALSE(send_or_defer(flow, false, shift(0, 20)));
        flow.audition_pending = AuditionPending{3, 7, 0};
        flow.detection_seen = 9;
        EXPECT_EQ(switch_note_clip(flow, c.next_shown), c.dropped);
        EXPECT_EQ(flow.deferred_commands.empty(), c.dropped);
        EXPECT_EQ(flow.audition_pending.has_value(), !c.dropped);
        // If the number were reset as well, an old result still at hand would be taken for a new
        // one.
        EXPECT_EQ(flow.detection_seen, 9u) << "results looked at stay looked at";
        EXPECT_FALSE(switch_note_clip(flow, c.next_shown)) << "it starts over once";
    }
}

}  // namespace
}  // namespace daw::editors
