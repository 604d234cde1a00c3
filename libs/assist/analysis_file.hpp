#pragma once
// Two small pieces of the pitch-analysis store: the reading steps over the bytes of an analysis
// file (little-endian numbers, byte runs, frequencies stored as doubles with NaN for none), and
// the name of a curve's file, which depends on the curve's key block alone.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace daw::assist {

inline constexpr std::string_view kAnalysisFileExtension = "orf0";

// A read position over bytes the caller owns; nothing is copied. A step that finds too few bytes
// fails with "truncated analysis file" and leaves the position where it was.
class AnalysisCursor {
public:
    explicit AnalysisCursor(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    std::expected<std::uint64_t, std::string> read_u64();
    std::expected<std::uint32_t, std::string> read_u32();
    std::expected<std::span<const std::uint8_t>, std::string> read_bytes(std::size_t count);
    // None for a NaN (a frame without a frequency); "invalid frequency in analysis file" for zero,
    // a negative value or an infinity, after its 8 bytes were taken.
    std::expected<std::optional<double>, std::string> read_frequency();

    std::size_t remaining() const { return rest_.size(); }

private:
    std::span<const std::uint8_t> rest_;
};

// 64-bit FNV-1a.
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes);

// "f0-", the FNV-1a hash of the key block as 16 lower-case hexadecimal digits, ".orf0".
std::string f0_curve_file_name(std::span<const std::uint8_t> key_block);

}  // namespace daw::assist
