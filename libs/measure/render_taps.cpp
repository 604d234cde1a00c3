/*
 * Renders a copy of the project once while taps on chosen tracks and on the mix analyse the audio,
 * and returns the analyses instead of a file. Each entry point prepares the render with
 * prepare_tap_render, makes one tap per track in the order asked for, runs Prepared::render and
 * only then finishes the taps. Track taps are handed to the graph in a list, while the mix tap is
 * fed by the master callback, which has to keep the position itself. Tapped renders go through the
 * session's render cache, and render_for_audibility also keeps its last analysis there.
 */
#include "measure/render_taps.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "measure/deferred_tap.hpp"
#include "measure/render_cache.hpp"
#include "measure/render_layer.hpp"
#include "graph/chain_probe.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

// Collects band frames and power per time step from the same blocks, so one render serves both.
// The constructor's start and frames fix the range that both accumulators cover.
class AudibilityTap final : public DeferredTap {
public:
    AudibilityTap(AnalysisWorkers& workers, std::uint32_t rate, std::uint64_t start, std::uint64_t frames)
        : DeferredTap(workers),
          bands_(rate, start, frames),
          powers_(analysis::new_energy_bins(rate, start, frames)),
          frames_(frames) {}

    // Callable only on an rvalue because it moves bands_ out; the tap must not be used afterwards.
    // DeferredTap::finish comes first, since blocks may be analysed on the workers and the
    // accumulators are complete only after the last of them.
    TapAnalysis finish(model::TrackId id) && {
        DeferredTap::finish();
        return TapAnalysis{id, analysis::finish_band_frames_with_cross(std::move(bands_)),
                           power_frames_of(powers_, frames_)};
    }

protected:
    void analyse(std::uint64_t position, std::span<const float> left, std::span<const float> right) override {
        analysis::push_stereo_block(bands_, position, left, right);
        analysis::accumulate_band_energy(powers_, position, left, right);
    }

private:
    analysis::BandFramesAnalyser bands_;
    analysis::EnergyBins powers_;
    std::uint64_t frames_;
};

// The lighter tap for reports that need nothing but power, with no band analysis.
class PowerTap final : public DeferredTap {
public:
    PowerTap(AnalysisWorkers& workers, std::uint32_t rate, std::uint64_t start, std::uint64_t frames)
        : DeferredTap(workers), powers_(analysis::new_energy_bins(rate, start, frames)), frames_(frames) {}

    // Ends the deferred work before reading powers_, as in AudibilityTap, but moves nothing out.
    std::vector<float> finish() {
        DeferredTap::finish();
        return power_frames_of(powers_, frames_);
    }

protected:
    void analyse(std::uint64_t position, std::span<const float> left, std::span<const float> right) override {
        analysis::accumulate_band_energy(powers_, position, left, right);
    }

private:
    analysis::EnergyBins powers_;
    std::uint64_t frames_;
};

// Feeds the mono sum of each block to the spectrum analyser and, when second is set, to the
// resonance analyser as well. Whether resonances_ holds a value is the only record of that choice.
class SpectrumTap final : public DeferredTap {
public:
    SpectrumTap(AnalysisWorkers& workers, std::uint32_t rate, std::uint64_t start, std::uint64_t frames, bool second)
        : DeferredTap(workers),
          spectrum_(analysis::spectrum_analyser(rate, start, frames)),
          start_(start),
          end_(start + frames) {
        if (second) resonances_ = analysis::new_resonance_analyser(rate);
    }

    TapSpectra finish(model::TrackId id) && {
        DeferredTap::finish();
        // The spectrum is left empty here because it is the average of the frames, which have to
        // be in place first. A resonance input shorter than a full block travels along unprocessed
        // inside the analyser.
        TapSpectra out{id, analysis::spectrum_finish(std::move(spectrum_)), {}, std::move(resonances_)};
        out.spectrum = average_spectrum(out.frames);
        return out;
    }

protected:
    void analyse(std::uint64_t position, std::span<const float> left, std::span<const float> right) override {
        // The buffer is a member so that its memory is reused from block to block. Its size
        // follows the shorter channel, which keeps both reads below in range.
        mono_.resize(std::min(left.size(), right.size()));
        for (std::size_t i = 0; i < mono_.size(); ++i) mono_[i] = (left[i] + right[i]) * 0.5f;
        analysis::spectrum_feed(spectrum_, position, mono_);
        if (!resonances_) return;
        for (std::size_t i = 0; i < mono_.size(); ++i) {
            const std::uint64_t at = position + i;
            // The resonance analyser is given samples without a position, so those outside the
            // range are dropped here. The end is exclusive: start 48000 with 96000 frames takes
            // positions 48000 to 143999.
            if (at < start_ || at >= end_) continue;
            resonances_->input.push_back(mono_[i]);
            // Blocks from the render need not match kResonanceBlock, so samples gather across
            // calls until exactly one block is full. Clearing the input afterwards starts the next
            // one.
            if (resonances_->input.size() == analysis::kResonanceBlock) {
                analysis::process_resonance_block(*resonances_);
                resonances_->input.clear();
            }
        }
    }

private:
    analysis::SpectrumAnalyser spectrum_;
    std::optional<analysis::ResonanceAnalyser> resonances_;
    std::vector<float> mono_;
    std::uint64_t start_;
    std::uint64_t end_;
};

