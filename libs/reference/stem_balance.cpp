/*
 * Measures how the stems of the mix and of a reference recording share their level, loudness and
 * five frequency regions, and can move the mix's instruments toward the reference. Both sides are
 * reduced to band frames per stem, wrapped in a StemSet with its own time base, then cut into the
 * song's sections and measured by the same code, so the numbers can be set side by side. The
 * report builds rows first, derives warnings from them, and only then plans and applies level
 * changes inside one session batch. A last step turns the finished report into text and JSON
 * without touching the session.
 */
#include "reference/stem_balance.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/third_octave.hpp"
#include "reference/band_owners.hpp"
#include "measure/measure_project.hpp"
#include "reference/reference_dynamics.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "tools/separation_ops.hpp"
#include "reference/stem_names.hpp"
#include "model/queries.hpp"
#include "script/automation_ops.hpp"
#include "script/batch.hpp"
#include "script/parts_ops.hpp"
#include "script/session_edits.hpp"

namespace daw::reference {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;

// The five regions a stem's energy divides over.
constexpr std::span<const FrequencyRegion> kRegions(kFrequencyRegions, 5);

// Lists the band indices 0, 1, 2 and so on, so that a stem's full power goes through the same
// summing code as its regions.
std::vector<std::size_t> all_bands() {
    std::vector<std::size_t> out(analysis::kThirdOctaveBands);
    for (std::size_t b = 0; b < out.size(); ++b) out[b] = b;
    return out;
}

// Adds linear power over both channels for the chosen frames and bands. The result must go through
// db_of before it is compared as a level.
double band_power_sum(const analysis::BandFrames& stem, std::span<const std::size_t> frames,
                      std::span<const std::size_t> bands) {
    double sum = 0.0;
    for (std::size_t f : frames) {
        // Stems in a set may differ in length, while the frame indices run to the longest one. A
        // frame past this stem's end adds nothing, as if the stem were silent there.
        if (f >= stem.left.size() || f >= stem.right.size()) continue;
        for (std::size_t b : bands) {
            if (b < stem.left[f].size()) sum += stem.left[f][b];
            if (b < stem.right[f].size()) sum += stem.right[f][b];
        }
    }
    return sum;
}

// The floor of 1e-30 turns zero power into -300 dB instead of minus infinity, so differences
// between two silent levels stay finite.
double db_of(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// Loads a whole stem file and analyses it at the project's sample rate. A failed load is returned
// to the caller as the error.
AppResult<analysis::BandFrames> file_band_frames(script::ScriptSession& session, const std::filesystem::path& file) {
    DAW_TRY_ASSIGN(audio, measure::load_audio_relative(session, file, 0.0, std::nullopt));
    // The channels are cut to the shorter one, because both spans below take this many samples and
    // first() must not reach past the end of either.
    const std::uint64_t length = std::min(audio.left.size(), audio.right.size());
    analysis::BandFramesAnalyser analyser = analysis::band_frames_analyser(session.project().sample_rate, 0, length);
    analysis::push_stereo_block(analyser, 0, std::span<const float>(audio.left).first(length),
                                std::span<const float>(audio.right).first(length));
    return analysis::finish_band_frames(std::move(analyser));
}

// Frame i stands at first_frame_sec + i * hop_sec. The range takes its start and leaves out its
// end, so a frame on the border of two sections counts only for the later one. With a first frame
// at 0.05 s and a hop of 0.1 s, the range 0.1 to 0.3 gives frames 1 and 2.
std::vector<std::size_t> frames_between(const StemSet& set, double start, double end) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < set.frame_count; ++i) {
        const double t = set.first_frame_sec + static_cast<double>(i) * set.hop_sec;
        if (t >= start && t < end) out.push_back(i);
    }
    return out;
}

}  // namespace

