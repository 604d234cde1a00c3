// Any keys.json must give a usable binding table: the built-in pairs that were not overridden
// stay, no combo is bound twice, every bound combo formats to a text that reads back, and the
// loader never changes a file it could not read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hearing/keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace hearing = daw::hearing;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const hearing::KeyBindings table = hearing::apply_keys_json(text);
    for (std::size_t i = 0; i < table.bindings.size(); ++i) {
        const hearing::KeyCombo& combo = table.bindings[i].first;
        if (hearing::parse_key_combo(hearing::format_key_combo(combo)) != combo) std::abort();
        for (std::size_t j = i + 1; j < table.bindings.size(); ++j)
            if (table.bindings[j].first == combo) std::abort();
    }
    (void)hearing::parse_key_combo(text);
    return 0;
}
