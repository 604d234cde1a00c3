/*
 * Works out which track holds how much of each frequency region in each song part, which tracks
 * have resonances, and how far the other tracks reach over the vocals while these sing. Options
 * come from a script map, analyse_band_ownership renders the tracks once and derives its results
 * from that render, and band_owner_report turns them into JSON with a readable text. Index k means
 * the same track in the analysed list, the render and the frame lists, so their order must stay in
 * step. Notable findings are also gathered as warning sentences.
 */
#include "reference/band_owners.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "analysis/band_ownership.hpp"
#include "analysis/resonances.hpp"
#include "analysis/third_octave.hpp"
#include "measure/diag_masking.hpp"
#include "measure/diag_names.hpp"
#include "measure/render_layer.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "model/queries.hpp"

namespace daw::reference {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;

// The limits fall between nominal third-octave centres (800 and 1000 Hz, 5000 and 6300 Hz), so the
// 1 kHz and 5 kHz bands are both in, even if a centre is slightly off its nominal value.
constexpr double kMaskingLow = 900.0, kMaskingHigh = 5700.0;

// Frames or bands a track does not have read as 0, so a track with fewer frames than the longest
// counts as silent after its end.
double frame_power(const std::vector<analysis::SpectrumFrame>& frames, std::size_t i, std::size_t b) {
    return i < frames.size() && b < frames[i].size() ? static_cast<double>(frames[i][b]) : 0.0;
}

// One track holding more than half of a region in one song part.
struct Dominance {
    std::string owner, part, region;
    double share = 0.0;
};

// Merges the records into one sentence for each owner and region, in order of first appearance,
// with the parts listed in song order as they were recorded.
std::vector<std::string> dominance_warnings(const std::vector<Dominance>& records) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Dominance& d : records)
        if (std::find(pairs.begin(), pairs.end(), std::pair{d.owner, d.region}) == pairs.end())
            pairs.emplace_back(d.owner, d.region);
    std::vector<std::string> out;
    for (const auto& [owner, region] : pairs) {
        // Both start outside the 0 to 1 range of a share, so the first matching record sets them.
        double high = -1.0, low = 2.0;
        std::string parts;
        for (const Dominance& d : records) {
            if (d.owner != owner || d.region != region) continue;
            high = std::max(high, d.share);
            low = std::min(low, d.share);
            parts += (parts.empty() ? "" : ", ") + d.part;
        }
        // Shares less than one point apart print as a single figure, the highest; 0.55 and 0.71
        // print as 55–71%.
        const std::string share = high - low < 0.01 ? fmt::format("{:.0f}%", high * 100.0)
                                                    : fmt::format("{:.0f}\u2013{:.0f}%", low * 100.0, high * 100.0);
        // Only "low" and "high" are ever recorded as dominance, so anything else here means
        // "high".
        const char* where = region == "low" ? "low (under 250 Hz)" : "top (over 4 kHz)";
        out.push_back(fmt::format("{} is {} of the {} in {}", owner, share, where, parts));
    }
    return out;
}

// Per band of the masking range, the track's level against the vocals over the frames where the
// vocals sing (their energy there above 1e-12), or -infinity where the track is not heard over
// them; nothing when they never sing.
std::optional<std::vector<double>> vocal_margins(const std::vector<analysis::SpectrumFrame>& track,
                                                 const std::vector<const std::vector<analysis::SpectrumFrame>*>& vocals,
                                                 std::span<const std::size_t> bands, std::size_t frame_count) {
    // The max_element call further down is dereferenced, so it needs at least one band.
    if (bands.empty()) return std::nullopt;
    std::vector<double> vocal_sum(bands.size(), 0.0), track_sum(bands.size(), 0.0);
    std::vector<std::size_t> singing;
    for (std::size_t i = 0; i < frame_count; ++i) {
        double frame_energy = 0.0;
        for (const auto* v : vocals)
            for (std::size_t b : bands) frame_energy += frame_power(*v, i, b);
        // Energy is summed over all the vocals and bands, so several voices are judged as one.
        // Frames below the limit add nothing to either sum.
        if (!(frame_energy > 1e-12)) continue;
        singing.push_back(i);
        for (std::size_t k = 0; k < bands.size(); ++k) {
            for (const auto* v : vocals) vocal_sum[k] += frame_power(*v, i, bands[k]);
            track_sum[k] += frame_power(track, i, bands[k]);
        }
    }
    if (singing.empty()) return std::nullopt;
    const std::vector<bool> heard = analysis::audible_bands(track, singing);
    // A band the vocals leave empty counts as 60 dB under their strongest one, so that a narrow
    // voice does not make every track hundreds of dB "over" it there.
    const double floor = 1e-6 * *std::max_element(vocal_sum.begin(), vocal_sum.end());
    std::vector<double> margins;
    for (std::size_t k = 0; k < bands.size(); ++k)
        margins.push_back(bands[k] < heard.size() && heard[bands[k]]
                              ? 10.0 * std::log10(std::max(track_sum[k], 1e-30) / std::max({vocal_sum[k], floor, 1e-30}))
                              : -std::numeric_limits<double>::infinity());
    return margins;
}

