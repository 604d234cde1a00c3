#include "mixer/fader_law.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "shell/translation.hpp"

namespace daw::mixer {

namespace {
// The lower end of a value's segment: the highest breakpoint below the top that the value reaches
// (so the top value uses the segment under the top breakpoint).
template <class Reaches>
std::size_t lower_breakpoint(Reaches reaches) {
    for (std::size_t i = 1; i < kFaderLaw.size(); ++i)
        if (reaches(kFaderLaw[i])) return i;
    return kFaderLaw.size() - 1;
}
}  // namespace

float fader_position_from_db(double db) {
    if (std::isnan(db)) return 0.0f;
    db = std::clamp(db, kFaderMinDb, kFaderMaxDb);
    const std::size_t lower = lower_breakpoint([db](const FaderBreakpoint& b) { return b.db <= db; });
    const FaderBreakpoint& lo = kFaderLaw[lower];
    const FaderBreakpoint& hi = kFaderLaw[lower - 1];
    const auto ratio = static_cast<float>((db - lo.db) / (hi.db - lo.db));
    return lo.position + ratio * (hi.position - lo.position);
}

double fader_db_from_position(float position) {
    if (std::isnan(position)) return kFaderMinDb;
    position = std::clamp(position, 0.0f, 1.0f);
    const std::size_t lower = lower_breakpoint([position](const FaderBreakpoint& b) { return b.position <= position; });
    const FaderBreakpoint& lo = kFaderLaw[lower];
    const FaderBreakpoint& hi = kFaderLaw[lower - 1];
    const float ratio = (position - lo.position) / (hi.position - lo.position);
    return lo.db + static_cast<double>(ratio) * (hi.db - lo.db);
}

double fader_drag(double shown_db, float dy, float height) {
    float p = fader_position_from_db(shown_db) - dy / std::max(height - 14.0f, 1.0f);
    return fader_db_from_position(std::clamp(p, 0.0f, 1.0f));
}

namespace {
float slider_step(float dx, float width, bool fine) {
    return dx / std::max(width, 1.0f) * (fine ? 0.2f : 1.0f);
}
}  // namespace

double level_slider_drag(double shown_db, float dx, float width, bool fine) {
    float p = fader_position_from_db(shown_db) + slider_step(dx, width, fine);
    return fader_db_from_position(std::clamp(p, 0.0f, 1.0f));
}

double pan_slider_drag(double shown_pan, float dx, float width, bool fine) {
    float p = static_cast<float>((shown_pan + 1.0) / 2.0) + slider_step(dx, width, fine);
    return static_cast<double>(std::clamp(p, 0.0f, 1.0f)) * 2.0 - 1.0;
}

double pan_knob_drag(double pan, float dx, float width) {
    return std::clamp(pan + 2.0 * double(dx) / double(std::max(width, 1.0f)), -1.0, 1.0);
}

std::string value_target_key(const model::ValueTarget& target) {
    using Kind = model::ValueTarget::Kind;
    switch (target.kind) {
        case Kind::TempoBpm: return "TempoBpm";
        case Kind::GridOffsetSec: return "GridOffsetSec";
        case Kind::MasterGainDb: return "MasterGainDb";
        case Kind::TrackGainDb: return fmt::format("TrackGainDb {}", target.track.value);
        case Kind::TrackPan: return fmt::format("TrackPan {}", target.track.value);
        case Kind::ClipGainDb: return fmt::format("ClipGainDb {}", target.clip.value);
    }
    return "Unknown";
}

std::string signed_db_text(double db) {
    // fmt writes "-0.0" for a tiny negative level; the readout shows it as level.
    std::string text = fmt::format("{:+.1f}", db);
    if (text == "-0.0") text = "+0.0";
    return text;
}

std::string peak_db_text(double peak) {
    if (!(peak > 0.000001)) return std::string(shell::tr("\xE2\x88\x92\xE2\x88\x9E dB"));
    return signed_db_text(20.0 * std::log10(peak)) + std::string(shell::tr(" dB"));
}

}  // namespace daw::mixer
