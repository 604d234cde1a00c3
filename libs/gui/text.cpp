#include "gui/text.hpp"

#include <atomic>

namespace daw::gui {

namespace {
std::atomic<Translator> g_translator{nullptr};
}  // namespace

void set_translator(Translator translator) { g_translator.store(translator); }

std::string tr(std::string_view english) {
    if (Translator translator = g_translator.load()) return translator(english);
    return std::string(english);
}

}  // namespace daw::gui
