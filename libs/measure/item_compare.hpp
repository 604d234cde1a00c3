#pragma once
// Item by item comparison of two renders whose taps belong to items (tracks or stems): each
// item's level difference and its difference per octave band, and the numbered file names the
// items' exports take in a folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/app_error.hpp"

namespace daw::measure {

inline constexpr std::size_t kOctaveBandCount = 10;  // 31.5 Hz .. 16 kHz

struct ItemComparison {
    std::optional<double> level_db;  // the item's share of the first render against the second's
    std::string name;
    std::array<std::optional<double>, kOctaveBandCount> octaves_db{};  // relative to level_db
    double first_extra = 0.0;   // carried through for the caller
    double second_extra = 0.0;
};

struct ComparedItem {
    std::string name;
    double first_extra = 0.0;
    double second_extra = 0.0;
};

// `owners[t]`: the item tap t belongs to, or none. `first[t]` and `second[t]`: the tap's per-bin
// energies in each render (only the first `bin_hz.size()` bins count). `scale`: the second
// render's total energy over the first's.
std::vector<ItemComparison> compare_items(std::span<const ComparedItem> items,
                                          std::span<const std::optional<std::size_t>> owners,
                                          std::span<const std::vector<float>> first,
                                          std::span<const std::vector<float>> second, std::span<const double> bin_hz,
                                          double scale);

// Per octave band centre: 10 log10(first x scale / second) over the bins in [c/√2, c√2), less
// the item's level difference; absent where either side holds no energy.
std::array<std::optional<double>, kOctaveBandCount> octave_band_differences(std::span<const double> first,
                                                                           std::span<const double> second,
                                                                           std::span<const double> bin_hz, double scale,
                                                                           std::optional<double> level_db);

// One file per name: "{folder}/{nn} {name}.wav" in the base folder, nn the name's number in
// `numbers` (counting from 1 in the names' order when `numbers` is empty) with two digits at least,
// and the name made safe for a file name. "{} already exists; choose another folder" names the
// first that exists already (a dangling link counts).
script::AppResult<std::vector<std::filesystem::path>> numbered_item_paths(const std::filesystem::path& base_folder,
                                                                          std::string_view folder,
                                                                          std::span<const std::string> names,
                                                                          std::span<const std::size_t> numbers = {});

}  // namespace daw::measure
