/*
 * Finds how far a reference recording is shifted against the project, and keeps confirmed shifts
 * in the project's reference list. Aligning renders several spans of the project, looks for each
 * one in the mono reference with locate_anchor, and lets choose_alignment decide whether enough of
 * them agree. A shift is reference time minus project time, in seconds. Stored entries are
 * compared by normalised path, and a confirmed shift becomes the centre of later searches given as
 * a width. The script functions at the end parse their options first and then call these
 * operations.
 */
#include "measure/reference_align.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/measurement_json.hpp"
#include "analysis/shift_search.hpp"
#include "measure/fn_measure.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_layer.hpp"
#include "measure/report_frame.hpp"
#include "model/edit.hpp"
#include "script/session_edits.hpp"
#include "core/start_up.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;
namespace fs = std::filesystem;

AppError invalid(std::string text) { return AppError::invalid(std::move(text)); }

// Compares whole path components, so /a/bc does not count as lying under /a/b.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        if (q->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

// Call this only after path_starts_with has returned true: the iterator is moved past the prefix
// without a check for the end of the path.
fs::path relative_rest(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q)
        if (!q->empty()) ++p;
    fs::path rest;
    for (; p != path.end(); ++p)
        if (!p->empty()) rest /= *p;
    return rest;
}

// Expects a value already flattened by the caller. A bool or a text gives nothing.
std::optional<double> number_of(const rhai::Value& v) {
    if (v.is_float()) return v.as_float();
    if (v.is_int()) return static_cast<double>(v.as_int());
    return std::nullopt;
}

// Needs at least one value. The list is taken by copy, so sorting leaves the caller's order alone;
// 1.00 and 1.02 give 1.01.
double median_sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

// ---- confirmed references

fs::path normalise_reference_path(const script::ScriptSession& session, std::string_view text) {
    // Both slash styles must lead to the same key, so refs\a.wav and refs/a.wav name one
    // reference.
    std::string uniform(text);
    std::replace(uniform.begin(), uniform.end(), '\\', '/');
    const fs::path joined = script::normalize_path(script::resolve_session_path(session, fs::path(uniform)));
    const fs::path base = script::normalize_path(session.base_folder);
    // Files under the base folder are keyed by their relative path. With base /songs/x, both
    // refs/a.wav and /songs/x/refs/a.wav become refs/a.wav; a file elsewhere keeps its full path.
    if (!base.empty() && path_starts_with(joined, base)) return relative_rest(joined, base);
    return joined;
}

// Stored paths are normalised at comparison time too, so an entry saved under another spelling
// still matches. The first match wins.
std::optional<double> confirmed_reference_shift(const script::ScriptSession& session, std::string_view text) {
    const fs::path wanted = normalise_reference_path(session, text);
    for (const model::ReferenceAlignment& r : session.project().references)
        if (normalise_reference_path(session, r.path.string()) == wanted) return r.shift_sec;
    return std::nullopt;
}

AppResult<void> confirm_reference_edit(script::ScriptSession& session, std::string_view text, double shift) {
    std::string uniform(text);
    std::replace(uniform.begin(), uniform.end(), '\\', '/');
    const fs::path joined = script::resolve_session_path(session, fs::path(uniform));
    // With the error code overload a file system error reads as a missing file instead of
    // throwing.
    std::error_code ec;
    if (!fs::is_regular_file(joined, ec))
        return std::unexpected(invalid(fmt::format("reference {} not found", script::display_path(joined))));
    // Confirming the value already held makes no edit.
    if (auto known = confirmed_reference_shift(session, text); known && *known == shift) return {};
    const fs::path normalised = normalise_reference_path(session, text);
    // Removal and addition are one validated change: a refused shift leaves the old entry.
    model::edits::Batch batch;
    // Old entries are removed under the path they were stored with, which may be spelled
    // differently from the normalised one. The removals come before the addition, because an old
    // entry may have exactly the new path and would otherwise take the new shift away with it.
    for (const model::ReferenceAlignment& r : session.project().references)
        if (normalise_reference_path(session, r.path.string()) == normalised)
            batch.edits.push_back(model::edits::SetReferenceAlignment{r.path, std::nullopt});
    batch.edits.push_back(model::edits::SetReferenceAlignment{normalised, shift});
    if (batch.edits.size() == 1) return script::apply_session_edit(session, std::move(batch.edits.front()));
    return script::apply_session_edit(session, std::move(batch));
}

