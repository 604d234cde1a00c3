#pragma once
// The window's translation lookup as the bridge sees it: texts the bridge composes are English
// and pass through `tr` before they are shown. The window's translation table installs itself with
// `set_translator`; until then (and in programs without a window) the English text is the text.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace daw::gui {

using Translator = std::string (*)(std::string_view english);
void set_translator(Translator translator);

std::string tr(std::string_view english);

template <class... Args>
std::string tr_format(std::string_view english_template, Args&&... args) {
    return fmt::format(fmt::runtime(tr(english_template)), std::forward<Args>(args)...);
}

}  // namespace daw::gui
