// The host's side: registration and dispatch of native functions, callbacks into the script,
// hooks, scopes, errors with kinds and positions.
#include <gtest/gtest.h>

#include "rhai/engine.hpp"

namespace {

using rhai::Kind;
using rhai::Value;
using Args = std::span<Value>;
using R = rhai::Result<Value>;

// Drives the engine from the host's side: script text goes in, and the tests compare displayed
// values, error kinds, messages and positions. The Host fixture registers functions that answer
// with a fixed string, so a script's result names the overload that ran. Callback tests register
// natives that re-enter the script through their CallContext, while later tests use compile, run,
// call_fn and Scope directly. Every test that needs an engine builds its own, so registrations and
// limits do not carry over.
struct Host {
    rhai::Engine engine;
    std::vector<std::string> printed;
    Host() {
        // The callback holds `this`, so a Host has to stay at the address where it was built, as
        // the local in each test does.
        engine.on_print([this](std::string_view t) { printed.emplace_back(t); });
    }
    // The lambda keeps its own copy of the answer because it outlives this call; it ignores its
    // arguments.
    void fn(const std::string& name, std::vector<Kind> kinds, std::string answer) {
        engine.register_fn(name, std::move(kinds), [answer](rhai::CallContext&, Args) -> R { return Value(answer); });
    }
    R eval(const std::string& s) { return engine.eval(s); }
    // Folds both outcomes into one string, so a table can list expected failures beside expected
    // values.
    std::string text(const std::string& s) {
        auto r = eval(s);
        return r ? r->to_display() : "error: " + r.error().to_string();
    }
};

TEST(Dispatch, ChoosesByCountAndKindsExactBeforeAny) {
    Host h;
    h.fn("g", {Kind::Int}, "int");
    h.fn("g", {Kind::String}, "string");
    // Registered after the Int and String overloads, yet g(1) still answers "int": an exact kind
    // wins over Any whatever the order of registration.
    h.fn("g", {Kind::Any}, "any");
    h.fn("g", {}, "none");
    // For g(1, 2.0) this is the only overload with two parameters. The float is not converted to
    // an integer, and the one-parameter Any does not apply, so the call fails.
    h.fn("g", {Kind::Int, Kind::Int}, "two ints");
    h.fn("render", {Kind::String, Kind::String}, "string string");
    // Any is matched parameter by parameter: ("a", 2) fits String exactly and falls back to Any
    // only for the second argument.
    h.fn("render", {Kind::String, Kind::Any}, "string any");
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"g(1)", "int"},           {"g(\"s\")", "string"},          {"g(1.5)", "any"},
        {"g([])", "any"},          {"g()", "none"},                 {"g(1, 2)", "two ints"},
        {"render(\"a\", \"b\")", "string string"}, {"render(\"a\", 2)", "string any"},
        {"g(1, 2.0)", "error: Function not found: g (i64, f64) (line 1, position 1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(h.text(c.script), c.result) << c.script;
}

TEST(Dispatch, WrongKindNeverEntersTheFunction) {
    Host h;
    // Counting entries tells a call refused by dispatch from one that got in and failed there.
    int entered = 0;
    h.engine.register_fn("remove_track", {Kind::Int}, [&](rhai::CallContext&, Args) -> R {
        ++entered;
        return Value();
    });
    auto r = h.eval("remove_track(1.0)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, rhai::ErrorKind::FunctionNotFound);
    EXPECT_EQ(r.error().to_string(), "Function not found: remove_track (f64) (line 1, position 1)");
    EXPECT_EQ(entered, 0);
    // Checks that the result holds a value, not that the value is true: the function returns unit.
    // It also shows that the zero above came from the argument's kind and not from a missing
    // registration.
    EXPECT_TRUE(h.eval("remove_track(1)"));
    EXPECT_EQ(entered, 1);
}

TEST(Dispatch, LaterRegistrationReplacesSameNameAndKinds) {
    Host h;
    h.fn("say", {Kind::String}, "first");
    h.fn("say", {Kind::String}, "second");
    // Any is a different signature from String, so this adds an overload and leaves "second" in
    // place for strings.
    h.fn("say", {Kind::Any}, "any");
    EXPECT_EQ(h.text("say(\"x\")"), "second");
    EXPECT_EQ(h.text("say(1)"), "any");
}

TEST(Dispatch, ManyParametersAndMethodStyle) {
    Host h;
    h.engine.register_fn("sum7", std::vector<Kind>(7, Kind::Int), [](rhai::CallContext&, Args a) -> R {
        std::int64_t s = 0;
        for (const Value& v : a) s += v.as_int();
        return Value(s);
    });
    // In method style the object arrives as the first argument: m.scale(3) gives a[0] = m and a[1]
    // = 3, hence 4 * 3 = 12.
    h.engine.register_fn("scale", {Kind::Map, Kind::Int}, [](rhai::CallContext&, Args a) -> R {
        return Value(a[0].as_map().at("v").as_int() * a[1].as_int());
    });
    EXPECT_EQ(h.text("sum7(1, 2, 3, 4, 5, 6, 7)"), "28");
    EXPECT_EQ(h.text("let m = #{v: 4}; m.scale(3)"), "12");
    // One mismatch in the last place rejects the whole signature, and the message lists the kinds
    // actually passed, not those registered.
    EXPECT_EQ(h.text("sum7(1, 2, 3, 4, 5, 6, 7.0)"),
              "error: Function not found: sum7 (i64, i64, i64, i64, i64, i64, f64) (line 1, position 1)");
}

TEST(Dispatch, OnlyFunctionsThatSaySoChangeTheirObject) {
    Host h;
    // Both names share this body, so the final `true` at registration is the only difference
    // between them.
    auto bump = [](rhai::CallContext&, Args a) -> R {
        a[0].map_mut()["n"] = Value(a[0].as_map().at("n").as_int() + 1);
        return Value();
    };
    h.engine.register_fn("bump", {Kind::Map}, bump, true);
    h.engine.register_fn("try_bump", {Kind::Map}, bump);
    // bump takes n from 1 to 2; try_bump runs the same code, but its change does not reach m, so n
    // stays 2.
    EXPECT_EQ(h.text("let m = #{n: 1}; m.bump(); m.try_bump(); m.n"), "2");
    EXPECT_EQ(h.text("let m = #{inner: #{n: 1}}; m.inner.bump(); m.inner.n"), "2");
    // The method call raises n from 5 to 6. The plain call bump(a[0]) leaves it at 6, so even a
    // function registered as changing its object does so here only in method style.
    EXPECT_EQ(h.text("let a = [#{n: 5}]; a[0].bump(); bump(a[0]); a[0].n"), "6");
}

TEST(Dispatch, NativeErrorsAreTextsWithoutPosition) {
    Host h;
    h.engine.register_fn("refuse", {}, [](rhai::CallContext&, Args) -> R {
        return std::unexpected(rhai::Error::runtime("IDs cannot be negative"));
    });
    EXPECT_EQ(h.text("try { refuse() } catch (e) { `caught: ${e}` }"), "caught: IDs cannot be negative");
    auto r = h.eval("\n refuse()");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, rhai::ErrorKind::Runtime);
    EXPECT_FALSE(r.error().position.known());
    EXPECT_EQ(r.error().to_string(), "IDs cannot be negative");
    EXPECT_EQ(r.error().value.as_string(), "IDs cannot be negative");
}

TEST(Dispatch, ExceptionsOfHostFunctionsBecomeRuntimeErrors) {
    Host h;
    h.engine.register_fn("thrower", {}, [](rhai::CallContext&, Args) -> R { throw std::out_of_range("no such slot"); });
    // `r` is declared outside the try so that the caught text can be the script's final value.
    EXPECT_EQ(h.text("let r = (); try { thrower() } catch (e) { r = e } r"), "no such slot");
}

TEST(Callbacks, NativesCallFunctionPointersAndScriptFunctions) {
    Host h;
    // Returns the callback's result unchanged, failures included; that is how "inner" reaches the
    // script's own catch below.
    h.engine.register_fn("batch", {Kind::FnPtr}, [](rhai::CallContext& ctx, Args a) -> R {
        return ctx.call_fn_ptr(a[0].as_fn_ptr(), {});
    });
    h.engine.register_fn("twice", {Kind::String, Kind::Any}, [](rhai::CallContext& ctx, Args a) -> R {
        auto once = ctx.call_fn(a[0].as_string(), {a[1]});
        // A failed first call has no value to pass on, so it must return before `*once` is read.
        if (!once) return once;
        return ctx.call_fn(a[0].as_string(), {*once});
    });
    // The closure works on the captured n: 1 + 1 = 2, then 2 * 10 = 20.
    EXPECT_EQ(h.text("let n = 1; batch(|| { n += 1; n * 10 })"), "20");
    EXPECT_EQ(h.text("fn inc(x) { x + 1 } twice(\"inc\", 5)"), "7");
    EXPECT_EQ(h.text("fn run() { 42 } batch(Fn(\"run\"))"), "42");
    EXPECT_EQ(h.text("let r = (); try { batch(|| { throw \"inner\" }) } catch (e) { r = e } r"), "inner");
}

TEST(Callbacks, ShareTheOperationCountAndCallDepth) {
    Host h;
    bool swallowed = false;
    h.engine.register_fn("batch", {Kind::FnPtr}, [&](rhai::CallContext& ctx, Args a) -> R {
        auto r = ctx.call_fn_ptr(a[0].as_fn_ptr(), {});
        if (!r) swallowed = true;
        return Value();  // a body that ignores the failure cannot keep the run alive
    });
    auto ops = h.eval("batch(|| { loop {} }); 1");
    ASSERT_FALSE(ops);
    // The native did receive the failure and returned unit instead, so the error checked next
    // comes from the run itself and not from batch's result.
    EXPECT_TRUE(swallowed);
    EXPECT_EQ(ops.error().kind, rhai::ErrorKind::TooManyOperations);
    // Every level goes through batch again, so the depth has to carry over from the native into
    // its callback for the limit to be reached.
    auto depth = h.eval("fn r(n) { batch(|| r(n + 1)) } r(0)");
    ASSERT_FALSE(depth);
    EXPECT_EQ(depth.error().kind, rhai::ErrorKind::StackOverflow);
}

TEST(Hooks, PrintAndDebugForms) {
    rhai::Engine engine;
    std::vector<std::string> lines;
    engine.on_print([&](std::string_view t) { lines.emplace_back(t); });
    engine.on_debug([&](std::string_view t, std::string_view src, rhai::Position p) {
        lines.push_back(rhai::debug_line(t, src, p));
    });
    auto ast = engine.compile("print(2.0); print(2); debug(\"s\");\n  debug([1, 'c']);", "mix.rhai");
    ASSERT_TRUE(ast);
    ASSERT_TRUE(engine.run(*ast));
    EXPECT_EQ(lines, (std::vector<std::string>{"2.0", "2", "mix.rhai @ 1:23 | \"s\"", "mix.rhai @ 2:3 | [1, c]"}));
    // Parts that are not known are left out: no source, no position, or a column of 0 with a known
    // line.
    EXPECT_EQ(rhai::debug_line("t", "", {}), "t");
    EXPECT_EQ(rhai::debug_line("t", "src", {}), "src | t");
    EXPECT_EQ(rhai::debug_line("t", "", {4, 0}), "4 | t");
}

TEST(Host, ScopeCompileAndCalls) {
    rhai::Engine engine;
    rhai::Scope scope;
    scope.set("gain", Value(3));
    // `made` is computed before gain changes: 3 * 2 = 6, then gain becomes 4. Both remain in the
    // host's scope after the run.
    auto ast = engine.compile("fn triple(x) { x * 3 } let made = gain * 2; gain += 1; made");
    ASSERT_TRUE(ast);
    auto r = engine.run(*ast, scope);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->as_int(), 6);
    EXPECT_EQ(scope.get("gain")->as_int(), 4);
    EXPECT_EQ(scope.get("made")->as_int(), 6);
    auto t = engine.call_fn(*ast, "triple", {Value(5)});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->as_int(), 15);
    // The closure comes from a different script than the AST it is called with below, so the
    // pointer must be callable without being among that AST's functions.
    auto closure = engine.eval("|a, b| a - b");
    ASSERT_TRUE(closure && closure->is_fn_ptr());
    auto c = engine.call_fn_ptr(*ast, closure->as_fn_ptr(), {Value(10), Value(4)});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->as_int(), 6);
    EXPECT_EQ(ast->functions().size(), 1u);

    // The last argument makes the entry a constant.
    scope.set("FIXED", Value(rhai::Array{Value(1)}), true);
    auto fixed = engine.compile("FIXED = 2;");
    ASSERT_TRUE(fixed);
    auto refused = engine.run(*fixed, scope);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, rhai::ErrorKind::AssignmentToConstant);
    EXPECT_EQ(refused.error().message, "Cannot modify constant FIXED");
    // a method that would change the host's constant is refused; one that reads it is not
    auto pushed = engine.compile("FIXED.push(2)");
    ASSERT_TRUE(pushed);
    auto changed = engine.run(*pushed, scope);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, rhai::ErrorKind::NonPureMethodCallOnConstant);
    auto len = engine.run(*engine.compile("FIXED.len()"), scope);
    ASSERT_TRUE(len);
    // Still one element, so the refused push left the array as it was.
    EXPECT_EQ(len->as_int(), 1);
}