// Expects a path from normalise_reference_path. The file itself is not looked for, so a reference
// deleted from disk can still be forgotten, and having no match counts as success.
AppResult<void> forget_reference_edit(script::ScriptSession& session, const fs::path& normalised) {
    // Paths are collected first, because each edit changes the list that this loop walks.
    std::vector<fs::path> matching;
    for (const model::ReferenceAlignment& r : session.project().references)
        if (normalise_reference_path(session, r.path.string()) == normalised) matching.push_back(r.path);
    for (const fs::path& path : matching)
        if (auto done = script::apply_session_edit(session, model::edits::SetReferenceAlignment{path, std::nullopt});
            !done)
            return done;
    return {};
}

// ---- alignment

AppResult<SearchRange> parse_search_option(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    // A negative or NaN width fails this test and ends in the error below. An infinite width
    // passes here and is refused by search_window.
    if (auto width = number_of(v); width && *width >= 0.0) return SearchRange{*width};
    if (v.is_array() && v.as_array().size() == 2) {
        auto low = number_of(v.as_array()[0].flat());
        auto high = number_of(v.as_array()[1].flat());
        if (low && high) return SearchRange{std::pair{*low, *high}};
    }
    return std::unexpected(invalid(std::string(kSearchText)));
}

// A width is laid around the centre: 2 around 1.5 gives -0.5 to 3.5. A pair is used as given and
// ignores the centre. This is also where a pair in the wrong order is refused.
AppResult<std::pair<double, double>> search_window(const SearchRange& search, double centre) {
    std::pair<double, double> window;
    if (const double* w = std::get_if<double>(&search)) window = {centre - *w, centre + *w};
    else window = std::get<std::pair<double, double>>(search);
    if (!std::isfinite(window.first) || !std::isfinite(window.second) || window.second < window.first)
        return std::unexpected(invalid(std::string(kSearchText)));
    return window;
}

// Averages the channels over their common length; halving keeps two full-scale channels within
// full scale.
std::vector<float> mono_of(std::span<const float> left, std::span<const float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    std::vector<float> mono(n);
    for (std::size_t i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
    return mono;
}

// Material of 9 s or more is cut into thirds of about 3 s or longer, which can then be located
// separately; anything shorter stays whole. The rate must not be zero.
std::vector<Excerpt> cut_excerpts(double offset, std::span<const float> samples, std::uint32_t rate) {
    std::vector<Excerpt> out;
    const double r = static_cast<double>(rate);
    if (static_cast<double>(samples.size()) / r >= 9.0) {
        const std::size_t third = samples.size() / 3;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t from = i * third;
            // The last piece takes the remainder of the division: 480001 samples give 160000,
            // 160000 and 160001.
            const std::size_t to = i == 2 ? samples.size() : (i + 1) * third;
            out.push_back(Excerpt{offset + static_cast<double>(from) / r,
                                  std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                     samples.begin() + static_cast<std::ptrdiff_t>(to))});
        }
    } else {
        out.push_back(Excerpt{offset, std::vector<float>(samples.begin(), samples.end())});
    }
    return out;
}

std::string_view align_status_word(AlignStatus status) {
    switch (status) {
        case AlignStatus::Found: return "found";
        case AlignStatus::NotFound: return "not_found";
        case AlignStatus::Manual: return "manual";
        case AlignStatus::Confirmed: return "confirmed";
        case AlignStatus::Off: return "off";
    }
    // Reached only by a value outside the listed enumerators.
    return "off";
}

