/*
 * Builds a playable sampler from a preset file and renders it block by block. Building reads all
 * layers into one shared source store, then gives each layer its voice pool and oscillators, with
 * per-slot state sized in advance. A block is rendered layer by layer into scratch buffers, passes
 * the DC filters and limiter through a callback given to the last layer, then gets the output gain
 * and is copied to the caller. Resetting restores the state a fresh build starts with.
 */
#include "nexus/live_sampler.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "nexus/fxp.hpp"
#include "nexus/records.hpp"
#include "nexus/voice_pool.hpp"

namespace daw::nexus {

namespace {

constexpr float kDcCoefficient = 0.99931973f;
constexpr float kOutputSmoothing = 0.0075f;
constexpr float kLimiterWakeLevel = 3.0517578e-05f;  // 2^-15

struct DcSection {
    float x = 0, y = 0;
};

// `pristine` is a copy of the pool taken before any note; `reset_sampler` assigns it back.
// Playback positions live in the oscillators, outside the pool, and have to be silenced
// separately.
struct PlayerLayer {
    VoicePool pool, pristine;
    std::vector<LayerOscillator> oscillators;
};

float level_law(std::uint8_t level) noexcept {
    // Level over 127, squared, times 4: level 127 gives 4, level 64 about 1.02 and level 0
    // silence.
    const float k = level * 0.007874016f;
    return 4.0f * k * k;
}

}  // namespace

class NexusLiveSampler {
public:
    // Owns the sources that the oscillators in `layers` point into. Being declared first, it is
    // destroyed after them.
    NxsSourceStore store;
    std::vector<std::unique_ptr<PlayerLayer>> layers;
    std::uint32_t block_capacity = 0;
    std::uint8_t master_volume = 0;

    std::array<std::array<DcSection, 4>, 2> dc{};
    std::optional<LegacyLimiterSettings> limiter_settings;
    std::unique_ptr<LegacyLimiter> limiter;
    bool limiter_engaged = false;
    bool ramping = false;
    float target_gain = 0, current_gain = 0, last_gain = 0;

    // Scratch: held by one processing call at a time; a second caller is a fault, never a wait.
    std::atomic<bool> scratch_busy{false};
    std::vector<NoteEvent> events;
    std::vector<float> left, right;
    std::size_t block_length = 0;

    void run_master_stage(std::size_t from, std::size_t count) noexcept {
        float* channels[2] = {left.data() + from, right.data() + from};
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < count; ++i) {
                float x = channels[c][i];
                for (DcSection& s : dc[c]) {
                    // Each of the four sections in series passes changes and lets a constant fade:
                    // a steady input of 1 comes out of the first as 1, 0.99932, 0.99864 and so on
                    // towards 0. The state in `dc` carries over, so chunks must arrive in order
                    // and each only once.
                    const float y = x - s.x + kDcCoefficient * s.y;
                    s.x = x;
                    s.y = y;
                    x = y;
                }
                channels[c][i] = x;
            }
        }
        if (!limiter) return;
        // The limiter is bypassed, along with its delay, until a sample exceeds the wake level.
        // The flag then stays set until a reset, since dropping out in a quiet passage would make
        // the delay jump. The whole chunk goes through, including the frames before the one that
        // woke it.
        for (std::size_t i = 0; i < count && !limiter_engaged; ++i)
            limiter_engaged = std::fabs(channels[0][i]) > kLimiterWakeLevel || std::fabs(channels[1][i]) > kLimiterWakeLevel;
        if (limiter_engaged) limiter->process(std::span(channels[0], count), std::span(channels[1], count));
    }

    const char* apply_output_gain() noexcept {
        // The first layer's level, volume and expression set the gain for the whole mix. `front()`
        // needs at least one layer, which the builder ensures by refusing a preset without any.
        const VoicePool& first = layers.front()->pool;
        if (first.output_level >= 128) return "invalid 7-bit level";
        target_gain = level_law(first.output_level) * first.volume * first.expression;
        if (!std::isfinite(target_gain) || target_gain < 0) return "invalid target gain or smoothing coefficient";
        const std::size_t n = block_length;
        if (std::fabs(target_gain - current_gain) < kGainSnap) {
            current_gain = target_gain;
            ramping = false;
            // Gains very near 1 or 0 become exact, so unity leaves the samples unchanged and zero
            // gives true silence.
            const float g = std::fabs(target_gain - 1.0f) < kGainSnap ? 1.0f
                            : target_gain < kGainSnap                    ? 0.0f
                                                                         : target_gain;
            for (std::size_t i = 0; i < n; ++i) left[i] *= g, right[i] *= g;
        } else {
            ramping = true;
            for (std::size_t i = 0; i < n; ++i) {
                left[i] *= current_gain;
                right[i] *= current_gain;
                // Each sample closes 0.75% of the remaining gap, so about 47% of it is left after
                // 100 samples. `current_gain` survives the block, and the next one continues the
                // ramp without a step.
                current_gain += (target_gain - current_gain) * kOutputSmoothing;
            }
        }
        last_gain = current_gain;
        return nullptr;
    }
};

