// The errors of a command line that does not fit: each names what is wrong and shows the usage
// lines of the one command concerned, so a typo or a missing argument is seen at a glance instead
// of inside thirty lines of usage.
#include "orvo/commands.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "core/closest_name.hpp"
#include <optional>

namespace orvo {
namespace {

constexpr std::string_view kHelpHint = "('orvo --help' lists every command)";

std::vector<std::string_view> usage_lines() {
    std::vector<std::string_view> lines;
    std::string_view text = usage_text();
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string_view without_indent(std::string_view line) {
    while (line.starts_with(' ')) line.remove_prefix(1);
    return line;
}

bool is_line_of(std::string_view line, std::string_view word) {
    const std::string_view plain = without_indent(line);
    const std::string prefix = fmt::format("orvo {}", word);
    return plain.starts_with(prefix) && (plain.size() == prefix.size() || plain[prefix.size()] == ' ');
}

// The words of the usage text's command lines, in their order, each once.
std::vector<std::string> command_words() {
    std::vector<std::string> words;
    for (std::string_view line : usage_lines()) {
        line = without_indent(line);
        if (!line.starts_with("orvo ")) continue;
        line.remove_prefix(5);
        std::string word(line.substr(0, line.find(' ')));
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
    }
    return words;
}

// The command a mistyped word most likely meant: a few letters off, or the start of one.
std::optional<std::string> closest_command(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::vector<std::string> words = command_words();
    const auto best = daw::core::closest_name(lower, words);
    if (!best) return std::nullopt;
    return words[*best];
}

}  // namespace

std::string command_usage(std::string_view word) {
    std::string out;
    bool previous_was_ours = false;
    for (std::string_view line : usage_lines()) {
        const bool ours = is_line_of(line, word);
        // A line in parentheses explains the command line above it.
        if (ours || (previous_was_ours && line.starts_with('('))) {
            out += out.empty() ? "Usage: " : "\n       ";
            out += without_indent(line);
            previous_was_ours = true;
        } else {
            previous_was_ours = false;
        }
    }
    return out;
}

std::string usage_error(std::string_view word, std::string_view problem) {
    const std::string usage = command_usage(word);
    if (usage.empty()) return fmt::format("{}\n{}", problem, kHelpHint);
    return fmt::format("orvo {}: {}\n{}", word, problem, usage);
}

std::string missing_arguments(std::string_view word, std::size_t given) {
    std::string_view line;
    for (std::string_view candidate : usage_lines())
        if (is_line_of(candidate, word)) {
            line = candidate;
            break;
        }
    std::vector<std::string_view> needed;
    for (std::size_t open = line.find('<'); open != std::string_view::npos; open = line.find('<', open + 1)) {
        // Placeholders inside brackets are optional.
        const std::size_t bracket = line.rfind('[', open);
        if (bracket != std::string_view::npos && line.find(']', bracket) > open) continue;
        needed.push_back(line.substr(open, line.find('>', open) - open + 1));
    }
    std::string missing;
    for (std::size_t i = given; i < needed.size(); ++i) missing += (missing.empty() ? "" : " ") + std::string(needed[i]);
    return missing.empty() ? usage_error(word, "arguments missing") : usage_error(word, "missing " + missing);
}

std::string unknown_command_error(std::string_view word) {
    const auto closest = closest_command(word);
    if (!closest) return fmt::format("unknown command '{}'\n{}", word, kHelpHint);
    return fmt::format("unknown command '{}'; did you mean '{}'?\n{}\n{}", word, *closest, command_usage(*closest),
                       kHelpHint);
}

std::string number_argument_error(std::string_view name, std::string_view text, std::string_view reason) {
    return fmt::format("{} '{}' is not a number: {}", name, text, reason);
}

}  // namespace orvo
