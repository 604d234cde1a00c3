// The control sockets from a raw socket client: frames, limits, the cancel request, the status
// byte, clients that never send or never read, and a worker that has gone.
#include <atomic>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "gui/control_pipes.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "testsupport/socket_folder.hpp"

namespace daw::gui {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace platform = daw::platform;

// Each test builds a Window, which starts a script worker and a ControlPipes server on a test
// socket name, then talks to it through real local connections. A request goes out as one frame,
// and what comes back is a status byte followed by a frame of text, or a close with neither. Tests
// about load also read the server's client counters, polling until they settle because its threads
// run alongside the test. The render cancel slot lies outside Window, so tests that depend on it
// clear it themselves.
constexpr const char* kName = "plovatek-sonavel-test";

// Members are destroyed in reverse order, so the server goes first, then the worker handle it
// sends requests to, then the folders. The socket folder comes first because it must be in place
// before the constructor body starts the server. Leaving `shared` empty passes no second socket
// name.
struct Window {
    explicit Window(PipeLimits limits = {}, std::optional<std::string> shared = std::nullopt) {
        auto spawned = control_worker_spawn(backend_on(two_tracks(), folder.path), nullptr);
        EXPECT_TRUE(spawned);
        handle = std::move(*spawned);
        auto started = ControlPipes::start(handle.requests, kName, std::move(shared), limits);
        EXPECT_TRUE(started) << (started ? "" : started.error());
        pipes = std::move(*started);
    }
    testsupport::SocketFolder sockets;
    TempFolder folder;
    ControlHandle handle;
    std::unique_ptr<ControlPipes> pipes;
};

// The default name reaches the Window's own socket; pass kSharedControlSocket for the shared one.
platform::LocalSocket connect(std::string_view name = kName) {
    auto socket = platform::connect_local_within(name, 60s, core::steady_wait_clock());
    EXPECT_TRUE(socket) << (socket ? "" : socket.error().message());
    return std::move(*socket);
}

// A script error still carries status 1 and a text, so an empty status is what sets a closed
// connection apart from a failed script.
struct Answer {
    std::optional<std::uint8_t> status;  // none: closed without a reply
    std::string text;
};

// The status byte must be read before the frame, since it stands outside the frame's length. The 1
// GiB limit leaves ample room for the 8 MiB replies used below.
Answer read_answer(platform::LocalSocket& socket) {
    auto status = socket.read_byte(platform::deadline_after(60s));
    if (!status) return {};
    auto text = platform::read_frame(socket, 1ull << 30, platform::deadline_after(60s));
    EXPECT_TRUE(text);
    return {*status, text ? *text : std::string()};
}

// Uses a new connection for each request, so every call counts as one more client on the server
// while it is served.
Answer exchange(std::string_view request, std::string_view name = kName) {
    platform::LocalSocket socket = connect(name);
    // A refused request may close the connection before all of it is written.
    (void)platform::write_frame(socket, request, platform::deadline_after(60s));
    return read_answer(socket);
}

TEST(ControlPipes, ScriptsAnswerWithTheStatusByteAndTheirLines) {
    Window w;
    struct Case {
        std::string request;
        std::uint8_t status;
        std::string text;
    };
    // Printed lines come first and the value of the last expression follows, so the first case
    // gives a, b and 5; with nothing to show the text is "OK". The last case shows that the cancel
    // request must match exactly: with a newline added it runs as a script and fails on its
    // leading NUL byte.
    for (const Case& c : std::vector<Case>{
             {"print(\"a\"); say(\"b\"); 5", 0, "a\nb\n5"},
             {"", 0, "OK"},
             {"2", 0, "2"},
             {"nope(", 1, "Error: Expecting ')' to close the arguments list of this function call 'nope' (line 1, position 6)"},
             {"wait_ms(5)", 1, "Error: Wait functions are unavailable in the GUI console"},
             {"\xC3\x28", 1, "the script is not UTF-8"},
             {std::string(kCancelRequest) + "\n", 1, "Error: Unexpected '" + std::string(1, '\0') + "' (line 1, position 1)"},
         }) {
        Answer a = exchange(c.request);
        EXPECT_EQ(a.status, c.status) << c.request;
        EXPECT_EQ(a.text, c.text) << c.request;
    }
}

TEST(ControlPipes, RequestsUpToOneMebibyteRunAndLongerOnesCloseWithoutReply) {
    Window w;
    // The two slashes count towards the limit, hence the minus 2: this comment-only script is
    // exactly the largest size, and one more x goes over it.
    std::string largest = "//" + std::string(platform::kMaxControlRequestBytes - 2, 'x');
    Answer a = exchange(largest);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.text, "OK");
    Answer refused = exchange(largest + "x");
    EXPECT_FALSE(refused.status);
}

