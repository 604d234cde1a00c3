#pragma once
// A session shared with a script engine that holds the measuring functions, for the tests that
// drive them as scripts do.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "measure/fn_measure.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::measure::testing {

struct MeasureScript {
    void share(script::ScriptSession session) {
        shared.emplace(script::share_session(std::move(session)));
        script::Registrar r{engine, *shared};
        register_measure_functions(r);
    }
    // The value of a call that must succeed.
    rhai::Value eval(const std::string& text) {
        auto result = engine.eval(text);
        EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().to_string());
        return result ? *result : rhai::Value();
    }
    // The message of a call that must fail.
    std::string error(const std::string& text) {
        auto result = engine.eval(text);
        return result ? std::string("no error") : result.error().message;
    }
    script::testing::TempFolder dir;
    std::optional<script::SharedSession> shared;
    rhai::Engine engine;
};

}  // namespace daw::measure::testing
