#pragma once
// The window's interface language and its text lookup. Every English text the window shows passes
// through `tr`; with Russian on, a text the translation table pairs with a Russian text is replaced
// by it, any other text (a track name, a file name) shows as it is. Texts with values in them go through `tr_format`, which translates the template first.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/placeholders.hpp"

namespace daw::shell {

enum class Language : std::uint8_t { English = 0, Russian = 1 };

// The process-wide interface language; switching takes effect on the next drawn frame.
void set_language(Language language) noexcept;
Language language() noexcept;
// "en" or "ru", for the settings file and the phone remote.
std::string_view language_code(Language language) noexcept;

struct TranslationPair {
    std::string_view english;
    std::string_view russian;  // empty: the English text stands
};

// Every text pair, in table order (translation_table.cpp, generated).
std::span<const TranslationPair> translation_table() noexcept;
// The pairs of refusals (refusal_table.cpp, by hand): what a command did not do and the libraries'
// reasons; and the patterns of the libraries' messages that carry values ("track {} not found"),
// in the order they are tried.
std::span<const TranslationPair> refusal_table() noexcept;
// The part of refusal_table that holds the libraries' messages, past the commands' frames.
std::span<const TranslationPair> library_messages() noexcept;
std::span<const std::string_view> message_patterns() noexcept;
// The pairs and patterns of the diagnostics that come from below the window besides refusals
// (diagnostic_table.cpp, by hand): the script language's errors, the script functions' refusals
// of their arguments, the media libraries' reasons, a plug-in host's last words, the preset
// readers. message_patterns holds these patterns too.
std::span<const TranslationPair> diagnostic_table() noexcept;
std::span<const std::string_view> diagnostic_patterns() noexcept;

// The text to show for an English text: the table's Russian text when Russian is on and the table
// has one, else the argument itself. Exact byte match; never allocates once the map is built (on
// the first lookup made with Russian on).
std::string_view tr(std::string_view english);

// Whether the lookup map has been built in this process (never, while only English was asked).
bool translation_map_built() noexcept;

using core::fill_placeholders;

// tr(template) filled with the values' plain display texts (the values themselves are not
// translated).
template <class... Args>
std::string tr_format(std::string_view english_template, const Args&... args) {
    const std::string values[] = {fmt::format("{}", args)..., std::string()};
    return fill_placeholders(tr(english_template), std::span<const std::string>(values, sizeof...(Args)));
}

// A message a library wrote (an error, a refusal), as the window shows it: the whole text as the
// table holds it, else the first message pattern ("track {} not found") whose fixed words it
// holds, each of its values (a system's reason among them) shown the same way. English when
// English is on, and a text no pattern holds stays as it is.
std::string translate_message(std::string_view text);

// Makes the bridge's texts (libs/gui) go through this lookup too.
void install_bridge_translator();

}  // namespace daw::shell
