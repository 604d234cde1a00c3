/*
 * Compares how each stem of the mix moves against the same stem of a reference. Both sides are
 * reduced to power envelopes in 5 ms frames, summed by stem name, and each envelope carries the
 * time of its first frame and a level gate. For each song section and compared stem, the matching
 * windows are measured, and the two profiles, their shares and any warning sentences become a row
 * of the report. The last functions turn that report into JSON with a readable text table.
 */
#include "reference/reference_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/levels.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "tools/separation_ops.hpp"
#include "reference/stem_names.hpp"
#include "separate/store.hpp"

namespace daw::reference {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;

// Seconds per envelope frame, so 1 s is 200 frames. The code that produces the powers isn't passed
// this value, so it must agree with the frame length used there; otherwise windows would land at
// the wrong times.
constexpr double kFrameSec = 0.005;

// Adds powers frame by frame, so several files or tracks can feed one stem. The sum grows to the
// longest input: {1, 2} plus {1, 1, 1} gives {2, 3, 1}. A stem with no frames still gets an entry.
void add_frames(std::map<std::string, std::vector<float>>& map, const std::string& stem, const std::vector<float>& frames) {
    std::vector<float>& into = map[stem];
    if (into.size() < frames.size()) into.resize(frames.size(), 0.0f);
    for (std::size_t i = 0; i < frames.size(); ++i) into[i] += frames[i];
}

// Frame indices [first, end) of [t0, t1) for frames that start at `offset`, within the count.
std::pair<std::size_t, std::size_t> window_of(double t0, double t1, double offset, std::size_t count) {
    const auto index = [&](double t) {
        // Rounds to the nearest frame. With an offset of 10 s, the span 12 to 14 s becomes frames
        // 400 to 800.
        const double i = std::round((t - offset) / kFrameSec);
        // Written as a negated test so that NaN lands on 0 along with negative times and minus
        // infinity. The upper limit is checked before the cast, so plus infinity gives count and
        // is never converted to an integer.
        if (!(i > 0.0)) return std::size_t{0};
        return i >= static_cast<double>(count) ? count : static_cast<std::size_t>(i);
    };
    const std::size_t first = index(t0), end = index(t1);
    // An end before the start yields an empty window, which keeps the subtraction in window() from
    // wrapping round.
    return {first, std::max(first, end)};
}

// The pair must come from window_of with this envelope's own size, since subspan doesn't check its
// bounds. The span is a view and lasts no longer than the envelope.
std::span<const float> window(const StemEnvelope& e, std::pair<std::size_t, std::size_t> w) {
    return std::span<const float>(e.envelope).subspan(w.first, w.second - w.first);
}

// Loads from the start of the file with no end given, so frame 0 is the file's first 5 ms.
AppResult<std::vector<float>> file_power_frames(script::ScriptSession& session, const std::filesystem::path& file) {
    DAW_TRY_ASSIGN(audio, measure::load_audio_relative(session, file, 0.0, std::nullopt));
    return analysis::stereo_power_frames(audio.left, audio.right, session.project().sample_rate);
}

// Filled by position, so the order must follow the target's members; crest and spread, for
// example, could trade places without a compile error.
script::StemDynamics words_of(const analysis::DynamicsProfile& p) {
    return {p.attack_db, p.depth_db, p.tail_db, p.active_seconds, p.crest_db, p.spread_db,
            p.hit_count, p.hits_per_second, p.end_count};
}

// JSON has no NaN or infinity, so such figures become null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json optional_number(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }
json change(const std::optional<double>& a, const std::optional<double>& b) {
    return a && b ? number(*a - *b) : json(nullptr);
}

// The dash with its spaces is five characters wide, like the number format, so table columns stay
// aligned when a figure is missing.
std::string figure(const std::optional<double>& v) { return v ? fmt::format("{:5.1f}", *v) : "  \u2014  "; }

}  // namespace

StemEnvelopes stem_envelopes(std::map<std::string, std::vector<float>> stems, double offset_sec) {
    StemEnvelopes out;
    for (auto& [name, frames] : stems) {
        // The gate lies 30 dB under the stem's short-term peak over its whole envelope, not per
        // section: a peak of -12 gives -42. A quiet section is thus measured against the same gate
        // as a loud one. It has to be computed before the frames are moved out on the next line.
        const double gate = analysis::short_term_peak_level(frames, kFrameSec) - 30.0;
        out.emplace(name, StemEnvelope{std::move(frames), offset_sec, gate});
    }
    return out;
}

