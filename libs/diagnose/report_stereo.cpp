/*
 * Measures how wide, balanced and mono-compatible a song's mix is in each section, and how tracks
 * that share a group line up in time and polarity. build_stereo_report renders once with taps,
 * sorts the analysed tracks into groups, gives each group a signal, and turns each section into
 * rows, master figures and warnings. A second pass renders group members alone to correlate them
 * in pairs, and those pairs are the sole input of the alignment. Group signals must be filled
 * before a section is drawn, and pairs compared before steps are planned. stereo_report_text turns
 * the finished report into JSON.
 */
#include "diagnose/report_stereo.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "measure/diag_masking.hpp"
#include "measure/render_layer.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "script/batch.hpp"
#include "script/session_edits.hpp"

namespace daw::diagnose {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;

struct Band {
    const char* name;
    double low, high;
};
// Neighbouring regions share an edge, from 20 Hz up to 20 kHz. The names are output too: they
// appear in warnings and as the JSON "region" of the master's bands.
constexpr Band kStereoBands[] = {{"low", 20, 250}, {"low_mid", 250, 500}, {"mid", 500, 2000},
                                 {"upper_mid", 2000, 4000}, {"high", 4000, 20000}};

struct Group {
    std::string name;
    // The analysed tracks heard in this group, in analysis order. Effect returns leave it empty,
    // which also keeps them out of the phase comparison.
    std::vector<model::TrackId> members;
    // Empty until fill_group_signals runs; from then on a copy or a sum held by the group itself.
    analysis::BandFramesWithCross signal;
    // Id of the bus, folder or track that stands for the group. Groups are told apart by this id,
    // so two buses with the same name stay separate.
    model::TrackId key;
    StereoGroupKind kind = StereoGroupKind::Track;
};

// Linear search that gives null for an unknown id. The pointer leads into p.tracks, so it must not
// be kept across an edit that could change that list.
const model::Track* track_by_id(const model::Project& p, model::TrackId id) {
    for (const model::Track& t : p.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// The indices 0 to kThirdOctaveBands - 1, for callers of figures that want the whole spectrum
// instead of a region.
std::vector<std::uint64_t> all_bands() {
    std::vector<std::uint64_t> out(analysis::kThirdOctaveBands);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
}

constexpr double kFigureRange = 60.0;

// Boils the chosen frames and bands down to one set of figures. An empty result means there was
// nothing to measure, and callers skip the row, band or warning instead of reading zeros.
std::optional<StereoFigures> figures(const analysis::BandFramesWithCross& s, const std::vector<std::uint64_t>& frames,
                                     const std::vector<std::uint64_t>& bands) {
    auto levels = analysis::stereo_band_levels(s, frames, bands);
    if (!levels) return std::nullopt;
    // With channels that cancel (or a side that does), one of mid and side is nothing: the figures
    // stop at 60 dB either way instead of reading the floor of the logarithm.
    return StereoFigures{levels->mean_power, levels->balance, std::clamp(levels->side_to_mid_db, -kFigureRange, kFigureRange),
                         levels->correlation, std::max(levels->mid_gain_db, -kFigureRange)};
}

// Mean over the part's frames of half the summed channel band powers.
double mean_power(const analysis::BandFramesWithCross& s, const std::vector<std::uint64_t>& frames) {
    if (frames.empty()) return 0.0;
    double sum = 0.0;
    for (std::uint64_t f : frames) {
        // A frame beyond the end of either channel adds nothing but is still counted in the
        // divisor below, so it weighs as silence.
        if (f >= s.frames.left.size() || f >= s.frames.right.size()) continue;
        for (float v : s.frames.left[f]) sum += v;
        for (float v : s.frames.right[f]) sum += v;
    }
    return sum / 2.0 / static_cast<double>(frames.size());
}

// A side above its mid (channels that oppose each other) is said so, not as a negative distance
// under it; with no mid at all the side stands at the figures' limit.
// A low end whose channels oppose this strongly is one recording with one side's polarity turned:
// folded to mono it cancels, so the cure is the flip, never mono.
constexpr double kInvertedSide = -0.5;

// Tested before the "too wide" checks by both callers: channels this opposed also have a strong
// side, and the mono advice given for width would cancel them.
bool one_side_inverted(const StereoFigures& low) { return low.correlation <= kInvertedSide; }

// The call that flips one channel of the group's own track or bus; a folder has no signal of its own.
std::string flip_call(model::TrackId key, StereoGroupKind kind) {
    if (kind == StereoGroupKind::Folder) return "set_polarity(track, false, true) on the track that carries it";
    return fmt::format("set_polarity({}, false, true)", key.value);
}

// Puts the sign into words. The 0.05 threshold matches the one printed decimal: 0.04 reads "0.0 dB
// under its mid", -12.3 reads "12.3 dB under its mid" and 3 reads "3.0 dB over its mid".
std::string side_against_mid(double side_db) {
    if (side_db < 0.05) return fmt::format("{:.1f} dB under its mid", std::max(-side_db, 0.0));
    return fmt::format("{:.1f} dB over its mid", side_db);
}

std::string pan_text(double b) {
    if (std::abs(b) < 0.05) return "C";
    return fmt::format("{}{:.0f}", b < 0 ? "L" : "R", std::abs(b) * 100.0);
}

// Missing figures become a JSON null, so a reader can tell "not measured" from a measured zero.
// Power is left out; rows carry their level as a share instead.
json figures_json(const std::optional<StereoFigures>& f) {
    if (!f) return nullptr;
    return {{"pan", measure::rounded(f->balance, 3)},
            {"side_db", measure::rounded(f->side_db, 3)},
            {"correlation", measure::rounded(f->correlation, 3)},
            {"mono_db", measure::rounded(f->mono_db, 3)}};
}

std::string_view kind_word(StereoGroupKind k) {
    switch (k) {
        case StereoGroupKind::Group: return "group";
        case StereoGroupKind::Folder: return "folder";
        case StereoGroupKind::Track: return "track";
        case StereoGroupKind::Return: return "return";
    }
    return "track";
}

// Half the sum of the channels, as long as the shorter one, so a pair of unequal length is cut and
// not read past its end.
std::vector<float> mono_of(const measure::StereoPair& p) {
    std::vector<float> out(std::min(p.left.size(), p.right.size()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (p.left[i] + p.right[i]) * 0.5f;
    return out;
}

// For each group with two or more members, finds its loudest stretch of o.phase_sec, renders the
// members alone over it and correlates them two by two. Confining the work to one window bounds
// the cost of a render per member and keeps silence from diluting the correlation.
AppResult<std::vector<PhaseGroup>> compare_related_tracks(script::ScriptSession& session, const StereoOptions& o,
                                                          const std::vector<Group>& groups,
                                                          const measure::AudibilityRender& render, double range_end) {
    std::vector<PhaseGroup> out;
    const std::size_t frame_count = render.mix_bands.frames.left.size();
    if (frame_count < 2) return out;
    const double hop = render.band_step;
    std::map<std::uint64_t, const measure::TapAnalysis*> taps;
    for (const measure::TapAnalysis& t : render.tracks) taps.emplace(t.track.value, &t);
    for (const Group& g : groups) {
        if (g.members.size() < 2) continue;
        // Power per analysis frame, both channels and all bands added up. Frames the group's
        // signal doesn't reach stay at zero.
        std::vector<double> energy(frame_count, 0.0);
        for (std::size_t f = 0; f < frame_count && f < g.signal.frames.left.size(); ++f) {
            for (float v : g.signal.frames.left[f]) energy[f] += v;
            if (f < g.signal.frames.right.size())
                for (float v : g.signal.frames.right[f]) energy[f] += v;
        }
        // Window length in frames: 30 s at a hop of 0.1 s would be 300. The clamp keeps at least
        // one frame and falls back to the whole range when that is shorter than the window.
        const std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(std::llround(o.phase_sec / hop)), 1, frame_count);
        double sum = 0.0;
        for (std::size_t f = 0; f < n; ++f) sum += energy[f];
        double best = sum;
        std::size_t best_start = 0;
        // Slides the window by adding the frame that enters and taking off the one that leaves.
        // With n = 3 and energies 1, 1, 4, 5, 0 the sums are 6, 10 and 9, so the window starts at
        // frame 1. The strict comparison keeps the earliest of equal windows.
        for (std::size_t s = 1; s + n <= frame_count; ++s) {
            sum += energy[s + n - 1] - energy[s - 1];
            if (sum > best) {
                best = sum;
                best_start = s;
            }
        }
        PhaseGroup pg;
        pg.name = g.name;
        pg.members = g.members;
        pg.start_sec = o.range.start + static_cast<double>(best_start) * hop;
        pg.end_sec = std::min(range_end, pg.start_sec + o.phase_sec);
        // Copies the caller's options so that just the start and end differ from the main render.
        measure::RenderOptions window = o.range;
        window.start = pg.start_sec;
        window.end = pg.end_sec;
        std::vector<std::vector<float>> monos;
        std::vector<std::string> names;
        // Every member is rendered over the same window, so equal sample indices mean equal times
        // and the measured delay is the one between the tracks. monos and names fill in member
        // order; the loops below rely on index i meaning the same track in all three lists.
        for (model::TrackId id : g.members) {
            DAW_TRY_ASSIGN(pair, measure::render_track_alone(session, id, window));
            monos.push_back(mono_of(pair));
            names.push_back(track_by_id(session.project(), id)->name);
        }
        for (std::size_t i = 0; i < monos.size(); ++i) {
            for (std::size_t j = i + 1; j < monos.size(); ++j) {
                // Each pair is taken once, with the earlier member as first. The sign of delay_ms
                // depends on that order: positive means the second track is later.
                auto s = analysis::stereo_analysis(monos[i], monos[j], session.project().sample_rate);
                if (!s) continue;
                // Below 0.3 the peak is too weak to give a usable delay or polarity, so the pair
                // is merely counted. The absolute value lets strongly inverted pairs through. A
                // pair without an analysis result is in neither count.
                if (std::abs(s->peak_correlation) < 0.3) {
                    ++pg.unrelated;
                    continue;
                }
                pg.pairs.push_back(PhasePair{g.members[i], g.members[j], names[i], names[j], s->delay_ms,
                                             s->peak_correlation, s->zero_lag_correlation, s->mono_gain_db,
                                             s->aligned_mono_gain_db});
            }
        }
        // Picks the member the others are lined up to: the one whose related pairs have the
        // largest sum of absolute correlations. With A-B 0.9, A-C 0.8 and B-C 0.4 the scores are A
        // 1.7, B 1.3 and C 1.2, so A is chosen.
        double best_score = 0.0;
        for (std::size_t m = 0; m < g.members.size(); ++m) {
            double score = 0.0;
            for (const PhasePair& p : pg.pairs)
                if (p.first == g.members[m] || p.second == g.members[m]) score += std::abs(p.correlation);
            // A group without related pairs scores zero throughout and keeps lined_up_to empty,
            // which makes alignment_plan pass over it. On equal scores the later member wins, so
            // in a group of two it is the second.
            if (score > 0.0 && (!pg.lined_up_to || score >= best_score)) {
                pg.lined_up_to = std::make_pair(g.members[m], names[m]);
                best_score = score;
            }
        }
        out.push_back(std::move(pg));
    }
    return out;
}

// One track's change relative to its present settings: whether to turn its polarity over, and how
// many samples to add to the delay it already has.
struct AlignmentStep {
    model::TrackId track;
    bool flip = false;
    double delay_samples = 0.0;
};

// Turns measured pairs into delays that are never negative, since a track can be held back but not
// moved ahead. The hub waits for the latest partner and everyone else makes up the rest. If A is 2
// ms later than the hub and B 1 ms earlier, d is 2: the hub gets 2 ms, A gets 0 and B gets 3 ms,
// or 144 samples at 48000 Hz.
std::vector<AlignmentStep> alignment_plan(const std::vector<PhaseGroup>& groups, double rate) {
    std::vector<AlignmentStep> steps;
    for (const PhaseGroup& g : groups) {
        if (!g.lined_up_to) continue;
        const model::TrackId anchor = g.lined_up_to->first;
        std::map<std::uint64_t, std::pair<double, bool>> against;
        double d = 0.0;
        for (const PhasePair& p : g.pairs) {
            // Pairs that don't include the hub are ignored, so each track is corrected against one
            // reference and can't receive conflicting delays.
            if (!pair_worth_lining_up(p) || (p.first != anchor && p.second != anchor)) continue;
            const model::TrackId other = p.first == anchor ? p.second : p.first;
            // Turned round when the hub is the second of the pair, so that positive always means
            // the other track is later than the hub.
            double delay = p.first == anchor ? p.delay_ms : -p.delay_ms;
            if (std::abs(delay) < 0.05) delay = 0.0;
            against[other.value] = {delay, p.correlation < 0.0};
            d = std::max(d, delay);
        }
        for (model::TrackId m : g.members) {
            bool flip = false;
            // The default covers the hub and members without a worthwhile pair: they wait the full
            // d and keep their timing relative to the hub.
            double extra = d;
            if (auto it = against.find(m.value); m != anchor && it != against.end()) {
                flip = it->second.second;
                extra = d - it->second.first;
            }
            // Members that need neither a flip nor a delay get no step, so the list of applied
            // changes names just the tracks that are edited.
            if (flip || extra > 0.0) steps.push_back({m, flip, extra * rate / 1000.0});
        }
    }
    return steps;
}

// Applies the steps as one batch: a missing track or a refused edit rolls back what went before,
// so an alignment is never left half done by a failing step.
AppResult<std::vector<AppliedChange>> apply_alignment(script::ScriptSession& session,
                                                      const std::vector<AlignmentStep>& steps, double rate) {
    script::begin_session_batch(session);
    std::vector<AppliedChange> applied;
    for (const AlignmentStep& step : steps) {
        const model::Track* t = track_by_id(session.project(), step.track);
        if (!t) {
            (void)script::rollback_batch_in_session(session);
            return std::unexpected(AppError::invalid(fmt::format("track {} not found", step.track.value)));
        }
        // A copy, so the report line below doesn't depend on t once the session has been edited.
        const std::string name = t->name;
        auto ok = script::session_update_prep(session, step.track, [&](model::SignalPrep& prep) {
            // Toggles both channels, which turns the whole track over and preserves any inversion
            // of one channel against the other. This differs from the one-channel flip that the
            // warnings suggest.
            if (step.flip) {
                prep.invert_left = !prep.invert_left;
                prep.invert_right = !prep.invert_right;
            }
            prep.delay_samples += step.delay_samples;
        });
        if (!ok) {
            (void)script::rollback_batch_in_session(session);
            return std::unexpected(ok.error());
        }
        std::string change;
        if (step.flip) change = "polarity flipped";
        if (step.delay_samples > 0.0)
            change += fmt::format("{}delayed {:.2f} ms more", change.empty() ? "" : ", ", step.delay_samples * 1000.0 / rate);
        applied.push_back({name, change});
    }
    auto committed = script::commit_batch_in_session(session);
    if (!committed) return std::unexpected(committed.error());
    return applied;
}

}  // namespace

bool pair_worth_lining_up(const PhasePair& p) {
    const double c = std::abs(p.correlation);
    // The low end must gain at least 1 dB, and one more sign must make the delay believable: a
    // present loss of 1 dB or more, a delay within 5 ms, or a correlation of 0.7. At correlation
    // 0.45 and 8 ms, going from -2.5 to +1.5 dB passes through the loss; going from 0.2 to 1.5 dB
    // fails all three.
    return c >= 0.3 && p.low_lined_db - p.low_now_db >= 1.0 &&
           (p.low_now_db <= -1.0 || std::abs(p.delay_ms) <= 5.0 || c >= 0.7);
}

namespace {

using TapBands = std::map<std::uint64_t, const analysis::BandFramesWithCross*>;

// The group a track is heard in: the first group bus on its output path, else its folder, else
// itself.
Group group_of(const model::Project& p, const model::Track& t) {
    std::optional<model::TrackId> next = t.output;
    // Follows the outputs through buses of other kinds. The limit of 64 steps ends the walk if the
    // routing forms a loop, and an id that isn't found ends it early; both then fall back to the
    // folder.
    for (int step = 0; next && step < 64; ++step) {
        const model::Track* reached = track_by_id(p, *next);
        if (!reached) break;
        if (reached->bus == model::BusKind::Group) return Group{reached->name, {}, {}, reached->id, StereoGroupKind::Group};
        next = reached->output;
    }
    // The folder is the parent of the track itself, not of a bus it passed through.
    if (const model::Track* folder = t.parent ? track_by_id(p, *t.parent) : nullptr)
        return Group{folder->name, {}, {}, folder->id, StereoGroupKind::Folder};
    return Group{t.name, {}, {}, t.id, StereoGroupKind::Track};
}

// Collects the tracks by group key, in the order each group is first met. Every id must belong to
// the project, because the lookup is dereferenced without a test.
std::vector<Group> stereo_groups(const model::Project& p, const std::vector<model::TrackId>& analysed) {
    std::vector<Group> groups;
    for (model::TrackId id : analysed) {
        Group key = group_of(p, *track_by_id(p, id));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.key == key.key; });
        if (it == groups.end()) {
            groups.push_back(std::move(key));
            // push_back may move the vector's storage, so the iterator is taken afresh before it
            // is used.
            it = groups.end() - 1;
        }
        it->members.push_back(id);
    }
    return groups;
}

// A group bus's own tap is its signal unless a track outside the group that was tapped feeds it;
// then, as for folders and single tracks, the members' taps are summed. Effect returns follow as
// groups of their own.
void fill_group_signals(const model::Project& p, std::vector<Group>& groups, const TapBands& tap) {
    for (Group& g : groups) {
        bool from_bus = g.kind == StereoGroupKind::Group;
        if (from_bus) {
            // Guards against counting a signal twice. If bus A outputs into group bus B, A's
            // tracks form their own group; B's tap would contain them again, so B is summed from
            // its own members.
            for (const model::Track& t : p.tracks) {
                if (std::find(g.members.begin(), g.members.end(), t.id) != g.members.end()) continue;
                const bool feeds = t.output == g.key || std::any_of(t.sends.begin(), t.sends.end(), [&](const auto& s) {
                                       return s.target == g.key && !s.muted;
                                   });
                if (feeds && tap.contains(t.id.value)) from_bus = false;
            }
        }
        if (from_bus) {
            // tap.at throws for an id without a tap, so the caller has to tap the buses as well as
            // the analysed tracks.
            g.signal = *tap.at(g.key.value);
        } else {
            for (model::TrackId m : g.members) analysis::accumulate_band_frames_with_cross(g.signal, *tap.at(m.value));
        }
    }
    for (const model::Track& t : p.tracks)
        if (!t.folder && t.bus == model::BusKind::Effect)
            groups.push_back(Group{t.name, {}, *tap.at(t.id.value), t.id, StereoGroupKind::Return});
}

// What one section's figures are drawn from.
struct SectionInput {
    const model::Project& project;
    const std::vector<Group>& groups;
    const TapBands& tap;
    const measure::AudibilityRender& render;
    const measure::Section& section;
    // Held by value, unlike the references above, which must outlive the section being drawn.
    std::vector<std::uint64_t> frames;  // the analysis frames whose centre lies in the section
};

// Each group's share of the effect returns' power, split among the groups in proportion to what
// they send into each return; `has_wet` marks the groups that send into any.
struct WetShares {
    std::vector<double> attributed;
    // Kept apart from the amount so that a group with no sends shows no wet figure at all instead
    // of a very low one.
    std::vector<bool> has_wet;
};

// Handles one return at a time. Two groups of equal power sending at 0 dB and -10 dB contribute 1
// and 0.1, so they are credited with 91% and 9% of that return's power; shares from several
// returns add up.
WetShares wet_shares(const SectionInput& in, const std::vector<std::optional<StereoFigures>>& group_figures) {
    const std::vector<Group>& groups = in.groups;
    WetShares out{std::vector<double>(groups.size(), 0.0), std::vector<bool>(groups.size(), false)};
    for (std::size_t r = 0; r < groups.size(); ++r) {
        if (groups[r].kind != StereoGroupKind::Return || !group_figures[r]) continue;
        std::vector<double> contribution(groups.size(), 0.0);
        double sum = 0.0;
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            const Group& g = groups[gi];
            if (g.kind == StereoGroupKind::Return) continue;
            std::vector<model::TrackId> senders = g.members;
            // A group bus can have sends of its own besides those of its members. A folder is not
            // added, as it carries no signal.
            if (g.kind == StereoGroupKind::Group) senders.push_back(g.key);
            for (model::TrackId id : senders) {
                const model::Track* t = track_by_id(in.project, id);
                if (!t || !in.tap.contains(id.value)) continue;
                for (const model::TrackSend& send : t->sends) {
                    if (send.target != groups[r].key || send.muted) continue;
                    // Send gain is converted with a divisor of 10, not 20, because it scales a
                    // power.
                    const double c = mean_power(*in.tap.at(id.value), in.frames) * std::pow(10.0, send.gain_db / 10.0);
                    contribution[gi] += c;
                    sum += c;
                }
            }
        }
        // Without any contribution there is nothing to divide by, and the return's power stays
        // unattributed.
        if (sum <= 0.0) continue;
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            if (contribution[gi] <= 0.0) continue;
            out.attributed[gi] += group_figures[r]->power * contribution[gi] / sum;
            out.has_wet[gi] = true;
        }
    }
    return out;
}

