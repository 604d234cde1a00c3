/*
 * Compares the mix, group by group and part by part, with a reference recording, and reports or
 * applies the changes that bring it closer. match_to_reference checks the options first, then
 * renders the groups, cuts the same stretch from the reference and fits band gains to both. The
 * gains are split into a tone common to all groups, a level and EQ for each group, and level
 * differences between parts. Group values are changes to make, while the part table shows how far
 * the mix lies above the reference. Applying is the last step and hands the finished result to
 * apply_reference_match; the report functions only format it.
 */
#include "reference/reference_match.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "analysis/reference_match.hpp"
#include "analysis/spectrum_analyser.hpp"
#include "measure/assistant_lists.hpp"
#include "measure/diag_masking.hpp"
#include "measure/measure_project.hpp"
#include "measure/reference_align.hpp"
#include "reference/reference_fit.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "core/float_cast.hpp"
#include "core/utf8.hpp"
#include "model/queries.hpp"

namespace daw::reference {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;

constexpr double kSqrt2 = 1.4142135623730951;
// Adjoining ranges in Hz over which the quality of the fit is averaged for the report. The first
// four span two octaves each and the last is shorter.
constexpr std::array<std::pair<double, double>, 5> kExplainedBands{
    {{25.0, 100.0}, {100.0, 400.0}, {400.0, 1600.0}, {1600.0, 6400.0}, {6400.0, 17000.0}}};

AppError invalid_text(std::string text) { return AppError::invalid(std::move(text)); }

// Integers are accepted too, so a script may write 2 for 2.0. Other types give nothing, and each
// caller words its own error.
std::optional<double> number_value(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    if (v.is_float()) return v.as_float();
    if (v.is_int()) return static_cast<double>(v.as_int());
    return std::nullopt;
}

AppResult<model::TrackId> track_id_value(const rhai::Value& value, std::string_view what) {
    const rhai::Value& v = value.flat();
    // Negative numbers are refused before the cast, which would turn -1 into a huge ID. Whether
    // the track exists is checked later, against the project.
    if (!v.is_int() || v.as_int() < 0) return std::unexpected(invalid_text(fmt::format("{} is a track ID", what)));
    return model::TrackId{static_cast<std::uint64_t>(v.as_int())};
}

AppResult<std::vector<model::SongPart>> parts_value(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    if (!v.is_array()) return std::unexpected(invalid_text("parts is a list of [start, end] or [name, start, end]"));
    std::vector<model::SongPart> parts;
    for (std::size_t i = 0; i < v.as_array().size(); ++i) {
        const rhai::Value& item = v.as_array()[i].flat();
        if (!item.is_array() || item.as_array().size() < 2 || item.as_array().size() > 3)
            return std::unexpected(invalid_text("a part is [start, end] or [name, start, end]"));
        const rhai::Array& a = item.as_array();
        // The times are the last two entries: index 0 in [start, end] and index 1 in [name, start,
        // end].
        const std::size_t at = a.size() - 2;
        model::SongPart part;
        // Unnamed parts are numbered from 1 by their place in the whole list, so an unnamed second
        // entry is "part 2" even if the first has a name.
        part.name = a.size() == 3 ? a[0].flat().to_display() : fmt::format("part {}", i + 1);
        auto start = number_value(a[at]);
        if (!start) return std::unexpected(invalid_text("start is a number of seconds"));
        auto end = number_value(a[at + 1]);
        if (!end) return std::unexpected(invalid_text("end is a number of seconds"));
        // Only the types are checked here; match_parts refuses times that are not finite or not in
        // order.
        part.start_sec = *start;
        part.end_sec = *end;
        parts.push_back(std::move(part));
    }
    return parts;
}

const model::Track* find_track(const model::Project& project, model::TrackId id) {
    return model::project_track_by_id(project, id);
}

AppResult<const model::Track*> existing_track(const model::Project& project, model::TrackId id) {
    const model::Track* t = find_track(project, id);
    if (!t) return std::unexpected(invalid_text(fmt::format("track {} not found", id.value)));
    return t;
}

// Ordinary tracks straight into the master, effect buses, and group buses that an ordinary
// track feeds, in project order.
std::vector<model::TrackId> default_groups(const model::Project& project) {
    const auto ordinary = [](const model::Track& t) { return !t.folder && !t.bus; };
    std::vector<model::TrackId> groups;
    for (const model::Track& t : project.tracks) {
        if (t.folder) continue;
        bool group = false;
        // An effect bus counts whatever feeds it, while a group bus needs an ordinary track that
        // outputs straight into it. A group bus fed only by other buses is left out.
        if (t.bus == model::BusKind::Effect) {
            group = true;
        } else if (t.bus == model::BusKind::Group) {
            group = std::any_of(project.tracks.begin(), project.tracks.end(),
                                [&](const model::Track& in) { return ordinary(in) && in.output == t.id; });
        } else {
            // A track with an output set is represented by the bus it feeds.
            group = !t.output;
        }
        if (group) groups.push_back(t.id);
    }
    return groups;
}

// The value of the first pair at which the running weight reaches half the total.
double weighted_median(std::vector<std::pair<double, double>> pairs) {
    if (pairs.empty()) return 0.0;
    // strong_order ranks every double, NaN included, so the sort has a valid order for any input.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return std::strong_order(a.first, b.first) < 0;
    });
    double total = 0.0;
    for (const auto& p : pairs) total += p.second;
    double running = 0.0;
    for (const auto& p : pairs) {
        running += p.second;
        // Exactly half is enough. Values -3, 0 and 5 with weights 1, 1 and 2 have a total of 4;
        // the running weight reaches 2 at the second pair, so the result is 0.
        if (running >= total / 2.0) return p.first;
    }
    // Reached when a NaN weight makes every comparison above false.
    return pairs.back().first;
}

