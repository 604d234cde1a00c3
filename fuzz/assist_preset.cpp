// Any text must be read or refused cleanly, however deep its nesting. A record that reads must
// read back the same from the text the program writes for it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assist/preset_file.hpp"

namespace assist = daw::assist;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto preset = assist::parse_preset_file(text);
    if (!preset) {
        if (preset.error().line == 0 || preset.error().message.empty()) std::abort();
        return 0;
    }
    auto again = assist::parse_preset_file(assist::preset_file_text(*preset));
    if (!again || *again != *preset) std::abort();
    return 0;
}