// The header only declares the sampler type, so the delete has to be compiled here, where the type
// is complete.
void NexusSamplerDeleter::operator()(NexusLiveSampler* sampler) const noexcept { delete sampler; }

Result<NexusSamplerPtr> build_nexus_sampler(const std::filesystem::path& preset_path,
                                            const std::filesystem::path& library_root, std::uint32_t block_capacity,
                                            const ZoneTableLayout& layout) {
    if (block_capacity == 0) return fail("Nexus sampler requires a nonzero host block capacity");
    auto file = read_fxp_file(preset_path, kPresetSizeLimit);
    if (!file) return std::unexpected(file.error());
    auto container = check_fxp_container(*file);
    if (!container) return std::unexpected(container.error());
    const Bytes payload = Bytes(*file).subspan(container->payload_offset, container->payload_length);
    auto decoded = decode_preset_payload(payload);
    if (!decoded) return std::unexpected(decoded.error());
    auto settings = read_preset_revision(*decoded, library_root, 120.0f);
    if (!settings) return std::unexpected(settings.error());

    NexusSamplerPtr sampler(new NexusLiveSampler);
    std::vector<PreparedLayer> prepared;
    for (const LayerSettings& layer : *settings) {
        auto ready = prepare_sampler_zones(layer, sampler->store, layout);
        if (!ready) return std::unexpected(ready.error());
        prepared.push_back(std::move(*ready));
    }
    if (prepared.empty()) return fail("no playable FXP layers");
    sampler->block_capacity = block_capacity;
    // Reserved to the event limit that `process_sampler_block` enforces, so that copying a block's
    // events there never allocates.
    sampler->events.reserve(kMaxBlockEvents);
    sampler->left.assign(block_capacity, 0.0f);
    sampler->right.assign(block_capacity, 0.0f);

    // A second loop, because the oscillators keep raw pointers into the store: they are taken only
    // after the last `prepare_sampler_zones` call has been handed it. Nothing may add sources to
    // the store later.
    for (const PreparedLayer& layer : prepared) {
        auto pool = build_voice_pool(layer, layer.settings.master_volume);
        if (!pool) return std::unexpected(pool.error());
        auto player = std::make_unique<PlayerLayer>();
        player->pool = std::move(*pool);
        for (const PreparedSource& source : layer.sources) {
            LayerOscillator osc;
            osc.left_gain = source.left_gain;
            osc.right_gain = source.right_gain;
            osc.transpose = std::int8_t(source.transpose);
            osc.fine_tune = std::int8_t(source.osc_value_38);
            osc.unison = source.unison;
            // A built-in source is handled first and gets no `source` pointer; the other two kinds
            // need one to look up zones. Only the state vector matching `kind` is sized, one entry
            // per voice slot, and `render_oscillator` indexes it without a check.
            if (source.builtin) {
                osc.kind = OscillatorKind::Wave;
                osc.waves.resize(kVoiceSlots);
            } else {
                osc.source = &sampler->store.sources[source.store_index];
                osc.kind = source.unison ? OscillatorKind::Unison : OscillatorKind::Sample;
                if (source.unison) osc.unisons.resize(kVoiceSlots);
                else osc.samples.resize(kVoiceSlots);
            }
            player->oscillators.push_back(std::move(osc));
        }
        player->pristine = player->pool;
        sampler->layers.push_back(std::move(player));
    }
    // Limiter and master volume are taken from the first prepared layer; the other layers' limiter
    // settings are not used.
    const LayerSettings& first = prepared.front().settings;
    if (first.legacy_limiter) {
        sampler->limiter_settings = first.legacy_limiter;
        sampler->limiter = std::make_unique<LegacyLimiter>(*first.legacy_limiter);
    }
    if (first.master_volume >= 128) return fail("invalid 7-bit level");
    sampler->master_volume = first.master_volume;
    reset_sampler(*sampler);
    return sampler;
}