// Workers for the analyses of `taps` deferred taps; none (the render thread analyses) for one
// thread.
std::size_t tap_threads(std::size_t taps, const RenderOptions& options) {
    const std::size_t n = analysis_worker_count(taps, options.threads);
    return n > 1 ? n : 0;
}

// A tapped render of the copy, through the render cache: tracks the cache holds are replayed, the
// others are captured and stored for the next report.
struct Prepared {
    graph::RenderGraph graph;
    graph::ExportSettings settings;
    std::uint64_t frames = 0;
    // What the cache holds for this render; captures is made from it, and store_cached_renders
    // needs both after the render.
    std::optional<CacheLookup> lookup;
    std::optional<graph::TrackCaptureSet> captures;
    RenderPluginWatch plugins;

    // Meant to run once per Prepared, as it moves the captures away. The plug-in watch is finished
    // before the render's own result is looked at, so its error wins when a lost plug-in has also
    // stopped the render. Storing comes last, so a failed or cancelled render puts nothing in the
    // cache.
    AppResult<graph::TrackTapList> render(script::ScriptSession& session, graph::TrackTapList taps,
                                          const graph::MasterBlockCallback& on_mix, const RenderProgressScope& scope) {
        auto used = graph::render_with_taps(graph, settings, std::move(taps), on_mix, plugins.stop_when_gone(scope.callback()),
                                            &captures);
        if (auto ok = plugins.finish(session); !ok) return std::unexpected(ok.error());
        if (!used) return std::unexpected(render_error(used.error()));
        store_cached_renders(session, graph, lookup, std::move(captures));
        return std::move(*used);
    }
};

// The steps build on each other: the plan needs the graph's sample rate and end frame, the cache
// lookup needs the graph and the plan, and the capture set needs the lookup. The range is checked
// first so that a bad one fails before the project is copied.
AppResult<Prepared> prepare_tap_render(script::ScriptSession& session, const RenderOptions& options) {
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    const RenderCopy copy = project_copy_for_render(session);
    auto graph = prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    Prepared p{std::move(*graph), {}, 0, std::nullopt, std::nullopt, RenderPluginWatch(session, copy)};
    p.settings = render_plan(options, p.graph.sample_rate, p.graph.end_frame);
    // The length the taps are built for; 0 when the plan sets no frame count.
    p.frames = p.settings.frames.value_or(0);
    auto frames = graph::export_frame_count(p.graph, p.settings);
    p.lookup = lookup_cached_renders(session, copy.project, p.graph, p.settings, frames.value_or(0));
    p.captures = capture_set(p.lookup);
    return p;
}

}  // namespace

// The render behind render_for_audibility, without the memo.
AppResult<AudibilityRender> render_audibility_taps(script::ScriptSession& session, const RenderOptions& options,
                                                   const std::vector<model::TrackId>& tracks, bool keep_mix);

// The audibility, vocal ride and stereo reports analyse the same tapped render; the analysis is
// kept for as long as nothing that shapes it changes: the project, the plug-ins' own states and
// the range.
struct TapRenderMemo {
    // The state of the session that the analysis was made from; holds compares it with the present
    // one.
    MemoSource source;
    RenderOptions range;
    std::vector<model::TrackId> tracks;
    AudibilityRender render;

    // Tracks are compared in order, because the results are stored in that order: a memo for 1, 2
    // does not serve 2, 1. An absent end matches only another absent end. The session is checked
    // last, and only when the options already match.
    bool holds(const script::ScriptSession& session, const RenderOptions& o,
               const std::vector<model::TrackId>& wanted) const {
        return range.start == o.start && range.end == o.end && range.pre_roll == o.pre_roll && range.tail == o.tail &&
               range.master == o.master && tracks == wanted && source.holds(session);
    }
};