// The lower edge belongs to the octave and the upper does not: around 1000 Hz that is 707.1 up to
// just under 1414.2 Hz.
bool in_octave(double centre, double octave) { return centre >= octave / kSqrt2 && centre < octave * kSqrt2; }

// Five characters wide, like cell(), so the headings stand over their columns: 500 gives "  500"
// and 2000 gives "   2k".
std::string octave_label(double centre) {
    if (centre < 1000.0) return fmt::format("{:>5.0f}", centre);
    return fmt::format("{:>4}k", static_cast<long long>(std::round(centre / 1000.0)));
}

// A missing value prints as a dot, which keeps it apart from a measured +0.0.
std::string cell(const std::optional<double>& value) {
    return value ? fmt::format("{:+5.1f}", *value) : std::string("    .");
}

std::string cells(std::span<const std::optional<double>> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? " " : "") + cell(values[i]);
    return out;
}

// The first `width` characters, right-aligned in `width` characters.
std::string cut_right_aligned(std::string_view text, std::size_t width) {
    std::string cut = measure::cut_and_pad(text, width);
    std::size_t used = measure::char_count(text);
    if (used >= width) return cut;
    // Sizes are in bytes and widths in characters, but the padding is one byte per space, so
    // cutting it from the end works for names in any script. "мост" in width 8 is 8 bytes plus 4
    // spaces; the spaces go and 4 are put in front.
    cut.resize(cut.size() - (width - used));  // the padding cut_and_pad added
    return std::string(width - used, ' ') + cut;
}

std::vector<double> octave_centre_list() { return {kOctaveCentres.begin(), kOctaveCentres.end()}; }

}  // namespace

AppResult<MatchOptions> read_match_options(const rhai::Map& options) {
    static const std::vector<std::string> keys{"groups", "parts", "shift", "apply", "step", "tone_track"};
    // The general parser reads the time range and leaves the keys listed above in `extra`. This
    // function checks mainly their types; limits such as that of `step` are checked when the match
    // runs.
    DAW_TRY_ASSIGN(range, measure::parse_render_options(options, keys));
    // The groups decide what is rendered, so a track choice would compete with them.
    if (!range.tracks.empty()) return std::unexpected(invalid_text("match_reference takes groups, not track"));
    MatchOptions o;
    o.range = range;
    const rhai::Map& extra = range.extra;
    if (auto it = extra.find("groups"); it != extra.end()) {
        const rhai::Value& v = it->second.flat();
        if (!v.is_array()) return std::unexpected(invalid_text("groups is a list of track IDs"));
        std::vector<model::TrackId> groups;
        for (const rhai::Value& item : v.as_array()) {
            DAW_TRY_ASSIGN(id, track_id_value(item, "a group"));
            groups.push_back(id);
        }
        // An absent key leaves the choice to default_groups. An empty list is kept as given, and
        // match_groups later refuses it as nothing to match.
        o.groups = std::move(groups);
    }
    if (auto it = extra.find("parts"); it != extra.end()) {
        DAW_TRY_ASSIGN(parts, parts_value(it->second));
        // Parts given here are fitted with a volume lane even when they carry the names of song
        // parts, because apply_match checks whether this is set.
        o.parts = std::move(parts);
    }
    if (auto it = extra.find("shift"); it != extra.end()) {
        auto shift = number_value(it->second);
        if (!shift) return std::unexpected(invalid_text("shift is a number of seconds"));
        o.shift = *shift;
    }
    if (auto it = extra.find("apply"); it != extra.end()) {
        if (!it->second.flat().is_bool()) return std::unexpected(invalid_text("apply is true or false"));
        o.apply = it->second.flat().as_bool();
    }
    if (auto it = extra.find("step"); it != extra.end()) {
        auto step = number_value(it->second);
        if (!step) return std::unexpected(invalid_text("step is a number"));
        o.step = *step;
    }
    if (auto it = extra.find("tone_track"); it != extra.end()) {
        DAW_TRY_ASSIGN(id, track_id_value(it->second, "tone_track"));
        o.tone_track = id;
    }
    // The match's own keys have been read, so the range goes on to the renderer without them.
    o.range.extra.clear();
    return o;
}

