// Weights files of arbitrary bytes: safetensors headers and zip-and-pickle checkpoints end in
// tensors or an error, never a crash, a hang, a leak or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "separate/weights.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        auto tensors = daw::separate::read_safetensors(bytes);
        if (!tensors && tensors.error().message().empty()) __builtin_trap();
        return 0;
    }
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz-weights-" + std::to_string(::getpid()) + ".ckpt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    auto tensors = daw::separate::read_weights(path);
    if (!tensors && tensors.error().message().empty()) __builtin_trap();
    return 0;
}