// The groups' rows of a section, loudest first, with their warnings; returns the power of the
// instruments that stand off the centre.
double add_group_rows(const SectionInput& in, StereoPart& part, std::vector<std::string>& warnings) {
    const std::string& name = in.section.name;
    const auto low_set = analysis::third_octave_band_index(20, 250);
    const auto high_set = analysis::third_octave_band_index(4000, 20000);
    std::vector<std::optional<StereoFigures>> group_figures;
    // Shares are measured against the sum of the groups' own powers, returns included, not against
    // the mix, where groups may cancel or reinforce one another. The floor below keeps the
    // logarithm and the final division defined when everything is silent.
    double total = 0.0;
    for (const Group& g : in.groups) {
        group_figures.push_back(figures(g.signal, in.frames, all_bands()));
        if (group_figures.back()) total += group_figures.back()->power;
    }
    total = std::max(total, 1e-30);
    const WetShares wet = wet_shares(in, group_figures);
    double off = 0.0;
    for (std::size_t gi = 0; gi < in.groups.size(); ++gi) {
        if (!group_figures[gi]) continue;
        const StereoFigures& f = *group_figures[gi];
        const Group& g = in.groups[gi];
        // Share of the total in dB: a quarter of the power is -6.0 dB. Under -30 dB, a thousandth,
        // a group gets neither a row nor a warning and doesn't count as off the centre.
        const double level = 10.0 * std::log10(std::max(f.power, 1e-30)) - 10.0 * std::log10(total);
        if (level < -30.0) continue;
        // Off the centre means panned by at least 20% or having a side within 6 dB of the mid.
        // Returns are excluded here yet remain in the total, so loud effects lower the fraction.
        if (g.kind != StereoGroupKind::Return && (std::abs(f.balance) >= 0.2 || f.side_db >= -6.0)) off += f.power;
        for (const Band& b : kStereoBands) {
            auto bf = figures(g.signal, in.frames, analysis::third_octave_band_index(b.low, b.high));
            // Warns just where it would be heard: the group holds at least 1% of the total power
            // (-20 dB) and the band at least a tenth of the group's.
            if (bf && bf->correlation < -0.2 && level >= -20.0 && bf->power >= 0.1 * f.power)
                warnings.push_back(fmt::format(
                    "{}: {} is out of phase between its channels in the {} (correlation {:.2f}, {:.1f} dB lost in mono): one channel's polarity or a widener",
                    name, g.name, b.name, bf->correlation, -bf->mono_db));
        }
        StereoRow row;
        row.low = figures(g.signal, in.frames, low_set);
        // Half or more of the group's power lies between 20 and 250 Hz, which limits the low-end
        // advice to bass-like groups.
        const bool low_heavy = row.low && row.low->power >= 0.5 * f.power && level >= -20.0;
        if (low_heavy && one_side_inverted(*row.low))
            warnings.push_back(fmt::format(
                "{}: {} has one side's polarity inverted in its low end (correlation {:.2f}): mono would cancel it; "
                "flip one side ({})",
                name, g.name, row.low->correlation, flip_call(g.key, g.kind)));
        else if (low_heavy && row.low->side_db > -10.0)
            warnings.push_back(fmt::format(
                "{}: {} is mostly low end and wide there (side {}): keep it mono under {:.0f} Hz",
                name, g.name, side_against_mid(row.low->side_db), 150.0));
        row.high = figures(g.signal, in.frames, high_set);
        // Returned effect power relative to the group's own: 0.5 against 1 gives -3.0 dB.
        if (wet.has_wet[gi])
            row.wet_db = 10.0 * std::log10(std::max(wet.attributed[gi], 1e-30)) - 10.0 * std::log10(std::max(f.power, 1e-30));
        row.name = g.name;
        row.level_db = level;
        row.figures = f;
        row.kind = g.kind;
        part.rows.push_back(std::move(row));
    }
    // Stable, so rows of equal level keep the order of the groups.
    std::stable_sort(part.rows.begin(), part.rows.end(),
                     [](const StereoRow& a, const StereoRow& b) { return a.level_db > b.level_db; });
    // A fraction from 0 to 1, not an absolute power.
    return off / total;
}

