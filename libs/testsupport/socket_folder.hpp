#pragma once
// A private control-socket folder for one test: $XDG_RUNTIME_DIR points at a fresh 0700 folder
// while the object lives, so the sockets a test makes (and the programs it starts) meet there.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace daw::testsupport {

struct SocketFolder {
    SocketFolder() {
        static std::atomic<int> counter{0};
        dir = std::filesystem::temp_directory_path() /
              ("sockets-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved = old;
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~SocketFolder() {
        if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;

    std::filesystem::path dir;
    std::optional<std::string> saved;
};

}  // namespace daw::testsupport
