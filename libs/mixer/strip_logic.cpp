/*
 * Turns plain numbers, ids and project data into strip sizes, levels and display text, keeping no
 * state between calls. Values under a gesture live in a map the caller owns: pending_value reads
 * an entry and leaves it, while take_pending hands it out once and erases it. The row counts and
 * heights are held to fixed floors.
 */
#include "mixer/strip_logic.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace daw::mixer {

std::optional<double> pending_value(const PendingLevels& pending, const std::string& key) {
    if (auto it = pending.find(key); it != pending.end()) return it->second;
    return std::nullopt;
}

std::optional<double> take_pending(PendingLevels& pending, const std::string& key) {
    auto it = pending.find(key);
    if (it == pending.end()) return std::nullopt;
    const double value = it->second;
    pending.erase(it);
    return value;
}

std::string send_level_key(model::TrackId track, model::TrackId bus) {
    return fmt::format("send {} {}", track.value, bus.value);
}

std::size_t empty_send_slots(std::size_t sends) {
    // Returning early also keeps the unsigned subtraction below from wrapping, as 7 - 9 + 1 would
    // for 9 sends. For 0 sends the result is 4, for 5 it is 1.
    if (sends >= 8) return 0;  // the model's maximum
    return std::clamp<std::size_t>(sends, 3, 7) - sends + 1;
}

double send_level_drag(double shown_db, float dx, float width) {
    // A bar 162 points wide gives 0.5 dB per point, so a dx of 10 adds 5 dB. The floor of 1 avoids
    // a division by zero at a width of 18.
    const double moved = shown_db + static_cast<double>(dx) * 72.0 / std::max(static_cast<double>(width) - 18.0, 1.0);
    return std::clamp(moved, -60.0, 12.0);
}

std::string send_value_text(double db) {
    std::string text = fmt::format("{:.1f}", db);
    if (text == "-0.0") text = "0.0";
    return text;
}

StripRows strip_rows(const model::Project& project) {
    std::optional<StripRows> rows;
    for (const model::Track& t : project.tracks) {
        if (t.folder || t.video) continue;
        const std::size_t inserts = std::clamp<std::size_t>(t.inserts.size(), 3, 15) + 1 + (t.instrument ? 1 : 0);
        const std::size_t sends = std::clamp<std::size_t>(t.sends.size(), 3, 7) + 1;
        if (!rows) rows = StripRows{inserts, sends};
        rows->inserts = std::max(rows->inserts, inserts);
        rows->sends = std::max(rows->sends, sends);
    }
    return rows.value_or(StripRows{});
}

StripHeights strip_heights(float room, float inserts, float sends, float row) {
    const float lists = std::max(room - kLeastStripFader, 0.0f), wanted = inserts + sends;
    if (wanted <= lists) return {inserts, sends, room - wanted};
    // With room 270, row 20 and lists asking for 300 and 100, the 200 points left beside the fader
    // split into 150 and 50.
    const auto share = [&](float asked) { return asked > 0 ? std::max(lists * asked / wanted, std::min(asked, row)) : 0.0f; };
    const float i = share(inserts), s = share(sends);
    return {i, s, std::max(room - i - s, 40.0f)};
}

std::size_t master_insert_rows(std::size_t inserts) { return std::clamp<std::size_t>(inserts, 3, 15) + 1; }

float master_fader_height(float console_height, float reserved) {
    return std::max(console_height - 58.0f - reserved, 50.0f);
}

std::string bars_beats_text(double seconds, double tempo_bpm, std::uint8_t numerator, std::uint8_t denominator) {
    const double note = denominator == 0 ? 1.0 : 4.0 / denominator;
    // At 120 bpm in 4/4, 2.5 s is 5 beats, shown as 002.02.000. Unrounded, a product just under 5
    // would floor to 4 and show the previous beat.
    double beats = std::round(std::max(seconds, 0.0) / 60.0 * tempo_bpm / note * 1e6) / 1e6;
    // Converting infinity or NaN to an integer below would be undefined.
    if (!std::isfinite(beats)) beats = 0.0;
    const auto whole = static_cast<std::uint64_t>(std::floor(beats));
    const std::uint64_t per_bar = numerator == 0 ? 1 : numerator;
    const auto fraction = std::min<std::uint64_t>(static_cast<std::uint64_t>((beats - std::trunc(beats)) * 1000.0), 999);
    return fmt::format("{:03}.{:02}.{:03}", whole / per_bar + 1, whole % per_bar + 1, fraction);
}

}  // namespace daw::mixer
