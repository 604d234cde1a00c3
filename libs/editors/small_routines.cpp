#include "editors/small_routines.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace daw::editors {

std::string level_text(float left, float right) {
    const float larger = std::isnan(left) ? right : std::isnan(right) ? left : std::max(left, right);
    if (!(larger > 1e-6f)) return "silence";
    const double dl = 20.0 * std::log10(std::max<double>(left, 1e-9));
    const double dr = 20.0 * std::log10(std::max<double>(right, 1e-9));
    if (std::abs(dl - dr) < 1.0) return fmt::format("{:.1f} dB", std::max(dl, dr));
    return fmt::format("{:.1f} dB left, {:.1f} dB right", dl, dr);
}

std::vector<model::PitchNote> pitched_notes_sorted(const model::Clip& clip) {
    const auto& notes = clip.pitch_map.notes;
    if (std::none_of(notes.begin(), notes.end(), [](const model::PitchNote& n) { return n.pitch_midi != 0.0; }))
        return {};
    std::vector<model::PitchNote> out(notes.begin(), notes.end());
    std::stable_sort(out.begin(), out.end(), [](const model::PitchNote& a, const model::PitchNote& b) {
        return std::strong_order(a.start_sec, b.start_sec) < 0;
    });
    return out;
}

std::vector<std::string> output_lines(std::span<const std::string> texts) {
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        std::string_view rest = text;
        while (true) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            out.emplace_back(line.substr(0, core::utf8_offset(line, 2048)));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return out;
}

std::string three_decimal_text(double value) {
    std::string text = fmt::format("{:.3f}", value);
    if (text.find('.') == std::string::npos) return text;  // inf, nan
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::vector<ValueChoice> other_value_choices(std::span<const double> values, double current) {
    std::vector<ValueChoice> out;
    for (double v : values) {
        if (!(std::abs(v - current) > 0.01)) continue;
        out.push_back({v, three_decimal_text(v)});
    }
    return out;
}

std::vector<ValueChoice> lower_value_choices(std::span<const std::uint32_t> values, std::uint32_t limit) {
    std::vector<ValueChoice> out;
    for (std::uint32_t v : values)
        if (v < limit) out.push_back({static_cast<double>(v), std::to_string(v)});
    return out;
}

std::vector<double> values_at_time(std::span<const std::pair<double, double>> points, double t) {
    std::vector<double> out;
    for (const auto& [time, value] : points)
        if (std::abs(time - t) <= 0.012) out.push_back(value);
    return out;
}

std::vector<std::string> filter_entries(std::span<const std::string> entries, std::string_view filter_lower) {
    std::vector<std::string> out;
    for (const std::string& e : entries)
        if (core::to_lower(e).find(filter_lower) != std::string::npos) out.push_back(e);
    return out;
}

void append_new_ids(std::vector<std::uint64_t>& target, std::span<const std::uint64_t> candidates,
                    std::span<const std::uint64_t> reference) {
    for (std::uint64_t id : candidates)
        if (std::find(reference.begin(), reference.end(), id) == reference.end()) target.push_back(id);
}

DialogOutcome rename_dialog_outcome(DialogOutcome buttons, bool enter, bool escape) {
    DialogOutcome outcome = buttons;
    if (enter) outcome = DialogOutcome::Ok;
    if (escape) outcome = DialogOutcome::Cancel;
    return outcome;
}

std::optional<std::string> part_rename_to_send(const PartRename& rename) {
    const std::string_view name = core::trim_white_space(rename.edit_buffer);
    if (name.empty() || name == rename.old_name) return std::nullopt;
    return std::string(name);
}

}  // namespace daw::editors
