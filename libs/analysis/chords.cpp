#include "analysis/chords.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

struct ChordTemplate {
    std::string_view suffix;
    std::array<int, 4> intervals;
    std::size_t count;
};

constexpr std::array<ChordTemplate, 7> kTemplates = {{
    {"", {0, 4, 7, 0}, 3},
    {"m", {0, 3, 7, 0}, 3},
    {"sus2", {0, 2, 7, 0}, 3},
    {"sus4", {0, 5, 7, 0}, 3},
    {"7", {0, 4, 7, 10}, 4},
    {"m7", {0, 3, 7, 10}, 4},
    {"maj7", {0, 4, 7, 11}, 4},
}};

bool penalised(const ChordTemplate& t) { return t.count != 3 || t.suffix.starts_with("sus"); }

enum class Quality { Major, Minor, Sus };

Quality quality_of(const ChordMatch& chord) {
    if (chord.name.find("sus") != std::string::npos) return Quality::Sus;
    const std::size_t skip = note_names[chord.root % 12].size();
    const std::string_view rest =
        chord.name.size() > skip ? std::string_view(chord.name).substr(skip) : std::string_view();
    if (rest.starts_with("m") && !rest.starts_with("maj")) return Quality::Minor;
    return Quality::Major;
}

bool fits(Quality q, int d) {
    switch (q) {
        case Quality::Major: return d == 0 || d == 5 || d == 7;
        case Quality::Minor: return d == 2 || d == 4 || d == 9;
        case Quality::Sus: return d == 0 || d == 2 || d == 4 || d == 5 || d == 7 || d == 9;
    }
    return false;
}

std::uint64_t floor_u64(double v) { return core::saturating_cast<std::uint64_t>(std::floor(v)); }

// A mix has a bass where its sub and bass bands peak within -6 dB of the loudest peak of the whole
// spectrum: a chord's lowest notes lie above them, and their leakage down there is far weaker.
constexpr double kMixBassLowestHz = 20.0;
constexpr double kMixBassBandTopHz = 150.0;
constexpr double kMixBassPeakShare = 0.5;

}  // namespace

std::optional<ChordMatch> match_chord(const Chroma& chroma, bool has_bass,
                                      std::uint8_t bass_pitch_class) {
    double norm = 0.0;
    for (double v : chroma) norm += v * v;
    norm = std::sqrt(norm);
    if (!(norm > 1e-12)) return std::nullopt;
    Chroma c{};
    for (std::size_t i = 0; i < 12; ++i) c[i] = chroma[i] / norm;
    const std::size_t bass = bass_pitch_class % 12;
    if (has_bass) c[bass] += 0.5;
    double norm2 = 0.0;
    for (double v : c) norm2 += v * v;
    norm2 = std::sqrt(norm2);

    std::optional<ChordMatch> best;
    for (std::size_t r = 0; r < 12; ++r) {
        for (const auto& t : kTemplates) {
            std::array<double, 12> v{};
            for (std::size_t i = 0; i < t.count; ++i) v[(r + static_cast<std::size_t>(t.intervals[i])) % 12] = 1.0;
            v[r] = 1.3;
            double dot = 0.0;
            double vv = 0.0;
            for (std::size_t i = 0; i < 12; ++i) {
                dot += c[i] * v[i];
                vv += v[i] * v[i];
            }
            double s = dot / (std::sqrt(vv) * norm2);
            if (penalised(t)) s *= 0.96;
            if (best && !(s > best->score)) continue;
            const bool slash = has_bass && bass != r && v[bass] > 0.0;
            std::string name = slash ? fmt::format("{}{}/{}", note_names[r], t.suffix, note_names[bass])
                                     : fmt::format("{}{}", note_names[r], t.suffix);
            best = ChordMatch{std::move(name), s, static_cast<std::uint8_t>(r)};
        }
    }
    return best;
}

