// Each limit at its value and one past it; limit errors cannot be caught by `try`.
#include <gtest/gtest.h>

#include <pthread.h>

#include "rhai/engine.hpp"
#include "testsupport/manual_clock.hpp"

namespace {

rhai::Result<rhai::Value> run(const std::string& script) {
    rhai::Engine engine;
    engine.on_print([](std::string_view) {});
    return engine.eval(script);
}

// A loop of K rounds of six operations each, and six around it.
std::string loop_with_ops(int k, int extra_lets) {
    std::string s = "let i = 0; while i < " + std::to_string(k) + " { i += 1; }";
    for (int n = 0; n < extra_lets; ++n) s += " let z" + std::to_string(n) + " = 0;";
    return s;
}

TEST(Limits, EachLimitHoldsAtItsValueAndFailsOnePast) {
    struct Case {
        std::string name;
        std::string at_limit;
        std::string past_limit;
        rhai::ErrorKind kind;
    };
    const std::vector<Case> cases = {
        // six operations a round (the condition and the assignment count their operator, variable
        // and constant), six around the loop: the language's own interpreter stops at the same round
        {"operations", loop_with_ops(166'665, 0), loop_with_ops(166'666, 0), rhai::ErrorKind::TooManyOperations},
        {"call depth", "fn d(n) { if n > 1 { d(n - 1) } else { 0 } } d(64)",
         "fn d(n) { if n > 1 { d(n - 1) } else { 0 } } d(65)", rhai::ErrorKind::StackOverflow},
        {"string bytes", R"(let s = ""; s.pad(1048576, "x"); s.len())", R"(let s = ""; s.pad(1048577, "x"); s.len())",
         rhai::ErrorKind::DataTooLarge},
        {"string by concatenation", R"(let s = ""; s.pad(1048575, "x"); s += "y"; s.len())",
         R"(let s = ""; s.pad(1048576, "x"); s += "y"; s.len())", rhai::ErrorKind::DataTooLarge},
        {"array elements", "let a = []; a.pad(100000, 0); a.len()", "let a = []; a.pad(100000, 0); a.push(1); a.len()",
         rhai::ErrorKind::DataTooLarge},
        {"array by loop", "let a = []; for i in 0..100000 { a.push(i); } a.len()",
         "let a = []; for i in 0..100001 { a.push(i); } a.len()", rhai::ErrorKind::DataTooLarge},
        {"map entries", "let m = #{}; for i in 0..100000 { m[`k${i}`] = i; } m.len()",
         "let m = #{}; for i in 0..100001 { m[`k${i}`] = i; } m.len()", rhai::ErrorKind::DataTooLarge},
    };
    for (const Case& c : cases) {
        auto ok = run(c.at_limit);
        EXPECT_TRUE(ok.has_value()) << c.name << ": " << (ok ? "" : ok.error().to_string());
        auto bad = run(c.past_limit);
        ASSERT_FALSE(bad.has_value()) << c.name;
        EXPECT_EQ(bad.error().kind, c.kind) << c.name << ": " << bad.error().to_string();
    }
}

TEST(Limits, PaddingABlobPastTheLimitIsRefusedInItsOwnWords) {
    for (const char* script : {"let b = blob(3); b.pad(100001, 0);", "let b = blob(2); b.pad(9223372036854775807, 1);"}) {
        auto r = run(script);
        ASSERT_FALSE(r.has_value()) << script;
        EXPECT_EQ(r.error().kind, rhai::ErrorKind::DataTooLarge) << script;
        EXPECT_EQ(r.error().message, "Size of BLOB too large") << script;
    }
    // growing a blob any other way keeps the shared words
    auto r = run("let b = blob(100000); b.push(1);");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Size of array/BLOB too large");
}

TEST(Limits, LimitErrorsPassThroughTry) {
    for (const char* script : {
             "try { loop {} } catch { }",
             "fn f() { f() } try { f() } catch { }",
             R"(try { let s = "x"; loop { s += s; } } catch { })",
             "try { let a = [0]; loop { a += a; } } catch { }",
         }) {
        auto r = run(script);
        ASSERT_FALSE(r.has_value()) << script;
        EXPECT_FALSE(r.error().catchable()) << script << ": " << r.error().to_string();
    }
}

TEST(Limits, NestingIsRefusedAtCompileTime) {
    rhai::Engine engine;
    for (const std::string& script : {
             std::string(10000, '(') + "1" + std::string(10000, ')'),
             std::string(10000, '[') + std::string(10000, ']'),
             [] {
                 std::string s;
                 for (int i = 0; i < 5000; ++i) s += "- ";
                 return s + "1";
             }(),
             [] {
                 std::string s = "1";
                 for (int i = 0; i < 100000; ++i) s += "+1";
                 return s;
             }(),
             [] {
                 std::string s;
                 for (int i = 0; i < 3000; ++i) s += "if true {";
                 return s + std::string(3000, '}');
             }(),
             [] {
                 std::string s = "x";
                 for (int i = 0; i < 20000; ++i) s += ".f()";
                 return s;
             }(),
         }) {
        auto ast = engine.compile(script);
        ASSERT_FALSE(ast.has_value());
        EXPECT_EQ(ast.error().kind, rhai::ErrorKind::Syntax);
        EXPECT_EQ(ast.error().message, "Expression exceeds maximum complexity");
    }
    std::string backticks;
    for (int i = 0; i < 5000; ++i) backticks += "`${";
    auto deep_strings = engine.compile(backticks);
    ASSERT_FALSE(deep_strings.has_value());
    EXPECT_EQ(deep_strings.error().kind, rhai::ErrorKind::Syntax);
    // moderate nesting is fine
    EXPECT_TRUE(engine.compile("let x = ((((((((1 + 2) * 3) - 4) / 5) + 6) * 7) - 8) / 9);").has_value());
}

TEST(Limits, DeeplyNestedValuesNeitherCrashNorPrint) {
    auto r = run("let a = []; for i in 0..50000 { a = [a]; } let b = a; print(a == b); print(a);");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, rhai::ErrorKind::NestingTooDeep);
    // and they are freed without recursion; each level is an item of the array limit
    EXPECT_TRUE(run("let a = []; for i in 0..100000 { a = [a]; } 1").has_value());
    EXPECT_EQ(run("let a = []; for i in 0..100001 { a = [a]; } 1").error().kind, rhai::ErrorKind::DataTooLarge);
}