// The whole mix of a section: its balance, its low end and how each band folds to mono.
void add_master_figures(const SectionInput& in, StereoPart& part, std::vector<std::string>& warnings) {
    const std::string& name = in.section.name;
    part.master = figures(in.render.mix_bands, in.frames, all_bands());
    // Stops at 150 Hz, narrower than the 250 Hz used for a group's low end, and matches the figure
    // printed in the warnings below.
    part.low_end = figures(in.render.mix_bands, in.frames, analysis::third_octave_band_index(20, 150));
    if (part.master) {
        // Balance is turned into the right-to-left power ratio (1 + b) / (1 - b). At b = 0.2 that
        // is 1.5, or 1.8 dB to the right, which passes the 1.5 dB threshold.
        const double b = part.master->balance;
        // A mix on one side alone leans as far as the figures reach, not by the floor of the division.
        const double lr = std::clamp(10.0 * std::log10(std::max((1.0 + b) / std::max(1.0 - b, 1e-9), 1e-30)),
                                     -kFigureRange, kFigureRange);
        if (std::abs(lr) >= 1.5)
            warnings.push_back(fmt::format("{}: the mix leans {} by {:.1f} dB", name, lr > 0 ? "right" : "left", std::abs(lr)));
    }
    if (part.low_end && one_side_inverted(*part.low_end))
        warnings.push_back(fmt::format(
            "{}: the low end (under {:.0f} Hz) has one side's polarity inverted (correlation {:.2f}): mono would "
            "cancel it; flip one side of the track that carries it (set_polarity(track, false, true))",
            name, 150.0, part.low_end->correlation));
    else if (part.low_end && part.low_end->side_db > -10.0)
        warnings.push_back(fmt::format(
            "{}: the low end (under {:.0f} Hz) is wide: its side {} (mono it under 120 Hz: set_mono_below(bus, 120) on the mix bus, S53)",
            name, 150.0, side_against_mid(part.low_end->side_db)));
    for (const Band& b : kStereoBands) {
        auto bf = figures(in.render.mix_bands, in.frames, analysis::third_octave_band_index(b.low, b.high));
        if (!bf) continue;
        if (bf->mono_db < -4.5)
            warnings.push_back(fmt::format("{}: the {} loses {:.1f} dB folded to mono (correlation {:.2f})", name, b.name,
                                           std::min(-bf->mono_db, 60.0), bf->correlation));
        // A band with figures is stored whether or not it drew a warning.
        part.bands.emplace_back(b.name, *bf);
    }
}

