// Any preset file must be read or refused cleanly, however deep its nesting. A record that reads
// must read back the same from the text the program writes for it. A VST3 preset file that gives
// a state blob gives one the preset writer turns back into a file with the same states.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tools/preset_file.hpp"
#include "tools/vst3_preset.hpp"

namespace tools = daw::tools;


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto state = tools::vst3_preset_to_state(bytes)) {
        auto file = tools::write_vst3_preset("0123456789ABCDEF0123456789ABCDEF", *state);
        if (!file || tools::vst3_preset_to_state(*file) != state) std::abort();
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto preset = tools::parse_preset_file(text);
    if (!preset) {
        if (preset.error().line == 0 || preset.error().message.empty()) std::abort();
        return 0;
    }
    auto again = tools::parse_preset_file(tools::preset_file_text(*preset));
    if (!again || *again != *preset) std::abort();
    return 0;
}
