#include "assist/report_harshness.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/third_octave.hpp"
#include "assist/diag_masking.hpp"
#include "assist/diag_names.hpp"
#include "assist/reference_align.hpp"
#include "assist/render_layer.hpp"
#include "assist/render_taps.hpp"
#include "assist/report_frame.hpp"
#include "assist/report_noise.hpp"

namespace daw::assist {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;
using Frames = std::vector<analysis::SpectrumFrame>;

std::vector<std::size_t> harsh_bands() {
    std::vector<std::size_t> out;
    const auto centres = analysis::third_octave_centres();
    for (std::size_t k = 0; k < centres.size(); ++k)
        if (centres[k] >= 1900.0 && centres[k] <= 5100.0) out.push_back(k);
    return out;
}

double loudest_frame_energy(const Frames& frames) {
    double most = 0.0;
    for (const auto& f : frames) {
        double sum = 0.0;
        for (float v : f) sum += v;
        most = std::max(most, sum);
    }
    return most;
}

Frames pick(const Frames& frames, const std::vector<std::size_t>& indices) {
    Frames out;
    for (std::size_t i : indices)
        if (i < frames.size()) out.push_back(frames[i]);
    return out;
}

double energy(const Frames& frames, const std::vector<std::size_t>& indices, const std::vector<std::size_t>* bands) {
    double sum = 0.0;
    for (std::size_t i : indices) {
        if (i >= frames.size()) continue;
        if (bands) {
            for (std::size_t b : *bands) sum += b < frames[i].size() ? frames[i][b] : 0.0;
        } else {
            for (float v : frames[i]) sum += v;
        }
    }
    return sum;
}

// Voice tracks among the chosen ones: by role, or by name when none carries a vocal role.
std::vector<model::TrackId> voice_tracks(const model::Project& p, const std::vector<model::TrackId>& chosen) {
    std::vector<model::TrackId> out;
    for (model::TrackId id : chosen)
        for (const model::Track& t : p.tracks)
            if (t.id == id && has_vocal_role(t)) out.push_back(id);
    if (!out.empty()) return out;
    for (model::TrackId id : chosen)
        for (const model::Track& t : p.tracks)
            if (t.id == id && is_vocal_name(t.name)) out.push_back(id);
    return out;
}

json measure_json(const std::optional<analysis::HarshnessBands>& m) {
    if (!m) return nullptr;
    return {{"sone", rounded(m->median_loudness, 3)},
            {"sharpness", rounded(m->weighted_sharpness, 3)},
            {"sharpness_p90", rounded(m->sharpness_p90, 3)},
            {"harsh_share", rounded(m->weighted_harsh_share, 3)},
            {"harsh_hz", m->peak_band_hz ? rounded(*m->peak_band_hz, 1) : json(nullptr)},
            {"frames", m->counted_frames}};
}

std::string measure_text(const analysis::HarshnessBands& m) {
    return fmt::format("{:.2f} acum (90%: {:.2f}), {:.0f}% in 2–5 kHz", m.weighted_sharpness, m.sharpness_p90,
                       m.weighted_harsh_share * 100.0);
}

}  // namespace