namespace {

// The magnitude spectrum of about 0.68 s of a bass signal from a start time, Hann-windowed.
struct BassSpectrum {
    std::vector<double> mag;
    double bin = 0.0;  // Hz per bin
};

std::optional<BassSpectrum> bass_spectrum(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                                          double end_s) {
    const std::uint64_t want = floor_u64(0.68 * sample_rate);
    const std::size_t n = want < 2 ? 1 : std::bit_ceil(static_cast<std::size_t>(want));
    const std::uint64_t g = floor_u64(std::max(std::isnan(start_s) ? 0.0 : start_s, 0.0) * sample_rate);
    const std::uint64_t l = std::min<std::uint64_t>(samples.size(), floor_u64(end_s * sample_rate));
    if (!(g < l && l - g > n / 4)) return std::nullopt;

    const std::uint64_t stop = std::min<std::uint64_t>(g + n, l);
    double sum = 0.0;
    for (std::uint64_t i = g; i < stop; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    if (!(sum / static_cast<double>(stop - g) >= 1e-6)) return std::nullopt;

    std::vector<std::complex<float>> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(n));
        x[i] = g + i < l ? static_cast<float>(samples[g + i] * w) : 0.0f;
    }
    core::ComplexFft<float>(n).forward(x.data(), x.data());
    BassSpectrum out;
    out.mag.resize(n / 2 + 1);
    for (std::size_t k = 0; k < out.mag.size(); ++k) out.mag[k] = std::abs(x[k]);
    out.bin = static_cast<double>(sample_rate) / static_cast<double>(n);
    return out;
}

// The pitch class whose notes E1 .. G3, with their second and third harmonics below `highest_hz`,
// peak most; the highest pitch class on ties.
std::uint8_t strongest_bass_class(const BassSpectrum& s, double highest_hz) {
    const std::size_t n = (s.mag.size() - 1) * 2;
    auto peak = [&](double f) {
        if (!(f < highest_hz)) return 0.0;
        const std::uint64_t lo = floor_u64(0.985 * f / s.bin);
        const std::uint64_t top = n / 2 >= 1 ? n / 2 - 1 : 0;
        const std::uint64_t hi = std::min<std::uint64_t>(
            core::saturating_cast<std::uint64_t>(std::ceil(1.015 * f / s.bin)), top);
        double best = 0.0;
        for (std::uint64_t k = lo; k <= hi && n >= 2; ++k) best = std::max(best, s.mag[k]);
        return best;
    };

    std::array<double, 12> score{};
    for (int note = 28; note <= 55; ++note) {
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        score[static_cast<std::size_t>(note % 12)] += peak(f) + peak(2.0 * f) + peak(3.0 * f);
    }
    std::size_t best = 0;
    for (std::size_t p = 1; p < 12; ++p) {
        if (score[p] >= score[best]) best = p;
    }
    return static_cast<std::uint8_t>(best);
}

// The frequency of the peak of the note of `pitch_class` among E1 .. G3 whose fundamental peaks most,
// between its bins by the parabola through the peak bin and its neighbours.
double fundamental_of(const BassSpectrum& s, std::uint8_t pitch_class) {
    std::size_t best = 0;
    if (s.mag.size() < 3) return 0.0;
    for (int note = 28; note <= 55; ++note) {
        if (note % 12 != pitch_class) continue;
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const std::size_t lo = floor_u64(0.985 * f / s.bin);
        const std::size_t hi = std::min<std::size_t>(floor_u64(std::ceil(1.015 * f / s.bin)), s.mag.size() - 2);
        for (std::size_t k = std::max<std::size_t>(lo, 1); k <= hi; ++k)
            if (best == 0 || s.mag[k] > s.mag[best]) best = k;
    }
    if (best == 0) return 0.0;
    const double a = s.mag[best - 1], b = s.mag[best], c = s.mag[best + 1];
    const double bend = a - 2.0 * b + c;
    const double shift = bend < 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    return (static_cast<double>(best) + shift) * s.bin;
}

}  // namespace

std::optional<std::uint8_t> bass_pitch_class(std::span<const float> samples,
                                             std::uint32_t sample_rate, double start_s,
                                             double end_s) {
    const auto spectrum = bass_spectrum(samples, sample_rate, start_s, end_s);
    if (!spectrum) return std::nullopt;
    return strongest_bass_class(*spectrum, std::numeric_limits<double>::infinity());
}

