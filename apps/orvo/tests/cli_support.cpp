/*
 * Runs a program as a child process with its output streams sent to files, then reads those files
 * back into a Run once the child has ended. start_orvo spawns and returns at once with a Started;
 * finish_orvo waits for that child, and the plain run functions are the two in sequence. The
 * mid-save functions share a path of their own, which also waits for the child to stop. A Started
 * owns the temporary folder the output lies in, so it must live until the output has been read.
 */
#include "cli_support.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <memory>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/scoped_env.hpp"
#include "testsupport/wait.hpp"

extern char** environ;

namespace orvo::test {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

namespace {

struct Started {
    // Stays -1 when the spawn fails; finish_orvo then returns a default Run, whose exit code is -1
    // as well.
    pid_t pid = -1;
    std::unique_ptr<TempDir> io;
    bool captures_stdout = true;
};

Started start_orvo(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::filesystem::path& stdout_path, std::string program = ORVO_BINARY) {
    Started started;
    started.io = std::make_unique<TempDir>();
    started.captures_stdout = stdout_path.empty();
    std::filesystem::path out = started.captures_stdout ? *started.io / "stdout" : stdout_path;
    std::filesystem::path err = *started.io / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // End of file comes at once, so a command that reads its input cannot wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: the outputs are opened first, so a relative
    // stdout_path is resolved against the caller's folder and not against cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv needs writable strings, and these copies must outlive the spawn call that reads them.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

Run finish_orvo(const Started& started, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    Run run;
    if (started.pid < 0) return run;
    int status = 0;
    if (limit) {
        // With WNOHANG, waitpid gives 0 while the child still runs; another value ends the
        // polling.
        const bool ended = daw::testsupport::eventually([&] { return waitpid(started.pid, &status, WNOHANG) != 0; }, *limit);
        if (!ended) {
            ::kill(started.pid, SIGKILL);
            // Collects the killed child, so none is left as a zombie; the exit code below becomes
            // 128 + 9 = 137.
            waitpid(started.pid, &status, 0);
            run.timed_out = true;
        }
    } else {
        waitpid(started.pid, &status, 0);
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (started.captures_stdout) run.out = slurp(*started.io / "stdout");
    run.err = slurp(*started.io / "stderr");
    return run;
}

}  // namespace

Run run_orvo(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return finish_orvo(start_orvo(args, cwd, {}));
}

Run run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return finish_orvo(start_orvo(args, {}, {}, program.string()));
}

Run run_orvo_with_stdout(const std::vector<std::string>& args, const std::filesystem::path& stdout_path,
                         const std::filesystem::path& cwd) {
    return finish_orvo(start_orvo(args, cwd, stdout_path));
}

Run run_orvo_within(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return finish_orvo(start_orvo(args, cwd, {}), daw::testsupport::kGenerousWait);
}

namespace {

// Starts the program with the preloaded rename that stops it where a save would move its file
// into place, waits until it stops (or ends), and gives what to do then: the pid of a stopped one.
Run run_orvo_stopped_mid_save(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                              const std::function<void(pid_t)>& when_stopped) {
    Started started;
    {
        // The child receives its environment at the spawn, so the settings need to stand only
        // inside this block.
        daw::testsupport::ScopedEnv env;
        env.set("LD_PRELOAD", STALL_RENAME_LIBRARY);
        // The address checker wants its own library first; the preloaded one defines two functions.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Appended, so options already set are kept: "a=1" becomes "a=1:verify_asan_link_order=0".
        env.set("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
        started = start_orvo(args, cwd, {});
    }
    if (started.pid < 0) return {};
    int status = 0;
    // WUNTRACED makes the wait return for a stopped child too; without it a child that stops would
    // block this call for ever.
    waitpid(started.pid, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        when_stopped(started.pid);
        // Returns only if when_stopped killed the child or let it go on.
        waitpid(started.pid, &status, 0);
    }
    Run run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (started.captures_stdout) run.out = slurp(*started.io / "stdout");
    run.err = slurp(*started.io / "stderr");
    return run;
}

}  // namespace

Run run_orvo_killed_mid_save(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return run_orvo_stopped_mid_save(args, cwd, [](pid_t pid) { ::kill(pid, SIGKILL); });
}

Run run_orvo_paused_mid_save(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                             const std::function<void()>& while_paused) {
    return run_orvo_stopped_mid_save(args, cwd, [&](pid_t pid) {
        while_paused();
        ::kill(pid, SIGCONT);
    });
}

std::vector<Run> run_orvo_together(const std::vector<std::vector<std::string>>& commands,
                                   const std::filesystem::path& cwd) {
    std::vector<Started> started;
    for (const auto& args : commands) started.push_back(start_orvo(args, cwd, {}));
    std::vector<Run> runs;
    // Results come in the order of the commands, whichever child ends first.
    for (const Started& s : started) runs.push_back(finish_orvo(s));
    return runs;
}

}  // namespace orvo::test
