// Checks of a track's built-in effects against the project's sample rate.
#include "model/effects.hpp"

#include <cmath>

#include "model/number_terms.hpp"

namespace daw::model {

// The range limits bind a disabled equalizer too; only the Nyquist test waits for `enabled`. At
// 44100 Hz a band at 30000 Hz passes while the equalizer is off and fails once it is on, so
// switching it on needs this check again.
Result<void> check_equalizer(const EqualizerSettings& eq, std::uint32_t sample_rate) {
    const double nyquist = static_cast<double>(sample_rate) * 0.5;
    if (eq.bands.empty() || eq.bands.size() > 8) return fail("the EQ has 1 to 8 bands");
    for (const EqBand& band : eq.bands) {
        if (!within(band.frequency_hz, 10.0, 100000.0)) return fail("EQ frequency must be between 10 and 100000 Hz");
        if (eq.enabled && !(band.frequency_hz < nyquist)) return fail("enabled EQ frequency must be below Nyquist");
        if (!within(band.gain_db, -24.0, 24.0)) return fail("EQ gain must be between -24 and 24 dB");
        if (!within(band.q, 0.1, 18.0)) return fail("EQ Q must be between 0.1 and 18");
    }
    return {};
}

Result<void> check_signal_prep(const SignalPrep& prep, std::uint32_t sample_rate) {
    const double rate = static_cast<double>(sample_rate);
    const double nyquist = rate * 0.5;
    // Delays count samples, so the rate itself is the one-second limit: at 48000 Hz, 48000 passes
    // and 48001 fails.
    if (!within(prep.delay_samples, 0.0, rate)) return fail("the delay must be between 0 samples and one second");
    // Unlike delay_samples this one is signed, hence the absolute value.
    if (!(std::isfinite(prep.right_delay_samples) && std::abs(prep.right_delay_samples) <= rate))
        return fail("the right channel's delay must be within one second either way");
    if (prep.mono_below_hz) {
        const double hz = *prep.mono_below_hz;
        // The Nyquist term matters only at sample rates of 1000 Hz or less: at 800 Hz, 450 is in
        // range but not below 400.
        if (!(std::isfinite(hz) && within(hz, 20.0, 500.0) && hz < nyquist)) return fail("mono below must be 20 to 500 Hz");
    }
    // Pointers avoid copying the optionals: `*filter` is the optional, `**filter` the filter in
    // it. An absent filter has nothing to check.
    for (const std::optional<CutFilter>* filter : {&prep.high_pass, &prep.low_pass}) {
        if (!*filter) continue;
        const CutFilter& f = **filter;
        if (!(std::isfinite(f.frequency_hz) && f.frequency_hz >= 10.0 && f.frequency_hz < nyquist))
            return fail("a cut filter's frequency must be from 10 Hz to below Nyquist");
        // The lower bound is needed because 0 % 6 is 0, so a default-built filter's slope of 0
        // would pass the remainder test. 20 is in range but leaves 2.
        if (f.slope_db < 6 || f.slope_db > 48 || f.slope_db % 6 != 0)
            return fail("a cut filter's slope is 6, 12, 18, 24, 30, 36, 42 or 48 dB per octave");
    }
    return {};
}

// The limits hold whether or not the compressor is enabled.
Result<void> check_compressor(const CompressorSettings& c) {
    if (!within(c.threshold_db, -60.0, 0.0)) return fail("compressor threshold must be between -60 and 0 dB");
    if (!within(c.ratio, 1.0, 20.0)) return fail("compressor ratio must be between 1 and 20");
    if (!within(c.attack_ms, 0.0, 1000.0)) return fail("compressor attack must be between 0 and 1000 ms");
    if (!within(c.release_ms, 0.0, 5000.0)) return fail("compressor release must be between 0 and 5000 ms");
    if (!within(c.makeup_db, -24.0, 24.0)) return fail("compressor makeup must be between -24 and 24 dB");
    return {};
}

Result<void> check_effect_settings(const TrackEffects& effects, std::uint32_t sample_rate) {
    if (auto r = check_equalizer(effects.equalizer, sample_rate); !r) return r;
    if (auto r = check_signal_prep(effects.prep, sample_rate); !r) return r;
    return check_compressor(effects.compressor);
}

}  // namespace daw::model
