/*
 * Turns model values into short sentences to be spoken: positions, pans, tracks, clips, peaks and
 * pitches. The functions keep no state; they read the project or number handed in and return a new
 * string. Longer descriptions are collected as lists of parts and glued together by join. They
 * build on each other: track_report starts from the text of track_line and adds pan_text and
 * one_decimal, while clip_description relies on position_text.
 */
#include "hearing/describe.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/float_cast.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "shell/value_texts.hpp"

namespace daw::hearing {

namespace {

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

std::string position_text(const model::Project& project, double seconds) {
    const auto& signature = project.time_signature;
    // Length of one beat of the signature in quarter notes: 1 for x/4, 0.5 for x/8. At 120 BPM in
    // 6/8, one second is 2 quarters and so 4 beats.
    const double beat_unit = 4.0 / signature.denominator;
    // Rounding to a millionth of a beat keeps floating-point error from reading 3.9999999999 as
    // beat 4 at 99% when bar 2 has begun. Times before zero count as zero.
    const double beats = std::round(std::max(seconds, 0.0) / 60.0 * project.tempo_bpm / beat_unit * 1'000'000.0) /
                         1'000'000.0;
    const std::uint64_t whole = core::saturating_cast<std::uint64_t>(std::floor(beats));
    // A zero numerator would divide by zero below, so it counts as 1.
    const std::uint64_t numerator = signature.numerator == 0 ? 1 : signature.numerator;
    const std::uint64_t bar = whole / numerator + 1, beat = whole % numerator + 1;
    const std::uint64_t thousandths = core::saturating_cast<std::uint64_t>((beats - std::trunc(beats)) * 1000.0);
    // Less than 1% into the beat is left unsaid. In 4/4, 5.25 beats give whole 5 and thousandths
    // 250: bar 2, beat 2, 25%.
    if (thousandths > 9)
        return gui::tr_format("Bar {}, beat {}, {}%", bar, beat, std::min<std::uint64_t>(thousandths, 999) / 10);
    return gui::tr_format("Bar {}, beat {}", bar, beat);
}

std::string pan_text(double pan) {
    // Rounding comes before the side is chosen, so 0.004 is already center and -0.5 becomes 50%
    // left.
    const std::int64_t p = core::saturating_cast<std::int64_t>(std::round(pan * 100.0));
    if (p == 0) return gui::tr("center");
    if (p < 0) return gui::tr_format("{}% left", -p);
    return gui::tr_format("{}% right", p);
}

std::string track_line(const model::Project& project, std::size_t index, const model::Track& track) {
    // The index counts from zero, the spoken number from one.
    std::vector<std::string> parts{fmt::format("{} {}", index + 1, track.name)};
    if (track.folder) parts.push_back(gui::tr("folder"));
    if (track.bus == model::BusKind::Group) parts.push_back(gui::tr("group"));
    if (track.bus == model::BusKind::Effect) parts.push_back(gui::tr("FX channel"));
    if (track.muted) parts.push_back(gui::tr("muted"));
    if (track.soloed) parts.push_back(gui::tr("solo"));
    if (!model::automation_enabled(project, track.id)) parts.push_back(gui::tr("automation off"));
    if (model::automation_write_armed(project, track.id)) parts.push_back(gui::tr("writes automation"));
    return join(parts);
}

std::string track_report(const model::Project& project, std::size_t index, const model::Track& track) {
    std::vector<std::string> parts{track_line(project, index, track),
                                   gui::tr_format("{} dB", one_decimal(track.gain_db)), pan_text(track.pan)};
    if (track.instrument) parts.push_back(gui::tr_format("instrument {}", track.instrument->plugin.name));
    if (!track.inserts.empty()) {
        std::vector<std::string> names;
        for (const model::PluginInsert& insert : track.inserts) names.push_back(insert.plugin.name);
        parts.push_back(gui::tr_format("inserts: {}", join(names)));
    }
    parts.push_back(gui::tr_format("clips: {}", track.clips.size() + track.midi_clips.size()));
    return join(parts);
}

std::optional<std::string> clip_description(const model::Project& project,
                                            const std::vector<model::ClipId>& selected) {
    if (selected.empty()) return std::nullopt;
    // Only the first id is looked up; if no track holds it, the result is empty even when later
    // ids would be found.
    const model::ClipId id = selected.front();
    auto describe = [&](const std::string& name, double start, double duration, bool muted) {
        std::vector<std::string> parts{name, position_text(project, start),
                                       gui::tr_format("{} s long", one_decimal(duration))};
        if (muted) parts.push_back(gui::tr("clip muted"));
        return join(parts);
    };
    for (const model::Track& track : project.tracks) {
        for (const model::Clip& clip : track.clips)
            if (clip.id == id) return describe(clip.name, clip.timeline_start_sec, clip.duration_sec, clip.muted);
        for (const model::MidiClip& clip : track.midi_clips)
            if (clip.id == id) return describe(clip.name, clip.timeline_start_sec, clip.duration_sec, clip.muted);
    }
    return std::nullopt;
}

std::string peak_text(float left, float right) {
    if (left <= 0.000001f && right <= 0.000001f) return gui::tr("silence");
    // The floor of 1e-9 (-180 dB) keeps log10 away from zero when one channel is silent and the
    // other is not.
    auto db = [](float amplitude) { return 20.0 * std::log10(std::max(static_cast<double>(amplitude), 1e-9)); };
    const double l = db(left), r = db(right);
    // Channels less than 1 dB apart are spoken as one level, the louder. Peaks of 0.5 and 0.47
    // (-6.0 and -6.6) give "-6.0 dB"; 1.0 and 0.5 are named separately.
    if (std::abs(l - r) < 1.0) return gui::tr_format("{} dB", one_decimal(std::max(l, r)));
    return gui::tr_format("{} dB left, {} dB right", one_decimal(l), one_decimal(r));
}

std::string pitch_text(double pitch) {
    const double nearest = std::round(pitch);
    const int key = core::saturating_cast<int>(std::clamp(nearest, -1000.0, 1000.0));
    // Cents are measured from the rounded pitch and can be negative: 60.12 is key 60 with +12,
    // 60.5 rounds up to key 61 with -50.
    const std::int64_t cents = core::saturating_cast<std::int64_t>(std::round((pitch - nearest) * 100.0));
    if (cents == 0) return shell::key_label(key);
    return fmt::format("{} {:+}\u00A2", shell::key_label(key), cents);
}

}  // namespace daw::hearing