// The order of the calls sets the order of a section's warnings: groups first, then the master,
// then the verdict on narrowness.
StereoPart stereo_part(const SectionInput& in, std::vector<std::string>& warnings) {
    StereoPart part;
    part.name = in.section.name;
    const double off_centre = add_group_rows(in, part, warnings);
    add_master_figures(in, part, warnings);
    part.off_centre = off_centre;
    // A part where no instrument sounds has no image to call narrow.
    if (!part.rows.empty() && part.off_centre < 0.15)
        warnings.push_back(fmt::format("{}: only {:.0f}% of the instruments' power is off the centre: a narrow mix",
                                       in.section.name, part.off_centre * 100.0));
    return part;
}

std::vector<std::uint64_t> section_frames(const measure::AudibilityRender& render, double start, const measure::Section& s) {
    const double rate = static_cast<double>(render.sample_rate);
    std::vector<std::uint64_t> frames;
    for (std::size_t k = 0; k < render.mix_bands.frames.left.size(); ++k) {
        // Time of the middle of frame k. At 48000 Hz frame 0 is centred 0.085 s after the start of
        // the render.
        const double centre = start + static_cast<double>(k) * render.band_step + 4096.0 / rate;
        // The end is exclusive, so a frame centred exactly on the border of two adjoining sections
        // counts in the later one alone.
        if (centre >= s.start && centre < s.end) frames.push_back(k);
    }
    return frames;
}