// The stem's part of the summed power of all stems in the map, in dB: 0.25 out of 1.0 gives about
// -6. Each stem is windowed with its own offset and length.
double stem_share_db(const StemEnvelopes& map, const std::string& stem, double t0, double t1) {
    double total = 0.0, own = 0.0;
    for (const auto& [name, e] : map) {
        const auto w = window_of(t0, t1, e.offset_sec, e.envelope.size());
        double sum = 0.0;
        for (float v : window(e, w)) sum += v;
        total += sum;
        if (name == stem) own = sum;
    }
    // The floors keep the logarithm finite. A silent or unknown stem against a total of 1.0 gives
    // -300 dB, and if everything is silent both floors cancel to 0 dB.
    return 10.0 * std::log10(std::max(own, 1e-30) / std::max(total, 1e-30));
}

AppResult<StemDynamicsReport> stem_dynamics_report(script::ScriptSession& session, std::string_view path,
                                                   const StemComparisonOptions& options,
                                                   const script::DynamicsTolerances& thresholds,
                                                   const tools::SeparationTools& tools) {
    DAW_TRY_ASSIGN(setup, ensure_reference_stems(session, path, options, tools));
    std::map<std::string, std::vector<float>> reference_frames;
    for (const tools::StemFile& s : setup.reference_stems) {
        DAW_TRY_ASSIGN(frames, file_power_frames(session, s.path));
        add_frames(reference_frames, s.name, frames);
    }

    const measure::MaskingAnalysis& a = setup.audibility;
    measure::RenderOptions range = options.range;
    // Ends the render where the audibility analysis ended, so that the envelopes cover the span
    // whose sections are walked below.
    range.end = a.end;
    DAW_TRY_ASSIGN(render, measure::render_for_audibility(session, range, a.track_ids, !options.by_tracks));
    std::map<std::string, std::vector<float>> mix_frames;
    // Without separation, or when the render holds no mix, stems are built from the tracks' own
    // powers.
    if (options.by_tracks || !render.mix) {
        // Tracks and groups are paired by position, which relies on the render keeping the order
        // of a.track_ids. A track whose group index lies beyond group_stems adds to no stem.
        for (std::size_t k = 0; k < render.tracks.size() && k < a.group_of_track.size(); ++k)
            if (a.group_of_track[k] < setup.group_stems.size())
                add_frames(mix_frames, setup.group_stems[a.group_of_track[k]], render.tracks[k].powers);
    } else {
        DAW_TRY_ASSIGN(model, tools::choose_separation_model(setup.model));
        DAW_TRY_ASSIGN(stems, separate_mix_cached(session, render.mix->left, render.mix->right,
                                                  session.project().sample_rate, model, tools));
        for (const tools::StemFile& s : stems) {
            DAW_TRY_ASSIGN(frames, file_power_frames(session, s.path));
            // Stems that stem_alias maps to one name are summed here, so merging happens on powers
            // and not on audio.
            add_frames(mix_frames, stem_alias(s.name, options.merge), frames);
        }
    }
    const StemEnvelopes mix = stem_envelopes(std::move(mix_frames), a.start);
    // The offset is the project time of the reference's first frame. With a shift of 8 s it is -8,
    // so project second 2 reads reference second 10, frame 2000. An unplaced reference has no
    // project time and starts at 0.
    const StemEnvelopes reference = stem_envelopes(std::move(reference_frames), setup.placed ? -setup.shift : 0.0);

    StemDynamicsReport report;
    report.placed = setup.placed;
    report.shift = setup.shift;
    report.model = setup.model;
    report.by_tracks = options.by_tracks;
    const std::vector<std::string> compared = compared_stems(setup, mix, reference);
    report.stems = stems_summary(setup, compared);

    for (const measure::Section& section : measure::song_sections(session.project(), a.start, a.end)) {
        for (const std::string& stem : compared) {
            // at() throws on a missing name, so compared may hold only stems present in both maps.
            const StemEnvelope& m = mix.at(stem);
            const StemEnvelope& r = reference.at(stem);
            const auto mix_window = window_of(section.start, section.end, m.offset_sec, m.envelope.size());
            // An unplaced reference can't be cut to the section, so its full length is compared
            // with each section of the mix.
            const auto ref_window = setup.placed ? window_of(section.start, section.end, r.offset_sec, r.envelope.size())
                                                 : std::pair<std::size_t, std::size_t>{0, r.envelope.size()};
            auto mix_profile = analysis::measure_stem_dynamics(window(m, mix_window), kFrameSec, m.gate_db);
            auto ref_profile = analysis::measure_stem_dynamics(window(r, ref_window), kFrameSec, r.gate_db);
            // If either side yields no profile, the section gets no row and no warning for this
            // stem.
            if (!mix_profile || !ref_profile) continue;
            StemDynamicsRow row{section.name, stem, *mix_profile, *ref_profile,
                                stem_share_db(mix, stem, section.start, section.end), 0.0};
            // Follows the window choice above: for an unplaced reference the infinite limits clamp
            // to each stem's first and last frame. The total counts all reference stems, also
            // those not compared.
            row.reference_share_db =
                setup.placed ? stem_share_db(reference, stem, section.start, section.end)
                             : stem_share_db(reference, stem, -std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::infinity());
            const script::StemComparisonRow words{words_of(row.mix), words_of(row.reference), row.part, row.stem,
                                                  row.mix_share_db, row.reference_share_db};
            // The sentences are made from row's values, so row is moved into the report only
            // afterwards.
            for (std::string& w : script::stem_dynamics_sentences(words, thresholds)) report.warnings.push_back(std::move(w));
            report.rows.push_back(std::move(row));
        }
    }
    return report;
}

