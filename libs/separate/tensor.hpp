#pragma once
// A dense 32-bit float tensor in row-major order, as the separation network uses them.
#include <cstdint>
#include <string>
#include <vector>

namespace daw::separate {

struct Tensor {
    std::vector<std::uint64_t> shape;
    std::vector<float> data;  // product of shape, row-major

    std::uint64_t elements() const {
        std::uint64_t n = 1;
        for (std::uint64_t d : shape) n *= d;
        return n;
    }
    bool operator==(const Tensor&) const = default;
};

// "[a, b, c]"
std::string shape_text(const std::vector<std::uint64_t>& shape);

}  // namespace daw::separate
