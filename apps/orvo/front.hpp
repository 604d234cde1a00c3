#pragma once
// The command line's entry: the table of commands, their arguments, and the program's main.
#include <functional>
#include <string_view>
#include <vector>

#include "orvo/commands.hpp"

namespace orvo {

// What the entry itself requires of the arguments after the command word.
enum class Arity {
    One,       // exactly one, which must be valid text; the handler gets it
    Two,       // exactly two; the handler gets both
    Rest,      // anything; the handler gets the arguments after the word
    All,       // anything; the handler gets the whole list
    Optional,  // none or exactly one
    Session,   // none, or exactly "--session" and one value
};

struct Command {
    std::string_view word;
    Arity arity;
    // Empty until the subsystem behind the command is built: the word then answers like an
    // unknown word.
    std::function<CommandResult(const Args&)> handler;
};

// Runs the command line (arguments without the program name) against `table`: the usage text for
// no arguments or --help, the handler of the matching word, the usage text for anything else;
// prints "Error: {}" and returns 1 on failure.
int run_commands(const Args& args, const std::vector<Command>& table);

// The program's main: a closed output pipe gives an error instead of killing the program, and a
// fault nothing else caught prints one line and exits 1, never a core dump.
int guarded_main(int argc, char** argv, const std::function<int(const Args&)>& run);

}  // namespace orvo
