/*
 * Measures how much of each track's or group's loudness stays audible under the rest of the mix,
 * section by section, and works out a gain curve that evens a track's loudness against that rest.
 * Both jobs start from one masking analysis of the rendered range; the pointers and indexes used
 * later refer into that result, so it has to outlive the measuring. The audibility path picks
 * items, measures them in parallel, then collects entries and warnings in item order. The ride
 * path computes, smooths and scores the gains before it optionally writes them to the volume lane.
 * Separate functions turn either result into JSON that also carries a plain-text version.
 */
#include "diagnose/report_audibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "measure/deferred_tap.hpp"
#include "measure/report_frame.hpp"
#include "core/thread_pool.hpp"
#include "model/plugin.hpp"
#include "script/automation_ops.hpp"

namespace daw::diagnose {

namespace {

using script::AppError;
using script::AppResult;

// Share of loudness an item should keep when the caller gives no goal of its own: 0.10 means 10%
// kept is enough. The last return covers a value outside the enumerators, so each path yields a
// goal.
double class_goal(measure::TrackClass cls) {
    switch (cls) {
        case measure::TrackClass::LeadVocal: return 0.10;
        case measure::TrackClass::BackingVocal: return 0.03;
        case measure::TrackClass::Rhythm: return 0.15;
        case measure::TrackClass::Other: return 0.05;
    }
    return 0.05;
}

std::string band_text(std::size_t band) { return measure::frequency_text(measure::band_centre_hz(band)); }

// With no member the item stands for the whole group; with one, for that single track inside the
// group. The group pointer has to point into the analysis' own groups vector, not to a copy,
// because measure_item derives the group's index from its address.
struct Item {
    const measure::AudibilityGroup* group = nullptr;
    std::optional<std::size_t> member;  // index into the analysed tracks
};

// One item measured over every section: its own frames against the rest of its whole group.
AudibilityEntry measure_item(const measure::MaskingAnalysis& a, const Item& item, const std::vector<measure::Section>& sections,
                             std::optional<double> goal) {
    const measure::AudibilityGroup& g = *item.group;
    const std::size_t group_index = static_cast<std::size_t>(&g - a.groups.data());
    AudibilityEntry e;
    e.cls = g.cls;
    e.goal = goal.value_or(class_goal(g.cls));
    const analysis::BandFrames& own = item.member ? a.own_frames[*item.member] : g.own_frames;
    if (item.member) {
        e.name = a.names[*item.member];
        e.id = a.track_ids[*item.member];
        // A track that shares its group with others is reported as a member and names that group;
        // a track alone in its group takes the group's own kind, and `within` stays empty.
        if (g.members.size() > 1) {
            e.kind = measure::GroupKind::Member;
            e.within = g.name;
        } else {
            e.kind = g.kind;
        }
    } else {
        e.name = g.name;
        e.id = g.id;
        e.kind = g.kind;
        if (g.kind != measure::GroupKind::Track)
            for (std::size_t m : g.members) e.members.push_back(a.names[m]);
    }
    // The whole group is taken out of the mix even when a single member is measured, so tracks of
    // the same group don't count as covering one another.
    const analysis::BandFrames rest = measure::frames_minus(a.mix_masker_frames, g.masker_frames);
    std::vector<analysis::BandFrames> maskers;
    // Maps a position in the masker list back to its group, since the item's own group is skipped.
    // With three groups and the item in group 1 this holds {0, 2}, so contributor 1 is group 2.
    std::vector<std::size_t> masker_groups;
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        if (i == group_index) continue;
        maskers.push_back(a.groups[i].masker_frames);
        masker_groups.push_back(i);
    }
    const std::vector<bool> active = analysis::active_band_frames(own, 30.0);
    // Half a second of active frames, rounded up: a hop of 0.03 s gives 16.67, so 17 frames. A
    // section with fewer gets no part at all, so an entry may have fewer parts than there are
    // sections, or none.
    const std::size_t least = static_cast<std::size_t>(std::ceil(0.5 / a.hop));
    for (const measure::Section& s : sections) {
        const std::vector<std::size_t> frames = measure::section_frames(a, active, s);
        if (frames.size() < least || frames.empty()) continue;
        const analysis::AudibilitySummary sum = analysis::audibility_summary(
            a.masking, own, rest, std::span<const analysis::BandFrames>(maskers), frames, 0.0);
        AudibilityPart part;
        part.heard_band = sum.top_band;
        part.masked_band = sum.most_masked_band;
        part.frames_used = sum.evaluated_frames;
        part.kept = sum.audible_ratio;
        part.on_top = sum.clear_share;
        part.section = s.name;
        part.start = s.start;
        part.end = s.end;
        // Counts the frames the summary evaluated, not the frames handed to it, so the time
        // matches the figures beside it.
        part.sounding_sec = static_cast<double>(part.frames_used) * a.hop;
        std::vector<std::pair<std::string, double>> named;
        for (std::size_t i = 0; i < sum.contributor_shares.size(); ++i)
            if (sum.contributor_shares[i] >= 0.1) named.emplace_back(a.groups[masker_groups[i]].name, sum.contributor_shares[i]);
        // Largest share first, with equal shares left in group order, then cut to three.
        // Contributors under 0.1 were dropped before, so the list may be empty, and the texts
        // check for that.
        std::stable_sort(named.begin(), named.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        if (named.size() > 3) named.resize(3);
        part.maskers = std::move(named);
        // `raise` carries three states that the warning and the report rely on: empty when the
        // goal is met, a finite gain in dB when a boost reaches it, and infinity when the boost
        // search doesn't. A kept share equal to the goal counts as met.
        if (e.goal > part.kept) {
            const analysis::AudibilityBoost boost = analysis::boost_for_audibility(a.masking, own, rest, frames, e.goal);
            part.raise = boost.reached ? boost.value : std::numeric_limits<double>::infinity();
        }
        e.parts.push_back(std::move(part));
    }
    return e;
}

// Reduces the curve to few enough points for a lane and makes it start and end at 0 dB. The limit
// of 4998 leaves room for the two added end points, so the result has at most 5000. The tolerance
// grows by half each round (0.5, 0.75, 1.125), and each round simplifies the full curve again, so
// errors don't pile up.
std::vector<std::pair<double, double>> thin_points(const std::vector<analysis::PolylinePoint>& all) {
    double tolerance = 0.5;
    std::vector<analysis::PolylinePoint> kept = analysis::simplify_polyline(all, tolerance);
    while (kept.size() > 4998) {
        tolerance *= 1.5;
        kept = analysis::simplify_polyline(all, tolerance);
    }
    std::vector<std::pair<double, double>> out;
    if (kept.empty()) return out;
    // The leading zero point sits 0.3 s before the curve and is left out when that time wouldn't
    // be above zero: a curve from 2.0 s gets a point at 1.7 s, one from 0.2 s gets none. The
    // closing zero point is added in either case.
    if (kept.front().x - 0.3 > 0.0) out.emplace_back(kept.front().x - 0.3, 0.0);
    for (const auto& p : kept) out.emplace_back(p.x, p.y);
    out.emplace_back(kept.back().x + 0.3, 0.0);
    return out;
}

// Standard deviation over the whole set, dividing by the count and not by the count less one: 4
// and 8 have mean 6 and squared distances summing to 8, so the result is 2. Fewer than two values
// give 0.
double spread(const std::vector<double>& values) {
    if (values.size() < 2) return 0.0;
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double sq = 0.0;
    for (double v : values) sq += (v - mean) * (v - mean);
    return std::sqrt(sq / static_cast<double>(values.size()));
}

// Turns one gain in dB per frame into a factor for each band of that frame, on both channels.
// Dividing by 10 makes it a power factor, so +10 dB becomes 10 and +3 dB about 2. Frames past the
// end of the gains get 0 dB, a factor of 1.
analysis::BandFrames ride_factors(const analysis::BandFrames& frames, const std::vector<double>& gains) {
    analysis::BandFrames factors = analysis::new_band_frames(frames.left.size());
    for (std::size_t p = 0; p < factors.left.size(); ++p) {
        const float f = static_cast<float>(std::pow(10.0, (p < gains.size() ? gains[p] : 0.0) / 10.0));
        std::fill(factors.left[p].begin(), factors.left[p].end(), f);
        std::fill(factors.right[p].begin(), factors.right[p].end(), f);
    }
    return factors;
}

// The ride written on top of the track's own volume line, at the times of both.
AppResult<void> write_ride(script::ScriptSession& session, model::TrackId track,
                           const std::vector<std::pair<double, double>>& ride) {
    const model::MixerParam volume{model::MixerParam::Kind::Volume, model::TrackId{0}};
    DAW_TRY_ASSIGN(own, script::mixer_automation_points(session, track, volume));
    // The fixed gain is the base only when the volume lane has no points; otherwise the lane's
    // value at each time is used instead.
    float gain_db = 0.0f;
    for (const model::Track& t : session.project().tracks)
        if (t.id == track) gain_db = t.gain_db;
    // Sampling both lines at the union of their times keeps the corners of each: ride points at 1
    // and 3 s and volume points at 2 and 3 s give 1, 2 and 3. Sorting has to come first, since
    // unique removes only neighbouring equals.
    std::vector<double> times;
    for (const auto& [t, g] : ride) times.push_back(t);
    for (const model::AutomationPoint& p : own) times.push_back(p.time_sec);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // Checked before the lane is written, so a ride that needs too many points leaves the track as
    // it was.
    if (times.size() > script::kMaxMixerLanePoints)
        return std::unexpected(AppError::invalid(fmt::format("the ride and the track's own volume line need {} points (at most {})",
                                                             times.size(), script::kMaxMixerLanePoints)));
    std::vector<model::AutomationPoint> ride_points;
    for (const auto& [t, g] : ride) ride_points.push_back({t, g, 0.0});
    std::vector<model::AutomationPoint> points;
    points.reserve(times.size());
    for (double t : times) {
        // Both values are in dB, so adding them multiplies the gains: a base of -6 dB with a ride
        // of +2.5 dB is written as -3.5 dB. As the base is read from the current lane, a ride
        // applied again is added on top of the one already there.
        const double base = own.empty() ? static_cast<double>(gain_db) : model::lane_value_at(own, t);
        points.push_back({t, base + model::lane_value_at(ride_points, t), 0.0});
    }
    return script::automate_mixer_parameter(session, track, volume, std::move(points));
}

}  // namespace

// Builds one sentence for all sections that miss the goal, or returns nothing when no part has a
// `raise`. The goal is used only for the wording; measure_item has already decided which parts
// miss it. Maskers, band and needed boost come from the section that keeps least, the first one on
// a tie.
std::optional<std::string> buried_warning(const std::string& name, const std::vector<AudibilityPart>& parts,
                                          double goal) {
    std::vector<const AudibilityPart*> missed;
    for (const AudibilityPart& p : parts)
        if (p.raise) missed.push_back(&p);
    if (missed.empty()) return std::nullopt;
    const AudibilityPart* worst = missed.front();
    double lowest = missed.front()->kept, highest = lowest;
    std::string sections;
    for (const AudibilityPart* p : missed) {
        lowest = std::min(lowest, p->kept);
        highest = std::max(highest, p->kept);
        if (p->kept < worst->kept) worst = p;
        sections += (sections.empty() ? "" : ", ") + p->section;
    }
    // A range is shown only when the sections differ by at least one percentage point: 0.042 and
    // 0.047 read as "4%", 0.04 and 0.08 as "4–8%".
    const std::string keeps = highest - lowest < 0.01 ? fmt::format("{:.0f}%", lowest * 100.0)
                                                      : fmt::format("{:.0f}–{:.0f}%", lowest * 100.0, highest * 100.0);
    std::string under;
    if (!worst->maskers.empty()) {
        under = "; mostly under ";
        for (std::size_t i = 0; i < worst->maskers.size(); ++i) under += (i ? ", " : "") + worst->maskers[i].first;
    }
    const std::string around = worst->masked_band ? " around " + band_text(*worst->masked_band) : "";
    std::string raise;
    // `raise` holds a value here because only parts that have one were collected; infinity selects
    // the other wording.
    if (std::isfinite(*worst->raise))
        raise = fmt::format("; about +{:.0f} dB in {} reaches {:.0f}%", *worst->raise, worst->section, goal * 100.0);
    else
        raise = fmt::format("; even +24 dB does not reach {:.0f}% in {}", goal * 100.0, worst->section);
    return fmt::format("{} is buried in {} (keeps {} of its loudness){}{}{}", name, sections, keeps, under, around,
                       raise);
}

// With no track ids, each group except the returns is measured, and `detail` adds the members of
// groups that aren't single tracks. With ids, only those are measured, in the order given, and
// `detail` has no effect. One unknown id fails the whole report.
AppResult<AudibilityReport> audibility_report(script::ScriptSession& session, const measure::RenderOptions& range,
                                              const std::vector<model::TrackId>& track_ids, bool detail,
                                              double listen_db, std::optional<double> goal) {
    DAW_TRY_ASSIGN(a, measure::analyse_track_masking(session, range, listen_db));
    std::vector<Item> items;
    if (track_ids.empty()) {
        for (const measure::AudibilityGroup& g : a.groups) {
            if (g.kind == measure::GroupKind::Return) continue;
            items.push_back({&g, std::nullopt});
            if (detail && g.kind != measure::GroupKind::Track)
                for (std::size_t m : g.members) items.push_back({&g, m});
        }
    } else {
        for (model::TrackId id : track_ids) {
            // Groups are searched before tracks, so an id that names a group is measured as the
            // whole group. Only an id without a group of its own falls through to the track list
            // and becomes a member of its group.
            auto group = std::find_if(a.groups.begin(), a.groups.end(), [&](const measure::AudibilityGroup& g) { return g.id == id; });
            if (group != a.groups.end()) {
                items.push_back({&*group, std::nullopt});
                continue;
            }
            auto track = std::find(a.track_ids.begin(), a.track_ids.end(), id);
            if (track == a.track_ids.end())
                return std::unexpected(AppError::invalid(fmt::format(
                    "track {} is neither a track with clips nor an instrument (a group bus or folder its tracks go through)",
                    id.value)));
            const std::size_t index = static_cast<std::size_t>(track - a.track_ids.begin());
            items.push_back({&a.groups[a.group_of_track[index]], index});
        }
    }
    const std::vector<measure::Section> sections = measure::song_sections(session.project(), a.start, a.end);
    AudibilityReport report;
    report.listen_db = listen_db;
    // Items are measured side by side and kept in their order.
    std::vector<AudibilityEntry> entries(items.size());
    // Entries are sized beforehand and each task writes only its own slot, while the analysis,
    // items and sections are only read. That needs no lock and keeps the order independent of
    // which task ends first.
    auto measured = core::parallel_for("audibility", measure::analysis_worker_count(items.size(), range.threads), items.size(),
                                       [&](std::size_t i) { entries[i] = measure_item(a, items[i], sections, goal); });
    if (!measured) return std::unexpected(AppError::invalid(measured.error().message()));
    for (AudibilityEntry& e : entries) {
        // The warning is built before the entry is moved into the report, as it reads the entry's
        // name and parts.
        if (auto warning = buried_warning(e.name, e.parts, e.goal)) report.warnings.push_back(std::move(*warning));
        report.entries.push_back(std::move(e));
    }
    return report;
}

nlohmann::json audibility_report_text(const AudibilityReport& report) {
    using nlohmann::json;
    json tracks = json::array();
    std::size_t width = 0;
    std::vector<std::string> labels;
    for (const AudibilityEntry& e : report.entries) {
        // Labels are pushed once per entry, so the same index later finds both the entry and its
        // label. Width is counted in characters, not bytes, because names and the "∈" sign may
        // take several bytes each.
        labels.push_back(e.within ? fmt::format("{} ∈ {}", e.name, *e.within) : e.name);
        width = std::max(width, measure::char_count(labels.back()));
        json parts = json::array();
        for (const AudibilityPart& p : e.parts) {
            json maskers = json::array();
            for (const auto& [name, share] : p.maskers) maskers.push_back({{"name", name}, {"share", share}});
            json raise = nullptr;
            // JSON has no infinity and the library would write it as null, which here already
            // means that the goal is met. A string marks the unreachable case instead.
            if (p.raise) raise = std::isfinite(*p.raise) ? json(*p.raise) : json("over 24");
            // `as_if_db` converts the kept share to a level change: 1.0 gives 0 dB and 0.5 gives
            // -3.01 / 0.23, about -13.1 dB. The floor of 1e-9 keeps the logarithm finite when
            // nothing is kept.
            parts.push_back({{"part", p.section},
                             {"start", p.start},
                             {"end", p.end},
                             {"sounding_sec", p.sounding_sec},
                             {"kept", p.kept},
                             {"as_if_db", 10.0 * std::log10(std::max(p.kept, 1e-9)) / 0.23},
                             {"on_top", p.on_top},
                             {"heard_hz", p.heard_band ? json(measure::band_centre_hz(*p.heard_band)) : json(nullptr)},
                             {"masked_hz", p.masked_band ? json(measure::band_centre_hz(*p.masked_band)) : json(nullptr)},
                             {"maskers", maskers},
                             {"raise_db", raise}});
        }
        tracks.push_back({{"track", e.id.value},
                          {"name", e.name},
                          {"kind", measure::group_kind_word(e.kind)},
                          {"class", measure::track_class_word(e.cls)},
                          {"within", e.within ? json(*e.within) : json(nullptr)},
                          {"members", e.members},
                          {"goal", e.goal},
                          {"parts", parts}});
    }
    // Long names are cut to 28 characters in the text so that the columns stay aligned; the JSON
    // fields keep the full names.
    width = std::min<std::size_t>(width, 28);

    // Sections by first appearance, sorted by start.
    std::vector<const AudibilityPart*> heads;
    // Sections are told apart by name alone, and the heading takes its times from the first part
    // found with that name. A section in which no item sounded long enough has no part and so no
    // heading.
    for (const AudibilityEntry& e : report.entries)
        for (const AudibilityPart& p : e.parts)
            if (std::none_of(heads.begin(), heads.end(), [&](const AudibilityPart* h) { return h->section == p.section; }))
                heads.push_back(&p);
    std::stable_sort(heads.begin(), heads.end(), [](const auto* x, const auto* y) { return x->start < y->start; });
    std::string text;
    for (const AudibilityPart* head : heads) {
        text += fmt::format("{} ({:.0f}–{:.0f} s)\n", head->section, head->start, head->end);
        std::vector<std::pair<std::size_t, const AudibilityPart*>> rows;
        for (std::size_t i = 0; i < report.entries.size(); ++i)
            for (const AudibilityPart& p : report.entries[i].parts)
                if (p.section == head->section) rows.emplace_back(i, &p);
        // The least audible items come first within a section; equal ones keep the order of the
        // report.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.second->kept < y.second->kept; });
        for (const auto& [i, p] : rows) {
            std::string heard = p->heard_band ? ", heard at " + band_text(*p->heard_band) : "";
            std::string covered;
            // Maskers are named only when less than 90% is kept; the JSON lists them regardless.
            if (!p->maskers.empty() && p->kept < 0.9) {
                covered = ", covered by ";
                for (std::size_t m = 0; m < p->maskers.size(); ++m)
                    covered += fmt::format("{}{} {:.0f}%", m ? ", " : "", p->maskers[m].first, p->maskers[m].second * 100.0);
                if (p->masked_band) covered += " around " + band_text(*p->masked_band);
            }
            std::string raise;
            const double goal = report.entries[i].goal;
            if (p->raise && std::isfinite(*p->raise))
                raise = fmt::format("  ← +{:.1f} dB for {:.0f}%", *p->raise, goal * 100.0);
            else if (p->raise)
                raise = fmt::format("  ← under {:.0f}% even at +24 dB", goal * 100.0);
            text += fmt::format("  {} keeps {:>3.0f}%, on top {:>3.0f}%{}{}{}\n", measure::cut_and_pad(labels[i], width),
                                p->kept * 100.0, p->on_top * 100.0, heard, covered, raise);
        }
    }
    if (!report.warnings.empty()) {
        text += "warnings:\n";
        for (const std::string& w : report.warnings) text += "  " + w + "\n";
    }
    return {{"listen_db", report.listen_db}, {"tracks", tracks}, {"warnings", report.warnings}, {"text", text}};
}

// Finds the gain per frame that evens the track against the rest of the mix, and writes it to the
// volume lane only when `apply` is set. The spreads and section figures describe the smoothed
// curve before it is thinned to points, so the written line may differ slightly from what they
// measure.
AppResult<VocalRide> ride_vocal(script::ScriptSession& session, model::TrackId track, const measure::RenderOptions& range,
                                const RideSettings& s) {
    // Written as a negated range test so that NaN is refused too, since each comparison with NaN
    // is false. `smooth` needs its own finite test because it's later rounded to a whole number of
    // frames.
    if (!(s.amount >= 0.0 && s.amount <= 1.0)) return std::unexpected(AppError::invalid("amount is from 0 to 1"));
    if (!(s.range_db >= 0.0 && s.range_db <= 24.0) || !std::isfinite(s.smooth) || s.smooth < 0.0)
        return std::unexpected(AppError::invalid("range_db is 0..24 dB and smooth a number of seconds"));
    DAW_TRY_ASSIGN(a, measure::analyse_track_masking(session, range, s.listen_db));
    const analysis::BandFrames* ridden = nullptr;
    analysis::BandFrames rest;
    // For a single track only its own frames leave the mix, so other tracks of its group stay in
    // the rest it's ridden against, unlike in measure_item, which removes the whole group. A group
    // bus is taken out as a whole, and other kinds of group are refused.
    if (auto it = std::find(a.track_ids.begin(), a.track_ids.end(), track); it != a.track_ids.end()) {
        const std::size_t i = static_cast<std::size_t>(it - a.track_ids.begin());
        ridden = &a.own_frames[i];
        rest = measure::frames_minus(a.mix_masker_frames, a.masker_frames[i]);
    } else if (auto g = std::find_if(a.groups.begin(), a.groups.end(),
                                     [&](const measure::AudibilityGroup& x) { return x.id == track && x.kind == measure::GroupKind::Group; });
               g != a.groups.end()) {
        ridden = &g->own_frames;
        rest = measure::frames_minus(a.mix_masker_frames, g->masker_frames);
    } else {
        return std::unexpected(AppError::invalid(
            fmt::format("track {} is neither a track with clips nor a group bus of an instrument", track.value)));
    }
    const std::vector<bool> active = analysis::active_band_frames(*ridden, 20.0);
    const analysis::RideGains gains = analysis::ride_gains(a.masking, *ridden, rest, active, s.amount, s.range_db);
    // Smoothing time in whole frames: 0.4 s at a hop of 0.03 s is 13.3, so 13. A time of 0 still
    // gives a window of one frame.
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(s.smooth / a.hop)));
    const std::vector<double> smooth = analysis::ride_gain_curve(gains.gains, window);

    VocalRide ride;
    ride.track = track;
    ride.amount = s.amount;
    ride.range_db = s.range_db;
    std::vector<double> before, after;
    // Both lists take the same active frames, without gain and with the smoothed gain, so the two
    // spreads differ only by the ride. Silent stretches would otherwise distort them.
    for (std::size_t p = 0; p < active.size(); ++p) {
        if (!active[p]) continue;
        before.push_back(analysis::band_masking_margin(a.masking, *ridden, rest, p, 0.0));
        after.push_back(analysis::band_masking_margin(a.masking, *ridden, rest, p, p < smooth.size() ? smooth[p] : 0.0));
    }
    ride.spread_before_db = spread(before);
    ride.spread_after_db = spread(after);

    const analysis::BandFrames ridden_after = analysis::apply_band_gains(*ridden, ride_factors(*ridden, smooth));
    // Active frames are picked from the unridden signal and used for both figures, so before and
    // after compare the same moments even where the ride changes the level. The rest of the mix
    // stays as it was.
    const std::vector<bool> active30 = analysis::active_band_frames(*ridden, 30.0);
    for (const measure::Section& section : measure::song_sections(session.project(), a.start, a.end)) {
        const std::vector<std::size_t> frames = measure::section_frames(a, active30, section);
        if (frames.empty()) continue;
        RideSection rs;
        rs.part = section.name;
        rs.kept_before = analysis::audibility_summary(a.masking, *ridden, rest, std::nullopt, frames, 0.0).audible_ratio;
        rs.kept_after = analysis::audibility_summary(a.masking, ridden_after, rest, std::nullopt, frames, 0.0).audible_ratio;
        for (std::size_t p : frames) rs.mean_db += p < smooth.size() ? smooth[p] : 0.0;
        rs.mean_db /= static_cast<double>(frames.size());
        ride.sections.push_back(std::move(rs));
    }
    std::vector<analysis::PolylinePoint> all;
    for (std::size_t p = 0; p < smooth.size(); ++p) all.push_back({a.frame_time(p), smooth[p]});
    ride.points = thin_points(all);

    // The lookup comes before the write, so an id missing from the project's tracks ends in an
    // error with the lane untouched.
    const model::Track* found = nullptr;
    for (const model::Track& t : session.project().tracks)
        if (t.id == track) found = &t;
    if (!found) return std::unexpected(AppError::invalid(fmt::format("track {} not found", track.value)));
    ride.name = found->name;
    // An empty ride is skipped, and `applied` is set only after the write succeeded, so the report
    // can't claim a change that failed.
    if (s.apply && !ride.points.empty()) {
        if (auto ok = write_ride(session, track, ride.points); !ok) return std::unexpected(ok.error());
        ride.applied = true;
    }
    return ride;
}