// Gives -infinity and leaves centre untouched when there are no bands, so callers set a start
// value. On a tie the band listed first wins.
double largest_margin(const TrackMasking& m, double* centre = nullptr) {
    double best = -std::numeric_limits<double>::infinity();
    for (const auto& [hz, margin] : m.bands)
        if (margin > best) {
            best = margin;
            if (centre) *centre = hz;
        }
    return best;
}

}  // namespace

// The low limit is included and the high one is not, so two ranges that meet at a limit share no
// band.
std::vector<std::size_t> third_octave_bands_between(double low, double high) {
    const auto centres = analysis::third_octave_centres();
    std::vector<std::size_t> out;
    for (std::size_t b = 0; b < centres.size(); ++b)
        if (centres[b] >= low && centres[b] < high) out.push_back(b);
    return out;
}

// The shared parser is told of the two additional keys and hands their values back in range.extra.
// A missing vocals key leaves o.vocals unset, so the vocals are detected later; an empty list
// means there are none.
AppResult<BandOwnerOptions> read_band_owner_options(const rhai::Map& options) {
    static const std::vector<std::string> keys{"vocals", "resonances"};
    DAW_TRY_ASSIGN(range, measure::parse_render_options(options, keys));
    BandOwnerOptions o;
    o.range = range;
    if (auto it = range.extra.find("vocals"); it != range.extra.end()) {
        const rhai::Value& v = it->second.flat();
        if (!v.is_array()) return std::unexpected(AppError::invalid("vocals is a list of track IDs"));
        std::vector<model::TrackId> vocals;
        for (const rhai::Value& item : v.as_array()) {
            const rhai::Value& id = item.flat();
            // Tested before the cast, where a negative ID would wrap round to a huge unsigned one.
            if (!id.is_int() || id.as_int() < 0) return std::unexpected(AppError::invalid("vocals is a list of track IDs"));
            vocals.push_back(model::TrackId{static_cast<std::uint64_t>(id.as_int())});
        }
        o.vocals = std::move(vocals);
    }
    if (auto it = range.extra.find("resonances"); it != range.extra.end()) {
        if (!it->second.flat().is_bool()) return std::unexpected(AppError::invalid("resonances is true or false"));
        o.resonances = it->second.flat().as_bool();
    }
    o.range.extra.clear();
    return o;
}