bool parts_are_song_parts(std::span<const model::SongPart> parts, const model::Project& project) {
    if (parts.empty()) return true;
    // Names are compared and times are not, since part levels are stored by name. The part "song"
    // that match_parts adds for a project without parts fails this test unless the project has a
    // part of that name.
    return std::all_of(parts.begin(), parts.end(), [&](const model::SongPart& p) {
        return std::any_of(project.parts.begin(), project.parts.end(),
                           [&](const model::SongPart& q) { return q.name == p.name; });
    });
}

std::vector<double> whole_mix_tone(const std::vector<std::vector<double>>& weights,
                                   const std::vector<std::vector<double>>& diff_db, double offset_db) {
    // Every row must be as long as the first one, and `diff_db` must have the shape of `weights`.
    const std::size_t bands = weights.empty() ? 0 : weights.front().size();
    std::vector<double> tone(bands, 0.0);
    for (std::size_t b = 0; b < bands; ++b) {
        double total = 0.0, sum = 0.0;
        for (std::size_t g = 0; g < weights.size(); ++g) {
            total += weights[g][b];
            sum += weights[g][b] * diff_db[g][b];
        }
        // The share-weighted mean of the groups, less the common offset. Shares 0.75 and 0.25 with
        // differences 4 and 0 dB and an offset of 1 give 3 - 1 = 2 dB. A band in which no group
        // has weight stays at 0.
        if (total > 0.0) tone[b] = sum / total - offset_db;
    }
    return tone;
}

OptionalValues group_band_steps(std::size_t group, const std::vector<std::vector<double>>& weights,
                                const std::vector<std::vector<double>>& diff_db, double offset_db,
                                std::span<const double> tone, bool remove_tone) {
    OptionalValues steps(weights[group].size());
    for (std::size_t b = 0; b < steps.size(); ++b) {
        // A group with 3% of a band or less has too little influence there for its gain to mean
        // much, so the band stays absent instead of becoming 0 dB.
        if (!(weights[group][b] > 0.03)) continue;
        double step = diff_db[group][b] - offset_db;
        // The tone track's EQ will carry the common tone, so leaving it in the groups' steps would
        // apply it twice. A difference of 5 dB with offset 1 and tone 1.5 leaves a step of 2.5 dB.
        if (remove_tone && b < tone.size()) step -= tone[b];
        steps[b] = std::clamp(step, -12.0, 12.0);
    }
    return steps;
}

OptionalValues octave_means(std::span<const std::optional<double>> band_values, std::span<const double> centres) {
    OptionalValues out;
    const std::size_t n = std::min(band_values.size(), centres.size());
    for (double octave : kOctaveCentres) {
        double sum = 0.0;
        std::size_t count = 0;
        // Absent bands are left out of both the sum and the count, and an octave without values is
        // itself absent. The mean is taken over dB values, unlike octave_differences, which adds
        // up power.
        for (std::size_t b = 0; b < n; ++b)
            if (band_values[b] && in_octave(centres[b], octave)) {
                sum += *band_values[b];
                ++count;
            }
        out.push_back(count ? std::optional<double>(sum / static_cast<double>(count)) : std::nullopt);
    }
    return out;
}

OptionalValues octave_differences(std::span<const double> centres, std::span<const double> mix_power,
                                  std::span<const double> reference_power, double scale, double level_offset) {
    OptionalValues out;
    for (double octave : kOctaveCentres) {
        double m = 0.0, r = 0.0;
        for (std::size_t b = 0; b < std::min(mix_power.size(), centres.size()); ++b)
            if (in_octave(centres[b], octave)) m += mix_power[b];
        for (std::size_t b = 0; b < std::min(reference_power.size(), centres.size()); ++b)
            if (in_octave(centres[b], octave)) r += reference_power[b];
        // Silence on either side has no ratio in dB, so the octave is absent. Otherwise, with mix
        // power 2, reference power 1, scale 1 and a level offset of 1, the result is 3.0 - 1 = 2.0
        // dB: the mix has more than the reference here.
        if (m > 0.0 && r > 0.0)
            out.push_back(10.0 * std::log10(m * scale / r) - level_offset);
        else
            out.push_back(std::nullopt);
    }
    return out;
}

