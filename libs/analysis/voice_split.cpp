/*
 * Cuts the samples into half-overlapping frames, skips the quiet ones, and takes from each
 * remaining spectrum the note with the strongest harmonics and, where there is one, a second note
 * that those harmonics do not explain. The clip's notes, then the choice made shortly before,
 * decide which of the two belongs to the clip. A frame adds a record to both lists or to neither,
 * and afterwards each list is joined into spans on its own. Frames have to be visited in time
 * order, because the last accepted own note carries over to later frames.
 */
#include "analysis/voice_split.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <cstdlib>
#include <optional>
#include <utility>

#include "analysis/median.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

// MIDI note numbers, both ends included: about 165 Hz to about 2637 Hz. The per-note tables have
// kHighNote + 1 entries so that the note itself is the index.
constexpr int kLowNote = 52;
constexpr int kHighNote = 100;

struct Peak {
    double magnitude = 0.0;
    double hz = 0.0;
};

double note_hz(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

// Finds the loudest bin within 6 of the one nearest to f, the higher bin on a tie, and refines its
// frequency with a parabola through the log magnitudes of that bin and its two neighbours.
Peak peak_near(const std::vector<double>& m, double bin_width, double f) {
    const std::int64_t k = core::saturating_cast<std::int64_t>(std::round(f / bin_width));
    // The search and the neighbours it needs read bins k - 7 to k + 7, which must all exist.
    // Elsewhere the magnitude is 0, so a harmonic beyond the spectrum adds nothing to a sum.
    if (k <= 6 || k + 7 >= static_cast<std::int64_t>(m.size())) return {0.0, f};
    auto p = static_cast<std::size_t>(k - 6);
    for (auto i = static_cast<std::size_t>(k - 5); i <= static_cast<std::size_t>(k + 6); ++i) {
        if (m[i] >= m[p]) p = i;
    }
    const double a = std::log(std::max(m[p - 1], 1e-12));
    const double b = std::log(std::max(m[p], 1e-12));
    const double c = std::log(std::max(m[p + 1], 1e-12));
    const double den = a - 2.0 * b + c;
    // The clamp matters when the loudest bin is at the end of the searched range on a rising
    // slope: the parabola's vertex could then lie far outside the bin.
    const double offset = std::fabs(den) > 1e-12 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return {m[p], bin_width * (static_cast<double>(p) + offset)};
}

std::optional<double> refined_pitch(const std::vector<double>& m, double bin_width, int note) {
    const double f = note_hz(note);
    double s = 0.0, weighted = 0.0;
    for (int h = 1; h <= 4; ++h) {
        Peak pk = peak_near(m, bin_width, h * f);
        s += pk.magnitude;
        weighted += pk.magnitude * pk.hz / h;
    }
    if (!(s > 0.0)) return std::nullopt;
    const double pitch = 69.0 + 12.0 * std::log2(weighted / std::max(s, 1e-30) / 440.0);
    if (!(std::fabs(pitch - note) <= 0.5)) return std::nullopt;
    return pitch;
}

struct Record {
    std::size_t frame;
    int note;
    double pitch;
};

// A run ends at a skipped frame or a change of note. Runs shorter than min_frames are dropped, and
// a span's pitch is the median over its frames.
std::vector<NoteSpan> spans_of(const std::vector<Record>& records, std::size_t min_frames, std::size_t frame_len,
                               std::size_t hop, double rate) {
    std::vector<NoteSpan> out;
    std::size_t i = 0;
    while (i < records.size()) {
        std::size_t j = i + 1;
        while (j < records.size() && records[j].frame == records[j - 1].frame + 1 && records[j].note == records[i].note) {
            ++j;
        }
        if (j - i >= min_frames) {
            std::vector<double> pitches;
            for (std::size_t k = i; k < j; ++k) pitches.push_back(records[k].pitch);
            const double first = static_cast<double>(records[i].frame * hop + frame_len / 2) / rate;
            const double last = static_cast<double>(records[j - 1].frame * hop + frame_len / 2) / rate;
            const double quarter = static_cast<double>(hop / 2) / rate;
            // The span reaches half a hop beyond the outer frame centres, so a run of n frames
            // lasts n hops. With 48 kHz and a hop of 4096, frames 10 to 12 have centres from 0.939
            // to 1.109 s and give 0.896 to 1.152 s.
            out.push_back({std::max(first - quarter, 0.0), last + quarter, median_of(std::move(pitches))});
        }
        i = j;
    }
    return out;
}

}  // namespace

