#include "gui/text.hpp"

#include <atomic>

#include "engine/devices.hpp"

namespace daw::gui {

namespace {
std::atomic<Translator> g_translator{nullptr};
}  // namespace

void set_translator(Translator translator) { g_translator.store(translator); }

std::string tr(std::string_view english) {
    if (Translator translator = g_translator.load()) return translator(english);
    return std::string(english);
}

std::string tr_message(std::string_view text) { return tr(engine::with_device_hint(std::string(text))); }

std::string tr_text(const core::TemplateText& text) { return core::fill_placeholders(tr(text.pattern), text.values); }

}  // namespace daw::gui
