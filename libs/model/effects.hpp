#pragma once
// The built-in effects every track carries: signal preparation, an equalizer of one to eight
// bands and a compressor. Field names are the keys of the project file, in file order.
#include <cstdint>
#include <optional>
#include <vector>

#include "model/error.hpp"

namespace daw::model {

// Written as the bare name; any other name fails as an unknown variant.
enum class BandShape : std::uint8_t { Peak, LowShelf, HighShelf };

struct EqBand {
    double frequency_hz = 0.0;          // required; Hz
    double gain_db = 0.0;               // required
    double q = 0.0;                     // required
    BandShape shape = BandShape::Peak;  // missing: Peak; left out when Peak
    bool operator==(const EqBand&) const = default;
};

// Both keys always written and both required. `bands` reads from a list or a tuple of bands
// (anything else: invalid type, expected "a list of EQ bands") and is written as a list.
// A default-built EqualizerSettings has no bands; default_eq_bands() gives the track default.
struct EqualizerSettings {
    bool enabled = false;
    std::vector<EqBand> bands;
    bool operator==(const EqualizerSettings&) const = default;
};

// All six keys always written and all six required. The defaults are a new track's.
struct CompressorSettings {
    bool enabled = false;
    double threshold_db = -18.0;  // -60..0
    double ratio = 4.0;           // 1..20
    double attack_ms = 10.0;      // 0..1000
    double release_ms = 100.0;    // 0..5000
    double makeup_db = 0.0;       // -24..24
    bool operator==(const CompressorSettings&) const = default;
};

// A high-pass or low-pass filter; both keys always written and required.
struct CutFilter {
    double frequency_hz = 0.0;  // from 10 Hz to below half the sample rate
    std::uint32_t slope_db = 0; // 6, 12, ..., 48 dB per octave
    bool operator==(const CutFilter&) const = default;
};

// Every key optional in a file (default when missing) and left out when at its default.
struct SignalPrep {
    bool invert_left = false;                // left out when false
    bool invert_right = false;               // left out when false
    double delay_samples = 0.0;              // left out when == 0 (-0 too; NaN is written)
    double right_delay_samples = 0.0;        // left out when == 0 (-0 too; NaN is written)
    std::optional<double> mono_below_hz;     // left out when absent
    std::optional<CutFilter> high_pass;      // left out when absent
    std::optional<CutFilter> low_pass;       // left out when absent
    bool operator==(const SignalPrep&) const = default;
};

// The default equalizer: disabled, Peak bands of 0 dB and Q 1 at 120, 1000 and 3000 Hz.
EqualizerSettings default_eq_bands();

// A track's effects. Keys: `equalizer` (required), `compressor` (required), `prep` (missing:
// neutral; left out when prep_is_neutral). A default-built TrackEffects holds the default
// effects of a new track, which is also what a track without an `effects` key gets.
struct TrackEffects {
    EqualizerSettings equalizer = default_eq_bands();
    CompressorSettings compressor;
    SignalPrep prep;
    bool operator==(const TrackEffects&) const = default;
};

// True when the preparation changes nothing: no inversion, both delays == 0 (-0 counts, NaN
// does not), no mono-below frequency and no filters.
bool prep_is_neutral(const SignalPrep& prep);

// The checks of a track's effects against the project's sample rate, in the order equalizer,
// signal preparation, compressor; the first failure is returned.
Result<void> check_equalizer(const EqualizerSettings& equalizer, std::uint32_t sample_rate);
Result<void> check_signal_prep(const SignalPrep& prep, std::uint32_t sample_rate);
Result<void> check_compressor(const CompressorSettings& compressor);
Result<void> check_effect_settings(const TrackEffects& effects, std::uint32_t sample_rate);

}  // namespace daw::model