VoiceSplit split_voices(std::span<const float> samples, std::uint32_t sample_rate, std::span<const NoteSpan> notes,
                        double min_seconds) {
    VoiceSplit result;
    // Below 12 Hz a frame would hold one sample and the hop none.
    if (sample_rate < 12 || notes.empty()) return result;
    const double rate = static_cast<double>(sample_rate);
    // At 48 kHz, 0.17 s is 8160 samples, rounded up to 8192; the transform's fourfold length then
    // gives bins of about 1.46 Hz.
    const std::size_t frame_len = std::bit_ceil(static_cast<std::size_t>(std::floor(0.17 * rate)));
    const std::size_t hop = frame_len / 2;
    if (samples.size() < frame_len) return result;
    const std::size_t fft_len = 4 * frame_len;
    const double bin_width = rate / static_cast<double>(fft_len);

    std::vector<float> window(frame_len);
    for (std::size_t i = 0; i < frame_len; ++i) {
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frame_len)));
    }

    const std::size_t frame_count = (samples.size() - frame_len) / hop + 1;
    std::vector<double> energy(frame_count, 0.0);
    double loudest = 0.0;
    for (std::size_t v = 0; v < frame_count; ++v) {
        double sum = 0.0;
        for (std::size_t i = 0; i < frame_len; ++i) {
            double x = samples[v * hop + i];
            sum += x * x;
        }
        energy[v] = sum / static_cast<double>(frame_len);
        loudest = std::max(loudest, energy[v]);
    }
    // Frames more than 30 dB below the loudest one are skipped; the absolute floor keeps a silent
    // recording from passing its own gate.
    const double gate = std::max(0.001 * loudest, 1e-10);

    core::ComplexFft<float> fft(fft_len);
    std::vector<std::complex<float>> buffer(fft_len);
    std::vector<double> mags(2 * frame_len + 1);
    std::vector<double> salience(kHighNote + 1), level(kHighNote + 1);
    std::vector<Record> new_records, own_records;
    std::optional<std::pair<std::size_t, int>> last_pair;

    auto nearest_note = [](double midi) { return core::saturating_cast<int>(std::round(midi)); };

    for (std::size_t v = 0; v < frame_count; ++v) {
        if (!(energy[v] >= gate)) continue;
        const std::size_t s = v * hop;
        const double centre = static_cast<double>(s + frame_len / 2) / rate;
        const NoteSpan* clip_note = nullptr;
        for (const NoteSpan& note : notes) {
            if (note.start_sec <= centre && centre < note.end_sec) {
                clip_note = &note;
                break;
            }
        }

        for (std::size_t i = 0; i < frame_len; ++i) buffer[i] = {samples[s + i] * window[i], 0.0f};
        // The transform runs in place, so the zero padding has to be restored for each frame.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frame_len), buffer.end(), std::complex<float>{});
        fft.forward(buffer.data(), buffer.data());
        for (std::size_t k = 0; k < mags.size(); ++k) mags[k] = std::abs(std::complex<double>(buffer[k]));

        int best = kLowNote;
        for (int n = kLowNote; n <= kHighNote; ++n) {
            const double f = note_hz(n);
            double sal = 0.0;
            for (int h = 1; h <= 8; ++h) sal += peak_near(mags, bin_width, h * f).magnitude / h;
            salience[n] = sal;
            level[n] = peak_near(mags, bin_width, f).magnitude;
            if (sal >= salience[best]) best = n;
        }
        const int j = best;
        if (!(level[j] > 1e-9)) continue;
        const double k_hz = peak_near(mags, bin_width, note_hz(j)).hz;

        std::optional<int> second;
        for (int n = kLowNote; n <= kHighNote; ++n) {
            if (n == j) continue;
            const int apart = std::abs(n - j);
            // These distances are where harmonics 2, 3, 4, 5 and 6 fall, rounded to semitones
            // (harmonic 3 is 19.02 above). They are excluded above and below the first note, as
            // are its direct neighbours.
            if (apart < 2 || apart == 12 || apart == 19 || apart == 24 || apart == 28 || apart == 31) continue;
            if (!(salience[n] >= 0.35 * salience[j])) continue;
            if (!(20.0 * std::log10(std::max(level[n] / level[j], 1e-12)) >= -15.0)) continue;
            const double ratio = peak_near(mags, bin_width, note_hz(n)).hz / k_hz;
            const double q = std::round(ratio);
            // Catches higher harmonics too: a measured ratio of 7.01 is within 0.02 of 7 and is
            // taken as a harmonic.
            if (q >= 2.0 && std::fabs(ratio - q) < 0.02) continue;
            if (!second || salience[n] >= salience[*second]) second = n;
        }
        if (!second) continue;
        const int o = *second;

        std::optional<std::pair<int, int>> own_new;
        if (clip_note) {
            const int r = nearest_note(clip_note->pitch_midi);
            if (std::abs(j - r) < 2) own_new = {j, o};
            else if (std::abs(o - r) < 2) own_new = {o, j};
        }
        if (!own_new) {
            int p;
            // Without a matching clip note, the own note of a double stop at most 12 frames back
            // is the reference.
            if (last_pair && v - last_pair->first < 13) {
                p = last_pair->second;
            } else {
                // Otherwise the reference is the latest listed note that ended by this time, and
                // with none the lower of the two notes.
                const double t = clip_note ? clip_note->start_sec : centre;
                std::optional<int> ended;
                for (std::size_t i = notes.size(); i-- > 0;) {
                    if (notes[i].end_sec <= t + 1e-9) {
                        ended = nearest_note(notes[i].pitch_midi);
                        break;
                    }
                }
                p = ended ? *ended : std::min(j, o);
            }
            own_new = std::abs(j - p) <= std::abs(o - p) ? std::pair{j, o} : std::pair{o, j};
        }
        const auto [own, fresh] = *own_new;
        const std::optional<double> fresh_pitch = refined_pitch(mags, bin_width, fresh);
        const std::optional<double> own_pitch = refined_pitch(mags, bin_width, own);
        // Both pitches are needed, which keeps the two record lists on the same frames.
        if (!fresh_pitch || !own_pitch) continue;
        new_records.push_back({v, fresh, *fresh_pitch});
        own_records.push_back({v, own, *own_pitch});
        last_pair = {v, own};
    }

    // At least two frames are required however small min_seconds is; 0.25 s at 48 kHz is 2.93
    // hops, so 3 frames.
    const auto min_frames = std::max<std::size_t>(
        core::saturating_cast<std::size_t>(std::ceil(min_seconds * rate / static_cast<double>(hop))), 2);
    result.new_voice = spans_of(new_records, min_frames, frame_len, hop, rate);
    result.own_voice = spans_of(own_records, min_frames, frame_len, hop, rate);
    return result;
}

}  // namespace daw::analysis
