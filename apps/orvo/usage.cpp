// The errors of a command line that does not fit: each names what is wrong and shows the usage
// lines of the one command concerned, so a typo or a missing argument is seen at a glance instead
// of inside thirty lines of usage.
#include "orvo/commands.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

#include "core/closest_name.hpp"
#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include <optional>

namespace orvo {
namespace {

// Builds the error texts for a command line by reading the usage text itself: commands, required
// placeholders and options are all found by scanning its lines, so the layout of that text is what
// this code depends on. Most messages pass through usage_error, which adds the usage of the
// command concerned or, for a word the usage text lacks, this hint. The functions that return an
// optional are checks, and an empty result means there is nothing to object to. The others return
// the finished text and leave printing and exit codes to the caller.
constexpr std::string_view kHelpHint = "('orvo --help' lists every command)";

// The views point into the usage text, which must outlive them. Blank lines are kept as empty
// views, but a newline at the very end adds no extra line.
std::vector<std::string_view> usage_lines() {
    std::vector<std::string_view> lines;
    std::string_view text = usage_text();
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        // The clamp matters for a last line without a newline, where end + 1 would reach past the
        // text.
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
    // The word must end where the line ends or at a space; otherwise a command whose name begins
    // with another's would be taken for it.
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
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which plain char can give for bytes beyond ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::vector<std::string> words = command_words();
    const auto best = daw::core::closest_name(lower, words);
    if (!best) return std::nullopt;
    return words[*best];
}

// The required placeholders ("<project.orvo> <output.wav>") of the command's first usage line,
// from the `first`-th one to before the `end`-th one.
std::string placeholders(std::string_view word, std::size_t first, std::size_t end) {
    // Stays empty when no line fits the word; the searches below then find nothing and the result
    // is an empty string.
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
        // Looks at the nearest '[' before the placeholder and skips it if that bracket closes only
        // after it. In "<a> [--b <c>] <d>", <c> is skipped, while <d> stays because the bracket is
        // already closed there. A bracket that never closes gives npos and counts as open.
        if (bracket != std::string_view::npos && line.find(']', bracket) > open) continue;
        needed.push_back(line.substr(open, line.find('>', open) - open + 1));
    }
    std::string out;
    // The bound by needed.size() lets a caller pass SIZE_MAX for "to the last", and gives an empty
    // text when first is past the end.
    for (std::size_t i = first; i < std::min(end, needed.size()); ++i) out += (out.empty() ? "" : " ") + std::string(needed[i]);
    return out;
}

// The arguments that take seconds, where "1:30" means minutes and seconds.
constexpr std::string_view kSecondsArguments[] = {"--start", "--end", "--shift", "--duration", "--pre-roll",
                                                  "--time-limit", "[seconds]"};

// What a number the reader refused most likely meant: a decimal comma, a unit after it, a ratio
// written "4:1", or minutes and seconds.
std::string number_hint(std::string_view name, std::string_view text) {
    std::string pointed(text);
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    // Offered only if the changed text really parses: "1,5" becomes 1.5, while "1,2,3" would
    // become "1.2.3" and gets no such hint.
    if (pointed != text && daw::core::parse_f64(pointed)) return fmt::format("; decimals take a point: {}", pointed);
    std::size_t digits = text.size();
    while (digits > 0 && std::isalpha(static_cast<unsigned char>(text[digits - 1]))) --digits;
    // Both bounds are needed: digits is 0 for a word of letters alone, and equals the size when no
    // letters were cut off. "48k" leaves "48" and gets the hint.
    if (digits > 0 && digits < text.size() && daw::core::parse_f64(text.substr(0, digits)))
        return "; give the number alone, without its unit";
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    // Only a ratio to 1 can be given as its first number; "4:1" is 4, but "3:2" gets no hint here.
    if (name == "<ratio>" && text.substr(colon + 1) == "1" && daw::core::parse_f64(text.substr(0, colon)))
        return fmt::format("; give the first number alone: {} is {}", text, text.substr(0, colon));
    if (std::find(std::begin(kSecondsArguments), std::end(kSecondsArguments), name) == std::end(kSecondsArguments))
        return {};
    const auto minutes = daw::core::parse_u64(text.substr(0, colon));
    const auto seconds = daw::core::parse_f64(text.substr(colon + 1));
    // The negated range also refuses NaN. "1:75" gets no hint, since 75 is no count of seconds
    // within a minute.
    if (!minutes || !seconds || !(*seconds >= 0.0 && *seconds < 60.0)) return {};
    // "1:30" is 1 * 60 + 30, so 90 seconds.
    return fmt::format("; give seconds alone: {} is {}", text,
                       daw::core::shortest_text(static_cast<double>(*minutes) * 60.0 + *seconds));
}

}  // namespace

