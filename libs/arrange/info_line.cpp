/*
 * Computes what the clip information line shows and what its fields send. info_selection picks the
 * clips and the primary one, the text functions format times, and transpose_parts splits cents
 * into the two values shown. info_field_command turns an edited value back into a command through
 * the two cents functions. Nothing here draws or keeps state.
 */
#include "arrange/info_line.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/float_cast.hpp"

namespace daw::arrange {

double nearest(double x) { return std::round(x); }

// 65.25 gives 1:05.250.
std::string info_seconds_text(double t) {
    const std::uint64_t s = core::saturating_cast<std::uint64_t>(std::trunc(t));
    const std::uint64_t ms = core::saturating_cast<std::uint64_t>(std::trunc((t - std::trunc(t)) * 1000.0));
    return fmt::format("{}:{:02}.{:03}", s / 60, s % 60, std::min<std::uint64_t>(ms, 999));
}

std::string info_bars_text(double t, double tempo_bpm, model::TimeSignature signature) {
    const double denominator = signature.denominator == 0 ? 4.0 : signature.denominator;
    // Counts beats of the signature's own note value. Rounding to a millionth keeps a tiny
    // floating-point shortfall from showing the beat before. 2.5 s at 120 is 5 beats in 4/4, shown
    // as 2.2.000, and 10 in 6/8, shown as 2.5.000.
    const double beats = nearest(std::max(t, 0.0) / 60.0 * tempo_bpm / (4.0 / denominator) * 1e6) / 1e6;
    const std::uint64_t n = core::saturating_cast<std::uint64_t>(std::floor(beats));
    const std::uint64_t per_bar = signature.numerator == 0 ? 1 : signature.numerator;
    const std::uint64_t thousandths =
        std::min<std::uint64_t>(core::saturating_cast<std::uint64_t>(std::trunc((beats - std::trunc(beats)) * 1000.0)), 999);
    return fmt::format("{}.{}.{:03}", n / per_bar + 1, n % per_bar + 1, thousandths);
}

// The fine part is signed: 250 splits into 3 and −50, −130 into −1 and −30.
TransposeParts transpose_parts(double transpose_cents) {
    const double s = nearest(transpose_cents / 100.0);
    return {s, transpose_cents - s * 100.0};
}

// 130 cents set to 5 semitones gives 530; set to 12 it would be 1230, so the limit cuts the fine
// part to 0.
double cents_for_semitones(double transpose_cents, double semitones) {
    return std::clamp(nearest(semitones) * 100.0 + transpose_parts(transpose_cents).cents, -1200.0, 1200.0);
}

double cents_for_fine_tune(double transpose_cents, double cents) {
    return std::clamp(transpose_parts(transpose_cents).semitones * 100.0 + nearest(cents), -1200.0, 1200.0);
}

std::vector<model::ClipId> InfoSelection::ids() const {
    std::vector<model::ClipId> out;
    for (const model::Clip* c : clips) out.push_back(c->id);
    return out;
}

// The result points into the project, so use it before tracks or clips change.
InfoSelection info_selection(const model::Project& project, const std::vector<model::ClipId>& selected,
                             std::optional<model::ClipId> focused) {
    InfoSelection s;
    for (const model::Track& t : project.tracks)
        for (const model::Clip& c : t.clips)
            if (c.id == focused || std::find(selected.begin(), selected.end(), c.id) != selected.end()) {
                s.clips.push_back(&c);
                if (c.id == focused) s.primary = &c;
            }
    if (!s.primary && !s.clips.empty()) s.primary = s.clips.front();
    return s;
}

// One absolute value goes to every id: with a primary at 130 cents, Transpose 5 sets them all to
// 530.
std::optional<gui::GuiCommand> info_field_command(InfoField field, const model::Clip& primary,
                                                  std::vector<model::ClipId> ids, double value) {
    switch (field) {
    case InfoField::Volume:
        if (value == primary.gain_db) break;
        return gui::cmd::SetClipsGain{std::move(ids), value};
    case InfoField::Transpose:
        if (value == transpose_parts(primary.transpose_cents).semitones) break;
        return gui::cmd::SetClipsTranspose{std::move(ids), cents_for_semitones(primary.transpose_cents, value)};
    case InfoField::FineTune:
        if (value == transpose_parts(primary.transpose_cents).cents) break;
        return gui::cmd::SetClipsTranspose{std::move(ids), cents_for_fine_tune(primary.transpose_cents, value)};
    }
    return std::nullopt;
}

}  // namespace daw::arrange
