/*
 * Checks the handover of a picture request between a caller that blocks in take() and a window
 * that answers from another thread. take() posts the path, calls the wake function and waits for
 * an answer, a timeout or a close. An empty result means success, and a string is the error.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/picture_requests.hpp"

namespace daw::shell {
namespace {

using namespace std::chrono_literals;

// The wake starts the "window thread", which finds the request waiting and answers it.
struct FakeWindow {
    PictureRequests& requests;
    std::optional<std::string> answer;
    std::optional<std::filesystem::path> asked;
    std::thread thread;
    // The returned function keeps a pointer to this object, so the FakeWindow must stay in place
    // until the thread has been joined.
    std::function<void()> wake() {
        return [this] {
            thread = std::thread([this] {
                // The request has to be posted before the wake is called, or this could read
                // nothing.
                asked = requests.pending();
                requests.answer(answer);
            });
        };
    }
    // Destroying a thread that is still joinable would end the program, so it is joined here
    // unless the test did so already.
    ~FakeWindow() {
        if (thread.joinable()) thread.join();
    }
};

TEST(PictureRequests, TheWindowAnswersTheWaitingRequestOnce) {
    PictureRequests requests;
    for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>("disk full")}) {
        FakeWindow window{requests, answer, {}, {}};
        EXPECT_EQ(requests.take("/tmp/shot.png", window.wake(), 1h), answer);
        // After the join, asked can be read without a race.
        window.thread.join();
        EXPECT_EQ(window.asked, std::filesystem::path("/tmp/shot.png"));
        EXPECT_EQ(requests.pending(), std::nullopt);  // nothing left for the next frame
        // If this were kept, the next take() would return "late" instead of its own answer.
        requests.answer("late");                      // an answer with nothing asked is dropped
    }
    FakeWindow ok{requests, std::nullopt, {}, {}};
    EXPECT_EQ(requests.take("/tmp/again.png", ok.wake(), 1h), std::nullopt);
}

TEST(PictureRequests, NoAnswerInTimeOrAClosedWindowIsAnError) {
    PictureRequests requests;
    // A timed-out request is withdrawn, so a later frame does not draw a picture nobody waits for.
    EXPECT_EQ(requests.take("/tmp/shot.png", [] {}, 0ms), "The window drew no picture in time");
    EXPECT_EQ(requests.pending(), std::nullopt);
    std::thread closer;
    EXPECT_EQ(requests.take("/tmp/shot.png", [&] { closer = std::thread([&] { requests.close(); }); }, 1h),
              "The window closed before its picture was taken");
    closer.join();
    // Closing is permanent: later requests fail at once, without the wake or the wait of an hour.
    EXPECT_EQ(requests.take("/tmp/later.png", [] { ADD_FAILURE() << "a closed window is not woken"; }, 1h),
              "The window closed before its picture was taken");
}

}  // namespace
}  // namespace daw::shell