namespace {

// Candidates this close to the best in confidence fit alike.
constexpr double kSameFit = 0.02;
// An excerpt this like itself a candidate's distance later repeats with that period.
constexpr double kRepeats = 0.8;
// Enough candidates to hold every period of a phrase repeated over a reference's length.
constexpr std::uint64_t kCandidates = 12;

// The least overlap of an excerpt with itself that tells a repeat: a fifth of it, and half a second
// of its 10 ms envelope steps.
constexpr std::int64_t kLeastOverlapSteps = 50;

// How alike the excerpt's onset envelope is to itself `steps` entries later, over the part where the
// two overlap; 0 where they overlap too little to tell.
double self_likeness(const std::vector<double>& envelope, std::int64_t steps) {
    const auto n = static_cast<std::int64_t>(envelope.size());
    // Candidates can lie on either side of each other, and the likeness is the same in both
    // directions.
    steps = std::llabs(steps);
    if (steps == 0) return 1.0;
    // For 500 entries the overlap must be at least 100, so distances up to 400 can be judged. For
    // 100 entries the floor of 50 applies.
    if (n - steps < std::max(n / 5, kLeastOverlapSteps)) return 0.0;
    double both = 0.0, first = 0.0, second = 0.0;
    for (std::int64_t i = 0; i + steps < n; ++i) {
        const double a = envelope[static_cast<std::size_t>(i)], b = envelope[static_cast<std::size_t>(i + steps)];
        both += a * b;
        first += a * a;
        second += b * b;
    }
    // Dividing by the energy of both stretches makes the result independent of level; a stretch
    // without onsets gives 0 and avoids a division by zero.
    return first > 0.0 && second > 0.0 ? both / std::sqrt(first * second) : 0.0;
}

// Of the candidates that fit as well as the best and lie a period of the excerpt's own repeats
// from it, the one nearest the lag expected: a phrase repeated over and over is the same phrase
// whichever period it is taken at, so its excerpts go to the same period and none of those rivals
// the others. The runner-up is the best of the rest.
std::pair<std::size_t, std::optional<std::size_t>> choose_candidate(
    std::span<const analysis::ShiftCandidate> candidates, const Excerpt& excerpt, std::uint32_t rate,
    std::int64_t expected_lag) {
    // Frames in 10 ms, 480 at 48000 Hz. The floor of 1 keeps the divisions by it valid at rates
    // under 100.
    const std::int64_t step = std::max<std::int64_t>(rate / 100, 1);
    const std::vector<double> envelope = analysis::onset_envelope(excerpt.samples, static_cast<std::size_t>(step));
    // The list must not be empty and must have its best candidate first.
    const analysis::ShiftCandidate& best = candidates[0];
    std::vector<bool> same(candidates.size(), false);
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const analysis::ShiftCandidate& c = candidates[i];
        // The best candidate starts the group and others join through any earlier member. With a
        // 10 s excerpt, a candidate 12 s from the best is out of reach directly, but it joins
        // through a member at 8 s if the excerpt repeats every 4 s. Lags less than one step apart
        // divide to 0 steps and count as alike.
        same[i] = i == 0;
        // A period from one of them is a period from the best: the excerpt need only hold two.
        for (std::size_t j = 0; j < i && !same[i]; ++j)
            same[i] = same[j] && c.confidence >= best.confidence - kSameFit &&
                      self_likeness(envelope, (c.lag - candidates[j].lag) / step) >= kRepeats;
        // Strictly nearer, so on equal distance the higher ranked candidate stays chosen.
        if (same[i] && std::llabs(c.lag - expected_lag) < std::llabs(candidates[chosen].lag - expected_lag)) chosen = i;
    }
    // Stays empty when the whole list belongs to one repeating group, so a loop does not compete
    // with itself.
    std::optional<std::size_t> runner_up;
    for (std::size_t i = 0; i < candidates.size() && !runner_up; ++i)
        if (!same[i]) runner_up = i;
    return {chosen, runner_up};
}

}  // namespace