// A library function's callbacks count as the language counts them: each from where the run
// stands when the library function is called, against the run's limit, and forgotten when it
// returns; copies of curried arguments count for the run. (The outcomes are the language's own.)
TEST(Limits, CallbacksCountFromWhereTheRunStandsAndCurriedPointersForTheRun) {
    struct Case {
        std::string script;
        bool passes;
    };
    for (const Case& c : std::vector<Case>{
             {R"(for j in 0..62501 { let b = [2, 1]; b.sort(|x, y| eval("x - y")); })", true},
             {"let a = []; for i in 0..300 { a.push(i); } for j in 0..2000 { a.map(|x| x + 1); }", true},
             {"let a = [3, 1, 2, 5, 4]; a.map(|x| { for k in 0..450000 { let z = k; } x });", true},
             {"let a = [3, 1, 2, 5, 4]; a.map(|x| { for k in 0..550000 { let z = k; } x });", false},
             {"let n = 0; for i in 0..300000 { n += 1; } [3, 1, 2].filter(|x| { for k in 0..30000 { let z = k; } true });",
              true},
             {"let n = 0; for i in 0..300000 { n += 1; } [3, 1, 2].filter(|x| { for k in 0..60000 { let z = k; } true });",
              false},
             {"[3, 1, 2].filter(|x| { loop { } })", false},
             // a sort and a dedup take their callback's failure, that of a limit too, as its answer
             {"let a = [3, 1, 2]; a.sort(|x, y| { loop { } }); if a != [3, 1, 2] { throw a; }", true},
             {"let a = [3, 1, 2, 2]; a.dedup(|x, y| { loop { } }); if a != [3, 1, 2, 2] { throw a; }", true},
             {"fn f(x) { f(x) } let a = [3, 1, 2]; a.sort(|x, y| f(x)); if a != [3, 1, 2] { throw a; }", true},
             {"let g = |a, b| a; for i in 0..200000 { g = g.curry(i); } g.call(1)", false},
         }) {
        auto r = run(c.script);
        EXPECT_EQ(r.has_value(), c.passes) << c.script << ": " << (r ? "" : r.error().to_string());
        if (!r) {
            EXPECT_EQ(r.error().kind, rhai::ErrorKind::TooManyOperations) << c.script << ": " << r.error().to_string();
        }
    }
}

// Comparers that each stay under the operation limit may together run for hours: the run's time
// limit ends the sort.
TEST(Limits, TheTimeLimitEndsALibraryCallWhoseCallbacksNeverStop) {
    rhai::Engine engine;
    engine.limits().max_seconds = 0.05;
    auto r = engine.eval("let a = []; for i in 0..3000 { a.push(3000 - i); } "
                         "a.sort(|x, y| { for k in 0..30000 { let z = k; } x - y }); a.len()");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, rhai::ErrorKind::TimeLimit) << r.error().to_string();
}

