/*
 * Measures how sharp a mix sounds in each song section, finds the tracks that hold most of its 2–5
 * kHz energy and checks the voices for loud sibilants and plosives. analyse_harshness does the
 * work: one tap render gives spectra for the mix and the chosen tracks, sections pick frames out
 * of them, and each voice is then rendered and scanned separately. Warnings and advice collect in
 * a single HarshnessAnalysis, first from the sections and then from the voices.
 * harshness_report_value turns that result into JSON and readable text without measuring anything
 * again. Names, chosen ids and rendered tracks are matched by position, so their order must stay
 * the same.
 */
#include "diagnose/report_harshness.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/band_ownership.hpp"
#include "analysis/dynamics.hpp"
#include "analysis/third_octave.hpp"
#include "measure/diag_masking.hpp"
#include "measure/diag_names.hpp"
#include "measure/reference_align.hpp"
#include "measure/render_layer.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "diagnose/report_noise.hpp"
#include "core/number_text.hpp"

namespace daw::diagnose {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;
using Frames = std::vector<analysis::SpectrumFrame>;

// The limits lie a little outside 2 and 5 kHz, so a centre stored as 1995 or 5012 Hz is still
// taken. The result holds band indices in rising order, not frequencies.
std::vector<std::size_t> harsh_bands() {
    std::vector<std::size_t> out;
    const auto centres = analysis::third_octave_centres();
    for (std::size_t k = 0; k < centres.size(); ++k)
        if (centres[k] >= 1900.0 && centres[k] <= 5100.0) out.push_back(k);
    return out;
}

// The largest sum of one frame's band values, which serves as the level anchor for
// harshness_bands. An empty list gives 0, as happens when no reference is set.
double loudest_frame_energy(const Frames& frames) {
    double most = 0.0;
    for (const auto& f : frames) {
        double sum = 0.0;
        for (float v : f) sum += v;
        most = std::max(most, sum);
    }
    return most;
}

// Copies the chosen frames in index order. An index past the end is skipped, so the result can be
// shorter than the index list.
Frames pick(const Frames& frames, const std::vector<std::size_t>& indices) {
    Frames out;
    for (std::size_t i : indices)
        if (i < frames.size()) out.push_back(frames[i]);
    return out;
}

// Sums band values over the chosen frames: the given bands only, or the whole spectrum when
// `bands` is null. Frames or bands out of range add nothing, so the caller need not check them.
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

// The pointer leads into the project's own track list and holds only while that list is unchanged;
// an unknown id gives null.
const model::Track* find_track(const model::Project& p, model::TrackId id) {
    for (const model::Track& t : p.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// An id without a track counts as no vocal group, so callers can pass a parent or output id
// unchecked.
bool vocal_group(const model::Project& p, model::TrackId id) {
    const model::Track* t = find_track(p, id);
    return t && measure::is_vocal_group_name(t->name);
}

// Voice tracks among the chosen ones: by role, or by name when none carries a vocal role; a track
// inside a vocal folder or routed (through any buses) into a vocal group is a voice as well.
std::vector<model::TrackId> voice_tracks(const model::Project& p, const std::vector<model::TrackId>& chosen) {
    std::vector<model::TrackId> candidates;
    for (model::TrackId id : chosen)
        if (const model::Track* t = find_track(p, id); t && measure::has_vocal_role(*t)) candidates.push_back(id);
    // Names are a fallback for the whole selection, not per track: a single chosen track with a
    // vocal role switches name matching off for all the others.
    if (candidates.empty())
        for (model::TrackId id : chosen)
            if (const model::Track* t = find_track(p, id); t && measure::is_vocal_named_track(*t)) candidates.push_back(id);
    std::vector<model::TrackId> out;
    for (model::TrackId id : chosen) {
        const model::Track* t = find_track(p, id);
        // Only the direct parent folder is tested here, whereas outputs are followed from bus to
        // bus below.
        bool voice = std::find(candidates.begin(), candidates.end(), id) != candidates.end() ||
                     (t && t->parent && vocal_group(p, *t->parent));
        // Routing loops end after 64 steps.
        for (int steps = 0; !voice && t && t->output && steps < 64; ++steps) {
            // Tests the bus first and then moves on to it, so the next round looks at that bus's
            // own output. An output id without a track makes `t` null and ends the walk.
            voice = vocal_group(p, *t->output);
            t = find_track(p, *t->output);
        }
        if (voice) out.push_back(id);
    }
    return out;
}

// Both limits are in dB against the voice's own vowels, not dBFS, so a quiet and a loud recording
// are held to the same bar.
constexpr double kLoudSibilantDb = -3.0;
constexpr double kLoudPlosiveDb = -6.0;

// Shares its name with the two-channel function in `measure`, hence the fully qualified call.
std::vector<float> mono_of(const measure::StereoPair& audio) { return daw::measure::mono_of(audio.left, audio.right); }

// The limit itself counts: at -3 dB, events of -3.0 and -1.2 are counted and one of -3.1 is not.
std::size_t count_at_or_over(const std::vector<analysis::LevelEvent>& events, double db) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [db](const analysis::LevelEvent& e) { return e.level >= db; }));
}

