/*
 * Polls a condition every 2 ms up to a deadline, and finds threads by name through /proc.
 */
#include "testsupport/wait.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace daw::testsupport {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asks once more, so a condition met during the last sleep counts and a zero limit still gets
    // one check.
    return done();
}

bool thread_named(const std::string& name) {
    const std::string wanted = name.substr(0, 15);
    // An unreadable task folder yields no entries, so the answer is false.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");  // gone already when the thread just ended
        std::string text;
        std::getline(comm, text);
        if (text == wanted) return true;
    }
    return false;
}

bool no_thread_named(const std::string& name) {
    return eventually([&] { return !thread_named(name); });
}

}  // namespace daw::testsupport
