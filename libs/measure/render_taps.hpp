#pragma once
// One-pass analysis renders of the mix with chosen tracks tapped: third-octave band frames and
// 5 ms power frames for the audibility, vocal ride and stereo reports, and long-term spectra for
// reference matching, band ownership and the harshness report. These renders process the project
// once and tap every listed track; tracks the render cache holds are replayed from it, and the
// rest are stored there for the reports that follow.
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/bands.hpp"
#include "analysis/levels.hpp"
#include "analysis/resonances.hpp"
#include "analysis/spectrum_analyser.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::measure {

struct TapAnalysis {
    model::TrackId track;
    analysis::BandFramesWithCross bands;  // one frame every band hop, 8192-sample windows
    std::vector<float> powers;            // (L² + R²) / 2 per 5 ms
};

struct AudibilityRender {
    std::vector<TapAnalysis> tracks;  // in the order asked for
    analysis::BandFramesWithCross mix_bands;
    std::vector<float> mix_powers;
    std::optional<StereoPair> mix;  // only when asked for
    double band_step = 0.0;         // seconds between band frames
    double power_step = 0.0;        // seconds between power frames
    std::uint32_t sample_rate = 0;
    std::uint64_t start_frame = 0;
};

// Progress "audibility". A listed track the graph does not hold gives empty analyses.
script::AppResult<AudibilityRender> render_for_audibility(script::ScriptSession& session, const RenderOptions& options,
                                                          const std::vector<model::TrackId>& tracks, bool keep_mix);

struct TapSpectra {
    model::TrackId track;
    std::vector<analysis::SpectrumFrame> frames;            // one every quarter second
    std::vector<float> spectrum;                            // averaged band powers, 29 bands
    std::optional<analysis::ResonanceAnalyser> resonances;  // the 16384-point analysis, when asked
};

struct SpectraRender {
    std::vector<analysis::SpectrumFrame> mix_frames;
    std::vector<float> mix_spectrum;
    std::vector<TapSpectra> tracks;
    std::uint32_t sample_rate = 0;
};

// Progress "match reference". Track taps are fed the mono sum (L + R) / 2.
script::AppResult<SpectraRender> render_tap_spectra(script::ScriptSession& session, const RenderOptions& options,
                                                    const std::vector<model::TrackId>& tracks, bool second_analysis);
// The same without the second analysis.
script::AppResult<SpectraRender> render_match_reference(script::ScriptSession& session, const RenderOptions& options,
                                                        const std::vector<model::TrackId>& tracks);

struct OutputPowers {
    std::vector<std::vector<float>> tracks;  // in the order asked for; empty for a track the graph lacks
    double block_seconds = 0.0;
};

// Progress "outputs". The output of each listed track, (L² + R²) / 2 in 5 ms blocks from the range
// start, from one render of the mix.
script::AppResult<OutputPowers> render_output_powers(script::ScriptSession& session, const RenderOptions& options,
                                                     const std::vector<model::TrackId>& tracks);

// Per-band mean over spectrum frames (29 zeros for none).
std::vector<float> average_spectrum(const std::vector<analysis::SpectrumFrame>& frames);

// 5 ms power frames from accumulated sums; a short last frame is divided by the frames it holds,
// so the range end does not read as a dip.
std::vector<float> power_frames_of(const analysis::EnergyBins& bins, std::uint64_t total_frames);

}  // namespace daw::measure
