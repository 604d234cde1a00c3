// orvo-separate --weights W --config C --input IN.wav --out FOLDER
// Prints "device cpu", then "progress DONE TOTAL" before each batch and "stem NAME PATH" for
// each stem written, one line each; on failure the reason on standard error and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <string>
#include <string_view>

#include "separate/separate.hpp"

int main(int argc, char** argv) {
    // The numerics library, loaded later, would start a thread and buffers per processor: under an
    // address-space limit its threads then retry an allocation for ever while the exit waits for
    // them. The products run on threads of our own, one job at a time, so one of its threads will
    // do (a setting made by the user is kept).
    ::setenv("OPENBLAS_NUM_THREADS", "1", 0);
    ::setenv("OPENBLAS_DEFAULT_NUM_THREADS", "1", 0);
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view key = argv[i];
        if ((key == "--weights" || key == "--config" || key == "--input" || key == "--out") && i + 1 < argc) {
            options[std::string(key.substr(2))] = argv[++i];
            continue;
        }
        fmt::print(stderr, "orvo-separate: unknown argument {:?}\n", key);
        return 2;
    }
    for (const char* needed : {"weights", "config", "input", "out"})
        if (!options.contains(needed)) {
            fmt::print(stderr, "orvo-separate: --{} is required\n", needed);
            return 2;
        }
    fmt::print("device cpu\n");
    std::fflush(stdout);
    auto stems = daw::separate::separate_stems_in_process(
        options["weights"], options["config"], options["input"], options["out"], [](std::size_t done, std::size_t total) {
            fmt::print("progress {} {}\n", done, total);
            std::fflush(stdout);
            return true;
        });
    if (!stems) {
        fmt::print(stderr, "{}\n", stems.error().message());
        return 1;
    }
    for (const auto& [name, path] : *stems) fmt::print("stem {} {}\n", name, path.string());
    return 0;
}
