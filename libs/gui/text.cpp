#include "gui/text.hpp"

#include <atomic>

#include "engine/devices.hpp"

namespace daw::gui {

namespace {
std::atomic<Translator> g_translator{nullptr};
std::atomic<Translator> g_message_translator{nullptr};
}  // namespace

void set_translator(Translator translator) { g_translator.store(translator); }

std::string tr(std::string_view english) {
    if (Translator translator = g_translator.load()) return translator(english);
    return std::string(english);
}

void set_message_translator(Translator translator) { g_message_translator.store(translator); }

std::string tr_message(std::string_view text) {
    const std::string hinted = engine::with_device_hint(std::string(text));
    if (Translator translator = g_message_translator.load()) return translator(hinted);
    return tr(hinted);
}

std::string refusal(std::string_view frame, std::string_view reason, std::string_view instead) {
    std::string text = tr_format(frame, tr_message(reason));
    const bool place_refused = reason.find("Read-only file system") != std::string_view::npos ||
                               reason.find("Permission denied") != std::string_view::npos ||
                               reason.find("No space left on device") != std::string_view::npos ||
                               reason.find("Disk quota exceeded") != std::string_view::npos;
    if (place_refused && !instead.empty()) text += " " + tr(instead);
    return text;
}

std::string framed_refusal(std::string_view frame, std::string_view reason, std::string_view instead) {
    // The English window is the one whose table gives each frame back as it is.
    if (tr(frame) == frame) return std::string(reason);
    return refusal(frame, reason, instead);
}

std::string tr_text(const core::TemplateText& text) { return core::fill_placeholders(tr(text.pattern), text.values); }

}  // namespace daw::gui
