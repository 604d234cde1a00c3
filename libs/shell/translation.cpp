#include "shell/translation.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "gui/text.hpp"

namespace daw::shell {

namespace {

std::atomic<Language> g_language{Language::English};
std::atomic<bool> g_map_built{false};

using TranslationMap = std::unordered_map<std::string_view, std::string_view>;

const TranslationMap& translation_map() {
    static std::once_flag once;
    static TranslationMap map;
    std::call_once(once, [] {
        const auto table = translation_table();
        const auto refusals = refusal_table();
        const auto diagnostics = diagnostic_table();
        map.reserve(table.size() + refusals.size() + diagnostics.size());
        for (const auto& part : {table, refusals, diagnostics})
            for (const TranslationPair& pair : part)
                if (!pair.russian.empty()) map.emplace(pair.english, pair.russian);
        g_map_built.store(true, std::memory_order_release);
    });
    return map;
}

std::string bridge_translate(std::string_view english) { return std::string(tr(english)); }

// The values of `text` in the places of the pattern's "{}", if it holds the pattern's fixed words.
std::optional<std::vector<std::string_view>> pattern_values(std::string_view pattern, std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t next = pattern.find("{}", at);
        pieces.push_back(pattern.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + 2;
    }
    if (!text.starts_with(pieces.front()) || !text.substr(pieces.front().size()).ends_with(pieces.back()))
        return std::nullopt;
    if (pieces.size() == 1) return text == pattern ? std::optional(std::vector<std::string_view>{}) : std::nullopt;
    std::string_view rest = text.substr(pieces.front().size(), text.size() - pieces.front().size() - pieces.back().size());
    std::vector<std::string_view> values;
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t found = rest.find(pieces[i]);
        if (found == std::string_view::npos || found == 0) return std::nullopt;
        values.push_back(rest.substr(0, found));
        rest.remove_prefix(found + pieces[i].size());
    }
    if (rest.empty()) return std::nullopt;
    values.push_back(rest);
    return values;
}

// The table's Russian text for an English one, if it has one.
std::optional<std::string_view> russian_of(std::string_view english) {
    const TranslationMap& map = translation_map();
    const auto found = map.find(english);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// Patterns whose last value lists names, ", " between them ("(inputs: {})"): each name is shown as
// a text of its own, so that the program's own names among the system's read in the window's words.
constexpr std::string_view kListPatterns[] = {"no audio input {} (inputs: {})", "no MIDI input {} (inputs: {})"};

std::string message_in(std::string_view text, int depth);

std::string list_in(std::string_view list, int depth) {
    std::string shown;
    for (std::size_t at = 0;;) {
        const std::size_t comma = list.find(", ", at);
        shown += message_in(list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at), depth);
        if (comma == std::string_view::npos) return shown;
        shown += ", ";
        at = comma + 2;
    }
}

std::string message_in(std::string_view text, int depth) {
    if (const auto whole = russian_of(text)) return std::string(*whole);
    if (depth == 0) return std::string(text);
    // A message of several lines (a script's error, then the calls it arose in; a host's last
    // lines) says one thing a line.
    if (const std::size_t end = text.find('\n'); end != std::string_view::npos)
        return message_in(text.substr(0, end), depth) + "\n" + message_in(text.substr(end + 1), depth);
    // A text that begins with a frame ("invalid project: {}") is read frame first: a pattern that
    // begins with a value ("{} is {}..{}") and would take the frame into that value is passed over.
    const bool framed = std::ranges::any_of(message_patterns(), [&](std::string_view pattern) {
        return !pattern.starts_with("{}") && russian_of(pattern) && pattern_values(pattern, text);
    });
    for (std::string_view pattern : message_patterns()) {
        const std::optional<std::string_view> russian = russian_of(pattern);
        if (!russian) continue;
        const auto values = pattern_values(pattern, text);
        if (!values) continue;
        if (framed && pattern.starts_with("{}") && values->front().find(": ") != std::string_view::npos) continue;
        std::vector<std::string> shown;
        for (std::string_view value : *values) shown.push_back(message_in(value, depth - 1));
        if (std::find(std::begin(kListPatterns), std::end(kListPatterns), pattern) != std::end(kListPatterns))
            shown.back() = list_in(values->back(), depth - 1);
        return fill_placeholders(*russian, std::span<const std::string>(shown));
    }
    return std::string(text);
}

std::string bridge_translate_message(std::string_view text) { return translate_message(text); }

}  // namespace

void set_language(Language language) noexcept { g_language.store(language, std::memory_order_relaxed); }

Language language() noexcept { return g_language.load(std::memory_order_relaxed); }

std::string_view language_code(Language language) noexcept { return language == Language::Russian ? "ru" : "en"; }

std::string_view tr(std::string_view english) {
    if (language() != Language::Russian) return english;
    const TranslationMap& map = translation_map();
    const auto found = map.find(english);
    return found == map.end() ? english : found->second;
}

std::string translate_message(std::string_view text) {
    if (language() != Language::Russian) return std::string(text);
    return message_in(text, 6);
}

bool translation_map_built() noexcept { return g_map_built.load(std::memory_order_acquire); }

void install_bridge_translator() {
    gui::set_translator(&bridge_translate);
    gui::set_message_translator(&bridge_translate_message);
}

}  // namespace daw::shell
