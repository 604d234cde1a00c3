#include "assist/analysis_file.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace daw::assist {

namespace {

constexpr std::string_view kTruncated = "truncated analysis file";

std::uint64_t little_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::expected<std::span<const std::uint8_t>, std::string> AnalysisCursor::read_bytes(std::size_t count) {
    if (rest_.size() < count) return std::unexpected(std::string(kTruncated));
    const auto taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
}

std::expected<std::uint64_t, std::string> AnalysisCursor::read_u64() {
    auto bytes = read_bytes(8);
    if (!bytes) return std::unexpected(bytes.error());
    return little_endian(*bytes);
}

std::expected<std::uint32_t, std::string> AnalysisCursor::read_u32() {
    auto bytes = read_bytes(4);
    if (!bytes) return std::unexpected(bytes.error());
    return static_cast<std::uint32_t>(little_endian(*bytes));
}

std::expected<std::optional<double>, std::string> AnalysisCursor::read_frequency() {
    auto bits = read_u64();
    if (!bits) return std::unexpected(bits.error());
    const double value = std::bit_cast<double>(*bits);
    if (std::isnan(value)) return std::nullopt;
    if (!(value > 0.0) || !std::isfinite(value)) return std::unexpected(std::string("invalid frequency in analysis file"));
    return value;
}

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

std::string f0_curve_file_name(std::span<const std::uint8_t> key_block) {
    return fmt::format("f0-{:016x}.{}", fnv1a_64(key_block), kAnalysisFileExtension);
}

}  // namespace daw::assist
