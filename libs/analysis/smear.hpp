#pragma once
// Smear: how much of a part's transient depth (hit peak over the valley before the next hit) is
// lost between the dry part and the part as heard in the mix or through its effects.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/band_envelopes.hpp"
#include "analysis/perception.hpp"

namespace daw::analysis {

struct BandSmear {
    std::optional<std::string> band;  // perception band name; absent for the overall envelope
    std::uint64_t interval_count = 0;
    double dry_depth_db = 0.0;
    double heard_depth_db = 0.0;
    double depth_loss_db = 0.0;   // dry_depth_db - heard_depth_db
    double valley_rise_db = 0.0;  // median of (heard valley - dry valley)

    bool operator==(const BandSmear&) const = default;
};

// Absent when fewer than 4 intervals between consecutive hits could be measured.
std::optional<BandSmear> band_smear(const HitEnvelope& dry, const HitEnvelope& heard, std::span<const double> hits,
                                    EnvelopeChoice choice);

// The most smeared of the seven bands (with at least 6 dB of dry depth) and the overall envelope.
std::optional<BandSmear> smear_profile(const HitEnvelope& dry, const HitEnvelope& heard, std::span<const double> hits);

}  // namespace daw::analysis