TEST(Host, SyntaxErrorsHaveKindAndPosition) {
    rhai::Engine engine;
    // Positions name the offending token. For input that ends too early it is one past the last
    // character, as in "1 +" at column 4; a missing ';' is reported where the next statement
    // begins.
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"let x = ;", "Unexpected ';' (line 1, position 9)"},
        {"fn f(a, a) {}", "Duplicated parameter a for function f (line 1, position 9)"},
        {"1 +", "Script is incomplete (line 1, position 4)"},
        {"let x = 1\nlet y = 2;", "Expecting ';' to terminate this statement (line 2, position 1)"},
        {"x = 5 $", "Unknown operator: '$' (line 1, position 7)"},
        {"fn f() { fn g() {} }",
         "Function definitions must be at global level and cannot be inside a block or another function (line 1, position 10)"},
        {"0x1FFFFFFFFFFFFFFFF", "Invalid number: '1FFFFFFFFFFFFFFFF' (line 1, position 1)"},
        {"let s = \"abc", "Open string is not terminated (line 1, position 9)"},
    };
    for (const Case& c : cases) {
        auto r = engine.compile(c.script);
        ASSERT_FALSE(r) << c.script;
        EXPECT_EQ(r.error().kind, rhai::ErrorKind::Syntax);
        EXPECT_EQ(r.error().to_string(), c.text) << c.script;
    }
}