// Searches for one excerpt in the reference. A silent excerpt or an empty candidate list returns a
// match with its times filled in but not marked as found, so it still shows up in the report.
AnchorMatch locate_anchor(const Excerpt& excerpt, std::span<const float> reference, std::uint32_t rate,
                          std::optional<std::pair<double, double>> window) {
    const double r = static_cast<double>(rate);
    AnchorMatch match;
    match.start = excerpt.start;
    match.end = excerpt.start + static_cast<double>(excerpt.samples.size()) / r;
    double power = 0.0;
    for (float x : excerpt.samples) power += static_cast<double>(x) * x;
    power /= static_cast<double>(std::max<std::size_t>(excerpt.samples.size(), 1));
    // Excerpts below -60 dB mean power are too quiet to place: a steady 0.0005 has a power of
    // 2.5e-7, about -66 dB. The first test also catches NaN and keeps zero away from the
    // logarithm.
    if (!(power > 0.0) || 10.0 * std::log10(power) < -60.0) return match;
    std::optional<std::pair<std::int64_t, std::int64_t>> lags;
    if (window) {
        const auto to_lag = [](double frames) {
            // Converting a double outside the 64-bit range to an integer is undefined, so it is
            // clamped just inside that range first.
            return static_cast<std::int64_t>(std::clamp(frames, -9.0e18, 9.0e18));
        };
        // A lag is a position in the reference, so the excerpt's start is added to the shift.
        // Rounding down at the low end and up at the high end keeps the window's edges inside the
        // search.
        lags = std::pair{to_lag(std::floor((window->first + excerpt.start) * r)),
                         to_lag(std::ceil((window->second + excerpt.start) * r))};
    }
    const auto candidates = analysis::find_shift_candidates(excerpt.samples, reference, rate, lags, kCandidates);
    if (candidates.empty()) return match;
    // The middle of the window is the shift expected, which is the confirmed one when the search
    // was given as a width. Without a window, no shift is expected.
    const double expected = window ? (window->first + window->second) / 2.0 : 0.0;
    const auto expected_lag = static_cast<std::int64_t>(std::clamp(std::round((expected + excerpt.start) * r), -9.0e18, 9.0e18));
    const auto [chosen, runner_up] = choose_candidate(candidates, excerpt, rate, expected_lag);
    match.found = true;
    // Back from lag to shift: lag 576000 at 48000 Hz is 12 s in the reference, so an excerpt
    // starting at 10 s has a shift of 2 s.
    match.shift = static_cast<double>(candidates[chosen].lag) / r - excerpt.start;
    match.confidence = candidates[chosen].confidence;
    if (runner_up) {
        match.runner_up_shift = static_cast<double>(candidates[*runner_up].lag) / r - excerpt.start;
        match.runner_up_confidence = candidates[*runner_up].confidence;
    }
    return match;
}

// Takes the largest group of anchors whose shifts lie within 20 ms of one of them, and accepts it
// only if it carries enough of the anchors that were found. Every anchor is returned with the
// result, whether it agreed or not.
ShiftEstimate choose_alignment(std::vector<AnchorMatch> anchors) {
    std::vector<std::size_t> found, strong;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        if (!anchors[i].found) continue;
        found.push_back(i);
        // Weaker matches cannot join a group, yet they still count in found and so raise the
        // number of agreeing anchors needed.
        if (anchors[i].confidence >= 0.15) strong.push_back(i);
    }
    std::vector<std::size_t> best;
    double best_sum = 0.0;
    for (std::size_t c : strong) {
        std::vector<std::size_t> cluster;
        double sum = 0.0;
        for (std::size_t o : strong)
            if (std::abs(anchors[o].shift - anchors[c].shift) <= 0.02) {
                cluster.push_back(o);
                sum += anchors[o].confidence;
            }
        // Ties go to the cluster of the later candidate.
        if (cluster.size() > best.size() || (cluster.size() == best.size() && sum >= best_sum)) {
            best = std::move(cluster);
            best_sum = sum;
        }
    }
    const std::size_t f = found.size(), k = best.size();
    bool ok = false;
    // A lone anchor has no other to back it, so it must be confident by itself and lead its
    // runner-up clearly.
    if (f == 1) {
        const AnchorMatch& a = anchors[found[0]];
        ok = a.confidence >= 0.3 && a.confidence - a.runner_up_confidence >= 0.05 && k >= 1;
    } else {
        // At least two anchors and at least half of those found must agree: with 5 found, 2 are
        // too few (4 < 5) and 3 are enough (6 >= 5). With none found this is false.
        ok = k >= 2 && 2 * k >= f;
    }
    ShiftEstimate out;
    if (ok) {
        std::vector<double> shifts;
        double confidence = 0.0;
        for (std::size_t i : best) {
            shifts.push_back(anchors[i].shift);
            confidence += anchors[i].confidence;
            anchors[i].agrees = true;
        }
        out.found = true;
        out.status = AlignStatus::Found;
        // The median keeps one stray member from pulling the result. Shifts of 2.000, 2.010 and
        // 2.012 give 2.010, and the spread is the largest distance from it, 10 ms.
        out.shift = median_sorted(shifts);
        out.confidence = confidence / static_cast<double>(k);
        double spread = 0.0;
        for (double s : shifts) spread = std::max(spread, std::abs(s - out.shift));
        out.spread_ms = 1000.0 * spread;
    } else {
        out.status = AlignStatus::NotFound;
        // Even a refused result reports the strongest confidence of its largest group.
        for (std::size_t i : best) out.confidence = std::max(out.confidence, anchors[i].confidence);
    }
    // Moved last, as the steps above still read and mark the anchors.
    out.anchors = std::move(anchors);
    return out;
}

