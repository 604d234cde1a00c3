/*
 * Blends a reference recording into the playing mix and measures the energy of both. The control
 * side sets gain and mode through relaxed atomics in the shared ReferencePlayer, while
 * play_reference keeps its filters, sums and fades in a ReferenceFollower that the audio callback
 * passes in for each block. Energies travel back through a ring of atomics: play_reference fills a
 * slot, then raises events_written, and read_reference_events copies slots out and drops those the
 * counter shows were overwritten.
 */
#include "graph/reference_player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/float_cast.hpp"

namespace daw::graph {
namespace {

constexpr float kHalfPi = 1.5707964f;

}  // namespace

ReferencePlayer::ReferencePlayer(SharedAudio reference_audio, std::int64_t offset_frames)
    : event_values(std::make_unique<std::atomic<double>[]>(2 * kReferenceEventSlots)),
      audio(std::move(reference_audio)),
      start_offset(offset_frames),
      gain(std::numeric_limits<float>::quiet_NaN()) {
    for (std::size_t i = 0; i < 2 * kReferenceEventSlots; ++i) event_values[i].store(0.0, std::memory_order_relaxed);
}

SharedReferencePlayer new_reference_player(SharedAudio audio, double offset_seconds) {
    // Without audio the rate is 0, so a finite offset becomes 0. At 48000, 0.5 s gives 24000:
    // timeline frame 0 hears reference frame 24000.
    const double rate = audio ? static_cast<double>(audio->sample_rate) : 0.0;
    const auto offset = core::saturating_cast<std::int64_t>(std::round(offset_seconds * rate));
    return std::make_shared<ReferencePlayer>(std::move(audio), offset);
}

void set_reference_gain(ReferencePlayer& player, std::optional<double> gain_db) {
    if (!gain_db) {
        player.gain.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        return;
    }
    const auto db = static_cast<float>(*gain_db);
    // -6 dB gives about 0.501. A NaN or infinite result counts as no gain, since play_reference
    // tests for a finite value.
    player.gain.store(std::pow(10.0f, db / 20.0f), std::memory_order_relaxed);
}

void set_reference_mode(ReferencePlayer& player, bool listening) {
    // This only moves the fade's target; play_reference does the crossfade over the frames that
    // follow.
    player.listening.store(listening, std::memory_order_relaxed);
}

std::vector<ReferenceEvent> read_reference_events(const ReferencePlayer& player, std::uint64_t& read_position) {
    // Acquire pairs with the release store in play_reference, so the values of the slots counted
    // here are visible.
    const std::uint64_t end = player.events_written.load(std::memory_order_acquire);
    // With 300 written, the ring reaches back to event 172; a reader still at 100 loses 72.
    const std::uint64_t oldest = end > kReferenceEventSlots ? end - kReferenceEventSlots : 0;
    const std::uint64_t first = std::max(read_position, oldest);
    std::vector<ReferenceEvent> events;
    for (std::uint64_t j = first; j < end; ++j) {
        const std::size_t slot = j % kReferenceEventSlots;
        events.push_back({player.event_values[2 * slot].load(std::memory_order_relaxed),
                          player.event_values[2 * slot + 1].load(std::memory_order_relaxed)});
    }
    read_position = end;
    // Slots the writer may have reused while we copied are dropped from the front.
    const std::uint64_t end2 = player.events_written.load(std::memory_order_acquire);
    // If first is 172 and the count has meanwhile reached 305, events 172 to 176 are dropped. The
    // limit to events.size() covers a writer that has passed the whole copy.
    if (end2 > kReferenceEventSlots && end2 - kReferenceEventSlots > first) {
        const std::uint64_t stale = std::min<std::uint64_t>(end2 - kReferenceEventSlots - first, events.size());
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(stale));
    }
    return events;
}

ReferenceFollower new_reference_follower(std::uint32_t sample_rate) {
    ReferenceFollower f;
    f.mix_filter = dsp::k_weighting_filter(sample_rate);
    f.reference_filter = dsp::k_weighting_filter(sample_rate);
    f.window = std::max<std::uint64_t>(sample_rate / 10, 1);
    const float rate = static_cast<float>(sample_rate);
    // At 48000 this is 1/2400 a frame, so a full fade takes 2400 frames.
    f.fade_step = 1.0f / (0.05f * rate);
    f.gain_smoothing = 1.0f - std::exp(-1.0f / (0.3f * rate));
    f.mix_amount = 0.0f;
    f.smoothed_gain = std::numeric_limits<float>::quiet_NaN();
    return f;
}