// The last bin is usually only partly filled, so its sum is divided by the frames it really holds;
// a full hop would make the ending look too quiet. With a hop of 4800 and 10000 frames there are
// three bins and the last holds 10000 - 9600 = 400.
std::vector<float> power_frames_of(const analysis::EnergyBins& bins, std::uint64_t total_frames) {
    std::vector<float> out = analysis::energy_bins_powers(bins);
    if (out.empty() || bins.hop == 0) return out;
    const std::uint64_t held = total_frames - (out.size() - 1) * bins.hop;
    // A full last bin keeps its value. So does a total shorter than the earlier bins, where the
    // unsigned subtraction wraps far above the hop.
    if (held > 0 && held < bins.hop)
        out.back() = static_cast<float>(bins.bins.back() / static_cast<double>(held));
    return out;
}

AppResult<OutputPowers> render_output_powers(script::ScriptSession& session, const RenderOptions& options,
                                             const std::vector<model::TrackId>& tracks) {
    RenderProgressScope scope(session, "outputs");
    auto prepared = prepare_tap_render(session, options);
    if (!prepared) return std::unexpected(prepared.error());
    const std::uint32_t rate = prepared->graph.sample_rate;
    // Declared before the taps, which refer to it, so that it is destroyed after them.
    AnalysisWorkers workers(tap_threads(tracks.size(), options), "output powers");
    std::vector<std::shared_ptr<PowerTap>> taps;
    graph::TrackTapList list;
    for (model::TrackId id : tracks) {
        taps.push_back(std::make_shared<PowerTap>(workers, rate, prepared->settings.start, prepared->frames));
        list.emplace_back(id, taps.back());
    }
    // The empty callback means that the mix is not analysed here. The list is moved away, but taps
    // shares ownership, so the results can still be read below.
    auto used = prepared->render(session, std::move(list), {}, scope);
    if (!used) return std::unexpected(used.error());
    OutputPowers out;
    for (const auto& tap : taps) out.tracks.push_back(tap->finish());
    // An empty set of bins is made just to learn the hop: 4800 frames at 48000 Hz would be 0.1 s.
    out.block_seconds = static_cast<double>(analysis::new_energy_bins(rate, 0, 0).hop) / static_cast<double>(rate);
    return out;
}

// Averages band by band, so 0.2 and 0.4 give 0.3, and returns kThirdOctaveBands values even
// without frames, then all 0. A frame with fewer bands adds nothing to the missing ones but still
// counts in the divisor. The sums are doubles to limit rounding over many frames.
std::vector<float> average_spectrum(const std::vector<analysis::SpectrumFrame>& frames) {
    std::vector<double> sums(analysis::kThirdOctaveBands, 0.0);
    for (const auto& frame : frames)
        for (std::size_t b = 0; b < std::min(frame.size(), sums.size()); ++b) sums[b] += frame[b];
    std::vector<float> out(sums.size(), 0.0f);
    if (frames.empty()) return out;
    for (std::size_t b = 0; b < sums.size(); ++b) out[b] = static_cast<float>(sums[b] / static_cast<double>(frames.size()));
    return out;
}

// The range and the plug-ins are checked before the memo, so a stored analysis never hides an
// error that a fresh render would report. A call with keep_mix neither reads nor replaces the
// memo: stored renders have no mix audio, and keeping it would hold both channels of the whole
// range in memory.
AppResult<AudibilityRender> render_for_audibility(script::ScriptSession& session, const RenderOptions& options,
                                                  const std::vector<model::TrackId>& tracks, bool keep_mix) {
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    if (auto ok = check_session_plugins(session); !ok) return std::unexpected(ok.error());
    RenderCache& cache = session_render_cache(session);
    if (!keep_mix && cache.enabled && cache.tap_memo && cache.tap_memo->holds(session, options, tracks))
        return cache.tap_memo->render;
    auto fresh = render_audibility_taps(session, options, tracks, keep_mix);
    // A failed render leaves the earlier memo in place; holds decides whether it still fits the
    // next call.
    if (fresh && !keep_mix && cache.enabled)
        cache.tap_memo = std::make_shared<const TapRenderMemo>(
            TapRenderMemo{MemoSource::of(session), options, tracks, *fresh});
    return fresh;
}