nlohmann::json anchor_json(const AnchorMatch& a) {
    nlohmann::json j = nlohmann::json::object();
    j["start"] = std::isfinite(a.start) ? nlohmann::json(a.start) : nlohmann::json();
    j["end"] = std::isfinite(a.end) ? nlohmann::json(a.end) : nlohmann::json();
    // Null when nothing was found, so a default number is not mistaken for a measured shift.
    j["shift"] = a.found ? rounded(a.shift, 5) : nlohmann::json();
    j["runner_up_shift"] = a.runner_up_shift ? rounded(*a.runner_up_shift, 5) : nlohmann::json();
    j["confidence"] = rounded(a.confidence, 3);
    j["runner_up_confidence"] = rounded(a.runner_up_confidence, 3);
    j["agrees"] = a.agrees;
    return j;
}

nlohmann::json alignment_json(const ShiftEstimate& e) {
    nlohmann::json j = nlohmann::json::object();
    j["status"] = std::string(align_status_word(e.status));
    j["shift"] = e.found ? rounded(e.shift, 6) : nlohmann::json();
    j["confidence"] = rounded(e.confidence, 3);
    j["spread_ms"] = rounded(e.spread_ms, 1);
    nlohmann::json anchors = nlohmann::json::array();
    for (const AnchorMatch& a : e.anchors) anchors.push_back(anchor_json(a));
    j["anchors"] = std::move(anchors);
    return j;
}