std::string khz(double hz) { return fmt::format("{:.1f} kHz", hz / 1000.0); }

// The reference vocal sets the bar for the voices' sibilants; without voice in it there is no bar.
AppResult<analysis::HarshnessScan> analyse_reference_vocal(script::ScriptSession& session, const std::string& path) {
    DAW_TRY_ASSIGN(audio, measure::load_audio_relative(session, path, 0.0, std::nullopt));
    const std::vector<float> mono = mono_of(audio);
    auto scan = analysis::harshness_scan(mono, session.project().sample_rate);
    // A reference without voice is an error, unlike a project voice without one, which
    // analyse_voice returns with an empty scan.
    if (!scan) return std::unexpected(AppError::invalid(fmt::format("{}: hardly any voice in it", path)));
    return std::move(*scan);
}

// Adds its warnings and advice straight to `out` but returns the voice itself, which the caller
// appends to `out.voices`. `dry` picks describe_render instead of the track-alone render.
// `reference_db` moves the bar for sibilants and must therefore be known before the first voice is
// analysed.
AppResult<HarshnessVoice> analyse_voice(script::ScriptSession& session, model::TrackId id, const measure::RenderOptions& range,
                                        bool dry, std::optional<double> reference_db,
                                        std::span<const std::string> installed, HarshnessAnalysis& out) {
    DAW_TRY_ASSIGN(audio, dry ? measure::describe_render(session, id, range, false) : measure::render_track_alone(session, id, range));
    const std::vector<float> mono = mono_of(audio);
    HarshnessVoice v;
    v.scan = analysis::harshness_scan(mono, session.project().sample_rate);
    const model::Track* track = find_track(session.project(), id);
    if (!track) return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
    v.name = track->name;
    v.track = id;
    // A voice that hardly sounds is still a result: it keeps its name and track, has no scan and
    // raises no warnings, and the report lists it as such.
    if (!v.scan) return v;
    const analysis::HarshnessScan& scan = *v.scan;
    v.loud_sibilants = count_at_or_over(scan.harsh, kLoudSibilantDb);
    v.loud_plosives = count_at_or_over(scan.plosive, kLoudPlosiveDb);
    // With a reference the voice must be at least 3 dB above it; without one, sibilants as loud as
    // the vowels are enough. A voice at +1.0 dB is flagged on its own, but not against a reference
    // at -1.5 dB, as the difference is only 2.5.
    if (const std::optional<double> s = analysis::band_energy_percentiles(scan);
        s && (reference_db ? *s - *reference_db >= 3.0 : *s >= 0.0)) {
        // Counts per minute of singing, not of song: 12 loud sibilants in 40 voiced seconds give
        // 18. The floor of one second keeps a very short voice from producing a huge rate.
        const double rate = static_cast<double>(v.loud_sibilants) * 60.0 / std::max(scan.voiced_seconds, 1.0);
        out.warnings.push_back(fmt::format(
            "{}: its louder sibilants are {:+.1f} dB against its vowels{} ({} at or over {} dB, {:.0f} a minute of singing){}",
            v.name, *s, reference_db ? fmt::format(", the reference vocal's {:+.1f}", *reference_db) : "", v.loud_sibilants,
            core::shortest_text(kLoudSibilantDb), rate, scan.centroid_hz ? ", centred at " + khz(*scan.centroid_hz) : ""));
        const std::vector<std::string_view> tools{"Pro-DS", "RX 12 De-ess"};
        // The suggested band starts at 0.7 of the sibilants' centre but not below 3 kHz: a centre
        // of 7 kHz gives 4.9 kHz, and one of 4 kHz gives 3.0 instead of 2.8. Without a known
        // centre the text says 5 kHz.
        out.advice.push_back(
            {v.name + " sibilants", match_installed_tools(tools, installed),
             fmt::format("Pro-DS single vocal, wide band from {}, threshold so the loudest lose 4–6 dB; check with "
                         "harshness_report() again",
                         scan.centroid_hz ? khz(std::max(0.7 * *scan.centroid_hz, 3000.0)) : "5 kHz")});
    }
    // One loud burst alone is let pass. This check does not depend on the sibilant one, so a voice
    // can get both kinds of advice.
    if (v.loud_plosives >= 2) {
        out.warnings.push_back(fmt::format("{}: {} plosives (bursts under 60 Hz at or over {} dB against the vowels)", v.name,
                                           v.loud_plosives, core::shortest_text(kLoudPlosiveDb)));
        const std::vector<std::string_view> tools{"RX 12 De-plosive", "Pro-Q 4"};
        out.advice.push_back({v.name + " plosives", match_installed_tools(tools, installed),
                              "De-plosive before the compressor, or a high-pass at 80–100 Hz (a dynamic low cut keeps a "
                              "low voice's body)"});
    }
    return v;
}

