#pragma once
// A session in a fresh folder shared with a script engine that holds every script function, for
// the tests that drive operations as scripts do.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "assist/registrations.hpp"
#include "script/script_engine.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::assist::testing {

struct EngineFixture {
    // Called once the folder holds what the project needs.
    void start(model::Project project) {
        shared.emplace(script::share_session(script::testing::make_session(std::move(project), dir.path)));
        static std::once_flag installed;
        std::call_once(installed, install_script_functions);
        engine = script::build_script_engine(*shared);
    }
    script::ScriptSession& session() { return **shared->lock(); }
    // The message of a call that must fail.
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().message;
    }
    script::testing::TempFolder dir;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
};

}  // namespace daw::assist::testing