// Checks the track, the spans and the search window before the costly work of loading the
// reference and rendering. It only estimates; storing the shift is left to the caller.
AppResult<ShiftEstimate> align_reference_op(script::ScriptSession& session, std::string_view path,
                                            const AlignRequest& request) {
    if (auto ok = check_measure_track(session.project(), request.track); !ok) return std::unexpected(ok.error());
    std::vector<std::pair<double, double>> anchors = request.anchors;
    if (anchors.empty()) {
        // The end of the last audio or MIDI clip is the length over which the spans are spread.
        double latest = 0.0;
        for (const model::Track& t : session.project().tracks) {
            for (const model::Clip& c : t.clips) latest = std::max(latest, c.timeline_start_sec + c.duration_sec);
            for (const model::MidiClip& c : t.midi_clips)
                latest = std::max(latest, c.timeline_start_sec + c.duration_sec);
        }
        if (!(latest > 0.0)) return std::unexpected(invalid("the project has no clips to align"));
        // A count of 0 stands for the default of 5, and 32 is the upper limit, as each anchor
        // costs a render.
        std::uint64_t n = request.anchor_count == 0 ? 5 : std::min<std::uint64_t>(request.anchor_count, 32);
        const double step = latest / static_cast<double>(n);
        // With 100 s and 5 anchors the step is 20 s and the width 12 s, so the spans run from 4 to
        // 16 s, 24 to 36 s and so on. In a short project the width shrinks to the step and the
        // spans touch.
        const double width = std::min(step, 12.0);
        for (std::uint64_t j = 0; j < n; ++j) {
            const double centre = (static_cast<double>(j) + 0.5) * step;
            anchors.emplace_back(centre - width / 2.0, centre + width / 2.0);
        }
    }
    // Applies to computed spans as well: a 4 s project with 5 anchors gives spans of 0.8 s and is
    // refused.
    for (const auto& [start, end] : anchors)
        if (!std::isfinite(start) || start < 0.0 || !std::isfinite(end) || end - start < 1.0)
            return std::unexpected(invalid("anchors are [start, end] in seconds, at least 1 s long, from 0 s"));
    std::optional<std::pair<double, double>> window;
    if (request.search) {
        // A plain width is searched around the shift confirmed earlier, or around 0 when there is
        // none.
        auto w = search_window(*request.search, confirmed_reference_shift(session, path).value_or(0.0));
        if (!w) return std::unexpected(w.error());
        window = *w;
    }
    auto reference = load_audio_relative(session, path, 0.0, std::nullopt);
    if (!reference) return std::unexpected(reference.error());
    const std::vector<float> mono_reference = mono_of(reference->left, reference->right);
    // The mono copy is all that is needed from here on, so the stereo samples are released before
    // the renders.
    reference = {};

    const std::uint32_t rate = session.project().sample_rate;
    std::vector<AnchorMatch> matches;
    for (const auto& [start, end] : anchors) {
        RenderProgressScope progress(session, "align reference");
        // Soloing happens in this copy, so the session's own project keeps its mute and solo
        // state.
        RenderCopy copy = project_copy_for_render(session);
        if (request.track) solo_in_copy(copy.project, *request.track);
        RenderOptions options;
        options.start = start;
        options.end = end;
        auto graph = prepare_render_input(session, copy, options);
        if (!graph) return std::unexpected(graph.error());
        auto rendered = render_memory_cached(session, copy, *graph, options);
        if (!rendered) return std::unexpected(rendered.error());
        // The excerpt carries its project start time, which locate_anchor needs to turn a lag into
        // a shift.
        Excerpt excerpt{start, mono_of(rendered->audio.left, rendered->audio.right)};
        matches.push_back(locate_anchor(excerpt, mono_reference, rate, window));
    }
    return choose_alignment(std::move(matches));
}

// ---- script functions

namespace {

// The confirm flag stays outside the request, because align_reference_op stores nothing and
// align_body acts on the flag afterwards.
struct AlignArgs {
    AlignRequest request;
    bool confirm = false;
};

AppResult<AlignArgs> read_align_options(script::ScriptArgs args) {
    AlignArgs out;
    // The form without an options map uses this reader too and gets the defaults.
    if (args.size() < 2) return out;
    for (const auto& [key, entry] : args[1].flat().as_map()) {
        const rhai::Value& v = entry.flat();
        if (key == "anchors") {
            if (v.is_int()) {
                if (v.as_int() < 0) return std::unexpected(invalid("anchors count is positive"));
                // The value 0 is let through and later stands for the default count.
                out.request.anchor_count = static_cast<std::uint64_t>(v.as_int());
            } else if (v.is_array()) {
                // An empty list adds no spans, so align_reference_op spreads its own.
                for (const rhai::Value& pair : v.as_array()) {
                    const rhai::Value& p = pair.flat();
                    if (!p.is_array() || p.as_array().size() != 2)
                        return std::unexpected(invalid("anchors is a count or [[start, end], ...]"));
                    auto start = number_of(p.as_array()[0].flat());
                    if (!start) return std::unexpected(invalid("an anchor start is a number of seconds"));
                    auto end = number_of(p.as_array()[1].flat());
                    if (!end) return std::unexpected(invalid("an anchor end is a number of seconds"));
                    out.request.anchors.emplace_back(*start, *end);
                }
            } else {
                return std::unexpected(invalid("anchors is a count or [[start, end], ...]"));
            }
        } else if (key == "confirm") {
            if (!v.is_bool()) return std::unexpected(invalid("confirm is true or false"));
            out.confirm = v.as_bool();
        } else if (key == "search") {
            auto search = parse_search_option(v);
            if (!search) return std::unexpected(search.error());
            out.request.search = *search;
        } else if (key == "track") {
            // The sign is tested before the cast, which would turn -1 into a huge ID.
            if (!v.is_int() || v.as_int() < 0) return std::unexpected(invalid("track is a track ID"));
            out.request.track = model::TrackId{static_cast<std::uint64_t>(v.as_int())};
        } else {
            // Unknown keys are an error, so a misspelled option is not silently ignored.
            return std::unexpected(invalid(fmt::format("unknown option {} (anchors, search, track, confirm)", key)));
        }
    }
    return out;
}

AppResult<rhai::Value> align_body(script::ScriptSession& session, script::ScriptArgs args, const AlignArgs& options) {
    const std::string path = args[0].flat().as_string();
    auto estimate = align_reference_op(session, path, options.request);
    if (!estimate) return std::unexpected(estimate.error());
    bool confirmed = false;
    // Only an alignment that was found is stored. Otherwise the call still succeeds and the answer
    // has confirmed as false, which a script should look at when it asked for confirmation.
    if (options.confirm && estimate->status == AlignStatus::Found) {
        if (auto done = confirm_reference_edit(session, path, estimate->shift); !done)
            return std::unexpected(done.error());
        confirmed = true;
    }
    nlohmann::json j = alignment_json(*estimate);
    j["confirmed"] = confirmed;
    return json_to_dynamic(j);
}

// Reads the second argument without a size check, so it belongs to functions registered with two
// parameters.
AppResult<double> shift_argument(script::ScriptArgs args) {
    auto shift = number_of(args[1].flat());
    if (!shift) return std::unexpected(invalid("shift is a number of seconds"));
    return *shift;
}

}  // namespace

