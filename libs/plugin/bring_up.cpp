#include "plugin/bring_up.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace daw::plugin {

namespace {

using graph::kSustainPedal;
using graph::pedal_down;

// Where a note stops sounding but for its release: its end, or, with the sustain pedal down
// there (a change at the end itself counts, as the host gives controllers before notes), the
// pedal's next lift; never while it stays down.
std::uint64_t sounding_end(const graph::MidiSchedule& schedule, const graph::ScheduledNote& note) noexcept {
    const auto held = graph::control_value_before(schedule, note.end + 1, note.channel, kSustainPedal);
    if (!held || !pedal_down(*held)) return note.end;
    const auto& controls = schedule.controls;
    auto it = std::upper_bound(controls.begin(), controls.end(), note.end,
                               [](std::uint64_t f, const graph::ScheduledControl& c) { return f < c.frame; });
    for (; it != controls.end(); ++it)
        if (it->channel == note.channel && it->controller == kSustainPedal && !pedal_down(it->value)) return it->frame;
    return std::numeric_limits<std::uint64_t>::max();
}

// How long a run goes before its pace is judged: its first turns take a host's wake-up.
constexpr auto kJudgedAfter = std::chrono::milliseconds(50);

// Whether a run that took until now from `started` over `done` frames gets through `left` more
// by `deadline` at that pace: one that would not gives up at once rather than at the deadline,
// the control side waiting for it meanwhile.
bool keeps_pace(std::chrono::steady_clock::time_point started, std::uint64_t done, std::uint64_t left,
                std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration<double>(now - started);
    if (elapsed < kJudgedAfter) return true;
    const double rest = elapsed.count() * static_cast<double>(left) / static_cast<double>(done);
    return std::chrono::duration<double>(deadline - now).count() >= rest;
}

}  // namespace

std::optional<std::uint64_t> notes_history_start(const graph::MidiSchedule& schedule, std::uint64_t at,
                                                 std::uint64_t tail, std::uint64_t longest) noexcept {
    std::uint64_t start = at;
    // From the latest note back (they are sorted by start): once a note is counted, every earlier
    // one is measured against its start; later ones lie within the history already.
    for (auto it = schedule.notes.rbegin(); it != schedule.notes.rend(); ++it) {
        if (it->start >= start) continue;
        const std::uint64_t end = sounding_end(schedule, *it);
        if (end >= start || start - end <= tail) start = it->start;
    }
    if (at - start > longest) return std::nullopt;
    return start;
}

std::optional<RunStart> bring_up_start(const graph::MidiSchedule& schedule, std::uint64_t at,
                                       std::optional<std::uint64_t> struck, std::uint64_t tail,
                                       std::uint64_t longest, std::optional<std::uint64_t> live_from) noexcept {
    const auto from = notes_history_start(schedule, at, tail, longest);
    // Live notes are forgotten at a reset: the reset came before them.
    if (struck && *struck <= at && at - *struck <= longest && (!from || *from < *struck)) return RunStart{*struck, true};
    if (!from) return std::nullopt;
    if (live_from && *live_from < *from) {
        if (*live_from > at || at - *live_from > longest) return std::nullopt;
        return RunStart{*live_from, false};
    }
    return RunStart{*from, false};
}

BringUp::BringUp(const PluginHostClient& plugin, const graph::InstrumentNode& instrument, std::uint64_t from,
                 double tempo_bpm, bool chased, LiveInput live)
    : processor_(plugin),
      instrument_(instrument),
      from_(from),
      position_(from),
      tempo_(tempo_bpm),
      chased_(chased),
      live_(std::move(live)) {}

void BringUp::give_live_input(std::uint64_t at, std::size_t n, bool first) {
    const auto& live = live_.notes;
    // The pedals go down at the start, after the chase's controllers; the others at their frames,
    // after the clips' at the same offset, as the graph gives them.
    const std::size_t clips = controls_.size();
    if (first)
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            if ((live_.pedals >> channel & 1) != 0) (void)controls_.push(graph::ControlEvent{0, 1.0f, channel, kSustainPedal});
    for (const auto& controls = live_.controls; controls_given_ < controls.size() && controls[controls_given_].frame < at + n;
         ++controls_given_) {
        const graph::LiveControl& c = controls[controls_given_];
        const auto offset = static_cast<std::uint32_t>(c.frame > at ? c.frame - at : 0);
        (void)controls_.push(graph::ControlEvent{offset, c.value, c.channel, c.controller});
    }
    if (controls_.size() > clips)
        graph::stable_sort_in_place(controls_.view(), [](const graph::ControlEvent& x, const graph::ControlEvent& y) {
            return x.offset < y.offset;
        });
    // A note let go ends at the next block's start: in its own, a plug-in may take its end before
    // the pedal that holds it (controllers made parameter changes go after the notes).
    for (const graph::LiveNote& note : letting_go_) (void)notes_.push(graph::NoteEvent{0, 0.0f, note.key, note.channel, 0});
    letting_go_.clear();
    for (; live_given_ < live.size() && live[live_given_].frame < at + n; ++live_given_) {
        const graph::LiveNote& note = live[live_given_];
        const auto offset = static_cast<std::uint32_t>(note.frame > at ? note.frame - at : 0);
        (void)notes_.push(graph::NoteEvent{offset, note.velocity, note.key, note.channel, 1});
        if (note.let_go) letting_go_.push_back(note);
    }
    graph::stable_sort_in_place(notes_.view(), [](const graph::NoteEvent& x, const graph::NoteEvent& y) {
        return x.offset != y.offset ? x.offset < y.offset : x.kind < y.kind;
    });
}

bool BringUp::run_block(std::uint64_t at, std::size_t n, std::chrono::steady_clock::time_point deadline) {
    params_.clear();
    for (const graph::AutomationLane& lane : instrument_.insert.param_lanes) graph::lane_block_events(lane, at, n, params_);
    const bool first = std::exchange(first_, false);
    graph::note_events(instrument_.schedule, at, n, first && chased_, notes_);
    // The first block gives every controller its value there, as the graph's chase would.
    graph::control_events(instrument_.schedule, at, n, first, controls_);
    give_live_input(at, n, first);
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    processor_.set_transport(at, tempo_);
    return processor_.process(left, right, params_.view(), notes_.view(), controls_.view(),
                              graph::Budget{deadline, {}});
}

bool BringUp::run_to(std::uint64_t to, std::size_t block, std::chrono::steady_clock::time_point deadline) {
    block = std::clamp<std::size_t>(block, 1, kHostedChunkFrames);
    if (to <= position_) return to == position_;
    std::uint64_t at = position_;
    // The first block starts on an edge at or before the run's start: silence before the notes.
    // A chase strikes its notes where the running instance's own was.
    if (position_ == from_ && !chased_) {
        const std::uint64_t whole = (to - from_ + block - 1) / block * block;
        if (whole <= to) at = to - whole;
    }
    // Far from `to`, whole runs of blocks go as one piece, on the same edges: a long history
    // costs its host fewer turns.
    const std::size_t piece = kHostedChunkFrames / block * block;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t done = 0;
    while (at < to) {
        const std::uint64_t part = (to - at) % block;
        std::size_t n = part == 0 ? block : static_cast<std::size_t>(part);
        if (to - at >= n + piece + block) n += piece - block;
        if (!run_block(at, n, deadline)) return false;
        at += n;
        done += n;
        if (at < to && !keeps_pace(started, done, to - at, deadline)) return false;
    }
    position_ = to;
    return true;
}

}  // namespace daw::plugin
