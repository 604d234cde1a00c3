#pragma once
// The window's translation lookup as the bridge sees it: texts the bridge composes are English
// and pass through `tr` before they are shown. The window's translation table installs itself with
// `set_translator`; until then (and in programs without a window) the English text is the text.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/placeholders.hpp"

namespace daw::gui {

using Translator = std::string (*)(std::string_view english);
void set_translator(Translator translator);
// The lookup of a library's message, which also finds a message by its pattern (shell's
// translate_message); until one is set, `tr`.
void set_message_translator(Translator translator);

std::string tr(std::string_view english);

// An error or a message a library wrote, as the window shows it: with the advice that goes with it
// (where there is one) and in the interface language where the table holds the text.
std::string tr_message(std::string_view text);

// A refusal as the window shows it: what did not happen (`frame`, an English template holding one
// "{}"), with the library's reason in it, translated as tr_message does; where the reason is a
// place that takes no file (read-only, no permission, full), `instead` (English) says what to do.
std::string refusal(std::string_view frame, std::string_view reason, std::string_view instead = {});
// The same for a reason whose system error number is known (0: none, the reason's words decide).
std::string refusal(std::string_view frame, std::string_view reason, int error_number, std::string_view instead);
// Whether a file was refused for its place rather than its content: no permission, a read-only or
// full disk, a quota, a failing device, a folder that is gone; by the error's number, or by the
// system's words for it in the reason (English, or as the window translated them).
bool place_refuses_files(int error_number);
bool place_refuses_files(std::string_view reason);
// A refusal of a window or phone action that the English window shows in the library's own words:
// the reason alone there; in another language framed as `refusal` frames it, so that what did not
// happen is said in the window's words before the library's.
std::string framed_refusal(std::string_view frame, std::string_view reason, std::string_view instead = {});

// A text a library composed from a template and values: the template translated, then filled.
std::string tr_text(const core::TemplateText& text);

template <class... Args>
std::string tr_format(std::string_view english_template, Args&&... args) {
    return fmt::format(fmt::runtime(tr(english_template)), std::forward<Args>(args)...);
}

}  // namespace daw::gui
