// Model settings of arbitrary text: a settings record or an error, never a crash, a hang, a leak
// or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "separate/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = daw::separate::read_model_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings && settings.error().message().empty()) __builtin_trap();
    return 0;
}
