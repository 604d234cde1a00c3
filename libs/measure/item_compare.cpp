#include "measure/item_compare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "script/errors.hpp"
#include "script/versions.hpp"

namespace daw::measure {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr std::array<double, kOctaveBandCount> kOctaveCentres{31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

std::vector<double> item_energy(std::size_t item, std::span<const std::optional<std::size_t>> owners,
                                std::span<const std::vector<float>> taps, std::size_t bins) {
    std::vector<double> sum(bins, 0.0);
    for (std::size_t t = 0; t < taps.size() && t < owners.size(); ++t) {
        if (owners[t] != item) continue;
        for (std::size_t k = 0; k < std::min(bins, taps[t].size()); ++k) sum[k] += static_cast<double>(taps[t][k]);
    }
    return sum;
}

double total(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum;
}

}  // namespace

std::array<std::optional<double>, kOctaveBandCount> octave_band_differences(std::span<const double> first,
                                                                           std::span<const double> second,
                                                                           std::span<const double> bin_hz, double scale,
                                                                           std::optional<double> level_db) {
    std::array<std::optional<double>, kOctaveBandCount> out{};
    for (std::size_t b = 0; b < kOctaveCentres.size(); ++b) {
        const double low = kOctaveCentres[b] / kSqrt2, high = kOctaveCentres[b] * kSqrt2;
        double a = 0.0, c = 0.0;
        for (std::size_t k = 0; k < std::min({first.size(), second.size(), bin_hz.size()}); ++k)
            if (bin_hz[k] >= low && bin_hz[k] < high) a += first[k], c += second[k];
        if (a > 0.0 && c > 0.0) out[b] = 10.0 * std::log10(a * scale / c) - level_db.value_or(0.0);
    }
    return out;
}

std::vector<ItemComparison> compare_items(std::span<const ComparedItem> items,
                                          std::span<const std::optional<std::size_t>> owners,
                                          std::span<const std::vector<float>> first,
                                          std::span<const std::vector<float>> second, std::span<const double> bin_hz,
                                          double scale) {
    std::vector<ItemComparison> out;
    for (std::size_t j = 0; j < items.size(); ++j) {
        const std::vector<double> a = item_energy(j, owners, first, bin_hz.size());
        const std::vector<double> b = item_energy(j, owners, second, bin_hz.size());
        ItemComparison item;
        item.name = items[j].name;
        item.first_extra = items[j].first_extra;
        item.second_extra = items[j].second_extra;
        const double total_a = total(a), total_b = total(b);
        if (total_a > 0.0 && total_b > 0.0) item.level_db = 10.0 * std::log10(total_a * scale / total_b);
        item.octaves_db = octave_band_differences(a, b, bin_hz, scale, item.level_db);
        out.push_back(std::move(item));
    }
    return out;
}

script::AppResult<std::vector<std::filesystem::path>> numbered_item_paths(const std::filesystem::path& base_folder,
                                                                          std::string_view folder,
                                                                          std::span<const std::string> names,
                                                                          std::span<const std::size_t> numbers) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::size_t number = n < numbers.size() ? numbers[n] : n + 1;
        fs::path path = base_folder / fs::path(fmt::format("{}/{:02} {}.wav", folder, number, script::safe_file_name(names[n])));
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
            return script::invalid(fmt::format("{} already exists; choose another folder", script::display_path(path)));
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace daw::measure