AppResult<BandOwnership> analyse_band_ownership(script::ScriptSession& session, const BandOwnerOptions& options) {
    const model::Project& project = session.project();
    std::vector<model::TrackId> tracks = options.range.tracks;
    if (tracks.empty()) tracks = measure::default_report_tracks(project);
    std::vector<const model::Track*> analysed;
    for (model::TrackId id : tracks) {
        const model::Track* t = model::project_track_by_id(project, id);
        if (!t) return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
        analysed.push_back(t);
    }
    std::vector<model::TrackId> vocals;
    // A list from the caller is final, even an empty one. Otherwise tracks with a vocal role are
    // taken, and names are consulted only when no analysed track has such a role.
    if (options.vocals) {
        vocals = *options.vocals;
    } else {
        for (const model::Track* t : analysed)
            if (measure::has_vocal_role(*t)) vocals.push_back(t->id);
        if (vocals.empty())
            for (const model::Track* t : analysed)
                if (measure::is_vocal_named_track(*t)) vocals.push_back(t->id);
    }
    // Asked only about analysed tracks, so a listed vocal outside the analysed set has no effect.
    const auto is_vocal = [&](model::TrackId id) { return std::find(vocals.begin(), vocals.end(), id) != vocals.end(); };

    measure::RenderOptions range = options.range;
    const double start = range.start;
    // Without an end, the range runs to the last clip's end but for at least one second, so a
    // start after all the clips still gives a valid range.
    if (!range.end) range.end = std::max(measure::latest_clip_end(project), start + 1.0);
    DAW_TRY_ASSIGN(render, measure::render_tap_spectra(session, range, tracks, options.resonances));
    const double sr = static_cast<double>(render.sample_rate);

    std::vector<analysis::ChannelFrames> frames;
    std::size_t width = 0;
    for (const measure::TapSpectra& tap : render.tracks) {
        frames.push_back(tap.frames);
        width = std::max(width, tap.frames.size());
    }
    const double analysed_end = start + 0.25 * static_cast<double>(width);
    // Frames are 0.25 s apart. With start 10 and 48000 Hz, frame 4 is placed at 10 + 1 + 0.085 =
    // 11.085 s.
    const auto frame_time = [&](std::size_t i) { return start + 0.25 * static_cast<double>(i) + 4096.0 / sr; };

    std::vector<measure::Section> parts;
    // Keeps each part that overlaps the analysed range, with its full bounds rather than clipped
    // ones. If none does, the whole range becomes one part called "all".
    for (const model::SongPart& p : project.parts)
        if (p.end_sec > start && p.start_sec < std::max(analysed_end, start + 1.0))
            parts.push_back({p.name, p.start_sec, p.end_sec});
    if (parts.empty()) parts.push_back({"all", start, analysed_end});

    BandOwnership out;
    std::vector<Dominance> dominance;
    for (const measure::Section& part : parts) {
        // The part's end is excluded, so a frame on the border of two adjoining parts counts only
        // in the later one. A part that gets no frames is dropped from the result.
        std::vector<std::size_t> in_part;
        for (std::size_t i = 0; i < width; ++i)
            if (frame_time(i) >= part.start && frame_time(i) < part.end) in_part.push_back(i);
        if (in_part.empty()) continue;
        BandOwnerSection section{part.name, part.start, part.end, {}};
        for (const FrequencyRegion& region : kFrequencyRegions) {
            const std::vector<std::size_t> bands = third_octave_bands_between(region.low, region.high);
            auto shares = analysis::region_shares(frames, in_part, bands);
            if (!shares) continue;
            std::vector<BandOwner> owners;
            for (std::size_t k = 0; k < analysed.size() && k < shares->size(); ++k)
                owners.push_back({analysed[k]->id, analysed[k]->name, (*shares)[k]});
            // Largest share first, ties in track order. strong_order ranks NaN as well, which a
            // plain > would not do consistently, and sorting needs a consistent order.
            std::stable_sort(owners.begin(), owners.end(), [](const BandOwner& a, const BandOwner& b) {
                return std::strong_order(a.share, b.share) > 0;
            });
            const std::string name = region.name;
            // Dominance matters only where others compete: at least two more tracks need 3% each.
            // This has to run before the shares under 5% are erased. With 0.92, 0.04 and 0.04 the
            // warning is given, although only the first track stays in the list.
            if ((name == "low" || name == "high") && owners.size() >= 2 && owners[0].share > 0.5) {
                const auto others = std::count_if(owners.begin() + 1, owners.end(),
                                                  [](const BandOwner& o) { return o.share >= 0.03; });
                if (others >= 2) dominance.push_back({owners[0].name, part.name, name, owners[0].share});
            }
            std::erase_if(owners, [](const BandOwner& o) { return o.share < 0.05; });
            section.regions.push_back({name, std::move(owners)});
        }
        out.parts.push_back(std::move(section));
    }
    out.warnings = dominance_warnings(dominance);

    if (options.resonances) {
        for (std::size_t k = 0; k < render.tracks.size() && k < analysed.size(); ++k) {
            const auto& analyser = render.tracks[k].resonances;
            if (!analyser) continue;
            std::vector<analysis::Resonance> found = analysis::find_resonances(*analyser, 6.0, 0.5);
            if (found.empty()) continue;
            // Keeps the first four, in the order find_resonances returns them.
            if (found.size() > 4) found.resize(4);
            TrackResonances entry{analysed[k]->id, analysed[k]->name, {}};
            for (const analysis::Resonance& r : found)
                entry.peaks.push_back({r.note, r.frequency, r.prominence, r.persistence, r.width, r.cents});
            out.resonances.push_back(std::move(entry));
        }
    }

    // These point into frames, which must not grow or be reassigned while they are in use.
    std::vector<const std::vector<analysis::SpectrumFrame>*> vocal_frames;
    for (std::size_t k = 0; k < analysed.size(); ++k)
        if (is_vocal(analysed[k]->id)) {
            out.vocals.push_back(analysed[k]->name);
            if (k < frames.size()) vocal_frames.push_back(&frames[k]);
        }
    const std::vector<std::size_t> masking_bands = third_octave_bands_between(kMaskingLow, kMaskingHigh);
    const auto centres = analysis::third_octave_centres();
    std::vector<std::string> masking_warnings;
    if (!vocal_frames.empty()) {
        for (std::size_t k = 0; k < analysed.size() && k < frames.size(); ++k) {
            if (is_vocal(analysed[k]->id)) continue;
            // An empty result depends on the vocals and the bands, not on track k, so the first
            // one settles it for the rest.
            auto margins = vocal_margins(frames[k], vocal_frames, masking_bands, width);
            if (!margins) break;  // the vocals never sing: no masking at all
            TrackMasking entry{analysed[k]->id, analysed[k]->name,
                               masking_band_pairs(masking_bands, *margins, centres)};
            // Where a track is not heard it masks nothing; heard nowhere there, it is left out.
            std::erase_if(entry.bands, [](const auto& band) { return std::isinf(band.second); });
            if (entry.bands.empty()) continue;
            double at = 0.0;
            const double g = largest_margin(entry, &at);
            // Warns from 6 dB under the vocals upwards: a margin of 3 reads "+3 dB over", one of
            // -4 reads "comes within 4 dB". Quieter tracks still appear in the masking list.
            if (g >= -6.0)
                masking_warnings.push_back(
                    g >= 0.0 ? fmt::format("{} is {:+.0f} dB over the vocals at {:.0f} Hz while they sing", entry.name, g, at)
                             : fmt::format("{} comes within {:.0f} dB of the vocals at {:.0f} Hz while they sing",
                                           entry.name, -g, at));
            out.masking.push_back(std::move(entry));
        }
        // Worst masker first, which lets the text report show just the head of the list. The
        // warnings gathered above stay in track order.
        std::stable_sort(out.masking.begin(), out.masking.end(), [](const TrackMasking& a, const TrackMasking& b) {
            return largest_margin(a) > largest_margin(b);
        });
    }
    out.warnings.insert(out.warnings.end(), masking_warnings.begin(), masking_warnings.end());
    return out;
}

