#pragma once
#include <string>
#include <optional>
#include <vector>

namespace orvo {
// Runs the command line (arguments without the program name); returns the exit code.
int run_main(const std::vector<std::string>& args);
}  // namespace orvo
