#pragma once
// The "Align takes" window's choices and texts, apart from its drawing: the take candidates of a
// project, the guide and dubs kept valid as the project changes, the request that Align and
// Unlink send, when they may, and the lines of the results the worker publishes.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/backend.hpp"
#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::editors {

// An audio clip that can be a guide or a dub.
struct TakeCandidate {
    model::ClipId clip;
    std::string description;  // "{track} · {clip}"
    bool mono = false;        // its source has exactly one channel: only such clips can be fitted
    std::string follows;      // "follows curve 60 % of clip 3, level …", empty when it follows nothing
};

// Every audio clip of every track, in track order and clip order within a track.
std::vector<TakeCandidate> take_candidates(const model::Project& project);

enum FitKind : std::size_t { kFitTiming, kFitNotes, kFitCurve, kFitLevel };
struct FitOption {
    double strength = 100.0;  // percent
    bool on = false;
};

struct TakesChoice {
    std::optional<model::ClipId> guide;
    std::set<model::ClipId> dubs;
    std::array<FitOption, 4> fit{{{100.0, true}, {100.0, true}, {100.0, false}, {100.0, false}}};
    std::uint64_t sent_at = 0;  // commands sent right after the last request
};

// Drops a guide and dubs that no longer name a candidate (a deleted clip).
void prune_takes_choice(TakesChoice& choice, const std::vector<TakeCandidate>& candidates);
// Makes `clip` the guide; it can no longer be a dub.
void choose_guide(TakesChoice& choice, model::ClipId clip);
// "All others": every mono candidate but the guide.
std::set<model::ClipId> all_other_dubs(const std::vector<TakeCandidate>& candidates,
                                       std::optional<model::ClipId> guide);

// What Align asks for with these fit options, and what Unlink asks for.
gui::cmd::DubAlignOptions align_request(const std::array<FitOption, 4>& fit);
gui::cmd::DubAlignOptions unlink_request();
// The command, with the dubs in ascending id order; none without a guide or a dub.
std::optional<gui::GuiCommand> takes_command(const TakesChoice& choice, const gui::cmd::DubAlignOptions& request);

std::string align_button_text(std::size_t dubs);
bool can_align(const TakesChoice& choice, bool caught_up);
bool can_unlink(const TakesChoice& choice, bool caught_up);
// The sent request is not done yet.
bool takes_busy(const TakesChoice& choice, std::uint64_t commands_done, std::uint64_t commands_sent);
// The published results belong to the last request and the current guide.
bool results_shown(const TakesChoice& choice, const gui::AlignmentSlot* results);
// "{dub}: 12 points, mean shift 3 ms · moved -50 ms · 8/9 notes, 14 cents · curve 60 % · level 80 %".
std::string dub_result_line(const gui::DubAlignment& entry, const std::vector<TakeCandidate>& candidates);

}  // namespace daw::editors