json stem_profile_json(const analysis::DynamicsProfile& p) {
    return json{{"sounding_sec", number(p.active_seconds)}, {"crest_db", number(p.crest_db)},
                {"spread_db", number(p.spread_db)},         {"hits", p.hit_count},
                {"hits_per_sec", number(p.hits_per_second)}, {"attack_db", optional_number(p.attack_db)},
                {"depth_db", optional_number(p.depth_db)},   {"ends", p.end_count},
                {"tail_db", optional_number(p.tail_db)}};
}

// Changes are mix minus reference: a crest of 12 against 9 gives 3. Attack, depth and tail changes
// are null when either side lacks the figure.
json stem_dynamics_row_value(const StemDynamicsRow& row) {
    return json{{"part", row.part},
                {"stem", row.stem},
                {"mix_share_db", number(row.mix_share_db)},
                {"reference_share_db", number(row.reference_share_db)},
                {"mix", stem_profile_json(row.mix)},
                {"reference", stem_profile_json(row.reference)},
                {"crest_change_db", number(row.mix.crest_db - row.reference.crest_db)},
                {"spread_change_db", number(row.mix.spread_db - row.reference.spread_db)},
                {"attack_change_db", change(row.mix.attack_db, row.reference.attack_db)},
                {"depth_change_db", change(row.mix.depth_db, row.reference.depth_db)},
                {"tail_change_db", change(row.mix.tail_db, row.reference.tail_db)}};
}

json stem_instruments_value(const std::vector<StemInstruments>& stems) {
    json out = json::array();
    for (const StemInstruments& s : stems) out.push_back(json{{"stem", s.stem}, {"instruments", s.instruments}});
    return out;
}

json stem_dynamics_json(const StemDynamicsReport& r) {
    std::string text = stem_comparison_heading(r.model, r.by_tracks, r.placed, r.shift, r.stems);
    text += "  mix / reference (dB): crest, spread, attack, gap depth, tail\n";
    for (const std::string& part : parts_in_order(r.rows)) {
        text += part + "\n";
        for (const StemDynamicsRow& row : r.rows) {
            // Rows are matched to a heading by part name, so sections that share a name print
            // together under it.
            if (row.part != part) continue;
            text += fmt::format("  {:<7} crest {:4.1f} / {:4.1f}, spread {:4.1f} / {:4.1f}, attack {} / {}, depth {} / {}, "
                                "tail {} / {}\n",
                                row.stem, row.mix.crest_db, row.reference.crest_db, row.mix.spread_db,
                                row.reference.spread_db, figure(row.mix.attack_db), figure(row.reference.attack_db),
                                figure(row.mix.depth_db), figure(row.reference.depth_db), figure(row.mix.tail_db),
                                figure(row.reference.tail_db));
        }
    }
    text += warnings_text(r.warnings);
    json rows = json::array();
    for (const StemDynamicsRow& row : r.rows) rows.push_back(stem_dynamics_row_value(row));
    // An unplaced reference reports a null shift, which keeps it distinct from one placed with a
    // shift of 0.
    return json{{"model", r.model},
                {"shift", r.placed ? number(r.shift) : json(nullptr)},
                {"mix", r.by_tracks ? "tracks" : "separated"},
                {"stems", stem_instruments_value(r.stems)},
                {"rows", std::move(rows)},
                {"warnings", r.warnings},
                {"text", std::move(text)}};
}

}  // namespace daw::reference
