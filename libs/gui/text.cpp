#include "gui/text.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>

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

bool place_refuses_files(int error_number) {
    switch (error_number) {
        case EPERM:
        case EACCES:
        case EROFS:
        case ENOSPC:
        case EDQUOT:
        case EIO:
        case ENOENT:  // of a file being made: its folder is gone
            return true;
        default: return false;
    }
}

bool place_refuses_files(std::string_view reason) {
    // The system's words for the errors above, in English or as the window already translated them.
    for (int number : {EPERM, EACCES, EROFS, ENOSPC, EDQUOT, EIO, ENOENT}) {
        const std::string english = std::strerror(number);
        if (reason.find(english) != std::string_view::npos) return true;
        if (const std::string shown = tr(english); shown != english && reason.find(shown) != std::string_view::npos)
            return true;
    }
    return false;
}

namespace {

// Whether the text ends as a sentence does: the advice after a system's reason ("Read-only file
// system") is a sentence of its own.
bool ends_a_sentence(std::string_view text) {
    return text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with("\u2026");
}

}  // namespace

std::string refusal(std::string_view frame, std::string_view reason, std::string_view instead) {
    return refusal(frame, reason, 0, instead);
}

std::string refusal(std::string_view frame, std::string_view reason, int error_number, std::string_view instead) {
    std::string text = tr_format(frame, tr_message(reason));
    const bool place_refused = place_refuses_files(error_number) || (error_number == 0 && place_refuses_files(reason));
    if (place_refused && !instead.empty()) text += (ends_a_sentence(text) ? " " : ". ") + tr(instead);
    return text;
}

std::string framed_refusal(std::string_view frame, std::string_view reason, std::string_view instead) {
    // The English window is the one whose table gives each frame back as it is.
    if (tr(frame) == frame) return std::string(reason);
    return refusal(frame, reason, instead);
}

std::string tr_text(const core::TemplateText& text) { return core::fill_placeholders(tr(text.pattern), text.values); }

}  // namespace daw::gui