std::optional<MixBassNote> mix_bass_note(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                                         double end_s) {
    const auto spectrum = bass_spectrum(samples, sample_rate, start_s, end_s);
    if (!spectrum) return std::nullopt;
    double loudest = 0.0, low = 0.0;
    for (std::size_t k = 1; k < spectrum->mag.size(); ++k) {
        loudest = std::max(loudest, spectrum->mag[k]);
        const double f = static_cast<double>(k) * spectrum->bin;
        if (f >= kMixBassLowestHz && f < kMixBassBandTopHz) low = std::max(low, spectrum->mag[k]);
    }
    // A bass sounds in the mix where its band peaks near the loudest partial; the chord's own
    // leakage down there does not.
    if (!(low > 0.0 && low >= kMixBassPeakShare * loudest)) return std::nullopt;
    const std::uint8_t pitch_class = strongest_bass_class(*spectrum, kMixBassHighestHz);
    return MixBassNote{pitch_class, fundamental_of(*spectrum, pitch_class)};
}

namespace {

// A sus chord leaves its third to the key: on the tonic it is the tonic chord of either mode.
bool names_tonic(Quality kind, bool minor) {
    return kind == Quality::Sus || (kind == Quality::Minor) == minor;
}

}  // namespace

double tonic_chord_weight(std::span<const ChordMatch> chords, std::uint8_t root, bool minor) {
    double sum = 0.0;
    for (const auto& c : chords) {
        if (c.root == root && names_tonic(quality_of(c), minor)) sum += c.score;
    }
    return sum;
}

namespace {

// A chord whose match reaches this likeness counts whole for the key. Added notes (an add9, a
// seventh, a sus's second) and a voicing's colours take likeness from the match, not from the
// chord's place in a key: weighed by their likeness, Cadd9 Am7 Fadd9 G would lean to A minor,
// where C Am F G reads C major.
constexpr double kWholeChord = 0.8;

double key_weight(const ChordMatch& chord) { return std::clamp(chord.score / kWholeChord, 0.0, 1.0); }

double tonic_weight(std::span<const ChordMatch> chords, std::span<const Quality> kinds, std::uint8_t root,
                    bool minor) {
    double sum = 0.0;
    for (std::size_t i = 0; i < chords.size(); ++i)
        if (chords[i].root % 12 == root && names_tonic(kinds[i], minor)) sum += key_weight(chords[i]);
    return sum;
}

// Tonic chords of two keys that weigh within this share of each other are heard alike.
constexpr double kClearlyHeavier = 0.1;

// A key that the chords could be in, with what the chords give it.
struct KeyReading {
    std::uint8_t tonic = 0;
    bool minor = false;
    double fit = 0.0;     // weight of the chords that belong to the key
    double weight = 0.0;  // weight of its tonic chord
    bool opens = false;   // the passage opens on its tonic chord
};

// Weight of the chords whose root lies `d` semitones above `tonic` and fits the key's scale.
double diatonic_fit(std::span<const ChordMatch> chords, std::span<const Quality> kinds, int tonic) {
    double fit = 0.0;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        const int d = ((chords[i].root % 12) - tonic + 12) % 12;
        if (fits(kinds[i], d)) fit += key_weight(chords[i]);
    }
    return fit;
}

// A minor key shares its relative major's diatonic chords and adds its major dominant (the raised
// leading note), which is what tells it from that major key.
std::vector<KeyReading> key_readings(std::span<const ChordMatch> chords, std::span<const Quality> kinds) {
    std::vector<KeyReading> out;
    for (int t = 0; t < 12; ++t) {
        const double fit = diatonic_fit(chords, kinds, t);
        const auto major = static_cast<std::uint8_t>(t);
        const auto minor = static_cast<std::uint8_t>((t + 9) % 12);
        double dominant = 0.0;
        for (std::size_t i = 0; i < chords.size(); ++i)
            if (kinds[i] == Quality::Major && chords[i].root % 12 == (minor + 7) % 12) dominant += key_weight(chords[i]);
        const auto opens = [&](std::uint8_t tonic, bool is_minor) {
            return chords.front().root % 12 == tonic && names_tonic(kinds.front(), is_minor);
        };
        out.push_back({major, false, fit, tonic_weight(chords, kinds, major, false), opens(major, false)});
        out.push_back({minor, true, fit + dominant, tonic_weight(chords, kinds, minor, true), opens(minor, true)});
    }
    return out;
}