// ---- the report

bool peak_on_note(const ResonancePeak& peak) { return peak.hz < 4200.0 && std::fabs(peak.cents_from_note) <= 15.0; }

std::vector<std::string> resonance_peak_phrases(const std::vector<ResonancePeak>& peaks) {
    std::vector<std::string> out;
    for (const ResonancePeak& p : peaks)
        out.push_back(fmt::format("{:.0f} Hz +{:.1f} dB ({:.0f}%{})", p.hz, p.over_db, p.persistence * 100.0,
                                  peak_on_note(p) ? fmt::format(", on {} \u2014 maybe a played note", p.note) : ""));
    return out;
}

// Pairs by position and stops at the shorter of the two lists. The band indices are used on
// centres unchecked, so each must be below its size.
std::vector<std::pair<double, double>> masking_band_pairs(std::span<const std::size_t> band_indices,
                                                          std::span<const double> margins,
                                                          std::span<const double> centres) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t k = 0; k < std::min(band_indices.size(), margins.size()); ++k)
        out.emplace_back(centres[band_indices[k]], margins[k]);
    return out;
}

namespace {

// JSON has no infinity or NaN, so such values become null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

// Keeps every region and every remaining owner, including those the text report leaves out.
json band_owner_parts_json(const std::vector<BandOwnerSection>& sections) {
    json out = json::array();
    for (const BandOwnerSection& s : sections) {
        json regions = json::array();
        for (const BandRegion& r : s.regions) {
            json owners = json::array();
            for (const BandOwner& o : r.owners)
                owners.push_back({{"track", o.track.value}, {"name", o.name}, {"share", number(o.share)}});
            regions.push_back({{"region", r.region}, {"owners", std::move(owners)}});
        }
        out.push_back({{"name", s.name}, {"start", number(s.start_sec)}, {"end", number(s.end_sec)},
                       {"regions", std::move(regions)}});
    }
    return out;
}

// Besides the raw distance in cents, on_note carries the verdict of peak_on_note, so readers of
// the JSON and of the text get the same answer.
json band_owner_resonances_json(const std::vector<TrackResonances>& tracks) {
    json out = json::array();
    for (const TrackResonances& t : tracks) {
        json peaks = json::array();
        for (const ResonancePeak& p : t.peaks)
            peaks.push_back({{"hz", number(p.hz)},
                             {"over_db", number(p.over_db)},
                             {"persistence", number(p.persistence)},
                             {"width_hz", number(p.width_hz)},
                             {"note", p.note},
                             {"cents_from_note", number(p.cents_from_note)},
                             {"on_note", peak_on_note(p)}});
        out.push_back({{"track", t.track.value}, {"name", t.name}, {"peaks", std::move(peaks)}});
    }
    return out;
}

// Each band is a two-element array of centre frequency and margin, such as [2000.0, -3.5].
json band_owner_masking_json(const std::vector<TrackMasking>& tracks) {
    json out = json::array();
    for (const TrackMasking& t : tracks) {
        json bands = json::array();
        for (const auto& [hz, margin] : t.bands) bands.push_back(json::array({number(hz), number(margin)}));
        out.push_back({{"track", t.track.value}, {"name", t.name}, {"bands", std::move(bands)}});
    }
    return out;
}

// The text is a shortened view and the JSON fields hold the full data: vocal_presence, owners
// after the fourth and maskers after the sixth appear only in the JSON.
json band_owner_report(const BandOwnership& o) {
    std::string text;
    for (const BandOwnerSection& s : o.parts) {
        text += fmt::format("{} ({:.0f}\u2013{:.0f} s)\n", s.name, s.start_sec, s.end_sec);
        for (const BandRegion& r : s.regions) {
            if (r.region == "vocal_presence") continue;
            std::string owners;
            // The owners arrive sorted by share, so these are the four largest.
            for (std::size_t k = 0; k < r.owners.size() && k < 4; ++k)
                owners += (k ? ", " : "") + fmt::format("{} {:.0f}%", r.owners[k].name, r.owners[k].share * 100.0);
            text += fmt::format("  {:<9} {}\n", r.region, owners);
        }
    }
    if (!o.resonances.empty()) {
        text += "resonances (ringing whatever is played):\n";
        for (const TrackResonances& t : o.resonances) {
            std::string joined;
            for (const std::string& phrase : resonance_peak_phrases(t.peaks))
                joined += (joined.empty() ? "" : ", ") + phrase;
            text += fmt::format("  {}: {}\n", t.name, joined);
        }
    }
    if (!o.vocals.empty()) {
        std::string names;
        for (const std::string& v : o.vocals) names += (names.empty() ? "" : ", ") + v;
        text += fmt::format("against the vocals ({}) at 1\u20135 kHz while they sing:\n", names);
        // Relies on the order set by the analysis, so the six shown have the largest margins. With
        // vocals but no maskers, only the heading is printed.
        for (std::size_t k = 0; k < o.masking.size() && k < 6; ++k) {
            double at = 0.0;
            const double g = largest_margin(o.masking[k], &at);
            text += fmt::format("  {}: {:+.1f} dB at {:.0f} Hz\n", o.masking[k].name, g, at);
        }
    }
    if (!o.warnings.empty()) {
        text += "warnings:\n";
        for (const std::string& w : o.warnings) text += fmt::format("  {}\n", w);
    }
    json j;
    j["parts"] = band_owner_parts_json(o.parts);
    j["resonances"] = band_owner_resonances_json(o.resonances);
    j["vocals"] = o.vocals;
    j["masking"] = band_owner_masking_json(o.masking);
    j["warnings"] = o.warnings;
    j["text"] = std::move(text);
    return j;
}

}  // namespace daw::reference
