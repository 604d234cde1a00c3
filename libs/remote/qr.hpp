#pragma once
// The QR code of the phone page's address (Model 2, byte mode, error correction level M,
// versions 1 to 10), so a phone camera opens the page with the code in it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace daw::remote {

struct QrCode {
    std::uint32_t side = 0;              // 17 + 4 × version; the quiet zone is not included
    std::vector<std::uint8_t> modules;   // side × side, row by row; 1 dark, 0 light
    bool dark(std::uint32_t x, std::uint32_t y) const { return modules[x + y * side] != 0; }
};

// None when the text needs more than a version-10 code (213 bytes).
std::optional<QrCode> qr_encode(std::string_view text);

}  // namespace daw::remote
