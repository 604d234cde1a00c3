#pragma once
// Hits, their regularity and the fall of the level after them, on the 5 ms power envelopes of a
// recording's mid signal, for the mix description. The central tool is an autocorrelation of a
// 10 ms curve over the active frames looking for the strongest repetition between 0.2 s and 2 s.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace daw::analysis {

struct Periodicity {
    double strength = 0.0;  // 0..1
    std::optional<double> period_sec;
    bool operator==(const Periodicity&) const = default;
};

struct BandHits {
    std::string band;         // a perception band name or "all"
    double rate = 0.0;        // hits per active second
    double regularity = 0.0;  // 0..1
    std::optional<double> period_sec;
    bool operator==(const BandHits&) const = default;
};

// Autocorrelation over lags of 0.2 to 2 s of the flagged (active) 10 ms values around their mean.
// Under 300 flagged frames (3 s), or with no variation, the strength is 0 and there is no period.
// The shortest clearly periodic lag wins unless a longer one is at least 15% stronger.
Periodicity frame_periodicity(std::span<const double> values, std::span<const std::uint8_t> flags);

// Periodicity of an impulse train of the hit times on a 10 ms grid, each hit widened to +-2 frames.
Periodicity onset_periodicity(std::span<const double> hits, double duration_sec, std::span<const std::uint8_t> flags);

// Hit times of a power envelope (rise 6 dB, range 30 dB, gap 80 ms) and their number per active
// second (0 when nothing is active).
std::pair<std::vector<double>, double> hit_rate(std::span<const float> envelope, double hop_sec, double active_sec);

// The hits within 10 dB of the loud ones (the level at nine tenths of the sorted levels), each
// at the loudest of its first six frames of the power envelope.
std::vector<double> loud_hits(std::span<const double> hits, std::span<const float> envelope, double hop_sec);

struct HitDecay {
    double db = 0.0;       // the fall
    bool to_floor = false;  // the level it fell to is the envelope's floor
    bool operator==(const HitDecay&) const = default;
};

// Per hit whose envelope reaches `offset` frames further: the loudest of its first six frames minus
// the level `offset` frames after it, in dB, and whether that level lies at `floor_db` (the level
// under which the envelope was raised to it).
std::vector<HitDecay> hit_decays(std::span<const double> hits, double hop_sec, std::span<const double> envelope_db,
                                 std::uint64_t offset, double floor_db);

struct Strokes;

// Where the hits keep a steady beat, its period as the tempo finder reads it: a tempo from the
// bass band's hits (the whole signal's when the bass has fewer than 16), at the level the strokes
// of the whole signal and its bands mark as the beat (`beat_level`). Elsewhere the period at
// which the level rises repeat. `kicks` (the bass band's loud hits) tell a bar of kicks from a beat.
std::optional<double> beat_period_of(std::optional<double> rise_period, std::span<const double> bass_hits,
                                     std::span<const double> hits, const Strokes& strokes,
                                     std::span<const double> kicks = {});

}  // namespace daw::analysis