TEST(Limits, DataHeldByARunIsBounded) {
    // Every value is under the size limits with all it holds, but together the calls' variables
    // would take gigabytes.
    for (const char* script : {
             R"(fn f(n) { let s = ""; s.pad(1000000, "x"); let a = s + 1; let b = s + 2; let c = s + 3;
                          let d = s + 4; let e = s + 5; let g = s + 6; if n > 0 { f(n - 1) } } f(60))",
             R"(fn f(n) { let a = []; a.pad(99999, 0.5); let b = a + []; let c = b + []; let d = c + [];
                          if n > 0 { f(n - 1) } } f(60))",
             R"(fn f(n) { let s = ""; s.pad(1000000, "k"); let m = #{}; m[s + 1] = 1; let p = #{}; p[s + 2] = 2;
                          let q = #{}; q[s + 3] = 3; let r = #{}; r[s + 4] = 4; if n > 0 { f(n - 1) } } f(60))",
         }) {
        auto r = run(script);
        ASSERT_FALSE(r.has_value()) << script;
        EXPECT_EQ(r.error().kind, rhai::ErrorKind::DataTooLarge) << r.error().to_string();
        EXPECT_NE(r.error().message.find("memory limit"), std::string::npos) << r.error().to_string();
    }
    // a script that keeps replacing one large value stays within the limit
    EXPECT_TRUE(run(R"(let s = ""; s.pad(500000, "x"); let t = ""; for i in 0..2000 { t = s + i; } t.len())").has_value());
}

// The address sanitizer's frames are several times larger: its small stacks are larger to match,
// so that compiling fits and only running deep calls runs out.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t frame_scale = 4;
#else
constexpr std::size_t frame_scale = 1;
#endif

rhai::Result<rhai::Value> run_on_small_stack(const std::string& script, std::size_t stack_bytes) {
    stack_bytes *= frame_scale;
    struct Job {
        const std::string& script;
        rhai::Result<rhai::Value> result = rhai::Value();
    } job{script};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        rhai::Engine engine;
        j->result = engine.eval(j->script);
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(rhai::Error::runtime("no thread"));
    pthread_join(thread, nullptr);
    return job.result;
}

TEST(Limits, SmallThreadStacksEndInAnErrorNotACrash) {
    const std::string deep_calls = "fn d(n) { if n > 0 { [1 + d(n - 1)][0] } else { 0 } } d(63)";
    auto calls = run_on_small_stack(deep_calls, 96 * 1024);
    ASSERT_FALSE(calls.has_value());
    EXPECT_EQ(calls.error().kind, rhai::ErrorKind::StackOverflow) << calls.error().to_string();
    // the same script on an ordinary stack runs to the end
    EXPECT_TRUE(run(deep_calls).has_value());

    // as deep as the language reads parentheses: 30 (31 exceed its limit)
    const std::string deep_parens = "let x = " + std::string(30, '(') + "1" + std::string(30, ')') + "; x";
    auto parsed = run_on_small_stack(deep_parens, 32 * 1024);
    if (!parsed) {
        EXPECT_EQ(parsed.error().kind, rhai::ErrorKind::Syntax) << parsed.error().to_string();
    }
    EXPECT_TRUE(run(deep_parens).has_value());
}

// The clock moves only when a native function sleeps on it, so limits are reached exactly.
TEST(Limits, WallClockTimeIsCheckedWithOperationsAndAfterNativeCalls) {
    using namespace std::chrono_literals;
    daw::testsupport::ManualClock clock;
    rhai::Engine engine;
    engine.set_clock(clock);
    engine.register_fn("long_native", {}, [&](rhai::CallContext&, std::span<rhai::Value>) -> rhai::Result<rhai::Value> {
        clock.sleep_for(10s);
        return rhai::Value(std::int64_t{1});
    });
    // A clock that stands still never ends a run.
    engine.limits().max_seconds = 5.0;
    auto still = engine.eval("let x = 0; for i in 0..100000 { x += 1; } x");
    ASSERT_TRUE(still.has_value()) << still.error().to_string();

    struct Case {
        const char* script;
        double limit;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"loop {}", 0.0, "the script ran longer than 0 s"},
             {"try { loop {} } catch { }", 0.0, "the script ran longer than 0 s"},
             {"long_native(); 1", 5.0, "the script ran longer than 5 s"},
             {"try { long_native() } catch { } 1", 5.0, "the script ran longer than 5 s"},
             {"fn f() { long_native() } [1].map(|x| f())", 9.5, "the script ran longer than 9.5 s"},
         }) {
        engine.limits().max_seconds = c.limit;
        auto r = engine.eval(c.script);
        ASSERT_FALSE(r.has_value()) << c.script;
        EXPECT_EQ(r.error().kind, rhai::ErrorKind::TimeLimit) << c.script << ": " << r.error().to_string();
        EXPECT_EQ(r.error().message, c.message) << c.script;
        EXPECT_FALSE(r.error().catchable());
    }
    // Each run has the whole limit from its own start.
    engine.limits().max_seconds = 15.0;
    EXPECT_TRUE(engine.eval("long_native()").has_value());
    EXPECT_TRUE(engine.eval("long_native()").has_value());
}

TEST(Limits, UnlimitedWhenZero) {
    rhai::Engine engine;
    engine.limits().max_operations = 0;
    auto r = engine.eval("let x = 0; for i in 0..2000000 { x += 1; } x");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->as_int(), 2000000);
}

}  // namespace