// Builds one side of the comparison. first_frame_sec must be in song time, since frames_between
// compares it with section borders.
StemSet make_stem_set(std::map<std::string, analysis::BandFrames> stems, double listen_db, double first_frame_sec,
                      double hop_sec) {
    StemSet set;
    for (const auto& [name, frames] : stems) set.frame_count = std::max(set.frame_count, frames.left.size());
    // The sum is as long as the longest stem, and the masking is worked out from that sum, so all
    // stems of one side are judged against the same model.
    analysis::BandFrames whole = analysis::new_band_frames(set.frame_count);
    for (const auto& [name, frames] : stems) analysis::accumulate_band_frames(whole, frames);
    set.masking = analysis::audibility_masking(whole, listen_db);
    // The stems are moved only after both loops above have read them.
    set.stems = std::move(stems);
    set.first_frame_sec = first_frame_sec;
    set.hop_sec = hop_sec;
    return set;
}

// Measures the named stems over the given frames. A name that the set lacks is left out of the
// result, so callers have to look names up rather than assume they are there.
std::map<std::string, StemMeasure> measure_stems(const StemSet& set, const std::vector<std::string>& names,
                                                 const std::vector<std::size_t>& frames) {
    const std::vector<std::size_t> bands = all_bands();
    // The total covers the named stems only, so a stem that is not compared does not lower the
    // shares of the others.
    double total = 0.0;
    for (const std::string& name : names)
        if (auto it = set.stems.find(name); it != set.stems.end()) total += band_power_sum(it->second, frames, bands);
    // Unlike the total, the maskers come from all stems of the set, since a stem that is not
    // compared can still cover the others. They are prepared once here and reused for every named
    // stem.
    std::map<std::string, analysis::BandFrames> maskers;
    for (const auto& [name, frames_of] : set.stems)
        maskers.emplace(name, analysis::spread_band_frames(analysis::cross_feed_band_frames(frames_of), set.masking.spreading));

    std::map<std::string, StemMeasure> out;
    for (const std::string& name : names) {
        auto it = set.stems.find(name);
        if (it == set.stems.end()) continue;
        const analysis::BandFrames& stem = it->second;
        StemMeasure m;
        const double power = band_power_sum(stem, frames, bands);
        for (const FrequencyRegion& r : kRegions) {
            const std::vector<std::size_t> region = third_octave_bands_between(r.low, r.high);
            // A region's level is taken against the stem's own power, which makes it independent
            // of how loud the stem is. With a stem power of 100 (20 dB) and 10 of it in the region
            // (10 dB), the entry is -10 dB.
            const double level = frames.empty() || region.empty() ? -300.0 : db_of(band_power_sum(stem, frames, region));
            m.regions.push_back(level - db_of(power));
        }
        // Sums the prepared maskers of the other stems. The stem itself is left out, or it would
        // count as covering itself.
        analysis::BandFrames rest = analysis::new_band_frames(set.frame_count);
        for (const auto& [other, masker] : maskers)
            if (other != name) analysis::accumulate_band_frames(rest, masker);
        // Only frames where the stem is active count toward kept, so pauses within the section do
        // not change it. With no active frame, kept is 0.
        const std::vector<bool> marks = analysis::active_band_frames(stem, 30.0);
        std::vector<std::size_t> active;
        for (std::size_t f : frames)
            if (f < marks.size() && marks[f]) active.push_back(f);
        m.kept = active.empty() ? 0.0
                                : analysis::audibility_summary(set.masking, stem, rest, std::nullopt, active, 0.0).audible_ratio;
        // A stem holding 25 of a total power of 100 gets a share of about -6.0 dB.
        m.share_db = db_of(power) - db_of(total);
        out.emplace(name, std::move(m));
    }
    return out;
}

