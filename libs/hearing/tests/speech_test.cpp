/*
 * Follows spoken texts from their sources to the node that the window publishes. Texts come from
 * the shared queue, from the window itself, or from watching transport observations, and one drain
 * per frame joins them into a single sentence. SpeechState carries the memory between frames:
 * pending texts, waiting confirmations, the pause request and the serial of the last sentence. The
 * last test runs a script to cover the whole path.
 */
#include "hearing/speech.hpp"

#include <gtest/gtest.h>

#include "gui/backend.hpp"
#include "gui/window_runner.hpp"
#include "gui/worker.hpp"
#include "model/project.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::hearing {
namespace {

struct CountingSink : gui::RepaintSink {
    int repaints = 0;
    void request_repaint() noexcept override { ++repaints; }
};

TEST(AnnouncementQueue, DropsBlankTextsKeepsOthersUntrimmedAndWakesTheWindowOnceKnown) {
    AnnouncementQueue queue;
    auto sink = std::make_shared<CountingSink>();
    SpeechState speech;
    queue.announce("   ");
    queue.announce("  Hi ");
    EXPECT_EQ(sink->repaints, 0);  // no window known before the first drain
    // The first drain also hands the sink to the queue, which is why a later announcement can wake
    // the window while the two above could not.
    auto node = drain_announcements(speech, queue, sink);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, "  Hi ");

    queue.announce(" \t\n");
    EXPECT_EQ(sink->repaints, 0);
    queue.announce("Saved");
    EXPECT_EQ(sink->repaints, 1);
}

TEST(AnnouncementQueue, OneSentencePerFrameWindowTextsFirstDuplicatesKept) {
    AnnouncementQueue queue;
    SpeechState speech;
    queue.announce("one");
    queue.announce("one");
    // Said last, yet it leads the joined sentence below, because the window's own texts come
    // before those in the queue.
    say_now(speech, "mine");
    auto first = drain_announcements(speech, queue, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "mine. one. one");
    EXPECT_EQ(speech.serial, 1u);

    // A frame without new texts declares the same node again; a new sentence gets a new one.
    auto again = drain_announcements(speech, queue, nullptr);
    EXPECT_EQ(again, first);
    say_now(speech, "two");
    auto second = drain_announcements(speech, queue, nullptr);
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);

    // An empty text on its own withdraws the sentence.
    say_now(speech, "");
    EXPECT_FALSE(drain_announcements(speech, queue, nullptr));
    // The serial moves on each change: 1 for the first sentence, still 1 for the repeated frame, 2
    // for "two" and 3 for the withdrawal.
    EXPECT_EQ(speech.serial, 3u);
}

TEST(AnnouncementQueue, PoisonedQueueDropsAnnouncementsWindowStillSpeaks) {
    AnnouncementQueue queue;
    SpeechState speech;
    // A poisoned queue swallows new texts without failing, and the drain still has to deliver what
    // the window holds in its own state.
    queue.poison();
    queue.announce("lost");
    say_now(speech, "kept");
    auto node = drain_announcements(speech, queue, nullptr);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, "kept");
}

// Observations in a row; after each, the texts that the drain would publish.
TEST(TransportWatcher, SpeaksChangesOnceAndReleasesConfirmations) {
    // One observation with the inputs that go with it. A pause request is set just before the
    // observation is made and persists in the speech state until a transport change uses it up.
    struct Step {
        TransportObservation update;
        std::optional<std::string> window_error;
        bool request_pause = false;
        std::vector<std::string> said;
    };
    auto playing = [](bool on) { TransportObservation o; o.playing = on; return o; };
    auto with_error = [](TransportObservation o, std::string e) { o.error = std::move(e); return o; };
    TransportObservation rec_and_play;
    rec_and_play.playing = rec_and_play.recording = true;
    TransportObservation noticed;
    noticed.notice = "Nothing to split";

    // The order of the rows matters, since each is compared with the state left by those before
    // it. An error is spoken again only after a row without it. The window's error outranks the
    // one in the update: with "queue full" standing, the change from "engine" to "other" says
    // nothing.
    const std::vector<Step> steps = {
        {playing(true), {}, false, {}},                     // first observation: only recorded
        {playing(false), {}, true, {"Pause"}},
        {playing(true), {}, false, {"Play"}},
        {playing(false), {}, false, {"Stop"}},              // the pause request was used up
        {rec_and_play, {}, true, {"Recording"}},            // one word for both, pause cleared
        {playing(false), {}, false, {"Recording stopped"}},
        {with_error(playing(false), "disk full"), {}, false, {"Error: disk full"}},
        {with_error(playing(false), "disk full"), {}, false, {}},
        {playing(false), {}, false, {}},
        {with_error(playing(false), "disk full"), {}, false, {"Error: disk full"}},
        {with_error(playing(false), "engine"), std::string("queue full"), false, {"Error: queue full"}},
        {with_error(playing(false), "other"), std::string("queue full"), false, {}},
        {noticed, {}, false, {"Nothing to split"}},
        {noticed, {}, false, {}},
    };
    SpeechState speech;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].request_pause) speech.pause_requested = true;
        observe_transport(speech, steps[i].update, steps[i].window_error);
        EXPECT_EQ(speech.pending, steps[i].said) << "step " << i;
        speech.pending.clear();
    }
    EXPECT_FALSE(speech.pause_requested);
}

TEST(TransportWatcher, ConfirmationWaitsForItsCommandAndIsDroppedBesideANewError) {
    SpeechState speech;
    say_after_command(speech, 3, "Muted");
    say_after_command(speech, 4, "Solo");
    TransportObservation update;
    update.processed_commands = 2;
    observe_transport(speech, update, {});
    EXPECT_TRUE(speech.pending.empty());
    // Confirmations are released by command number: at 2 processed commands nothing is due, at 3
    // only "Muted" is, and "Solo" still waits for 4.
    update.processed_commands = 3;
    observe_transport(speech, update, {});
    EXPECT_EQ(speech.pending, std::vector<std::string>{"Muted"});
    speech.pending.clear();

    update.processed_commands = 4;
    // Command 4 is now done, but the new error is spoken instead of "Solo", which is discarded
    // rather than kept for later. The full stops inside the error text stay as they are.
    update.error = "Control queue: full. Please retry.";
    observe_transport(speech, update, {});
    EXPECT_EQ(speech.pending, std::vector<std::string>{"Error: Control queue: full. Please retry."});
    EXPECT_TRUE(speech.waiting.empty());
}

}  // namespace
}  // namespace daw::hearing

namespace daw::hearing {
namespace {

TEST(AnnouncementQueue, ScriptSayReachesTheWindowThroughTheQueue) {
    testsupport::TempFolder folder("hearing-say");
    auto backend = gui::gui_backend_for(model::project_new("Song", 48000, 120.0), folder.path);
    ASSERT_TRUE(backend) << backend.error();
    // The sink and the queue behind announce are shared by the whole process, so the sink is
    // removed again after the request, and the drain below reads announcement_queue() instead of a
    // local queue.
    gui::set_say_sink(&announce);
    const auto result = gui::run_window_request(*backend, "say(\"Loud\"); say(session_info().name);");
    gui::set_say_sink(nullptr);
    EXPECT_FALSE(result.error);
    SpeechState speech;
    auto node = drain_announcements(speech, announcement_queue(), nullptr);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, "Loud. Song");
}

}  // namespace
}  // namespace daw::hearing
