#include "platform/spawn.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace daw::platform {
namespace {

std::string read_all_stdout(const ChildProcess& child) {
    std::string out;
    char buffer[256];
    for (;;) {
        auto n = child.read_stdout(buffer);
        if (!n || *n == 0) return out;
        out.append(buffer, *n);
    }
}

TEST(Spawn, RunsAProgramWithoutAShellAndPipesItsStreams) {
    // The argument would be split and expanded by a shell; here it reaches the program whole.
    auto child = ChildProcess::spawn("/bin/echo", {"one $HOME; two"}, StdinMode::Null);
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all_stdout(*child), "one $HOME; two\n");
    child->stop(std::chrono::seconds(60));
    ASSERT_TRUE(child->try_wait());
    EXPECT_TRUE(WIFEXITED(*child->try_wait()) && WEXITSTATUS(*child->try_wait()) == 0);

    auto cat = ChildProcess::spawn("/bin/cat", {}, StdinMode::Pipe);
    ASSERT_TRUE(cat);
    ASSERT_EQ(::write(cat->stdin_fd(), "ping", 4), 4);
    cat->close_stdin();
    EXPECT_EQ(read_all_stdout(*cat), "ping");

    auto missing = ChildProcess::spawn("/nonexistent/program", {}, StdinMode::Null);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(Spawn, ADroppedChildIsKilledAndReaped) {
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn("/bin/sleep", {"600"}, StdinMode::Null);
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_TRUE(child->running());
    }
    // Reaped: the pid is no child of ours any more, so no zombie is left.
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Spawn, CancelledReadsEndWhileAGrandchildHoldsThePipe) {
    // The shell's background sleep keeps the output pipe open after the shell itself ends.
    auto child = ChildProcess::spawn("/bin/sh", {"-c", "sleep 600 & echo $!"}, StdinMode::Null);
    ASSERT_TRUE(child);
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
        auto n = child->read_stdout({&c, 1});
        ASSERT_TRUE(n && *n == 1);
        line += c;
    }
    const pid_t sleeper = std::stoi(line);
    std::string rest = "unread";
    std::thread reader([&] { rest = read_all_stdout(*child); });
    child->cancel_reads();
    reader.join();
    EXPECT_EQ(rest, "");
    child->stop();
    EXPECT_TRUE(child->try_wait());
    ::kill(sleeper, SIGKILL);
}

}  // namespace
}  // namespace daw::platform
