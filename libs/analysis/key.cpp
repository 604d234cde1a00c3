/*
 * Finds the key of a pitch-class vector by correlating it with a major and a minor profile on all
 * twelve tonics, and turns the winner into a name or a scale. The profiles are centred at compile
 * time, so the search needs just the mean and spread of the input, computed once.
 */
#include "analysis/key.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace daw::analysis {
namespace {

// Probe-tone ratings (index 0 = the tonic), each reduced by its own mean.
constexpr double kMajorMean = 3.4825;
constexpr double kMinorMean = 44.51 / 12.0;
constexpr std::array<double, 12> kMajorRaw = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                              2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorRaw = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                              2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
// Sums of the squared centred ratings, used as the profile's share of the correlation's
// denominator; they and the means must change together with the ratings.
constexpr double kMajorSquares = 19.146225;
constexpr double kMinorSquares = 16.007091666666668;

constexpr std::array<double, 12> centred(const std::array<double, 12>& raw, double mean) {
    std::array<double, 12> out{};
    for (std::size_t i = 0; i < 12; ++i) out[i] = raw[i] - mean;
    return out;
}

constexpr std::array<double, 12> kMajor = centred(kMajorRaw, kMajorMean);
constexpr std::array<double, 12> kMinor = centred(kMinorRaw, kMinorMean);

double correlation(const Chroma& c, double mean, double spread, std::size_t tonic,
                   const std::array<double, 12>& profile, double squares) {
    double sum = 0.0;
    for (std::size_t k = 0; k < 12; ++k) sum += (c[(tonic + k) % 12] - mean) * profile[k];
    // The lower bound matters for an all-zero vector: the result is 0 instead of NaN.
    return sum / std::max(std::sqrt(spread * squares), 1e-30);
}

}  // namespace

KeyEstimate estimate_key(const Chroma& chroma) {
    double mean = 0.0;
    for (double v : chroma) mean += v;
    mean /= 12.0;
    double spread = 0.0;
    for (double v : chroma) spread += (v - mean) * (v - mean);

    KeyEstimate best{std::numeric_limits<double>::lowest(), 0, false};
    for (std::size_t t = 0; t < 12; ++t) {
        const double major = correlation(chroma, mean, spread, t, kMajor, kMajorSquares);
        // Strict comparison, so ties keep the lower tonic, and major before minor. An all-zero
        // chroma therefore yields tonic 0, major, score 0.
        if (major > best.score) best = {major, static_cast<std::uint8_t>(t), false};
        const double minor = correlation(chroma, mean, spread, t, kMinor, kMinorSquares);
        if (minor > best.score) best = {minor, static_cast<std::uint8_t>(t), true};
    }
    return best;
}

std::string key_name(const KeyEstimate& key) {
    assert(key.tonic < 12);
    return fmt::format("{} {}", note_names[key.tonic % 12], key.minor ? "minor" : "major");
}

std::array<std::uint8_t, 7> key_scale(const KeyEstimate& key) {
    const int t = key.tonic;
    const int m = key.minor ? 1 : 0;
    // Minor lowers the third, sixth and seventh by a semitone. Tonic 9 minor gives 9, 11, 0, 2, 4,
    // 5, 7: the order starts at the tonic and isn't sorted.
    const std::array<int, 7> steps = {0, 2, 4 - m, 5, 7, 9 - m, 11 - m};
    std::array<std::uint8_t, 7> out{};
    for (std::size_t i = 0; i < 7; ++i) out[i] = static_cast<std::uint8_t>((t + steps[i]) % 12);
    return out;
}

}  // namespace daw::analysis