void play_reference(ReferenceFollower& f, ReferencePlayer& player, std::uint64_t position,
                    std::span<float> left, std::span<float> right) {
    // After a jump the unfinished window is dropped, so no pair averages two places on the
    // timeline. The filters and fades run on.
    if (!f.continuing || f.next_position != position) {
        f.mix_sum = 0.0;
        f.reference_sum = 0.0;
        f.count = 0;
    }
    f.continuing = true;
    f.next_position = position + left.size();

    const float gain = player.gain.load(std::memory_order_relaxed);
    const bool heard = std::isfinite(gain);
    // Clearing the gain also sends the target to 0, so the reference fades out at its last
    // smoothed gain.
    const float target = heard && player.listening.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    // The first gain is taken whole: smoothing from NaN would stay NaN and reach the output.
    if (heard && !std::isfinite(f.smoothed_gain)) f.smoothed_gain = gain;

    const DecodedAudio* audio = player.audio.get();
    const std::vector<float>* ch0 = audio && !audio->channels.empty() ? &audio->channels[0] : nullptr;
    // A mono reference plays on both sides. Both channels are read up to the first one's length,
    // so the second must be no shorter.
    const std::vector<float>* ch1 = audio && audio->channels.size() > 1 ? &audio->channels[1] : ch0;
    const std::uint64_t length = ch0 ? ch0->size() : 0;

    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Frame k of the reference, in wrapping arithmetic: negative k falls outside as a huge value.
        const std::uint64_t k = position + i + static_cast<std::uint64_t>(player.start_offset);
        const bool inside = static_cast<std::int64_t>(k) >= 0 && k < length;
        const float ref_left = inside ? (*ch0)[k] : 0.0f;
        const float ref_right = inside ? (*ch1)[k] : 0.0f;

        // Measured before the blend below overwrites the mix, and also while the reference is
        // unheard or outside its audio, where it counts as silence.
        f.mix_sum += dsp::k_weighting_step(f.mix_filter, left[i], right[i]).first;
        f.reference_sum += dsp::k_weighting_step(f.reference_filter, ref_left, ref_right).first;
        f.count += 1;
        if (f.count >= f.window) {
            auto& p = player;
            const std::uint64_t w = p.events_written.load(std::memory_order_relaxed);
            const std::size_t slot = w % kReferenceEventSlots;
            const double count = static_cast<double>(f.count);
            p.event_values[2 * slot].store(f.mix_sum / count, std::memory_order_relaxed);
            p.event_values[2 * slot + 1].store(f.reference_sum / count, std::memory_order_relaxed);
            // Published last, so a reader that sees the new count also sees both values.
            p.events_written.store(w + 1, std::memory_order_release);
            f.mix_sum = 0.0;
            f.reference_sum = 0.0;
            f.count = 0;
        }

        if (f.mix_amount != target) {
            f.mix_amount = target > f.mix_amount ? f.mix_amount + f.fade_step : f.mix_amount - f.fade_step;
            // Rounded steps need not land on 0 or 1; the clamp makes the fade end exactly on its
            // target.
            f.mix_amount = std::clamp(f.mix_amount, 0.0f, 1.0f);
        }
        // The mix passes through unaltered here, and the gain glide pauses until the reference is
        // heard again.
        if (f.mix_amount == 0.0f) continue;
        if (heard) f.smoothed_gain += (gain - f.smoothed_gain) * f.gain_smoothing;
        // Halfway, sine and cosine are both about 0.707, so their squares still add up to 1.
        const float a = f.mix_amount * kHalfPi;
        const float s = std::sin(a) * f.smoothed_gain;
        const float c = std::cos(a);
        left[i] = ref_left * s + left[i] * c;
        right[i] = ref_right * s + right[i] * c;
    }
}

}  // namespace daw::graph