// Collects all usage lines of the command, with their explanations, into one block. Returns an
// empty string for an unknown word, which usage_error relies on to tell the two cases apart.
std::string command_usage(std::string_view word) {
    std::string out;
    bool previous_was_ours = false;
    for (std::string_view line : usage_lines()) {
        const bool ours = is_line_of(line, word);
        // A line in parentheses explains the command line above it.
        if (ours || (previous_was_ours && line.starts_with('('))) {
            // The seven spaces are as wide as "Usage: ", so further lines stand under the first.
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

// The count of arguments given serves as the index of the first one missing: with one given for
// "<project.orvo> <output.wav>", the message names <output.wav>. If the usage line requires no
// more than were given, the message stays general.
std::string missing_arguments(std::string_view word, std::size_t given) {
    const std::string missing = placeholders(word, given, SIZE_MAX);
    return missing.empty() ? usage_error(word, "arguments missing") : usage_error(word, "missing " + missing);
}

std::string unknown_command_error(std::string_view word) {
    const auto closest = closest_command(word);
    if (!closest) return fmt::format("unknown command '{}'\n{}", word, kHelpHint);
    return fmt::format("unknown command '{}'; did you mean '{}'?\n{}\n{}", word, *closest, command_usage(*closest),
                       kHelpHint);
}

std::string number_argument_error(std::string_view name, std::string_view text, std::string_view reason) {
    // "-5" or "1.5" where a count goes is a number all the same: say which numbers fit.
    const bool integer = reason.find("integer") != std::string_view::npos || reason.find("digit") != std::string_view::npos;
    if (integer && daw::core::parse_f64(text))
        return fmt::format("{} '{}': {}; it must be a whole number from 0", name, text, reason);
    return fmt::format("{} '{}' is not a number: {}{}", name, text, reason, number_hint(name, text));
}

// A lone "-" is no option, and neither is a negative number such as "-6", so both can stand as
// ordinary arguments.
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg.starts_with('-') && !daw::core::parse_f64(arg); }

// Takes the options from the command's usage block, explanation lines included, in their order and
// each once. An option ends at a space or one of the listed signs, so "[--a|--b <c>]" gives "--a"
// and "--b".
std::vector<std::string> command_options(std::string_view word) {
    std::vector<std::string> options;
    const std::string usage = command_usage(word);
    for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        std::string option = usage.substr(at, usage.find_first_of(" ]|):,", at) - at);
        // A bare "--" has size 2 and is no option name.
        if (option.size() > 2 && std::find(options.begin(), options.end(), option) == options.end())
            options.push_back(std::move(option));
    }
    return options;
}

std::string unknown_option_error(std::string_view word, std::string_view option, std::string_view lead) {
    // Bytes that are not valid UTF-8 are replaced, so that the message itself stays valid text.
    const std::string shown = daw::core::is_valid_utf8(option) ? std::string(option) : std::string("(not text)");
    const std::vector<std::string> options = command_options(word);
    if (!option.starts_with('-')) return usage_error(word, fmt::format("unexpected argument '{}'", shown));
    const auto best = daw::core::closest_name(shown, options);
    if (options.empty()) return usage_error(word, fmt::format("takes no option, not '{}'", shown));
    // A lead with "{}" is a pattern that takes the option in that place; any other is put before
    // the quoted option. fmt::runtime is needed because the pattern is not known at compile time.
    // Only one argument is passed, so the pattern can hold only one such field.
    const std::string named = lead.find("{}") != std::string_view::npos ? fmt::format(fmt::runtime(lead), shown)
                                                                          : fmt::format("{} '{}'", lead, shown);
    if (!best) return usage_error(word, named);
    return usage_error(word, fmt::format("{}; did you mean '{}'?", named, options[*best]));
}

// Looks at the places where the first `positional` arguments belong. An option the command knows
// is reported as standing too early, any other as unknown. Only the first one found is reported.
std::optional<std::string> misplaced_option(std::string_view word, const Args& args, std::size_t positional) {
    for (std::size_t i = 0; i < std::min(positional, args.size()); ++i) {
        if (!looks_like_option(args[i])) continue;
        const std::vector<std::string> options = command_options(word);
        if (std::find(options.begin(), options.end(), args[i]) == options.end()) return unknown_option_error(word, args[i]);
        return usage_error(word, fmt::format("'{}' stands before {}; give those first, then the options", args[i],
                                             placeholders(word, 0, positional)));
    }
    return std::nullopt;
}

std::string repeated_option_error(std::string_view option, std::string_view lead) {
    if (lead.empty()) return fmt::format("{} was specified more than once", option);
    return fmt::format("{}: {} was specified more than once", lead, option);
}

std::string mono_only_error(const std::filesystem::path& path, std::size_t channels, std::string_view refusal) {
    return fmt::format("{}: {} ({} channels); make a mono copy first (its left channel: sox in.wav mono.wav remix 1)",
                       daw::core::display_path(path), refusal, channels);
}

std::string wav_only_error(std::string_view path, std::string_view word) {
    return fmt::format("{}: {} writes WAV only; give the output a .wav name", path, word);
}

// Adds a plain "s" for every count but 1, so 0 is plural too; only nouns with a regular plural
// fit.
std::string counted(std::size_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// Speaks up only when the second argument ends in ".orvo" and the first does not; with two
// projects the order cannot be judged. The extension is compared with its case.
std::optional<std::string> swapped_project_error(std::string_view word, const Args& args, std::string_view second) {
    const auto is_project = [](const std::string& arg) { return std::filesystem::path(arg).extension() == ".orvo"; };
    if (args.size() < 2 || !is_project(args[1]) || is_project(args[0])) return std::nullopt;
    return usage_error(word, fmt::format("'{}' is the project: give it first, then the {}", args[1], second));
}

std::optional<std::string> existing_destination(const std::string& path, std::string_view refusal) {
    std::error_code ec;
    (void)std::filesystem::symlink_status(path, ec);
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing. Without an error, something stands at the path.
    if (!ec) return fmt::format("{}: {} (it is left as it is)", daw::core::display_path(path), refusal);
    // Only "no such file" means the place is free. Another failure, such as a folder that may not
    // be searched, is reported, as it leaves the question open.
    if (ec != std::errc::no_such_file_or_directory) return fmt::format("{}: {}", daw::core::display_path(path), ec.message());
    return std::nullopt;
}

}  // namespace orvo
