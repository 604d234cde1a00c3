// send, sessions and cancel end to end against a running bridge: the window-less harness runs the
// control worker and the control sockets; orvo reaches it through the socket folder.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_support.hpp"
#include "testsupport/socket_folder.hpp"

extern char** environ;

namespace {

using orvo::test::run_orvo;
using orvo::test::TempDir;

// The harness as a child: its standard input is a pipe this test holds; closing it ends the harness.
class Harness {
public:
    explicit Harness(const std::filesystem::path& folder) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::string program = BRIDGE_HARNESS;
        char* argv[] = {program.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        // The first line says the sockets listen.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') ready_ += c;
        ::close(out[0]);
    }
    ~Harness() {
        ::close(stdin_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    const std::string& ready() const { return ready_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string ready_;
};

TEST(BridgeSend, SendSessionsAndCancelReachARunningBridge) {
    daw::testsupport::SocketFolder sockets;
    TempDir work;
    Harness harness(work.path);
    ASSERT_EQ(harness.ready(), "ready plovatek-sonavel-" + std::to_string(harness.pid()));

    auto sent = run_orvo({"send", "-e", "print(\"a\"); say(\"b\"); 5"});
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_EQ(sent.out, "a\nb\n5\n");

    auto empty = run_orvo({"send", "-e", ""});
    EXPECT_EQ(empty.out, "OK\n");

    auto failed = run_orvo({"send", "-e", "throw \"bad\""});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "Error: bad (line 1, position 1)\n");
    EXPECT_EQ(failed.err, "Error: the script failed in Sonavel\n");

    // A change made through the socket is the window's: the next script sees it.
    EXPECT_EQ(run_orvo({"send", "-e", "add_track(\"Drums\"); ()"}).exit_code, 0);
    auto sessions = run_orvo({"sessions"});
    EXPECT_EQ(sessions.out, std::to_string(harness.pid()) + "\tUntitled session *\t(not saved)\n");

    auto cancelled = run_orvo({"cancel"});
    EXPECT_EQ(cancelled.exit_code, 0);
    EXPECT_EQ(cancelled.out, "No render is running\n");

    // Saving from a script gives the window its project file.
    const std::string song = (std::filesystem::canonical(work.path) / "song.orvo").string();
    auto saved = run_orvo({"send", "-e", "save_project(\"song.orvo\"); project_path()"});
    EXPECT_EQ(saved.out, song + "\n");
    EXPECT_TRUE(std::filesystem::exists(song));
    auto after = run_orvo({"sessions"});
    EXPECT_EQ(after.out, std::to_string(harness.pid()) + "\tUntitled session\t" + song + "\n");
}

}  // namespace
