#include "orvo/app.hpp"

#include <csignal>

int main(int argc, char** argv) {
    // A closed output pipe must give an error, never kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return orvo::run_main(args);
}