AppResult<HarshnessAnalysis> analyse_harshness(script::ScriptSession& session, const HarshnessOptions& o) {
    const model::Project& p = session.project();
    std::vector<model::TrackId> chosen = o.range.tracks;
    if (chosen.empty()) chosen = default_report_tracks(p);
    if (chosen.empty()) return std::unexpected(AppError::invalid("no tracks with clips"));
    std::vector<std::string> names;
    for (model::TrackId id : chosen) {
        auto t = std::find_if(p.tracks.begin(), p.tracks.end(), [&](const model::Track& x) { return x.id == id; });
        if (t == p.tracks.end()) return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
        names.push_back(t->name);
    }
    const std::vector<model::TrackId> voices = voice_tracks(p, chosen);
    RenderOptions range = o.range;
    if (!range.end) range.end = std::max(latest_clip_end(p), range.start + 1.0);
    DAW_TRY_ASSIGN(render, render_tap_spectra(session, range, chosen, false));
    const std::vector<Section> sections = song_sections(session.project(), range.start, *range.end);
    const double rate = static_cast<double>(render.sample_rate);

    HarshnessAnalysis out;
    Frames reference;
    if (o.reference) {
        out.shift = o.shift ? o.shift : confirmed_reference_shift(session, *o.reference);
        DAW_TRY_ASSIGN(audio, load_audio_relative(session, *o.reference, 0.0, std::nullopt));
        std::vector<float> mono(std::min(audio.left.size(), audio.right.size()));
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (audio.left[i] + audio.right[i]) * 0.5f;
        reference = analysis::spectrum_frames(mono, render.sample_rate);
    }
    const double mix_level = loudest_frame_energy(render.mix_frames);
    const double reference_level = loudest_frame_energy(reference);
    const std::vector<std::size_t> harsh = harsh_bands();
    const std::vector<std::string> installed = installed_plugin_names(session);
    const auto centres = analysis::third_octave_centres();

    for (const Section& s : sections) {
        std::vector<std::size_t> frames;
        for (std::size_t i = 0; i < render.mix_frames.size(); ++i) {
            const double t = range.start + 0.25 * static_cast<double>(i) + 4096.0 / rate;
            if (t >= s.start && t < s.end) frames.push_back(i);
        }
        if (frames.empty()) continue;
        HarshnessPart part;
        part.name = s.name;
        part.mix = analysis::harshness_bands(pick(render.mix_frames, frames), mix_level, o.listen_db);
        if (o.reference) {
            std::vector<std::size_t> ref_frames;
            for (std::size_t j = 0; j < reference.size(); ++j) {
                const double t = 0.25 * static_cast<double>(j) + 4096.0 / rate - out.shift.value_or(0.0);
                if (!out.shift || (t >= s.start && t < s.end)) ref_frames.push_back(j);
            }
            part.reference = analysis::harshness_bands(pick(reference, ref_frames), reference_level, o.listen_db);
        }
        // Shares of the chosen tracks, over this part's frames.
        double harsh_total = 0.0, all_total = 0.0;
        for (const TapSpectra& t : render.tracks) {
            harsh_total += energy(t.frames, frames, &harsh);
            all_total += energy(t.frames, frames, nullptr);
        }
        for (std::size_t i = 0; i < render.tracks.size(); ++i) {
            const TapSpectra& t = render.tracks[i];
            HarshnessTrackShare share;
            share.own = analysis::harshness_bands(pick(t.frames, frames), mix_level, o.listen_db);
            share.name = names[i];
            share.track = chosen[i];
            share.harsh_share = energy(t.frames, frames, &harsh) / std::max(harsh_total, 1e-30);
            share.share = energy(t.frames, frames, nullptr) / std::max(all_total, 1e-30);
            share.vocal = std::find(voices.begin(), voices.end(), chosen[i]) != voices.end();
            part.tracks.push_back(std::move(share));
        }
        std::stable_sort(part.tracks.begin(), part.tracks.end(),
                         [](const auto& a, const auto& b) { return a.harsh_share > b.harsh_share; });

        bool name_tracks = false;
        if (part.mix && !part.reference) {
            name_tracks = part.mix->weighted_sharpness >= 1.5;
            if (part.mix->weighted_sharpness >= 1.55)
                out.warnings.push_back(fmt::format(
                    "{}: the mix is sharp ({:.2f} acum, {:.0f}% of its loudness in 2–5 kHz): tiring when played loud", s.name,
                    part.mix->weighted_sharpness, part.mix->weighted_harsh_share * 100.0));
        } else if (part.mix && part.reference) {
            const double d = part.mix->weighted_sharpness - part.reference->weighted_sharpness;
            name_tracks = d >= 0.075;
            if (d >= 0.15 || part.mix->weighted_harsh_share - part.reference->weighted_harsh_share >= 0.04)
                out.warnings.push_back(fmt::format(
                    "{}: the mix is {:+.2f} acum sharper than the reference ({:.2f} against {:.2f}), {:.0f}% of its loudness in 2–5 kHz against {:.0f}%",
                    s.name, d, part.mix->weighted_sharpness, part.reference->weighted_sharpness,
                    part.mix->weighted_harsh_share * 100.0, part.reference->weighted_harsh_share * 100.0));
        }
        if (name_tracks) {
            std::vector<double> band_totals;
            for (std::size_t b : harsh) {
                double sum = 0.0;
                const std::vector<std::size_t> one{b};
                for (const TapSpectra& t : render.tracks) sum += energy(t.frames, frames, &one);
                band_totals.push_back(sum);
            }
            for (const HarshnessTrackShare& share : part.tracks) {
                if (share.vocal || share.harsh_share < 0.4 || share.harsh_share < 1.5 * share.share) continue;
                const std::size_t index =
                    static_cast<std::size_t>(std::find(chosen.begin(), chosen.end(), share.track) - chosen.begin());
                // The harsh band in which this track holds the largest part of the band's energy.
                std::size_t best = 0;
                double best_ratio = -1.0;
                for (std::size_t k = 0; k < harsh.size(); ++k) {
                    const std::vector<std::size_t> one{harsh[k]};
                    const double ratio = energy(render.tracks[index].frames, frames, &one) / std::max(band_totals[k], 1e-30);
                    if (ratio >= best_ratio) {
                        best_ratio = ratio;
                        best = harsh[k];
                    }
                }
                const std::string at = fmt::format("{:.1f} kHz", centres[best] / 1000.0);
                out.warnings.push_back(fmt::format("{}: {} carries {:.0f}% of the 2–5 kHz (its share of the mix {:.0f}%), owns most at {}",
                                                   s.name, share.name, share.harsh_share * 100.0, share.share * 100.0, at));
                const std::vector<std::string_view> tools{"Pro-Q 4", "Ozone 12 Dynamic EQ"};
                out.advice.push_back({fmt::format("{} harsh in {}", share.name, s.name), match_installed_tools(tools, installed),
                                      fmt::format("a dynamic cut at {} (Q 1.5–3, −3…−6 dB when it rises) or a high shelf; "
                                                  "band_owners() for its resonances",
                                                  at)});
            }
        }
        out.parts.push_back(std::move(part));
    }
    return out;
}

