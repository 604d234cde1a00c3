#pragma once
// The command handlers of orvo. Each prints its own report on standard output and returns
// nothing or the display text of its error; the entry prints that text as "Error: {}".
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

using Args = std::vector<std::string>;
using CommandResult = std::expected<void, std::string>;

// The thirty-line usage text, without a final line feed.
std::string_view usage_text();

// Project file commands: new, demo, info (each given the one path).
CommandResult cmd_new(const Args& args);
CommandResult cmd_demo(const Args& args);
CommandResult cmd_info(const Args& args);
// eq and compress (given the whole argument list, command word included).
CommandResult cmd_effects(const Args& args);
// measure (given the arguments after the word).
CommandResult cmd_measure(const Args& args);
// import (given the project path and the audio path).
CommandResult cmd_import(const Args& args);
// transform (given the arguments after the word).
CommandResult cmd_transform(const Args& args);

}  // namespace orvo