AppResult<StemBalance> stem_balance_report(script::ScriptSession& session, std::string_view path,
                                           const StemComparisonOptions& options, const tools::SeparationTools& tools) {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(options.apply >= 0.0 && options.apply <= 1.0))
        return std::unexpected(AppError::invalid("apply is a share of the change, from 0 to 1"));
    DAW_TRY_ASSIGN(setup, ensure_reference_stems(session, path, options, tools));
    const measure::MaskingAnalysis& a = setup.audibility;

    std::map<std::string, analysis::BandFrames> reference;
    // Files with the same stem name add up in one entry, which the map creates on first use.
    for (const tools::StemFile& s : setup.reference_stems) {
        DAW_TRY_ASSIGN(frames, file_band_frames(session, s.path));
        analysis::accumulate_band_frames(reference[s.name], frames);
    }
    std::map<std::string, analysis::BandFrames> mix;
    // With by_tracks, the analysis already holds the frames of each track, so they are summed by
    // the stem of the track's group and nothing is rendered or separated. Tracks whose group index
    // has no stem are passed over.
    if (options.by_tracks) {
        for (std::size_t k = 0; k < a.own_frames.size() && k < a.group_of_track.size(); ++k)
            if (a.group_of_track[k] < setup.group_stems.size())
                analysis::accumulate_band_frames(mix[setup.group_stems[a.group_of_track[k]]], a.own_frames[k]);
    } else {
        measure::RenderOptions range = options.range;
        // The render ends where the analysis ended, so that its frames cover the span from which
        // the sections are taken below.
        range.end = a.end;
        DAW_TRY_ASSIGN(render, measure::render_for_audibility(session, range, {}, true));
        DAW_TRY_ASSIGN(model, tools::choose_separation_model(setup.model));
        DAW_TRY_ASSIGN(stems, separate_mix_cached(session, render.mix->left, render.mix->right,
                                                  session.project().sample_rate, model, tools));
        for (const tools::StemFile& s : stems) {
            DAW_TRY_ASSIGN(frames, file_band_frames(session, s.path));
            // Aliasing can give several separated stems the same name, and those are then summed.
            analysis::accumulate_band_frames(mix[stem_alias(s.name, options.merge)], frames);
        }
    }
    // The maps are moved into the sets here, so the code below reads stems from the sets. The
    // mix's frames count from the start of the analysed range. A placed reference is moved into
    // song time by subtracting the shift: with a shift of 12 s, the reference's 42 s falls on the
    // song's 30 s.
    const StemSet mix_set = make_stem_set(std::move(mix), options.listen_db, a.start + a.window_offset, a.hop);
    const StemSet ref_set = make_stem_set(std::move(reference), options.listen_db,
                                          a.window_offset - (setup.placed ? setup.shift : 0.0), a.hop);

    StemBalance out;
    out.placed = setup.placed;
    out.shift = setup.shift;
    out.model = setup.model;
    out.by_tracks = options.by_tracks;
    const std::vector<std::string> compared = compared_stems(setup, mix_set.stems, ref_set.stems);
    out.stems = stems_summary(setup, compared);

    for (const measure::Section& section : measure::song_sections(session.project(), a.start, a.end)) {
        const std::vector<std::size_t> mix_frames = frames_between(mix_set, section.start, section.end);
        std::vector<std::size_t> ref_frames = setup.placed ? frames_between(ref_set, section.start, section.end)
                                                           : std::vector<std::size_t>{};
        // Without a placement no stretch of the reference belongs to a section, so the whole
        // reference is measured against each one.
        if (!setup.placed)
            for (std::size_t i = 0; i < ref_set.frame_count; ++i) ref_frames.push_back(i);
        // A section with fewer than 10 frames on either side gets no rows.
        if (mix_frames.size() < 10 || ref_frames.size() < 10) continue;
        const auto mix_measures = measure_stems(mix_set, compared, mix_frames);
        const auto ref_measures = measure_stems(ref_set, compared, ref_frames);
        for (const std::string& stem : compared) {
            auto m = mix_measures.find(stem);
            auto r = ref_measures.find(stem);
            if (m == mix_measures.end() || r == ref_measures.end()) continue;
            // A stem below -40 dB on either side holds less than a ten-thousandth of the compared
            // power, so its row is dropped, and with it any warning or level change.
            if (m->second.share_db < -40.0 || r->second.share_db < -40.0) continue;
            StemBalanceRow row{section.name, stem, {}, m->second.share_db, r->second.share_db, m->second.kept,
                               r->second.kept};
            for (std::size_t k = 0; k < std::min({m->second.regions.size(), r->second.regions.size(), std::size_t{5}}); ++k)
                row.balance.push_back({kRegions[k].name, m->second.regions[k], r->second.regions[k]});
            out.rows.push_back(std::move(row));
        }
    }

    for (const StemBalanceRow& row : out.rows) {
        // Positive means the stem has to rise: -9 dB in the mix against -6 dB in the reference
        // gives +3.0. The region warnings below run the other way, mix minus reference, so a
        // positive number there means the mix has too much.
        const double change = row.reference_db - row.mix_db;
        if (std::fabs(change) >= 1.5) {
            std::string names;
            for (const StemInstruments& s : out.stems)
                if (s.stem == row.stem)
                    for (const std::string& n : s.instruments) names += (names.empty() ? "" : ", ") + n;
            out.warnings.push_back(fmt::format("{} in {}: {:+.1f} dB to the reference's level ({})", row.stem, row.part,
                                               change, names));
        }
        for (const RegionBalance& b : row.balance)
            if (b.mix_db >= -13.0 && b.reference_db >= -13.0 && std::fabs(b.mix_db - b.reference_db) >= 3.0)
                out.warnings.push_back(fmt::format("{} in {}: its {} is {:+.1f} dB against the reference's balance",
                                                   row.stem, row.part, b.region, b.mix_db - b.reference_db));
    }

    if (options.apply > 0.0) {
        struct Planned {
            model::TrackId track;
            std::string part;
            double change;
        };
        std::vector<Planned> planned;
        for (const StemBalanceRow& row : out.rows) {
            // Scales the difference by the requested share: apply 0.5 on a gap of +3 dB plans +1.5
            // dB. Changes under 0.1 dB are not planned.
            const double change = options.apply * (row.reference_db - row.mix_db);
            if (std::fabs(change) < 0.1) continue;
            for (std::size_t g = 0; g < a.groups.size() && g < setup.group_stems.size(); ++g) {
                const measure::AudibilityGroup& group = a.groups[g];
                // Effect returns carry a stem name as well, but their own levels are left alone.
                if (setup.group_stems[g] != row.stem || group.kind == measure::GroupKind::Return) continue;
                if (group.kind == measure::GroupKind::Group || group.kind == measure::GroupKind::Folder) {
                    // For a group or folder the change goes to its member tracks, not to the
                    // group's own track.
                    for (std::size_t m : group.members)
                        if (m < a.track_ids.size()) planned.push_back({a.track_ids[m], row.part, change});
                } else {
                    planned.push_back({group.id, row.part, change});
                }
            }
        }
        // The plan is complete before the batch opens, so no edit can influence the changes still
        // to come.
        script::begin_session_batch(session);
        // An edit that fails part-way undoes the ones before it through the rollback, then passes
        // its error on.
        const auto fail = [&](AppError error) -> AppResult<StemBalance> {
            (void)script::rollback_batch_in_session(session);
            return std::unexpected(std::move(error));
        };
        const bool has_parts = !session.project().parts.empty();
        for (const Planned& p : planned) {
            // The track is looked up again for every planned change, since edits run in between.
            // Its name is copied because it is used after the edit.
            const model::Track* track = model::project_track_by_id(session.project(), p.track);
            if (!track) return fail(AppError::invalid(fmt::format("track {} not found", p.track.value)));
            const std::string name = track->name;
            // In a project with parts the change goes to the track's level for that part and
            // leaves the fader alone. A part without a stored level counts as 0 dB, and the new
            // level is held within 24 dB either way.
            if (has_parts) {
                auto it = track->part_levels.find(p.part);
                const double current = it == track->part_levels.end() ? 0.0 : it->second;
                if (auto done = script::set_part_level(session, p.track, p.part, std::clamp(current + p.change, -24.0, 24.0));
                    !done)
                    return fail(done.error());
                out.applied.push_back({name, p.part, p.change});
                continue;
            }
            auto lane = script::mixer_automation_points(session, p.track, model::MixerParam::volume());
            if (!lane) return fail(lane.error());
            // Without parts, a track with no volume automation has its fader moved.
            if (lane->empty()) {
                const double gain = std::clamp(static_cast<double>(track->gain_db) + p.change, -120.0, 24.0);
                if (auto done = script::apply_session_edit(
                        session, model::edits::SetValue{model::ValueTarget::track_gain_db(p.track), gain});
                    !done)
                    return fail(done.error());
                out.applied.push_back({name, "fader", p.change});
            } else {
                // All points move by the same amount, so the volume line keeps its shape.
                for (model::AutomationPoint& point : *lane) point.value += p.change;
                if (auto done = script::automate_mixer_parameter(session, p.track, model::MixerParam::volume(), *lane);
                    !done)
                    return fail(done.error());
                out.applied.push_back({name, "volume line", p.change});
            }
        }
        if (auto committed = script::commit_batch_in_session(session); !committed)
            return std::unexpected(committed.error());
    }
    return out;
}

