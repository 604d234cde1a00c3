#pragma once
// The command handlers of orvo. Each prints its own report on standard output and returns
// nothing or the display text of its error; the entry prints that text as "Error: {}".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wait_clock.hpp"
#include "model/project.hpp"

namespace orvo {

using Args = std::vector<std::string>;
using CommandResult = std::expected<void, std::string>;

// The thirty-line usage text, without a final line feed.
std::string_view usage_text();
// The usage lines of one command word ("Usage: orvo eq ..."), or empty for a word it does not name.
std::string command_usage(std::string_view word);
// "orvo {word}: {problem}" over the command's usage lines: the error of arguments that do not fit.
std::string usage_error(std::string_view word, std::string_view problem);
// The usage error naming the placeholders of the command's first usage line after the `given` ones.
std::string missing_arguments(std::string_view word, std::size_t given);
// "unknown command '{word}'", the closest command with its usage, and where every command is listed.
std::string unknown_command_error(std::string_view word);
// "{name} '{text}' is not a number: {reason}", the reason being the number reader's own text and
// then what the text most likely meant; a number where a count goes says which numbers fit.
std::string number_argument_error(std::string_view name, std::string_view text, std::string_view reason);
// Whether an argument is meant as an option: "-h" or "--start", but not "-3" or "-".
bool looks_like_option(std::string_view arg);
// The options ("--start") that the command's usage lines show, each once, in their order.
std::vector<std::string> command_options(std::string_view word);
// The usage error of an option the command does not know, with the closest one it does; `lead`
// is the command's own words for it, the option following in quotes (or standing at its "{}").
std::string unknown_option_error(std::string_view word, std::string_view option,
                                 std::string_view lead = "unknown option");
// The usage error of an option among the first `positional` arguments, which the options follow.
std::optional<std::string> misplaced_option(std::string_view word, const Args& args, std::size_t positional);
// The error of an option given twice, after the command's own words for it when it has them.
std::string repeated_option_error(std::string_view option, std::string_view lead = {});
// The error of a recording of several channels given to a command that takes one: the command's
// own words (`refusal`), then how to make a mono copy.
std::string mono_only_error(const std::filesystem::path& path, std::size_t channels, std::string_view refusal);
// The error of an output named for another format than the WAV the command writes.
std::string wav_only_error(std::string_view path, std::string_view word);
// "1 track", "2 tracks": a count with its noun, plural but for one.
std::string counted(std::size_t count, std::string_view noun);
// The usage error of a project file given second where the command takes it first, naming what
// goes `second` ("audio file"); nothing when the order is right.
std::optional<std::string> swapped_project_error(std::string_view word, const Args& args, std::string_view second);
// The error of an output that would replace a file or folder already there (which is never
// replaced), in the command's own words (`refusal`), or whose place cannot be looked at; nothing
// when the name is free.
std::optional<std::string> existing_destination(const std::string& path, std::string_view refusal);

// Project file commands: new, demo, info (each given the one path).
CommandResult cmd_new(const Args& args);
CommandResult cmd_demo(const Args& args);
CommandResult cmd_info(const Args& args);
// eq and compress (given the whole argument list, command word included).
CommandResult cmd_effects(const Args& args);
// measure (given the arguments after the word).
CommandResult cmd_measure(const Args& args);
// render (given the arguments after the word) and check-graph (given the one path).
CommandResult cmd_render(const Args& args);
CommandResult cmd_check_graph(const Args& args);
// import (given the project path and the audio path).
CommandResult cmd_import(const Args& args);
// transform (given the arguments after the word).
CommandResult cmd_transform(const Args& args);
// analyze-pitch (given the arguments after the word).
CommandResult cmd_analyze_pitch(const Args& args);
// check-audio (given the project path).
CommandResult cmd_check_audio(const Args& args);

// The shared first steps of check-audio and check-graph: the canonical path, the loaded project
// and every source decoded; prints the "Prepared ..." line.
struct PreparedProject {
    std::filesystem::path path;  // canonical
    daw::model::Project project;
};
std::expected<PreparedProject, std::string> prepare_project_audio(const std::string& path);

// devices and play (given the whole argument list, command word included; play hands "devices"
// on to cmd_devices). Play's watchdogs read and wait on `clock`, the steady clock without it.
CommandResult cmd_devices(const Args& args);
CommandResult cmd_play(const Args& args);
CommandResult cmd_play_with_clock(const Args& args, daw::core::WaitClock& clock);

// run and snapshot (given the arguments after the word).
CommandResult cmd_run(const Args& args);
CommandResult cmd_snapshot(const Args& args);
// plugins (given the arguments after the word).
CommandResult cmd_plugins(const Args& args);
// versions and collect (given the arguments after the word).
CommandResult cmd_versions(const Args& args);
CommandResult cmd_collect(const Args& args);

// send and sessions (given the arguments after the word) and cancel (given nothing or the one
// --session value): requests to the running windows, whose sockets are tried for three seconds
// (on `clock` for send, the steady clock otherwise).
CommandResult cmd_send(const Args& args);
CommandResult cmd_send_with_clock(const Args& args, daw::core::WaitClock& clock);
CommandResult cmd_sessions(const Args& args);
CommandResult cmd_cancel(const Args& args);
// gui (given nothing or the project path): becomes the desktop window; returns only when that
// program cannot be started.
CommandResult cmd_gui(const Args& args);

}  // namespace orvo