TEST(ControlPipes, CancelRequestSetsTheFlagOfTheRunningRender) {
    Window w;
    // An earlier test in the same process may have left a progress in the slot.
    clear_render_cancel_slot();
    EXPECT_EQ(exchange(kCancelRequest).text, "no render is running");
    auto progress = std::make_shared<script::TaskProgress>();
    set_render_cancel_slot(progress);
    EXPECT_EQ(exchange(kCancelRequest).text, "no render is running");  // no job active
    // Filling the slot is not enough; only a started progress counts as a running render.
    script::start_progress(*progress, 3, "rendering");
    Answer a = exchange(kCancelRequest);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.text, "cancelled");
    EXPECT_TRUE(progress->cancel_requested.load());
    clear_render_cancel_slot();
}

TEST(ControlPipes, SilentClientsAreCutOffAndNeverHoldUpOthers) {
    PipeLimits limits;
    limits.request_time = 200ms;
    Window w(limits);
    platform::LocalSocket silent = connect();
    platform::LocalSocket half = connect();
    // The header gives 16 in little-endian order but only two body bytes follow, so the request
    // stays incomplete. The explicit length 6 is needed because the data holds NUL bytes, and the
    // split literal keeps "ab" from being read as part of the hex escape.
    ASSERT_TRUE(half.write_all(std::string_view("\x10\x00\x00\x00" "ab", 6), platform::deadline_after(60s)));
    EXPECT_EQ(exchange("1 + 1").text, "2");
    // Both get their connection closed without a status byte once their time is up.
    EXPECT_FALSE(read_answer(silent).status);
    EXPECT_FALSE(read_answer(half).status);
}

TEST(ControlPipes, IdleClientsNeverDelayAnotherRequest) {
    PipeLimits limits;
    limits.request_time = std::chrono::hours(1);  // the idle ones never give up on their own
    Window w(limits);
    std::vector<platform::LocalSocket> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(connect());
    // A connect can return before the server has counted the client, so the peak checked below is
    // only certain after this wait.
    ASSERT_TRUE(testsupport::eventually([&] { return w.pipes->active_clients() == 20; }));
    EXPECT_EQ(exchange("3").text, "3");
    // None of them gave way to it: once its thread is done, the twenty are still served.
    EXPECT_TRUE(testsupport::eventually([&] { return w.pipes->active_clients() == 20; }));
    EXPECT_EQ(w.pipes->peak_clients(), 21u);
}

TEST(ControlPipes, TheSharedSocketServesItsClientsAtOnceToo) {
    PipeLimits limits;
    limits.request_time = std::chrono::hours(1);
    Window w(limits, std::string(platform::kSharedControlSocket));
    // The shared name is awaited separately, as start may return before it is held.
    ASSERT_TRUE(testsupport::eventually([&] { return w.pipes->holds_shared(); }));
    std::vector<platform::LocalSocket> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(connect(platform::kSharedControlSocket));
    ASSERT_TRUE(testsupport::eventually([&] { return w.pipes->active_clients() == 3; }));
    EXPECT_EQ(exchange("6", platform::kSharedControlSocket).text, "6");
    // The answer can reach the client before the thread that served it is done.
    ASSERT_TRUE(testsupport::eventually([&] { return w.pipes->active_clients() == 3; }));
    EXPECT_EQ(exchange("7").text, "7");
    // Both sockets feed one count: three idle clients plus one exchange at a time. Without the
    // wait before the second exchange, the first could still be counted and make it 5.
    EXPECT_EQ(w.pipes->peak_clients(), 4u);
}

