#include "orvo/app.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void print_error(const char* text) {
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
}

// The last word on a fault nothing else caught: every library returns its errors, so reaching
// this is a defect, but the user still gets one line and exit status 1, never a core dump.
void report_fault() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        print_error(e.what());
    } catch (...) {
        print_error("an unexpected fault ended the program");
    }
}

[[noreturn]] void on_terminate() noexcept {
    if (std::current_exception())
        report_fault();
    else
        print_error("an unexpected fault ended the program");
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe must give an error, never kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    // An exception escaping another thread (or a noexcept function) ends up here.
    std::set_terminate(on_terminate);
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return orvo::run_main(args);
    } catch (...) {
        report_fault();
        return 1;
    }
}