namespace {

// The reference's shift: the one given, else the confirmed one.
AppResult<double> match_shift(script::ScriptSession& session, std::string_view reference, const MatchOptions& options) {
    // Checked even when nothing will be applied. The finite test comes first because NaN would
    // pass both comparisons.
    if (!std::isfinite(options.step) || options.step <= 0.0 || options.step > 1.0)
        return std::unexpected(invalid_text("step is a share of the change, above 0 and up to 1"));
    std::optional<double> shift = options.shift;
    // A shift in the options wins over the confirmed one, so another placement can be tried
    // without confirming it.
    if (!shift) shift = measure::confirmed_reference_shift(session, reference);
    if (!shift)
        return std::unexpected(invalid_text(
            "the reference is not placed: align_reference(path, #{confirm: true}) first, or give shift"));
    if (!std::isfinite(*shift)) return std::unexpected(invalid_text("shift is a number of seconds"));
    return *shift;
}

// The rendered range: an end always, at least 2 s of pre-roll, no tail.
AppResult<measure::RenderOptions> match_range(const model::Project& project, const MatchOptions& options) {
    measure::RenderOptions range = options.range;
    const double end = range.end.value_or(measure::latest_clip_end(project));
    // The end is filled in here because match_to_reference reads it without a check.
    range.end = end;
    range.pre_roll = std::max(range.pre_roll, 2.0);
    // Without a tail the render keeps to the stretch that reference_segment cuts, so the frames of
    // both can be compared by index.
    range.tail = 0.0;
    // Also catches an end that lies before the start.
    if (end - range.start < 2.0) return std::unexpected(invalid_text("match at least 2 s"));
    return range;
}

AppResult<std::vector<model::TrackId>> match_groups(const model::Project& project, const MatchOptions& options) {
    std::vector<model::TrackId> groups;
    if (options.groups) {
        // The given order is kept, since later steps find a group's results by its index.
        for (model::TrackId id : *options.groups) {
            DAW_TRY_ASSIGN(track, existing_track(project, id));
            if (track->folder) return std::unexpected(invalid_text("a folder has no output to match"));
            groups.push_back(id);
        }
    } else {
        groups = default_groups(project);
    }
    if (groups.empty()) return std::unexpected(invalid_text("there is nothing to match"));
    if (options.tone_track) {
        // Looked up now so that an unknown ID fails before the render; the track itself is not
        // needed here.
        DAW_TRY_ASSIGN(tone_track, existing_track(project, *options.tone_track));
        (void)tone_track;
    }
    return groups;
}

// The parts given or the song's, those that overlap the range; the whole range as "song" when none.
AppResult<std::vector<model::SongPart>> match_parts(const model::Project& project, const MatchOptions& options,
                                                    double start, double end) {
    std::vector<model::SongPart> parts = options.parts ? *options.parts : project.parts;
    // Runs before the overlap filter, so a malformed part is an error even when it lies outside
    // the range. The positive length it ensures is needed later for the lane ramps and the mean
    // part level.
    for (const model::SongPart& p : parts)
        if (!std::isfinite(p.start_sec) || !std::isfinite(p.end_sec) || !(p.start_sec < p.end_sec))
            return std::unexpected(invalid_text("a part runs from its start to a later end"));
    // Touching the range at an edge is not overlap. A part that sticks out keeps its full times
    // and is not cut to the range.
    std::erase_if(parts, [&](const model::SongPart& p) { return !(p.end_sec > start && p.start_sec < end); });
    if (parts.empty()) parts.push_back({"song", start, end});
    return parts;
}

// The reference's stretch under the range, shifted, in mono; silence where it has no sound.
std::vector<float> reference_segment(const measure::StereoPair& audio, double shift, double start, double end, std::uint32_t rate) {
    const double sr = static_cast<double>(rate);
    // Song time t lies at t + shift in the reference. With a shift of 1.5 s, a start of 10 s and
    // 48000 Hz, the first sample read is 11.5 * 48000 = 552000.
    const auto offset = core::saturating_cast<std::int64_t>(std::round((shift + start) * sr));
    const double length_frames = std::round((end - start) * sr);
    const std::size_t length = length_frames > 0.0 ? core::saturating_cast<std::size_t>(length_frames) : 0;
    std::vector<float> segment(length, 0.0f);
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t k = offset + static_cast<std::int64_t>(i);
        // Positions before the recording begins keep the zero from the vector's construction.
        // Those past its end read as zero below, so the segment has its full length either way.
        if (k < 0) continue;
        const auto at = static_cast<std::size_t>(k);
        const float l = at < audio.left.size() ? audio.left[at] : 0.0f;
        const float r = at < audio.right.size() ? audio.right[at] : 0.0f;
        segment[i] = (l + r) / 2.0f;
    }
    return segment;
}

