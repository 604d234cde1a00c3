#pragma once
// Audio sources, audio clips and their warp and pitch maps. Field names are the keys of the
// project file, in file order; the comments give each key's default when missing from a file
// and when it is left out on writing.
//
// Clocks (seconds): timeline time from the song's start; clip time = timeline time -
// timeline_start_sec; clip source time = source time - source_offset_sec. Warp points pair clip
// source time with clip time; pitch notes lie on the clip source clock.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/cow.hpp"
#include "model/ids.hpp"

namespace daw::model {

struct WarpPoint {
    double source_sec = 0.0;    // required; clip source time
    double timeline_sec = 0.0;  // required; clip time
    bool operator==(const WarpPoint&) const = default;
};

// No points: no warp. Otherwise a piecewise-linear map from (0, 0) to (used material, clip length).
struct WarpMap {
    CowSeq<WarpPoint> points;  // required; always written, also when empty
    // Point by point even where both share their blocks: a map holding a NaN equals nothing.
    friend bool operator==(const WarpMap& a, const WarpMap& b) {
        return a.points.size() == b.points.size() && std::equal(a.points.begin(), a.points.end(), b.points.begin());
    }
};

struct PitchNote {
    double start_sec = 0.0;      // required; clip source time
    double end_sec = 0.0;        // required
    double pitch_midi = 0.0;     // required; detected pitch as a MIDI note number
    double shift_cents = 0.0;    // required
    std::uint8_t voice_id = 0;   // missing: 0; always written
    double straighten = 0.0;     // missing: 0; always written
    double vibrato = 1.0;        // missing: 1 (keeps the vibrato); always written
    double formant_cents = 0.0;  // missing: 0; always written
    double tilt = 0.0;           // missing: 0; always written; semitones
    double gain_db = 0.0;        // missing: 0; always written (64-bit, unlike a clip's gain)
    // Hand-drawn pitch line: (clip source time s, semitones relative to the note), each written
    // as a two-element tuple. Missing: empty; left out when empty.
    std::vector<std::pair<double, double>> drawn;
    bool operator==(const PitchNote&) const = default;
};

struct PitchMap {
    CowVec<PitchNote> notes;  // required; always written, also when empty
    bool operator==(const PitchMap&) const = default;
};

// Written as the bare name ("Spectral", "Voice").
enum class ClipAlgorithm : std::uint8_t { Spectral, Voice };

struct PitchFollow {
    ClipId guide;           // required
    double strength = 0.0;  // required; 0..1
    bool operator==(const PitchFollow&) const = default;
};

struct LevelFollow {
    ClipId guide;           // required
    double strength = 0.0;  // required; 0..1
    bool operator==(const LevelFollow&) const = default;
};

// One audio file the project uses. All six keys required and always written.
struct AudioSource {
    AudioSourceId id;
    std::filesystem::path path;        // written as text
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t duration_frames = 0;
    std::string content_hash;          // "sha256:<64 hex digits>" or empty
    friend bool operator==(const AudioSource& a, const AudioSource& b);
};

// An audio clip. Twelve keys always written; the last four only when not at their default.
struct Clip {
    ClipId id;                        // required
    std::string name;                 // required
    AudioSourceId source_id;          // required
    double timeline_start_sec = 0.0;  // required
    double source_offset_sec = 0.0;   // required
    double duration_sec = 0.0;        // required
    float gain_db = 0.0f;             // required; 32-bit
    WarpMap warp_map;                 // required; always written
    PitchMap pitch_map;               // required; always written
    ClipAlgorithm algorithm = ClipAlgorithm::Spectral;  // missing: Spectral; always written
    std::optional<PitchFollow> pitch_follow;  // missing: absent; always written ("None" when absent)
    std::optional<LevelFollow> level_follow;  // missing: absent; always written ("None" when absent)
    double transpose_cents = 0.0;     // missing: 0; left out when == 0 (-0 too; NaN is written)
    bool muted = false;               // missing: false; left out when false
    double fade_in_sec = 0.0;         // missing: 0; left out when == 0 (-0 too; NaN is written)
    double fade_out_sec = 0.0;        // missing: 0; left out when == 0 (-0 too; NaN is written)
    bool operator==(const Clip&) const = default;
};

}  // namespace daw::model
