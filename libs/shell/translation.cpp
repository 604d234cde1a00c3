#include "shell/translation.hpp"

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
        map.reserve(table.size());
        for (const TranslationPair& pair : table) {
            if (!pair.russian.empty()) map.emplace(pair.english, pair.russian);
        }
        g_map_built.store(true, std::memory_order_release);
    });
    return map;
}

std::string bridge_translate(std::string_view english) { return std::string(tr(english)); }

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

bool translation_map_built() noexcept { return g_map_built.load(std::memory_order_acquire); }

void install_bridge_translator() { gui::set_translator(&bridge_translate); }

}  // namespace daw::shell