// The part each analysis frame's centre lies in; where parts overlap, the one that starts last.
std::vector<std::optional<std::uint64_t>> frame_part_index(std::size_t frame_count, const std::vector<model::SongPart>& parts,
                                                           double start, std::uint32_t rate) {
    const double sr = static_cast<double>(rate);
    std::vector<std::optional<std::uint64_t>> frame_parts(frame_count);
    for (std::size_t i = 0; i < frame_parts.size(); ++i) {
        // Frames start 0.25 s apart and their centre lies 4096 samples in, which must agree with
        // spectrum_frames. At 48000 Hz frame 4 is centred at start + 1 + 0.085 s.
        const double t = start + 0.25 * static_cast<double>(i) + 4096.0 / sr;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (!(parts[p].start_sec <= t && t < parts[p].end_sec)) continue;
            // With equal starts the later entry in the list wins. A frame outside all parts keeps
            // no index.
            if (!frame_parts[i] || parts[p].start_sec >= parts[*frame_parts[i]].start_sec) frame_parts[i] = p;
        }
    }
    return frame_parts;
}

// Each group's band gains in dB, held within 12 dB of their share-weighted median.
struct BandDifferences {
    std::vector<std::vector<double>> diff;    // [group][band], dB
    std::vector<std::vector<double>> shares;  // [group][band]
    // Taken before the differences are limited. It is the level common to all groups, and both the
    // tone and the group steps are measured from it, so a fit changes the balance and not the
    // loudness as a whole.
    double median = 0.0;
};

BandDifferences band_differences(const analysis::ReferenceMatch& fit, std::size_t g_count) {
    const std::size_t bands = analysis::kThirdOctaveBands;
    BandDifferences out{std::vector<std::vector<double>>(g_count, std::vector<double>(bands, 0.0)),
                        std::vector<std::vector<double>>(g_count, std::vector<double>(bands, 0.0)), 0.0};
    std::vector<std::pair<double, double>> weighted;
    for (std::size_t g = 0; g < g_count; ++g)
        for (std::size_t b = 0; b < bands; ++b) {
            const double gain = g < fit.band_gains.size() && b < fit.band_gains[g].size() ? fit.band_gains[g][b] : 0.0;
            // Gains are power ratios: 2 gives about +3.0 dB. The floor turns zero, which is also
            // used for missing entries, into -120 dB instead of minus infinity.
            out.diff[g][b] = 10.0 * std::log10(std::max(gain, 1e-12));
            out.shares[g][b] = g < fit.band_shares.size() && b < fit.band_shares[g].size() ? fit.band_shares[g][b] : 0.0;
            // Bands in which a group has no share would pull the median toward that floor, so they
            // are left out.
            if (out.shares[g][b] > 0.0) weighted.emplace_back(out.diff[g][b], out.shares[g][b]);
        }
    out.median = weighted_median(std::move(weighted));
    // Follows the median so that the limits are set around the true middle. With a median of 2 dB,
    // a difference of -120 becomes -10.
    for (auto& row : out.diff)
        for (double& d : row) d = std::clamp(d, out.median - 12.0, out.median + 12.0);
    return out;
}