// Levels and times go out unrounded, unlike the section figures. No events give an empty array,
// not null.
json events_json(const std::vector<analysis::LevelEvent>& events) {
    json out = json::array();
    for (const analysis::LevelEvent& e : events)
        out.push_back({{"at", e.start}, {"length", e.duration}, {"over_vowel_db", e.level}});
    return out;
}

// The counts here are of all events found, while the warnings count only those at or over the
// loudness limits. "-" stands in when the scan yields no level for the louder sibilants.
std::string voice_line(std::string_view name, const analysis::HarshnessScan& scan) {
    const std::optional<double> louder = analysis::band_energy_percentiles(scan);
    return fmt::format("{}: vowels {:.0f} dBFS over {:.0f} s; sibilants {} (louder ones {}){}; plosives {}\n", name,
                       scan.median_voiced_db, scan.voiced_seconds, scan.harsh.size(),
                       louder ? fmt::format("{:+.1f} dB against the vowels", *louder) : "-",
                       scan.centroid_hz ? " at " + khz(*scan.centroid_hz) : "", scan.plosive.size());
}

// An empty measurement becomes JSON null, which is how a silent mix, a silent track or a missing
// reference shows in the report. `harsh_share` stays a fraction here; the text shows it as a
// percentage.
json measure_json(const std::optional<analysis::HarshnessBands>& m) {
    if (!m) return nullptr;
    return {{"sone", measure::rounded(m->median_loudness, 3)},
            {"sharpness", measure::rounded(m->weighted_sharpness, 3)},
            {"sharpness_p90", measure::rounded(m->sharpness_p90, 3)},
            {"harsh_share", measure::rounded(m->weighted_harsh_share, 3)},
            {"harsh_hz", m->peak_band_hz ? measure::rounded(*m->peak_band_hz, 1) : json(nullptr)},
            {"frames", m->counted_frames}};
}

// Takes a measurement, not an optional, so callers must check for silence first. A harsh share of
// 0.183 reads as 18%.
std::string measure_text(const analysis::HarshnessBands& m) {
    return fmt::format("{:.2f} acum (90%: {:.2f}), {:.0f}% in 2–5 kHz", m.weighted_sharpness, m.sharpness_p90,
                       m.weighted_harsh_share * 100.0);
}

}  // namespace

