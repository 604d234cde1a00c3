#pragma once
// Runs the built orvo program and collects what it printed.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/temp_folder.hpp"

namespace orvo::test {

struct Run {
    int exit_code = -1;
    std::string out;
    std::string err;
    bool timed_out = false;  // run_orvo_within only: killed at the limit
};

Run run_orvo(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
// The same with another program file (a copy of orvo, say).
Run run_program(const std::filesystem::path& program, const std::vector<std::string>& args);
// The same with standard output going to `stdout_path` (a device, say); Run::out stays empty.
Run run_orvo_with_stdout(const std::vector<std::string>& args, const std::filesystem::path& stdout_path,
                         const std::filesystem::path& cwd = {});
// The same, but a program still running after a generous limit is killed and marked timed out,
// so a command that would block for ever fails its test instead of hanging it.
Run run_orvo_within(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
// Starts the program and kills it (SIGKILL) where it would rename a temporary file over its
// destination, the last step of a save: its exit code is then 128 + 9. One that ends without such
// a rename gives its own.
Run run_orvo_killed_mid_save(const std::vector<std::string>& args, const std::filesystem::path& cwd);
// The same, but while it is stopped there `while_paused` runs (another writer, say), and then it goes on.
Run run_orvo_paused_mid_save(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                             const std::function<void()>& while_paused);
// Starts every command line before waiting for any, so they run at the same time.
std::vector<Run> run_orvo_together(const std::vector<std::vector<std::string>>& commands,
                                   const std::filesystem::path& cwd = {});

// A fresh empty folder under the temporary folder, removed by the destructor.
struct TempDir : daw::testsupport::TempFolder {
    TempDir() : TempFolder("orvo-test") {}
};

}  // namespace orvo::test