// A chord outweighs the fitted key's tonic chord clearly when it weighs this many times as much.
constexpr double kModalCentre = 1.5;

// A modal song (mixolydian, dorian, lydian, phrygian) uses the diatonic chords of a major key but
// dwells on another of them: the chord that opens or closes it and outweighs the key's tonic
// chord clearly is its centre, named with its own triad. None where the fitted key's tonic holds.
std::optional<KeyReading> modal_centre(std::span<const ChordMatch> chords, std::span<const Quality> kinds,
                                       const KeyReading& fitted) {
    const int major_tonic = fitted.minor ? (fitted.tonic + 3) % 12 : fitted.tonic;
    std::optional<KeyReading> heaviest;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        if (kinds[i] == Quality::Sus) continue;
        const auto root = static_cast<std::uint8_t>(chords[i].root % 12);
        const bool minor = kinds[i] == Quality::Minor;
        if (!fits(kinds[i], (root - major_tonic + 12) % 12)) continue;
        const double weight = tonic_weight(chords, kinds, root, minor);
        if (!heaviest || weight > heaviest->weight) heaviest = KeyReading{root, minor, fitted.fit, weight, false};
    }
    if (!heaviest || (heaviest->tonic == fitted.tonic && heaviest->minor == fitted.minor)) return std::nullopt;
    if (!(heaviest->weight > kModalCentre * fitted.weight)) return std::nullopt;
    const auto is_centre = [&](std::size_t i) {
        return chords[i].root % 12 == heaviest->tonic && (kinds[i] == Quality::Minor) == heaviest->minor &&
               kinds[i] != Quality::Sus;
    };
    // The passage's first chord says most of where it is: a centre that only closes it does not
    // take the key from a tonic chord that opens it (Am G F G, over and over, is A minor however
    // often its G comes back).
    if (is_centre(0)) return heaviest;
    if (!is_centre(chords.size() - 1) || fitted.opens) return std::nullopt;
    return heaviest;
}

}  // namespace

std::optional<KeyEstimate> key_from_chords(std::span<const ChordMatch> chords, std::optional<KeyEstimate> chroma_key) {
    if (chords.size() < 4) return std::nullopt;
    double total = 0.0;
    for (const auto& c : chords) total += key_weight(c);
    std::vector<Quality> kinds;
    kinds.reserve(chords.size());
    for (const auto& c : chords) kinds.push_back(quality_of(c));

    // Sums of the same chords in another order differ in their last bits: those are ties.
    const double tie = 1e-9 * std::max(total, 1e-12);
    const auto chroma_says = [&](const KeyReading& k) {
        return chroma_key && chroma_key->tonic == k.tonic && chroma_key->minor == k.minor;
    };
    // More chord weight in the key wins; then a clearly heavier tonic chord (a tonic in first
    // inversion names itself less surely than its relative's root chord does: a few hundredths are
    // no evidence); then the key whose tonic chord opens the passage, as a loop on the same chords
    // is heard in the key it starts in, where the chroma of the whole loop hears the relative
    // major as often as not; then the key the chroma hears; then the major key; then the lower
    // tonic, so that no transposition decides alone.
    const auto better = [&](const KeyReading& a, const KeyReading& b) {
        if (std::abs(a.fit - b.fit) > tie) return a.fit > b.fit;
        if (std::abs(a.weight - b.weight) > kClearlyHeavier * std::max(a.weight, b.weight) + tie)
            return a.weight > b.weight;
        if (a.opens != b.opens) return a.opens;
        if (chroma_says(a) != chroma_says(b)) return chroma_says(a);
        if (a.minor != b.minor) return !a.minor;
        return a.tonic < b.tonic;
    };
    const std::vector<KeyReading> readings = key_readings(chords, kinds);
    KeyReading best = *std::min_element(readings.begin(), readings.end(), better);
    if (auto centre = modal_centre(chords, kinds, best)) best = *centre;
    return KeyEstimate{best.fit / std::max(total, 1e-12), best.tonic, best.minor};
}

}  // namespace daw::analysis