// One group's gain, its EQ around that gain, its level in each part against its mean, and its share.
GroupMatch group_match(std::size_t g, const BandDifferences& d, const analysis::ReferenceMatch& fit,
                       std::span<const double> tone, bool remove_tone, const std::vector<model::SongPart>& parts) {
    const std::size_t bands = analysis::kThirdOctaveBands;
    GroupMatch group;
    const OptionalValues raw = group_band_steps(g, d.shares, d.diff, d.median, tone, remove_tone);
    double weight = 0.0, sum = 0.0;
    for (std::size_t b = 0; b < bands; ++b)
        if (raw[b]) {
            weight += d.shares[g][b];
            sum += d.shares[g][b] * *raw[b];
        }
    // The share-weighted mean goes to the fader and the remainder to the EQ, so the two add up to
    // the step in each band. Steps of +4 and +1 dB with shares 0.3 and 0.1 give a gain of 3.25 and
    // EQ values of +0.75 and -2.25.
    group.gain_db = weight > 0.0 ? sum / weight : 0.0;
    for (const auto& r : raw) group.eq.push_back(r ? std::optional<double>(*r - group.gain_db) : std::nullopt);
    double span = 0.0, level_sum = 0.0;
    const auto level = [&](std::size_t p) -> std::optional<double> {
        // A part without a level stays absent, so it is left out of the mean and later gets no
        // change.
        if (g >= fit.part_level_db.size() || p >= fit.part_level_db[g].size()) return std::nullopt;
        return fit.part_level_db[g][p];
    };
    for (std::size_t p = 0; p < parts.size(); ++p)
        if (auto l = level(p)) {
            const double length = parts[p].end_sec - parts[p].start_sec;
            span += length;
            level_sum += length * *l;
        }
    // Weighted by length, so long parts count for more, and subtracted so that the parts shape the
    // level without moving it overall. With 0 dB for 10 s and +4 dB for 30 s the mean is 3, and
    // the parts become -3 and +1.
    const double mean_level = span > 0.0 ? level_sum / span : 0.0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        auto l = level(p);
        group.parts.push_back(l ? std::optional<double>(*l - mean_level) : std::nullopt);
    }
    group.share = std::accumulate(d.shares[g].begin(), d.shares[g].end(), 0.0) / static_cast<double>(bands);
    return group;
}

// Each part's level and octave balance against the reference, the whole mix brought to the
// reference's power first.
std::vector<PartMatch> part_matches(const std::vector<model::SongPart>& parts,
                                    const std::vector<std::optional<std::uint64_t>>& frame_parts,
                                    const std::vector<analysis::SpectrumFrame>& reference_frames,
                                    const std::vector<analysis::SpectrumFrame>& mix_frames, std::span<const double> centres) {
    const std::size_t bands = analysis::kThirdOctaveBands;
    const auto frame_total = [](const std::vector<analysis::SpectrumFrame>& frames) {
        double total = 0.0;
        for (const auto& f : frames)
            for (float v : f) total += v;
        return total;
    };
    // One factor for the whole range, over all frames including those outside the parts, so that a
    // part's level shows how it departs from the overall balance. The floor avoids a division by
    // zero for a silent mix.
    const double ratio = frame_total(reference_frames) / std::max(frame_total(mix_frames), 1e-30);
    std::vector<PartMatch> out;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::vector<double> mix(bands, 0.0), ref(bands, 0.0);
        for (std::size_t i = 0; i < frame_parts.size(); ++i) {
            // An empty index never equals p, so frames outside all parts are skipped here.
            if (frame_parts[i] != p) continue;
            for (std::size_t b = 0; b < bands; ++b) {
                if (b < reference_frames[i].size()) ref[b] += reference_frames[i][b];
                // There is one index per reference frame, so only the mix needs a check that it
                // has this frame.
                if (i < mix_frames.size() && b < mix_frames[i].size()) mix[b] += mix_frames[i][b];
            }
        }
        PartMatch part{parts[p].name, parts[p].start_sec, parts[p].end_sec, std::nullopt, {}};
        const double e = std::accumulate(mix.begin(), mix.end(), 0.0);
        const double f = std::accumulate(ref.begin(), ref.end(), 0.0);
        // With totals of 200 for the reference and 100 for the mix the ratio is 2. A part with mix
        // power 30 and reference power 40 then gives 10 * log10(60 / 40) = +1.8 dB, the mix being
        // louder there.
        if (e > 0.0 && f > 0.0) part.level_db = 10.0 * std::log10(e * ratio / f);
        // The part's level is taken off, so the octaves show its tone alone. Where the level is
        // absent the octaves are too, as one side has no power.
        part.octaves = octave_differences(centres, mix, ref, ratio, part.level_db.value_or(0.0));
        out.push_back(std::move(part));
    }
    return out;
}