AppResult<AudibilityRender> render_audibility_taps(script::ScriptSession& session, const RenderOptions& options,
                                                   const std::vector<model::TrackId>& tracks, bool keep_mix) {
    RenderProgressScope scope(session, "audibility");
    auto prepared = prepare_tap_render(session, options);
    if (!prepared) return std::unexpected(prepared.error());
    const std::uint32_t rate = prepared->graph.sample_rate;
    const std::uint64_t start = prepared->settings.start;
    const std::uint64_t frames = prepared->frames;

    // One more than the tracks, for the mix tap.
    AnalysisWorkers workers(tap_threads(tracks.size() + 1, options), "audibility");
    std::vector<std::shared_ptr<AudibilityTap>> taps;
    graph::TrackTapList list;
    for (model::TrackId id : tracks) {
        taps.push_back(std::make_shared<AudibilityTap>(workers, rate, start, frames));
        list.emplace_back(id, taps.back());
    }
    const auto mix_tap = std::make_shared<AudibilityTap>(workers, rate, start, frames);
    AudibilityRender out;
    if (keep_mix) {
        out.mix.emplace();
        out.mix->left.reserve(frames);
        out.mix->right.reserve(frames);
    }
    // The master callback passes samples without a position, so it is counted here from the start
    // of the range: with blocks of 512 from 48000, the second is pushed at 48512. It has to
    // advance before the early return below, or without keep_mix every block would land on the
    // same position.
    std::uint64_t mix_position = start;
    const graph::MasterBlockCallback on_mix = [&](std::span<const float> l, std::span<const float> r) {
        mix_tap->push(mix_position, l, r);
        mix_position += l.size();
        if (!out.mix) return;
        out.mix->left.insert(out.mix->left.end(), l.begin(), l.end());
        out.mix->right.insert(out.mix->right.end(), r.begin(), r.end());
    };
    auto used = prepared->render(session, std::move(list), on_mix, scope);
    if (!used) return std::unexpected(used.error());

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // A track the graph did not tap keeps the silent analyses of its untouched tap.
        out.tracks.push_back(std::move(*taps[i]).finish(tracks[i]));
    }
    // The ID 0 only fills the parameter; the mix's bands and powers are taken and the ID is
    // dropped.
    TapAnalysis mix = std::move(*mix_tap).finish(model::TrackId{0});
    out.mix_bands = std::move(mix.bands);
    out.mix_powers = std::move(mix.powers);
    out.sample_rate = rate;
    out.start_frame = start;
    // An analyser over zero frames, made only to read its hop, since the taps' own analysers have
    // been moved out by now.
    const analysis::BandFramesAnalyser probe(rate, start, 0);
    out.band_step = static_cast<double>(probe.hop()) / static_cast<double>(rate);
    out.power_step = static_cast<double>(analysis::new_energy_bins(rate, start, 0).hop) / static_cast<double>(rate);
    return out;
}

// second_analysis applies to the track taps alone; the mix tap is always made without the
// resonance analyser. The range is checked before the progress scope is opened.
AppResult<SpectraRender> render_tap_spectra(script::ScriptSession& session, const RenderOptions& options,
                                            const std::vector<model::TrackId>& tracks, bool second_analysis) {
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    RenderProgressScope scope(session, "match reference");
    auto prepared = prepare_tap_render(session, options);
    if (!prepared) return std::unexpected(prepared.error());
    const std::uint32_t rate = prepared->graph.sample_rate;
    const std::uint64_t start = prepared->settings.start;
    const std::uint64_t frames = prepared->frames;

    AnalysisWorkers workers(tap_threads(tracks.size() + 1, options), "spectra");
    std::vector<std::shared_ptr<SpectrumTap>> taps;
    graph::TrackTapList list;
    for (model::TrackId id : tracks) {
        taps.push_back(std::make_shared<SpectrumTap>(workers, rate, start, frames, second_analysis));
        list.emplace_back(id, taps.back());
    }
    const auto mix_tap = std::make_shared<SpectrumTap>(workers, rate, start, frames, false);
    std::uint64_t mix_position = start;
    const graph::MasterBlockCallback on_mix = [&](std::span<const float> l, std::span<const float> r) {
        mix_tap->push(mix_position, l, r);
        mix_position += l.size();
    };
    auto used = prepared->render(session, std::move(list), on_mix, scope);
    if (!used) return std::unexpected(used.error());
    SpectraRender out;
    out.sample_rate = rate;
    // Results follow the order of tracks, as taps was filled in the same order. Each tap is used
    // up by its finish.
    for (std::size_t i = 0; i < tracks.size(); ++i) out.tracks.push_back(std::move(*taps[i]).finish(tracks[i]));
    TapSpectra mix = std::move(*mix_tap).finish(model::TrackId{0});
    out.mix_frames = std::move(mix.frames);
    out.mix_spectrum = std::move(mix.spectrum);
    return out;
}

AppResult<SpectraRender> render_match_reference(script::ScriptSession& session, const RenderOptions& options,
                                                const std::vector<model::TrackId>& tracks) {
    return render_tap_spectra(session, options, tracks, false);
}

}  // namespace daw::measure