Result<NexusSamplerPtr> build_nexus_sampler(const std::filesystem::path& preset_path,
                                            const std::filesystem::path& library_root, std::uint32_t block_capacity) {
    return build_nexus_sampler(preset_path, library_root, block_capacity, read_nxs_zone_table);
}

const char* process_sampler_block(NexusLiveSampler& s, std::span<const NoteEvent> events, std::span<float> left,
                                  std::span<float> right) noexcept {
    if (left.size() != right.size() || events.size() > kMaxBlockEvents) return "invalid live FXP block";
    if (s.scratch_busy.exchange(true, std::memory_order_acquire)) return "sampler scratch is private to its processor";
    // Declared only after the flag was won, so a refused second caller cannot clear the first
    // one's claim. From here on every return releases the scratch.
    struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy.store(false, std::memory_order_release); }
    } release{s.scratch_busy};
    if (left.size() > s.block_capacity) return "live FXP block exceeds prepared capacity";

    s.block_length = left.size();
    s.events.assign(events.begin(), events.end());
    const std::span<float> l(s.left.data(), s.block_length), r(s.right.data(), s.block_length);
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    const ChunkStage master{[](void* context, std::size_t from, std::size_t count) noexcept {
                                static_cast<NexusLiveSampler*>(context)->run_master_stage(from, count);
                            },
                            &s};
    for (std::size_t i = 0; i < s.layers.size(); ++i) {
        PlayerLayer& layer = *s.layers[i];
        // Only the last layer carries the master stage, when the earlier layers have already
        // rendered into the same buffers. Passed with each layer, it would advance the filter and
        // limiter state several times per block.
        const bool last = i + 1 == s.layers.size();
        if (const char* error = render_layer_block(layer.pool, layer.oscillators, s.events, l, r, last ? master : ChunkStage{}))
            return error;
    }
    if (const char* error = s.apply_output_gain()) return error;
    // The caller's channels are written only here, so a refused block leaves them as they were,
    // though some voices may already have moved on.
    std::copy(l.begin(), l.end(), left.begin());
    std::copy(r.begin(), r.end(), right.begin());
    return nullptr;
}

void reset_sampler(NexusLiveSampler& s) noexcept {
    for (auto& layer : s.layers) {
        layer->pool = layer->pristine;
        for (auto& osc : layer->oscillators) silence_oscillator(osc);
    }
    s.dc = {};
    if (s.limiter) s.limiter->reset();
    s.limiter_engaged = false;
    s.ramping = false;
    // Starting from zero gain makes the next block fade in: with a target of 4 its first sample is
    // multiplied by 0, the second by 0.03.
    s.target_gain = s.current_gain = 0;
    s.last_gain = level_law(s.master_volume);
}

}  // namespace daw::nexus
