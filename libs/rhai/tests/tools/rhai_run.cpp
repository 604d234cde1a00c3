// Runs one script file through the engine with the limits scripts run under, for comparing the
// engine with the language's own interpreter by hand: print and debug go to standard output, and
// a failed run ends with "ERROR <kind> <inner kind>: <message>" on standard error and exit code 1,
// the message as the language writes it, without the position of the outermost error. With
// RHAI_RUN_PLAIN=1 it runs without limits, as the language's RHAI_ORACLE_PLAIN=1 does (for the
// benchmarks of bench/rhai_vs_reference.sh).
//
//   g++ -std=c++23 -O1 -Ilibs rhai_run.cpp build/libs/rhai/libdaw_rhai.a build/libs/core/libdaw_core.a -lfmt -licuuc -licui18n
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <iostream>
#include <sstream>

#include "rhai/engine.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rhai_run script.rhai\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rhai::Engine engine;
    rhai::Limits limits;
    limits.max_operations = 1'000'000;
    limits.max_call_depth = 64;
    limits.max_string_size = 1'048'576;
    limits.max_array_size = 100'000;
    limits.max_map_size = 100'000;
    if (const char* plain = std::getenv("RHAI_RUN_PLAIN"); plain && std::string_view(plain) == "1") {
        limits = rhai::Limits{};
        limits.max_operations = 0;
        limits.max_string_size = 0;
        limits.max_array_size = 0;
        limits.max_map_size = 0;
        limits.max_memory = 0;
    }
    engine.set_limits(limits);
    auto result = engine.eval(text.str());
    std::fflush(stdout);
    if (result) return 0;
    const rhai::Error& e = result.error();
    std::fprintf(stderr, "ERROR %s %s: %s\n", rhai::error_kind_name(e.kind).data(),
                 rhai::error_kind_name(e.innermost().kind).data(), e.language_message().c_str());
    return 1;
}
