/*
 * Each change first records the variable's earlier state, which the destructor writes back,
 * unsetting what was not set before.
 */
#pragma once
// Environment variables set for one test and put back as they were when it ends.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace daw::testsupport {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        // Only the first change counts: a variable at a, set to b and then c, returns to a.
        if (saved_.contains(name)) return;
        const char* old = std::getenv(name.c_str());
        // Copied, since a later setenv may invalidate the pointer getenv gave.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace daw::testsupport
