#pragma once
// Part presence: whether the notes of a MIDI part can be heard in a reference recording. The mix
// is rendered with and without the clip; note by note, the rise of the note's harmonics that the
// part brings is compared with the rise the reference shows, and the shares give a verdict per
// song part and for the whole clip.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/measure_compare.hpp"
#include "measure/reference_align.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct NotePresence {
    std::optional<double> with_db;
    std::optional<double> without_db;
    std::optional<double> reference_db;
    std::optional<double> share;  // 0 .. 1.5, when rated
    double time = 0.0;            // song seconds
    std::uint8_t key = 0;
};

struct PresenceRow {
    std::string name;  // a song part's, or "all"
    std::uint64_t notes = 0;
    std::uint64_t decided = 0;
    std::optional<double> presence;  // mean share of the rated notes
    std::string verdict;             // present, faint, absent or unknown
};

struct PartPresence {
    measure::ShiftEstimate alignment;
    std::vector<NotePresence> notes;
    std::vector<PresenceRow> rows;
    model::ClipId clip;
    model::TrackId track;
};

struct PresenceRange {
    double start = 0.0;
    std::optional<double> end;
    bool operator==(const PresenceRange&) const = default;
};

// Without a start or an end in the options the range is the clip's own span; a start given as 0
// is a start like any other.
PresenceRange presence_range(const measure::RenderOptions& options, bool start_given, double clip_start, double clip_duration);

script::AppResult<PartPresence> analyse_part_presence(script::ScriptSession& session, model::ClipId clip,
                                                      const std::string& reference, const measure::RenderOptions& options,
                                                      bool start_given, const measure::CompareOptions& compare);

std::string part_presence_text(const PartPresence& presence);
nlohmann::json part_presence_value(const PartPresence& presence);

}  // namespace daw::diagnose