// Describes the second track of a pair relative to the first, matching the sign of delay_ms.
// Delays under 0.05 ms are left out, the same limit at which alignment_plan treats them as zero.
void add_phase_warnings(StereoReport& report) {
    for (const PhaseGroup& g : report.phases) {
        for (const PhasePair& pair : g.pairs) {
            if (!pair_worth_lining_up(pair)) continue;
            const std::string delay =
                std::abs(pair.delay_ms) < 0.05
                    ? ""
                    : fmt::format(", {:.2f} ms {}", std::abs(pair.delay_ms), pair.delay_ms > 0 ? "later" : "earlier");
            report.warnings.push_back(fmt::format("{}: {} against {}: {}{} (under 500 Hz {:+.1f} dB now, {:+.1f} dB lined up)",
                                                  g.name, pair.second_name, pair.first_name,
                                                  pair.correlation < 0 ? "upside down" : "in polarity", delay,
                                                  pair.low_now_db, pair.low_lined_db));
        }
    }
}

}  // namespace

// Figures and warnings are drawn before anything is applied, so with o.apply they describe the mix
// as it was before the alignment. A project without tracks to analyse gives an error, not an empty
// report.
AppResult<StereoReport> build_stereo_report(script::ScriptSession& session, const StereoOptions& o) {
    const model::Project& p = session.project();
    measure::RenderOptions range = o.range;
    // An open end becomes the end of the last clip, but at least one second after the start, so a
    // start beyond the last clip still leaves a range to render.
    if (!range.end) range.end = std::max(measure::latest_clip_end(p), range.start + 1.0);
    const std::vector<model::TrackId> analysed = measure::default_report_tracks(p);
    if (analysed.empty()) return std::unexpected(AppError::invalid("no tracks with clips"));
    // Buses are tapped too because fill_group_signals reads the taps of group buses and effect
    // returns.
    std::vector<model::TrackId> tapped = analysed;
    for (const model::Track& t : p.tracks)
        if (!t.folder && t.bus) tapped.push_back(t.id);
    DAW_TRY_ASSIGN(render, measure::render_for_audibility(session, range, tapped, false));
    // The map points into render.tracks, so render has to stay alive and unchanged while the
    // sections are drawn.
    TapBands tap;
    for (const measure::TapAnalysis& t : render.tracks) tap.emplace(t.track.value, &t.bands);

    std::vector<Group> groups = stereo_groups(p, analysed);
    fill_group_signals(p, groups, tap);
    StereoReport report;
    for (const measure::Section& s : measure::song_sections(p, range.start, *range.end)) {
        const SectionInput in{p, groups, tap, render, s, section_frames(render, range.start, s)};
        report.parts.push_back(stereo_part(in, report.warnings));
    }
    // A zero or negative phase_sec skips the comparison; phases then stay empty and o.apply finds
    // no steps to carry out. The options passed on hold the resolved end instead of an open one.
    if (o.phase_sec > 0.0) {
        DAW_TRY_ASSIGN(phases, compare_related_tracks(session, StereoOptions{range, o.phase_sec, o.apply}, groups,
                                                      render, *range.end));
        report.phases = std::move(phases);
    }
    add_phase_warnings(report);
    if (o.apply) {
        const double rate = static_cast<double>(render.sample_rate);
        DAW_TRY_ASSIGN(applied, apply_alignment(session, alignment_plan(report.phases, rate), rate));
        report.applied = std::move(applied);
    }
    return report;
}