TEST(Host, ValuesHaveDisplayDebugAndJsonForms) {
    rhai::Map m;
    // "b" goes in before "a", but both forms below list the keys in sorted order.
    m["b"] = Value(rhai::Array{Value(1), Value("a"), Value()});
    m["a"] = Value(2.0);
    Value v(m);
    EXPECT_EQ(v.to_display(), "#{\"a\": 2.0, \"b\": [1, \"a\", ()]}");
    EXPECT_EQ(rhai::to_json(v), "{\"a\":2.0,\"b\":[1,\"a\",null]}");
    EXPECT_EQ(Value("q").to_debug(), "\"q\"");
    // Unit alone displays as nothing, while inside the array above it shows as ().
    EXPECT_EQ(Value().to_display(), "");
    // Integers and floats compare by value; a string does not equal a number with the same digits.
    EXPECT_TRUE(Value(42) == Value(42.0));
    EXPECT_FALSE(Value("1") == Value(1));
}

TEST(Host, FunctionPointersByName) {
    auto ok = rhai::make_fn_ptr("mix");
    ASSERT_TRUE(ok);
    EXPECT_EQ(Value(*ok).to_display(), "Fn(mix)");
    // The name is checked when the pointer is made, outside any script, so the error has no
    // position.
    auto bad = rhai::make_fn_ptr("two words");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "Invalid function name: two words");
    rhai::Engine engine;
    auto anon = engine.eval("|x| x");
    ASSERT_TRUE(anon);
    EXPECT_TRUE(anon->as_fn_ptr().name.starts_with("anon$"));
}

TEST(Host, ClosureCyclesAreReleased) {
    // Under the leak checker this fails if the cell that holds its own closure survives the run.
    rhai::Engine engine;
    EXPECT_TRUE(engine.eval("let f = 0; f = || f; let g = [0]; g[0] = || g; 1"));
    // Here the closure is the run's result, so breaking cycles at the end must still leave the
    // host a usable pointer.
    auto kept = engine.eval("let f = 0; f = || f; f");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->is_fn_ptr());
}

}  // namespace