json harshness_report_value(const HarshnessAnalysis& a) {
    std::string text;
    json parts = json::array();
    for (const HarshnessPart& part : a.parts) {
        text += part.name + ": mix " + (part.mix ? measure_text(*part.mix) : "silent");
        if (part.reference) text += "; reference " + measure_text(*part.reference);
        text += "\n  2–5 kHz: ";
        std::string owners;
        for (std::size_t i = 0; i < std::min<std::size_t>(4, part.tracks.size()); ++i) {
            const HarshnessTrackShare& t = part.tracks[i];
            if (!(t.harsh_share >= 0.05)) continue;
            owners += fmt::format("{}{} {:.0f}% (of the mix {:.0f}%)", owners.empty() ? "" : ", ", t.name, t.harsh_share * 100.0,
                                  t.share * 100.0);
        }
        text += owners + "\n";
        json tracks = json::array();
        for (const HarshnessTrackShare& t : part.tracks)
            tracks.push_back({{"track", t.track.value},
                              {"name", t.name},
                              {"vocal", t.vocal},
                              {"harsh_share", rounded(t.harsh_share, 3)},
                              {"share", rounded(t.share, 3)},
                              {"own", measure_json(t.own)}});
        parts.push_back({{"part", part.name}, {"mix", measure_json(part.mix)}, {"reference", measure_json(part.reference)},
                         {"tracks", tracks}});
    }
    if (!a.warnings.empty()) {
        text += "warnings:\n";
        for (const std::string& w : a.warnings) text += "  " + w + "\n";
    }
    json advice = json::array();
    for (const HarshnessAdvice& x : a.advice) {
        std::string plugins;
        for (const std::string& name : x.plugins) plugins += (plugins.empty() ? "" : " or ") + name;
        text += fmt::format("  → {}: {} ({})\n", x.problem, plugins.empty() ? "-" : plugins, x.how);
        advice.push_back({{"problem", x.problem}, {"plugins", x.plugins}, {"how", x.how}});
    }
    return {{"shift", a.shift ? json(*a.shift) : json(nullptr)},
            {"parts", parts},
            {"voices", json::array()},
            {"reference_vocal", nullptr},
            {"warnings", a.warnings},
            {"advice", advice},
            {"text", text}};
}

}  // namespace daw::assist