nlohmann::json vocal_ride_report_text(const VocalRide& ride) {
    using nlohmann::json;
    // The range includes the zero points that thin_points adds at the ends, so the lowest value is
    // never above 0 and the highest never below it: a ride between +1 and +3 dB shows as
    // +0.0…+3.0. An empty ride shows 0 for both.
    double lo = 0.0, hi = 0.0;
    if (!ride.points.empty()) {
        lo = hi = ride.points.front().second;
        for (const auto& [t, g] : ride.points) {
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
    }
    std::string text = fmt::format("{}: ride {:+.1f}…{:+.1f} dB ({} points{}), loudness in the mix spreads {:.1f} → {:.1f} dB\n",
                                   ride.name, lo, hi, ride.points.size(),
                                   ride.applied ? ", written to the volume lane" : ", not applied",
                                   ride.spread_before_db, ride.spread_after_db);
    json parts = json::array();
    for (const RideSection& s : ride.sections) {
        text += fmt::format("  {}: keeps {:.0f}% → {:.0f}%, ride {:+.1f} dB on average\n", s.part, s.kept_before * 100.0,
                            s.kept_after * 100.0, s.mean_db);
        parts.push_back({{"part", s.part}, {"kept_before", s.kept_before}, {"kept_after", s.kept_after}, {"mean_db", s.mean_db}});
    }
    json line = json::array();
    for (const auto& [t, g] : ride.points) line.push_back({t, g});
    return {{"track", ride.track.value},         {"name", ride.name},
            {"applied", ride.applied},           {"amount", ride.amount},
            {"range_db", ride.range_db},         {"min_db", lo},
            {"max_db", hi},                      {"spread_before_db", ride.spread_before_db},
            {"spread_after_db", ride.spread_after_db}, {"parts", parts},
            {"line", line},                      {"text", text}};
}

}  // namespace daw::diagnose