AppResult<void> apply_match(script::ScriptSession& session, std::string_view reference, const MatchOptions& options,
                            const MatchResult& result, const std::vector<model::SongPart>& parts) {
    ReferenceFitInput fit_input{{result.centres.begin(), result.centres.end()}, result.tone, {}};
    // The names change on the way: the group's gain becomes the level, its EQ the tone, and its
    // part differences the part changes, each with its absent entries kept.
    for (const GroupMatch& g : result.groups) fit_input.groups.push_back({g.track, g.gain_db, g.eq, g.parts});
    std::vector<FitPart> fit_parts;
    for (const model::SongPart& p : parts) fit_parts.push_back({p.name, p.start_sec, p.end_sec});
    // Part levels are used for the project's own parts. Given parts, or a range without parts, go
    // through the volume lane instead.
    const bool song_parts = !options.parts && parts_are_song_parts(parts, session.project());
    const std::filesystem::path reference_path{std::string(reference)};
    // A path that ends in a separator has no file name, so the whole text labels the note.
    const std::string label = reference_path.filename().empty() ? std::string(reference)
                                                                : core::lossy_utf8(reference_path.filename().string());
    if (auto applied = apply_reference_match(session, fit_input, fit_parts, song_parts, options.step, options.tone_track,
                                             label);
        !applied)
        return std::unexpected(applied.error());
    return {};
}

}  // namespace

AppResult<MatchResult> match_to_reference(script::ScriptSession& session, std::string_view reference,
                                          const MatchOptions& options) {
    // The options, range, groups and parts are all checked before the render, so bad input fails
    // early and with the session unedited.
    DAW_TRY_ASSIGN(shift, match_shift(session, reference, options));
    const model::Project& project = session.project();
    DAW_TRY_ASSIGN(range, match_range(project, options));
    const double end = *range.end;
    DAW_TRY_ASSIGN(groups, match_groups(project, options));
    DAW_TRY_ASSIGN(parts, match_parts(project, options, range.start, end));

    DAW_TRY_ASSIGN(render, measure::render_match_reference(session, range, groups));
    DAW_TRY_ASSIGN(audio, measure::load_audio_relative(session, std::filesystem::path(std::string(reference)), 0.0, std::nullopt));
    const std::uint32_t rate = session.project().sample_rate;
    const std::vector<analysis::SpectrumFrame> reference_frames =
        analysis::spectrum_frames(reference_segment(audio, shift, range.start, end, rate), rate);
    const auto frame_parts = frame_part_index(reference_frames.size(), parts, range.start, rate);
    std::vector<std::vector<analysis::BandFrame>> group_frames;
    // From here on index g means the same group in the frames, the fit and `groups`. This relies
    // on the taps coming back in the order the groups were passed.
    for (const measure::TapSpectra& tap : render.tracks) group_frames.push_back(tap.frames);
    const analysis::ReferenceMatch fit =
        analysis::match_reference_analysis(group_frames, reference_frames, frame_parts, parts.size());

    MatchResult result;
    result.centres = analysis::third_octave_centres();
    result.shift = shift;
    const BandDifferences differences = band_differences(fit, groups.size());
    // Computed whether or not there is a tone track, because the report shows it. It is taken out
    // of the groups' steps only when a tone track was given.
    result.tone = whole_mix_tone(differences.shares, differences.diff, differences.median);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        GroupMatch group = group_match(g, differences, fit, result.tone, options.tone_track.has_value(), parts);
        group.track = groups[g];
        DAW_TRY_ASSIGN(track, existing_track(project, groups[g]));
        group.name = track->name;
        result.groups.push_back(std::move(group));
    }
    result.parts = part_matches(parts, frame_parts, reference_frames, render.mix_frames, result.centres);
    for (const measure::BandMean& band : measure::band_means(kExplainedBands, result.centres, fit.band_fit))
        result.explained.push_back({band.low, band.high, band.mean});
    // Comes last because applying reads the centres, tone and groups of the finished result. The
    // flag is set only after success; on failure the caller gets the error and no result.
    if (options.apply) {
        if (auto applied = apply_match(session, reference, options, result, parts); !applied)
            return std::unexpected(applied.error());
        result.applied = true;
    }
    return result;
}

// ---- the report

json optional_numbers_json(std::span<const std::optional<double>> values) {
    json out = json::array();
    // A missing value becomes null, so the list keeps its length and each entry still belongs to
    // its octave or part.
    for (const auto& v : values) out.push_back(v ? measure::rounded(*v, 1) : json(nullptr));
    return out;
}

namespace {

template <class List, class Entry>
json array_of(const List& list, Entry entry) {
    json out = json::array();
    for (const auto& item : list) out.push_back(entry(item));
    return out;
}

}  // namespace

