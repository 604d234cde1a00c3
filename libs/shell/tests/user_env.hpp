#pragma once
// The variables that place the per-user folders, set for one test and restored afterwards.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daw::shell {

class UserEnv {
public:
    // Each (name, value): a value of none unsets the variable.
    explicit UserEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        for (const char* name : {"LOCALAPPDATA", "XDG_CONFIG_HOME", "HOME", "USERPROFILE"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) set(name, value);
    }
    ~UserEnv() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    UserEnv(const UserEnv&) = delete;
    UserEnv& operator=(const UserEnv&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace daw::shell