AppResult<HarshnessAnalysis> analyse_harshness(script::ScriptSession& session, const HarshnessOptions& o) {
    const model::Project& p = session.project();
    std::vector<model::TrackId> chosen = o.range.tracks;
    if (chosen.empty()) chosen = measure::default_report_tracks(p);
    if (chosen.empty()) return std::unexpected(AppError::invalid("no tracks with clips"));
    // Filled in the order of `chosen`, since names[i], chosen[i] and render.tracks[i] are later
    // read as the same track. An unknown id ends the analysis here, before any rendering.
    std::vector<std::string> names;
    for (model::TrackId id : chosen) {
        auto t = std::find_if(p.tracks.begin(), p.tracks.end(), [&](const model::Track& x) { return x.id == id; });
        if (t == p.tracks.end()) return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
        names.push_back(t->name);
    }
    const std::vector<model::TrackId> voices = voice_tracks(p, chosen);
    measure::RenderOptions range = o.range;
    // Fixes an open end so that sections and voice renders share one range. The range lasts at
    // least a second: with a start of 90 s and the last clip ending at 60 s, the end becomes 91 s.
    if (!range.end) range.end = std::max(measure::latest_clip_end(p), range.start + 1.0);
    DAW_TRY_ASSIGN(render, measure::render_tap_spectra(session, range, chosen, false));
    const std::vector<measure::Section> sections = measure::song_sections(session.project(), range.start, *range.end);
    const double rate = static_cast<double>(render.sample_rate);

    HarshnessAnalysis out;
    Frames reference;
    if (o.reference) {
        // A shift given in the options wins over the confirmed one. It may stay empty, in which
        // case the reference cannot be cut into sections.
        out.shift = o.shift ? o.shift : measure::confirmed_reference_shift(session, *o.reference);
        DAW_TRY_ASSIGN(audio, measure::load_audio_relative(session, *o.reference, 0.0, std::nullopt));
        reference = analysis::spectrum_frames(mono_of(audio), render.sample_rate);
    }
    // Taken once over the whole render rather than per section, so a quiet verse is still judged
    // as quieter than the chorus. The single tracks are measured against this same level, which
    // keeps them at their loudness within the mix.
    const double mix_level = loudest_frame_energy(render.mix_frames);
    const double reference_level = loudest_frame_energy(reference);
    const std::vector<std::size_t> harsh = harsh_bands();
    const std::vector<std::string> installed = installed_plugin_names(session);
    const auto centres = analysis::third_octave_centres();
    std::vector<analysis::ChannelFrames> track_frames;
    for (const measure::TapSpectra& t : render.tracks) track_frames.push_back(t.frames);

    for (const measure::Section& s : sections) {
        std::vector<std::size_t> frames;
        for (std::size_t i = 0; i < render.mix_frames.size(); ++i) {
            // Frames are a quarter second apart and are placed 4096 samples after their start. At
            // 48 kHz and a range start of 10 s, frame 8 lies at 12.085 s. Section ends are
            // exclusive, so a frame on a border goes to the later section.
            const double t = range.start + 0.25 * static_cast<double>(i) + 4096.0 / rate;
            if (t >= s.start && t < s.end) frames.push_back(i);
        }
        // A section too short to receive a frame gets no entry in the report.
        if (frames.empty()) continue;
        HarshnessPart part;
        part.name = s.name;
        part.mix = analysis::harshness_bands(pick(render.mix_frames, frames), mix_level, o.listen_db);
        if (o.reference) {
            std::vector<std::size_t> ref_frames;
            for (std::size_t j = 0; j < reference.size(); ++j) {
                // Subtracting the shift turns reference time into song time: with a shift of 1.5 s
                // at 48 kHz, reference frame 40 at 10.085 s is compared at 8.585 s. Without a
                // shift, every section is compared with the whole reference.
                const double t = 0.25 * static_cast<double>(j) + 4096.0 / rate - out.shift.value_or(0.0);
                if (!out.shift || (t >= s.start && t < s.end)) ref_frames.push_back(j);
            }
            part.reference = analysis::harshness_bands(pick(reference, ref_frames), reference_level, o.listen_db);
        }
        // Shares of the chosen tracks, over this part's frames; a track that is not heard in the
        // 2–5 kHz carries none of it.
        double all_total = 0.0;
        for (const measure::TapSpectra& t : render.tracks) all_total += energy(t.frames, frames, nullptr);
        // When no shares can be given, the zeros keep one entry per track, so the indexing below
        // stays valid.
        const std::vector<double> harsh_shares =
            analysis::region_shares(track_frames, frames, harsh).value_or(std::vector<double>(render.tracks.size(), 0.0));
        for (std::size_t i = 0; i < render.tracks.size(); ++i) {
            const measure::TapSpectra& t = render.tracks[i];
            HarshnessTrackShare share;
            share.own = analysis::harshness_bands(pick(t.frames, frames), mix_level, o.listen_db);
            share.name = names[i];
            share.track = chosen[i];
            share.harsh_share = harsh_shares[i];
            // The tiny floor turns a section of silent tracks into shares of 0 instead of a
            // division by zero.
            share.share = energy(t.frames, frames, nullptr) / std::max(all_total, 1e-30);
            share.vocal = std::find(voices.begin(), voices.end(), chosen[i]) != voices.end();
            part.tracks.push_back(std::move(share));
        }
        // From here on positions in `part.tracks` no longer match `chosen` or `render.tracks`. The
        // report relies on this order to show the harshest tracks first.
        std::stable_sort(part.tracks.begin(), part.tracks.end(),
                         [](const auto& a, const auto& b) { return a.harsh_share > b.harsh_share; });

        // Tracks are named at a lower sharpness than the mix warning needs: 1.5 against 1.55 acum
        // alone, or 0.075 against 0.15 above the reference. The two can also part the other way: a
        // harsh share 0.05 higher with only 0.05 acum more sharpness warns about the mix but names
        // no track.
        bool name_tracks = false;
        // A reference that is silent in this section has no measurement, so the absolute limits
        // apply as if none had been given.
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
            // The total of all chosen tracks per harsh band, at the same positions as `harsh`, for
            // the ownership ratio below.
            std::vector<double> band_totals;
            for (std::size_t b : harsh) {
                double sum = 0.0;
                const std::vector<std::size_t> one{b};
                for (const measure::TapSpectra& t : render.tracks) sum += energy(t.frames, frames, &one);
                band_totals.push_back(sum);
            }
            for (const HarshnessTrackShare& share : part.tracks) {
                // A track is named only if it holds at least 40% of the harsh range and 1.5 times
                // its share of the whole. With a harsh share of 50%, a track that makes up 30% of
                // the mix is named, while one that makes up 40% is not, as it would need 60%.
                // Voices are left to analyse_voice.
                if (share.vocal || share.harsh_share < 0.4 || share.harsh_share < 1.5 * share.share) continue;
                // Looked up by id because the sort above has changed the positions.
                const std::size_t index =
                    static_cast<std::size_t>(std::find(chosen.begin(), chosen.end(), share.track) - chosen.begin());
                // The harsh band, of those the track is heard in, in which it holds the largest
                // part of the band's energy.
                const std::vector<bool> heard = analysis::audible_bands(track_frames[index], frames);
                std::size_t best = 0;
                double best_ratio = -1.0;
                for (std::size_t k = 0; k < harsh.size(); ++k) {
                    if (harsh[k] >= heard.size() || !heard[harsh[k]]) continue;
                    const std::vector<std::size_t> one{harsh[k]};
                    const double ratio = energy(render.tracks[index].frames, frames, &one) / std::max(band_totals[k], 1e-30);
                    // On equal ratios the later, higher band wins.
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
    std::optional<double> reference_db;
    if (o.reference_vocal) {
        DAW_TRY_ASSIGN(scan, analyse_reference_vocal(session, *o.reference_vocal));
        // The level must be read before the scan is moved into the result on the next step.
        reference_db = analysis::band_energy_percentiles(scan);
        out.reference_vocal = std::move(scan);
    }
    for (model::TrackId id : voices) {
        DAW_TRY_ASSIGN(voice, analyse_voice(session, id, range, o.dry, reference_db, installed, out));
        out.voices.push_back(std::move(voice));
    }
    return out;
}

// Builds the text and the JSON side by side in one pass; the finished text goes out under "text"
// with the structured values.
json harshness_report_value(const HarshnessAnalysis& a) {
    std::string text;
    json parts = json::array();
    for (const HarshnessPart& part : a.parts) {
        text += part.name + ": mix " + (part.mix ? measure_text(*part.mix) : "silent");
        if (part.reference) text += "; reference " + measure_text(*part.reference);
        text += "\n  2–5 kHz: ";
        std::string owners;
        // The list is sorted by harsh share, so these are the four strongest. The JSON below
        // carries every track.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, part.tracks.size()); ++i) {
            const HarshnessTrackShare& t = part.tracks[i];
            // Written as a negation so that a share that is not a number is dropped as well as one
            // under 5%.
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
                              {"harsh_share", measure::rounded(t.harsh_share, 3)},
                              {"share", measure::rounded(t.share, 3)},
                              {"own", measure_json(t.own)}});
        parts.push_back({{"part", part.name}, {"mix", measure_json(part.mix)}, {"reference", measure_json(part.reference)},
                         {"tracks", tracks}});
    }
    if (a.reference_vocal) text += voice_line("reference vocal", *a.reference_vocal);
    json voices = json::array();
    for (const HarshnessVoice& v : a.voices) {
        text += v.scan ? voice_line(v.name, *v.scan) : v.name + ": hardly sounds\n";
        const analysis::HarshnessScan* scan = v.scan ? &*v.scan : nullptr;
        // A voice without a scan keeps all its keys, with null figures, empty event lists and a
        // rate of 0, so readers of the JSON need no special case for missing keys.
        voices.push_back(
            {{"track", v.track.value},
             {"name", v.name},
             {"vowel_db", scan ? json(scan->median_voiced_db) : json(nullptr)},
             {"voiced_sec", scan ? json(scan->voiced_seconds) : json(nullptr)},
             {"sibilant_hz", scan ? measure::optional_json(scan->centroid_hz) : json(nullptr)},
             {"sibilant_db", scan ? measure::optional_json(analysis::band_energy_percentiles(*scan)) : json(nullptr)},
             {"sibilants", scan ? events_json(scan->harsh) : json::array()},
             {"plosives", scan ? events_json(scan->plosive) : json::array()},
             {"loud_sibilants", v.loud_sibilants},
             {"loud_plosives", v.loud_plosives},
             {"sibilants_per_min",
              scan ? static_cast<double>(v.loud_sibilants) * 60.0 / std::max(scan->voiced_seconds, 1.0) : 0.0}});
    }
    // Here "sibilants" and "plosives" are plain counts, whereas for the project's voices the same
    // keys hold lists of events.
    json reference_vocal = nullptr;
    if (const auto& r = a.reference_vocal)
        reference_vocal = {{"vowel_db", r->median_voiced_db},
                           {"voiced_sec", r->voiced_seconds},
                           {"sibilant_hz", measure::optional_json(r->centroid_hz)},
                           {"sibilant_db", measure::optional_json(analysis::band_energy_percentiles(*r))},
                           {"sibilants", r->harsh.size()},
                           {"plosives", r->plosive.size()}};
    if (!a.warnings.empty()) {
        text += "warnings:\n";
        for (const std::string& w : a.warnings) text += "  " + w + "\n";
    }
    json advice = json::array();
    // Matching plugins are alternatives, joined with " or " in the text; an empty list prints as
    // "-" and the advice is still given.
    for (const HarshnessAdvice& x : a.advice) {
        std::string plugins;
        for (const std::string& name : x.plugins) plugins += (plugins.empty() ? "" : " or ") + name;
        text += fmt::format("  → {}: {} ({})\n", x.problem, plugins.empty() ? "-" : plugins, x.how);
        advice.push_back({{"problem", x.problem}, {"plugins", x.plugins}, {"how", x.how}});
    }
    return {{"shift", a.shift ? json(*a.shift) : json(nullptr)},
            {"parts", parts},
            {"voices", voices},
            {"reference_vocal", reference_vocal},
            {"warnings", a.warnings},
            {"advice", advice},
            {"text", text}};
}

}  // namespace daw::diagnose
