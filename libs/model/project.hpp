#pragma once
// The project record: the whole song. Field names are the keys of the project file, in file
// order; the comments give each key's default when missing from a file and when it is left out.
// Every record of the model hangs below it. Copying a project is a deep copy in meaning; large
// parts are shared between copies until one is changed (see model/cow.hpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/cow.hpp"
#include "model/error.hpp"
#include "model/ids.hpp"
#include "model/midi.hpp"
#include "model/plugin.hpp"
#include "model/roles.hpp"
#include "model/track.hpp"
#include "model/video_clip.hpp"

namespace daw::model {

// View state saved with the song that does not change its sound. Every key: missing gives the
// empty value, left out when absent or empty. A view with nothing to write is left out whole.
struct ProjectView {
    std::optional<std::pair<double, double>> locators;  // (left, right) seconds; a tuple in the file
    std::vector<TrackId> pinned;                        // at most three
    std::vector<TrackId> automation_off;
    std::vector<TrackId> automation_write;

    // No locators and all three lists empty.
    bool is_empty() const {
        return !locators && pinned.empty() && automation_off.empty() && automation_write.empty();
    }
    bool operator==(const ProjectView&) const = default;
};

// Both keys always written and both required. Valid: numerator 1..32, denominator 2, 4, 8, 16, 32.
struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    bool is_four_four() const { return numerator == 4 && denominator == 4; }
    bool operator==(const TimeSignature&) const = default;
};

// A named section of the timeline. All three keys always written and required.
struct SongPart {
    std::string name;
    double start_sec = 0.0;
    double end_sec = 0.0;
    bool operator==(const SongPart&) const = default;
};

// A reference recording's confirmed time shift. Both keys always written and required.
struct ReferenceAlignment {
    std::filesystem::path path;  // written as text
    double shift_sec = 0.0;
    friend bool operator==(const ReferenceAlignment& a, const ReferenceAlignment& b);
};

struct Project {
    std::string name;                         // required
    std::uint32_t sample_rate = 0;            // required
    double tempo_bpm = 0.0;                   // required
    float master_gain_db = 0.0f;              // required; 32-bit
    CowVec<AudioSource> audio_sources;        // required; always written (also empty)
    CowList<Track> tracks;                    // required; always written (also empty)
    CowVec<MidiMapping> midi_mappings;        // missing: empty; left out when empty
    CowMap<ClipId, Color> clip_colors;        // missing: empty; left out when empty; ascending keys
    CowList<PluginInsert> master_inserts;     // missing: empty; left out when empty
    AutomationLane master_automation;         // missing: empty; left out when empty
    std::vector<SongPart> parts;              // missing: empty; left out when empty
    CowMap<ClipId, Role> clip_roles;          // missing: empty; left out when empty; ascending keys
    std::vector<ReferenceAlignment> references;  // missing: empty; left out when empty
    double grid_offset_sec = 0.0;             // missing: 0; left out when == 0 (-0 too; NaN is written)
    TimeSignature time_signature;             // missing: 4/4; left out when 4/4
    ProjectView view;                         // missing: empty view; left out when is_empty()
    CowVec<VideoSource> video_sources;        // missing: empty; left out when empty
    bool operator==(const Project&) const = default;
};

// The project keys that a file must hold, in the order their absence is reported.
inline constexpr std::string_view kProjectRequiredKeys[] = {
    "name", "sample_rate", "tempo_bpm", "master_gain_db", "audio_sources", "tracks"};

// A new project: the three given values, master gain 0 dB, no grid offset, 4/4, the empty view
// and every list and map empty. Nothing is checked here; validation refuses bad values.
Project project_new(std::string_view name, std::uint32_t sample_rate, double tempo_bpm);
Project project_new_from_string(const std::string& name, std::uint32_t sample_rate, double tempo_bpm);

inline constexpr std::string_view kTimeSignatureRule =
    "a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32";

// Succeeds for numerator 1..32 and denominator 2, 4, 8, 16 or 32.
Result<void> check_time_signature(const TimeSignature& time_signature);
// "{numerator}/{denominator}", e.g. "6/8".
std::string time_signature_text(const TimeSignature& time_signature);
// Pairwise equality of two song-part lists (names byte for byte, times numerically).
bool song_parts_eq(const std::vector<SongPart>& a, const std::vector<SongPart>& b);

}  // namespace daw::model