TEST(ControlPipes, ManyClientsComingAndGoingAtOnceRefuseNoOneAndDelayNoRequest) {
    Window w;
    std::atomic<int> refused{0};
    std::vector<std::thread> crowd;
    // 32 threads with 25 connections each make 800 clients that send nothing, while the main
    // thread's requests run among them.
    for (int t = 0; t < 32; ++t) {
        crowd.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // Each connects with its own deadline, as `orvo send` does, and goes again at once.
                auto socket = platform::connect_local(kName, platform::deadline_after(60s));
                if (!socket) ++refused;
            }
        });
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(exchange(fmt::format("40 + {}", i)).text, std::to_string(40 + i));
    // Joining comes before the counter is read, so that it is final, and before the locals the
    // threads hold by reference go away.
    for (std::thread& t : crowd) t.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(exchange("1 + 2").text, "3");
}

TEST(ControlPipes, AtTheBoundANewClientTakesTheLongestSilentOnesPlace) {
    PipeLimits limits;
    limits.request_time = std::chrono::hours(1);
    limits.max_clients = 3;
    Window w(limits);
    platform::LocalSocket oldest = connect();
    // Waiting here makes this client the first one counted, and so the longest silent when the
    // bound is reached.
    ASSERT_TRUE(testsupport::eventually([&] { return w.pipes->active_clients() == 1; }));
    // Sent its request and reads no further than the status byte of its long reply.
    platform::LocalSocket greedy = connect();
    ASSERT_TRUE(platform::write_frame(greedy, "let s = \"x\"; for i in 0..20 { s += s; } for i in 0..8 { print(s); }",
                                      platform::deadline_after(60s)));
    // Having the status byte proves that the request was taken and the reply begun, so this client
    // no longer counts as silent.
    ASSERT_EQ(greedy.read_byte(platform::deadline_after(60s)), 0);
    platform::LocalSocket newer = connect();
    ASSERT_TRUE(testsupport::eventually([&] { return w.pipes->active_clients() == 3; }));

    // Three clients already fill the bound, so this one gets in only by displacing the oldest; the
    // newer and the greedy one must still get their full replies.
    EXPECT_EQ(exchange("4").text, "4");
    EXPECT_FALSE(read_answer(oldest).status);
    ASSERT_TRUE(platform::write_frame(newer, "5", platform::deadline_after(60s)));
    EXPECT_EQ(read_answer(newer).text, "5");
    auto rest = platform::read_frame(greedy, 1ull << 30, platform::deadline_after(60s));
    ASSERT_TRUE(rest);
    // Twenty doublings make s 2^20 bytes; with its newline each line is 1048577, so eight give
    // 8388616, and "OK" brings it to 8388618.
    EXPECT_EQ(rest->size(), 8u * ((1u << 20) + 1u) + 2u);  // eight lines, then "OK"
    EXPECT_EQ(w.pipes->peak_clients(), 3u);
}

TEST(ControlPipes, AClientThatNeverReadsItsReplyHoldsUpNoOne) {
    Window w;
    platform::LocalSocket greedy = connect();
    // About 8 MiB of reply, far more than the socket buffers hold.
    ASSERT_TRUE(platform::write_frame(greedy, "let s = \"x\"; for i in 0..20 { s += s; } for i in 0..8 { print(s); }",
                                      platform::deadline_after(60s)));
    EXPECT_EQ(exchange("4").text, "4");
    EXPECT_EQ(exchange("5").text, "5");
}

TEST(ControlPipes, ScriptsAfterTheWorkerEndedAnswerThatTheWindowCloses) {
    Window w;
    // Dropping the command channel is what lets the worker end; joining before that would wait
    // forever. The server keeps running without it.
    w.handle.commands.reset();
    if (w.handle.worker.joinable()) w.handle.worker.join();
    Answer a = exchange("1");
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.text, "Sonavel is closing");
    clear_render_cancel_slot();
    EXPECT_EQ(exchange(kCancelRequest).text, "no render is running");  // still answered
}

TEST(ControlPipes, SocketIsPrivateToItsUser) {
    Window w;
    auto path = platform::socket_path(kName);
    ASSERT_TRUE(path);
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace daw::gui
