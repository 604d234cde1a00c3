#include "editors/takes_guide.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "editors/quantize.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

using shell::tr;
using shell::tr_format;

namespace {

std::string percent(double strength) { return fmt::format("{:.0f}", strength * 100.0); }

}  // namespace

std::vector<TakeCandidate> take_candidates(const model::Project& project) {
    std::vector<TakeCandidate> out;
    for (const model::Track& track : project.tracks)
        for (const model::Clip& clip : track.clips) {
            const auto source = std::find_if(project.audio_sources.begin(), project.audio_sources.end(),
                                             [&](const model::AudioSource& s) { return s.id == clip.source_id; });
            out.push_back({clip.id, fmt::format("{} · {}", track.name, clip.name),
                           source != project.audio_sources.end() && source->channels == 1,
                           follow_summary(clip).value_or("")});
        }
    return out;
}

void prune_takes_choice(TakesChoice& choice, const std::vector<TakeCandidate>& candidates) {
    const auto known = [&](model::ClipId id) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const TakeCandidate& c) { return c.clip == id; });
    };
    if (choice.guide && !known(*choice.guide)) choice.guide.reset();
    std::erase_if(choice.dubs, [&](model::ClipId id) { return !known(id); });
}

void choose_guide(TakesChoice& choice, model::ClipId clip) {
    choice.guide = clip;
    choice.dubs.erase(clip);
}

std::set<model::ClipId> all_other_dubs(const std::vector<TakeCandidate>& candidates,
                                       std::optional<model::ClipId> guide) {
    std::set<model::ClipId> dubs;
    for (const TakeCandidate& c : candidates)
        if (c.mono && c.clip != guide) dubs.insert(c.clip);
    return dubs;
}

gui::cmd::DubAlignOptions align_request(const std::array<FitOption, 4>& fit) {
    // A strength typed into its slider may lie outside 0 to 100 %.
    const auto fraction = [&fit](std::size_t option) { return std::clamp(fit[option].strength, 0.0, 100.0) / 100.0; };
    gui::cmd::DubAlignOptions o;
    o.timing = fit[kFitTiming].on;
    o.align.hop_ms = 5.0;
    o.align.max_offset_ms = 300.0;
    o.align.smoothing_ms = 20.0;
    o.align.onset_weight = 1.0;
    o.align.timing = fraction(kFitTiming);
    o.align.max_points = 4097;
    o.align.tolerance_ms = 2.0;
    o.align.max_samples = 16777216;
    o.align.max_cells = 120000000;
    if (fit[kFitCurve].on) o.curve = fraction(kFitCurve);
    if (fit[kFitLevel].on) o.level = fraction(kFitLevel);
    if (fit[kFitNotes].on) o.notes_strength = fraction(kFitNotes);
    o.notes_max_cents = 300.0;
    o.notes_min_coverage = 0.3;
    return o;
}

gui::cmd::DubAlignOptions unlink_request() {
    gui::cmd::DubAlignOptions o;
    o.timing = false;
    o.curve = 0.0;
    o.level = 0.0;
    return o;
}

std::optional<gui::GuiCommand> takes_command(const TakesChoice& choice, const gui::cmd::DubAlignOptions& request) {
    if (!choice.guide || choice.dubs.empty()) return std::nullopt;
    // The set is ordered, so the list is in ascending id order.
    return gui::GuiCommand{gui::cmd::AlignDubs{request, {choice.dubs.begin(), choice.dubs.end()}, *choice.guide}};
}

std::string align_button_text(std::size_t dubs) {
    return dubs == 1 ? std::string(tr("Align 1 dub")) : tr_format("Align {} dubs", dubs);
}

bool can_unlink(const TakesChoice& choice, bool caught_up) {
    return choice.guide && !choice.dubs.empty() && caught_up;
}

bool can_align(const TakesChoice& choice, bool caught_up) {
    return can_unlink(choice, caught_up) &&
           std::any_of(choice.fit.begin(), choice.fit.end(), [](const FitOption& f) { return f.on; });
}

bool takes_busy(const TakesChoice& choice, std::uint64_t commands_done, std::uint64_t commands_sent) {
    return commands_done < commands_sent && commands_done < choice.sent_at;
}

bool results_shown(const TakesChoice& choice, const gui::AlignmentSlot* results) {
    return results && results->command_number >= choice.sent_at && choice.guide && results->guide == *choice.guide;
}

std::string dub_result_line(const gui::DubAlignment& entry, const std::vector<TakeCandidate>& candidates) {
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const TakeCandidate& c) { return c.clip == entry.clip; });
    const std::string name =
        found != candidates.end() ? found->description : tr_format("clip {}", entry.clip.value);
    std::vector<std::string> parts;
    if (entry.timing) {
        parts.push_back(tr_format("{} points, mean shift {} ms", entry.timing->points,
                                  fmt::format("{:.0f}", entry.timing->mean_shift_ms)));
        const double moved = std::round(entry.timing->moved_ms);
        if (moved != 0.0) parts.push_back(tr_format("moved {} ms", fmt::format("{:+.0f}", moved)));
    }
    if (entry.notes)
        parts.push_back(tr_format("{}/{} notes, {} cents", entry.notes->matched,
                                  entry.notes->matched + entry.notes->unmatched,
                                  fmt::format("{:.0f}", entry.notes->cents)));
    if (entry.curve) parts.push_back(tr_format("curve {} %", percent(*entry.curve)));
    if (entry.level) parts.push_back(tr_format("level {} %", percent(*entry.level)));
    return tr_format("{}: {}", name, fmt::format("{}", fmt::join(parts, " · ")));
}

}  // namespace daw::editors