// Builds the readable text and the structured data in one pass over the report, then returns both
// in one JSON object with the text under "text". The text is rounded for reading, while most JSON
// figures keep three decimals.
json stereo_report_text(const StereoReport& report) {
    std::string text;
    json parts = json::array();
    for (const StereoPart& part : report.parts) {
        text += part.name + ": ";
        if (part.master)
            text += fmt::format("master {}, side {:.1f} dB, correlation {:.2f}, mono {:+.1f} dB; ", pan_text(part.master->balance),
                                part.master->side_db, part.master->correlation, part.master->mono_db);
        if (part.low_end) text += fmt::format("low end side {:.1f} dB; ", part.low_end->side_db);
        text += fmt::format("{:.0f}% off the centre\n", part.off_centre * 100.0);
        json instruments = json::array();
        for (const StereoRow& row : part.rows) {
            // The name column is at least 14 characters wide and grows with a longer name, so
            // short names are padded and long ones aren't cut.
            text += fmt::format("  {} {:>5.1f} dB  {} side {:>6.1f} dB  corr {:>5.2f}  mono {:+.1f}{}\n",
                                measure::cut_and_pad(row.name, std::max<std::size_t>(14, measure::char_count(row.name))), row.level_db,
                                measure::cut_and_pad(pan_text(row.figures.balance), 4), std::max(row.figures.side_db, -60.0),
                                row.figures.correlation, row.figures.mono_db,
                                row.wet_db ? fmt::format("  wet {:+.1f} dB", *row.wet_db) : "");
            instruments.push_back({{"name", row.name},
                                   {"kind", kind_word(row.kind)},
                                   {"share_db", measure::rounded(row.level_db, 3)},
                                   {"all", figures_json(row.figures)},
                                   {"low", figures_json(row.low)},
                                   {"high", figures_json(row.high)},
                                   {"wet_db", row.wet_db ? measure::rounded(*row.wet_db, 3) : json(nullptr)}});
        }
        json regions = json::array();
        for (const auto& [name, f] : part.bands) {
            json r = figures_json(f);
            r["region"] = name;
            regions.push_back(std::move(r));
        }
        parts.push_back({{"part", part.name},
                         {"master", figures_json(part.master)},
                         {"low_end", figures_json(part.low_end)},
                         {"off_centre", measure::rounded(part.off_centre, 3)},
                         {"regions", regions},
                         {"instruments", instruments}});
    }
    json phases = json::array();
    for (const PhaseGroup& g : report.phases) {
        text += fmt::format("{} phase ({:.0f}–{:.0f} s{}): {} related pairs, {} unrelated\n", g.name, g.start_sec, g.end_sec,
                            g.lined_up_to ? ", lined up to " + g.lined_up_to->second : "", g.pairs.size(), g.unrelated);
        json pairs = json::array();
        for (const PhasePair& p : g.pairs) {
            text += fmt::format("  {} → {}: {:+.2f} ms, correlation {:+.2f} (now {:+.2f}), under 500 Hz {:+.1f} → {:+.1f} dB\n",
                                p.first_name, p.second_name, p.delay_ms, p.correlation, p.correlation_now, p.low_now_db,
                                p.low_lined_db);
            // "flip" is true just for pairs worth lining up: a correlation of -0.9 whose low end
            // would gain only 0.4 dB reports false for both.
            const bool worth = pair_worth_lining_up(p);
            pairs.push_back({{"a", p.first_name},
                             {"b", p.second_name},
                             {"lag_ms", measure::rounded(p.delay_ms, 3)},
                             {"correlation", measure::rounded(p.correlation, 3)},
                             {"correlation_now", measure::rounded(p.correlation_now, 3)},
                             {"low_sum_db", measure::rounded(p.low_now_db, 3)},
                             {"low_sum_aligned_db", measure::rounded(p.low_lined_db, 3)},
                             {"flip", worth && p.correlation < 0.0},
                             {"worth", worth}});
        }
        // "window" holds two plain numbers, so its braces make a JSON array [start, end], while
        // the outer pairs that begin with a string make an object. "hub" is null when no pair was
        // related.
        phases.push_back({{"instrument", g.name},
                          {"window", {g.start_sec, g.end_sec}},
                          {"hub", g.lined_up_to ? json(g.lined_up_to->second) : json(nullptr)},
                          {"unrelated", g.unrelated},
                          {"pairs", pairs}});
    }
    if (!report.warnings.empty()) {
        text += "warnings:\n";
        for (const std::string& w : report.warnings) text += "  " + w + "\n";
    }
    json applied = json::array();
    if (!report.applied.empty()) {
        text += "applied:\n";
        for (const AppliedChange& c : report.applied) {
            text += fmt::format("  {}: {}\n", c.track, c.change);
            applied.push_back({{"track", c.track}, {"change", c.change}});
        }
    }
    return {{"parts", parts}, {"phases", phases}, {"warnings", report.warnings}, {"applied", applied}, {"text", text}};
}

}  // namespace daw::diagnose
