/*
 * The constructor makes an empty folder and the destructor deletes it.
 */
#pragma once
// A fresh folder under the temporary folder for one test, removed with everything in it.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace daw::testsupport {

struct TempFolder {
    explicit TempFolder(std::string_view prefix = "daw-test") {
        static std::atomic<int> counter{0};
        // The process id separates test programs running at once, the counter objects within one.
        path = std::filesystem::temp_directory_path() /
               (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // A killed process with the same id may have left its folder behind.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        // Resolves symbolic links, which needs the folder to exist already.
        path = std::filesystem::canonical(path);
    }
    ~TempFolder() {
        // Keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }
    std::filesystem::path path;
};

}  // namespace daw::testsupport
