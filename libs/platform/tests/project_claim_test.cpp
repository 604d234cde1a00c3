#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/project_claim.hpp"
#include "testsupport/socket_folder.hpp"

namespace daw::platform {
namespace {

namespace fs = std::filesystem;

std::optional<ProjectClaim> take(const fs::path& project) {
    auto claim = ProjectClaim::take(project);
    EXPECT_TRUE(claim) << (claim ? "" : claim.error());
    return claim ? std::move(*claim) : std::nullopt;
}

// Whether a child process finds the claim on `project` free.
bool free_in_child(const fs::path& project) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto claim = ProjectClaim::take(project);
        const bool taken = claim && *claim;
        claim = std::optional<ProjectClaim>();  // let go before the exit, which runs no destructor
        ::_exit(taken ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProjectClaim, OneHolderAFileUntilItLetsGoOrEnds) {
    testsupport::SocketFolder sockets;
    auto first = take("/songs/a.orvo");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->project(), fs::path("/songs/a.orvo"));
    // A second claim, in this process or another, finds it held; another file is free.
    EXPECT_FALSE(take("/songs/a.orvo"));
    EXPECT_FALSE(free_in_child("/songs/a.orvo"));
    EXPECT_TRUE(free_in_child("/songs/b.orvo"));
    // Moved, it stays held; let go, it is free and its lock file is gone.
    ProjectClaim moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(free_in_child("/songs/a.orvo"));
    { ProjectClaim ended = std::move(moved); }
    EXPECT_TRUE(free_in_child("/songs/a.orvo"));
    EXPECT_TRUE(fs::is_empty(sockets.dir));
    // A holder killed outright holds nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto claim = ProjectClaim::take("/songs/a.orvo");
        const char held = claim && *claim ? 'y' : 'n';
        if (::write(ready[1], &held, 1) != 1) ::_exit(2);
        ::pause();  // until killed
        ::_exit(3);
    }
    ::close(ready[1]);
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(free_in_child("/songs/a.orvo"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(take("/songs/a.orvo"));
}

}  // namespace
}  // namespace daw::platform