json stem_balance_value(const StemBalance& b) {
    // JSON has no NaN or infinity, so such values are written as null.
    const auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    // Both levels must reach -13 dB, about 5% of the stem's power, before a region's difference
    // means much. In a region fainter than that, a small amount of energy already makes a large
    // difference in dB.
    const auto reliable = [](const RegionBalance& r) {
        // std::fmin passes over a NaN, so the other level decides.
        return std::fmin(r.mix_db, r.reference_db) >= -13.0;
    };
    std::string text = stem_comparison_heading(b.model, b.by_tracks, b.placed, b.shift, b.stems);
    // Rows are gathered under their part's name, so a part that occurs more than once is printed
    // as one block.
    for (const std::string& part : parts_in_order(b.rows)) {
        text += part + "\n";
        for (const StemBalanceRow& row : b.rows) {
            if (row.part != part) continue;
            std::string items;
            for (const RegionBalance& r : row.balance) {
                const double d = r.mix_db - r.reference_db;
                // The text lists only reliable regions that differ by 1 dB or more. The JSON rows
                // below hold all regions and mark the unreliable ones instead.
                if (reliable(r) && std::fabs(d) >= 1.0) items += (items.empty() ? "" : ", ") + fmt::format("{} {:+.1f}", r.region, d);
            }
            // The number in brackets is reference minus mix, the change the stem needs, while the
            // balance items are mix minus reference.
            text += fmt::format("  {:<7} {:>6.1f} dB vs {:>6.1f} ({:+.1f}), keeps {:.0f}% vs {:.0f}%{}\n", row.stem,
                                row.mix_db, row.reference_db, row.reference_db - row.mix_db, row.mix_kept * 100.0,
                                row.reference_kept * 100.0, items.empty() ? "" : ", balance " + items);
        }
    }
    text += warnings_text(b.warnings);
    if (!b.applied.empty()) {
        text += "applied:\n";
        for (const AppliedStemGain& g : b.applied) text += fmt::format("  {} {} {:+.1f} dB\n", g.instrument, g.part, g.db);
    }
    json rows = json::array();
    for (const StemBalanceRow& row : b.rows) {
        json balance = json::array();
        for (const RegionBalance& r : row.balance)
            balance.push_back(json{{"region", r.region},
                                   {"mix_db", number(r.mix_db)},
                                   {"reference_db", number(r.reference_db)},
                                   {"reliable", reliable(r)}});
        rows.push_back(json{{"part", row.part},
                            {"stem", row.stem},
                            {"mix_db", number(row.mix_db)},
                            {"reference_db", number(row.reference_db)},
                            {"change_db", number(row.reference_db - row.mix_db)},
                            {"mix_kept", number(row.mix_kept)},
                            {"reference_kept", number(row.reference_kept)},
                            {"balance", std::move(balance)}});
    }
    json applied = json::array();
    for (const AppliedStemGain& g : b.applied)
        applied.push_back(json{{"instrument", g.instrument}, {"part", g.part}, {"db", number(g.db)}});
    // The shift is null for a reference that was not placed, which keeps it apart from a real
    // shift of 0.
    return json{{"model", b.model},
                {"shift", b.placed ? number(b.shift) : json(nullptr)},
                {"mix", b.by_tracks ? "tracks" : "separated"},
                {"stems", stem_instruments_value(b.stems)},
                {"rows", std::move(rows)},
                {"warnings", b.warnings},
                {"applied", std::move(applied)},
                {"text", std::move(text)}};
}

}  // namespace daw::reference