// Each entry pairs an options reader with a body, and the body receives what the reader returned.
// Both forms of align_reference share one pair.
DAW_START_UP void register_reference_functions(script::Registrar& r) {
    register_report(r, "align_reference", {rhai::Kind::String}, read_align_options, align_body);
    register_report(r, "align_reference", {rhai::Kind::String, rhai::Kind::Map}, read_align_options, align_body);
    // The shift is registered as any kind so that integers and floats are both accepted;
    // shift_argument refuses the rest.
    register_report(r, "confirm_reference", {rhai::Kind::String, rhai::Kind::Any}, shift_argument,
                    [](script::ScriptSession& session, script::ScriptArgs args, double shift) -> AppResult<rhai::Value> {
                        if (auto done = confirm_reference_edit(session, args[0].flat().as_string(), shift); !done)
                            return std::unexpected(done.error());
                        return rhai::Value();
                    });
    register_report(r, "forget_reference", {rhai::Kind::String}, no_options,
                    [](script::ScriptSession& session, script::ScriptArgs args, NoOptions) -> AppResult<rhai::Value> {
                        // Normalised here because forget_reference_edit compares its argument as
                        // it is with normalised entries.
                        const fs::path path = normalise_reference_path(session, args[0].flat().as_string());
                        if (auto done = forget_reference_edit(session, path); !done)
                            return std::unexpected(done.error());
                        return rhai::Value();
                    });
    register_report(r, "reference_shift", {rhai::Kind::String}, no_options,
                    [](script::ScriptSession& session, script::ScriptArgs args, NoOptions) -> AppResult<rhai::Value> {
                        auto shift = confirmed_reference_shift(session, args[0].flat().as_string());
                        // A script gets the unit value when no shift is confirmed, which keeps
                        // that case apart from a confirmed shift of 0.
                        return shift ? rhai::Value(*shift) : rhai::Value();
                    });
    register_report(r, "references", {}, no_options,
                    [](script::ScriptSession& session, script::ScriptArgs, NoOptions) -> AppResult<rhai::Value> {
                        rhai::Array list;
                        for (const model::ReferenceAlignment& ref : session.project().references) {
                            rhai::Map m;
                            // Lists the path as stored in the project, without normalising it for
                            // the listing.
                            m.insert_or_assign("path", rhai::Value(script::display_path(ref.path)));
                            m.insert_or_assign("shift", rhai::Value(ref.shift_sec));
                            list.push_back(rhai::Value(std::move(m)));
                        }
                        return rhai::Value(std::move(list));
                    });
}

}  // namespace daw::measure
