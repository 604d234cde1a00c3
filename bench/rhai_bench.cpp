// Script engine speed: simple operations, script function calls, string building, and building
// an engine with as many registrations as the session's script interface makes.
#include <benchmark/benchmark.h>

#include "rhai/engine.hpp"

namespace {

// One engine, built at the first call and shared by the script benchmarks, so its construction
// stays out of their loops.
rhai::Engine& unlimited_engine() {
    static rhai::Engine engine;
    // 0 switches the operation limit off; the million-step loops would otherwise depend on its
    // default.
    engine.limits().max_operations = 0;
    return engine;
}

void run_script(benchmark::State& state, const char* text) {
    rhai::Engine& engine = unlimited_engine();
    // Compiled once before the loop, so the timing covers the run alone. A script that does not
    // compile is reported and not run.
    auto ast = engine.compile(text);
    if (!ast) {
        state.SkipWithError(ast.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto r = engine.run(*ast);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
}

void BM_MillionSimpleOperations(benchmark::State& state) {
    // The range leaves out its end, so x becomes 499,999,500,000, which needs 64-bit integers. The
    // closing x is the script's result.
    run_script(state, "let x = 0; for i in 0..1000000 { x += i; } x");
}
BENCHMARK(BM_MillionSimpleOperations)->Unit(benchmark::kMillisecond);

void BM_MillionOperationsWhile(benchmark::State& state) {
    // The same count of passes with the comparison and the step written in the script, to set
    // against the range loop above.
    run_script(state, "let i = 0; let x = 0; while i < 1000000 { x = x + i * 2; i += 1; } x");
}
BENCHMARK(BM_MillionOperationsWhile)->Unit(benchmark::kMillisecond);

void BM_ScriptFunctionCalls100k(benchmark::State& state) {
    run_script(state, "fn add(a, b) { a + b } let x = 0; for i in 0..100000 { x = add(x, i); } x");
}
BENCHMARK(BM_ScriptFunctionCalls100k)->Unit(benchmark::kMillisecond);

void BM_NativeCalls100k(benchmark::State& state) {
    // The same number of calls as the script function benchmark, but to a built-in function.
    run_script(state, "let x = 0; for i in 0..100000 { x += max(i, 7); } x");
}
BENCHMARK(BM_NativeCalls100k)->Unit(benchmark::kMillisecond);

void BM_StringBuilding10k(benchmark::State& state) {
    // Two appends per pass to a growing string, one a literal and one interpolated. The final
    // length is 68,890: 30,000 fixed characters and 38,890 digits.
    run_script(state, R"(let s = ""; for i in 0..10000 { s += "ab"; s += `${i},`; } s.len())");
}
BENCHMARK(BM_StringBuilding10k)->Unit(benchmark::kMillisecond);

void BM_ArrayAndMapWork(benchmark::State& state) {
    // Creates 10,000 maps, each with an integer and a built string, then reads one property from
    // each; the total is 49,995,000.
    run_script(state, R"(
        let a = [];
        for i in 0..10000 { a.push(#{ id: i, name: "t" + i }); }
        let total = 0;
        for m in a { total += m.id; }
        total)");
}
BENCHMARK(BM_ArrayAndMapWork)->Unit(benchmark::kMillisecond);

void BM_BuildEngineWith450Functions(benchmark::State& state) {
    using rhai::Kind;
    const std::vector<std::vector<Kind>> forms = {
        {}, {Kind::Int}, {Kind::Any}, {Kind::String}, {Kind::Int, Kind::Any}, {Kind::Int, Kind::String},
        {Kind::String, Kind::Map}, {Kind::Int, Kind::Any, Kind::Any}, {Kind::Array}, {Kind::FnPtr},
    };
    std::vector<std::string> names;
    // Halving the index gives 225 names used twice. Neighbouring indexes take different forms, so
    // the second use adds an overload: function_number_0 is registered with no argument and with
    // an integer.
    for (int i = 0; i < 450; ++i) names.push_back("function_number_" + std::to_string(i / 2));
    for (auto _ : state) {
        // Built and destroyed inside the loop, so both are part of the time, while the names and
        // forms are prepared outside.
        rhai::Engine engine;
        engine.on_print([](std::string_view) {});
        for (int i = 0; i < 450; ++i) {
            engine.register_fn(names[static_cast<std::size_t>(i)], forms[static_cast<std::size_t>(i) % forms.size()],
                               [i](rhai::CallContext&, std::span<rhai::Value>) -> rhai::Result<rhai::Value> {
                                   return rhai::Value(std::int64_t{i});
                               });
        }
        benchmark::DoNotOptimize(engine);
    }
}
BENCHMARK(BM_BuildEngineWith450Functions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
