#pragma once
// The right-channel corrections an intake check suggests: for a track whose channels were found
// apart, the right-channel delay that cancels the measured offset and whether to turn the right
// channel's polarity over.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ids.hpp"
#include "model/project.hpp"

namespace daw::measure {

// What the intake check measured between a track's two channels.
struct ChannelOffsetCheck {
    bool apart = false;        // the channels were found apart
    double lag_ms = 0.0;       // the right channel's offset against the left
    double correlation = 0.0;  // signed, normalised, at that offset
};

struct IntakeChannelEntry {
    std::string name;
    model::TrackId track;
    std::optional<ChannelOffsetCheck> channels;
};

struct IntakeChannelFix {
    std::string name;
    model::TrackId track;
    double right_delay_samples = 0.0;  // fractional, may be negative
    bool flip_polarity = false;
    bool operator==(const IntakeChannelFix&) const = default;
};

// One fix per entry whose channels were found apart, in entry order; the delay starts from the
// track's current right-channel delay (0 when the project no longer holds the track).
std::vector<IntakeChannelFix> intake_channel_fixes(std::span<const IntakeChannelEntry> entries,
                                                   std::uint32_t sample_rate, const model::Project& project);

}  // namespace daw::measure
