// Any bytes must decode, repair and case-map cleanly: no crash or hang. Repaired text is valid
// UTF-8, valid text is left as it is, and case mapping always gives valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace core = daw::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string repaired = core::lossy_utf8(text);
    if (!core::is_valid_utf8(repaired)) std::abort();
    if (core::is_valid_utf8(text) && repaired != text) std::abort();
    if (!core::is_valid_utf8(core::to_lower(text)) || !core::is_valid_utf8(core::to_upper(text))) std::abort();
    const std::string_view trimmed = core::trim_white_space(text);
    if (trimmed.size() > text.size()) std::abort();
    if (core::utf8_offset(text, core::utf8_length(text)) != text.size()) std::abort();
    return 0;
}