json match_groups_json(const std::vector<GroupMatch>& groups, std::span<const double> centres) {
    return array_of(groups, [&](const GroupMatch& g) {
        // The band EQ is reduced to octave means, in the order of the report's "octaves" list. The
        // rounding affects the report alone; the fit uses the full values.
        return json{{"track", g.track.value},
                    {"name", g.name},
                    {"gain_db", measure::rounded(g.gain_db, 1)},
                    {"eq", optional_numbers_json(octave_means(g.eq, centres))},
                    {"parts", optional_numbers_json(g.parts)},
                    {"share", measure::rounded(g.share, 3)}};
    });
}

json match_parts_json(const std::vector<PartMatch>& parts) {
    return array_of(parts, [](const PartMatch& p) {
        return json{{"name", p.name},
                    {"start", measure::rounded(p.start, 2)},
                    {"end", measure::rounded(p.end, 2)},
                    {"level_db", p.level_db ? measure::rounded(*p.level_db, 1) : json(nullptr)},
                    {"octaves", optional_numbers_json(p.octaves)}};
    });
}

json explained_json(const std::vector<ExplainedBand>& bands) {
    return array_of(bands, [](const ExplainedBand& b) {
        return json{{"from", b.from}, {"to", b.to}, {"share", measure::rounded(b.share, 2)}};
    });
}

std::vector<std::string> part_column_heads(const std::vector<PartMatch>& parts) {
    std::vector<std::string> heads;
    // Eight characters, the same width as the values in the rows below, so the heads stand over
    // their columns.
    for (const PartMatch& p : parts) heads.push_back(cut_right_aligned(p.name, 8));
    return heads;
}

json match_report_json(const MatchResult& result) {
    json j;
    j["shift"] = measure::rounded(result.shift, 4);
    j["octaves"] = octave_centre_list();
    // octave_means takes optional values, so the complete tone list is copied into that form.
    OptionalValues tone(result.tone.begin(), result.tone.end());
    json tone_json = json::array();
    for (const auto& v : octave_means(tone, result.centres)) tone_json.push_back(v ? measure::rounded(*v, 1) : json(nullptr));
    j["tone"] = std::move(tone_json);
    j["groups"] = match_groups_json(result.groups, result.centres);
    j["parts"] = match_parts_json(result.parts);
    j["explained"] = explained_json(result.explained);
    j["applied"] = result.applied;
    j["text"] = match_report_text(result);
    return j;
}

std::string match_report_text(const MatchResult& result) {
    std::string out = fmt::format("reference at +{:.3f} s; groups vs reference (dB):\n", result.shift);
    std::string labels;
    // Joined by one space, as in cells(), to keep labels and values in step.
    for (std::size_t i = 0; i < kOctaveCentres.size(); ++i) labels += (i ? " " : "") + octave_label(kOctaveCentres[i]);
    out += fmt::format("{:<14} {:>6}  {}\n", "group", "gain", labels);
    // Group names are padded to 14 characters but never cut, so a longer name pushes its row to
    // the right. Part names further down are cut to 14.
    for (const GroupMatch& g : result.groups)
        out += fmt::format("{} {:+6.1f}  {}\n", measure::cut_and_pad(g.name, std::max<std::size_t>(14, measure::char_count(g.name))),
                           g.gain_db, cells(octave_means(g.eq, result.centres)));
    const OptionalValues tone(result.tone.begin(), result.tone.end());
    out += fmt::format("{:<14} {:>6}  {}\n", "(shared tone)", "", cells(octave_means(tone, result.centres)));
    // With a single part each group's level equals its own mean, so the table would hold nothing
    // but zeros.
    if (result.parts.size() > 1) {
        std::string heads;
        for (const std::string& h : part_column_heads(result.parts)) heads += h;
        out += fmt::format("group levels by part (dB):\n{:<14} {}\n", "", heads);
        for (const GroupMatch& g : result.groups) {
            std::string row;
            for (const auto& v : g.parts) row += fmt::format("{:>8}", cell(v));
            out += fmt::format("{} {}\n", measure::cut_and_pad(g.name, std::max<std::size_t>(14, measure::char_count(g.name))), row);
        }
    }
    out += "mix vs reference by part (level, then octaves):\n";
    for (const PartMatch& p : result.parts)
        out += fmt::format("{} {:>6}  {}\n", measure::cut_and_pad(p.name, 14), cell(p.level_db), cells(p.octaves));
    std::string items;
    for (std::size_t i = 0; i < result.explained.size(); ++i) {
        const ExplainedBand& b = result.explained[i];
        items += (i ? ", " : "") + fmt::format("{:.0f}-{:.0f} Hz {:.0f}%", b.from, b.to, b.share * 100.0);
    }
    out += fmt::format("explained: {}\n", items);
    if (result.applied) out += "\napplied (one undo)";
    return out;
}

}  // namespace daw::reference
