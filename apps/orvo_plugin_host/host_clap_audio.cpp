// The CLAP audio thread: serves the shared block, each block the client hands over in the pieces
// its parameter changes cut (host_block_pieces.hpp).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/float_cast.hpp"
#include "core/thread_name.hpp"
#include "orvo_plugin_host/host_clap_internal.hpp"
#include "graph/held_notes.hpp"

namespace daw::host {

using plugin::HostBlock;

namespace {

// A plug-in may write into its inputs; the ones nobody feeds start every block silent.
void silence(std::span<const clap_audio_buffer_t> ports, std::size_t frames) noexcept {
    for (const clap_audio_buffer_t& port : ports)
        for (std::uint32_t c = 0; c < port.channel_count; ++c) std::fill_n(port.data32[c], frames, 0.0f);
}

}  // namespace

bool process_clap_block(const clap_plugin_t* plugin, ClapScratch scratch, std::uint32_t input_channels,
                        std::uint32_t output_channels, std::span<float> in_left, std::span<float> in_right,
                        std::span<float> out_left, std::span<float> out_right, const clap_input_events_t* in_events,
                        const clap_output_events_t* out_events, std::uint64_t steady_time,
                        const clap_event_transport_t* transport, std::optional<ClapSidechain> sidechain) noexcept {
    const std::size_t n = std::min(in_left.size(), out_left.size());
    float* in_data[2] = {nullptr, nullptr};
    float* side_data[2] = {nullptr, nullptr};
    float* out_data[2] = {nullptr, nullptr};
    std::array<clap_audio_buffer_t, 2> inputs{};
    std::uint32_t input_count = 0;
    std::size_t frames = n;

    if (input_channels == 1) {
        const std::size_t m = std::min({in_left.size(), scratch.mono_in.size(), in_right.size()});
        for (std::size_t i = 0; i < m; ++i) scratch.mono_in[i] = (in_left[i] + in_right[i]) * 0.5f;
        in_data[0] = scratch.mono_in.data();
        inputs[input_count++] = {in_data, nullptr, 1, 0, 0};
        frames = std::min(frames, std::min(n, scratch.mono_in.size()));
    } else if (input_channels == 2) {
        in_data[0] = in_left.data();
        in_data[1] = in_right.data();
        inputs[input_count++] = {in_data, nullptr, 2, 0, 0};
        frames = std::min({frames, in_left.size(), in_right.size()});
    }
    if (input_channels != 0 && sidechain) {
        const std::size_t m = std::min({n, sidechain->left.size(), sidechain->right.size()});
        side_data[0] = sidechain->left.data();
        if (sidechain->stereo) {
            side_data[1] = sidechain->right.data();
            inputs[input_count++] = {side_data, nullptr, 2, 0, 0};
        } else {
            for (std::size_t i = 0; i < m; ++i) sidechain->left[i] = (sidechain->left[i] + sidechain->right[i]) * 0.5f;
            inputs[input_count++] = {side_data, nullptr, 1, 0, 0};
        }
        frames = std::min(frames, m);
    }
    clap_audio_buffer_t output{};
    if (output_channels == 2) {
        out_data[0] = out_left.data();
        out_data[1] = out_right.data();
        output = {out_data, nullptr, 2, 0, 0};
        frames = std::min({frames, out_left.size(), out_right.size()});
    } else {
        out_data[0] = scratch.mono_out.data();
        output = {out_data, nullptr, 1, 0, 0};
        frames = std::min(frames, std::min(n, scratch.mono_out.size()));
    }

    const bool all_ports = scratch.main_output < scratch.output_ports.size();
    if (all_ports) scratch.output_ports[scratch.main_output] = output;
    const bool all_inputs = input_count > 0 && input_count < scratch.input_ports.size();
    if (all_inputs) {
        silence(scratch.input_ports.subspan(input_count), frames);
        std::copy_n(inputs.begin(), input_count, scratch.input_ports.begin());
    }
    const clap_process_t process{
        .steady_time = static_cast<std::int64_t>(steady_time & ~(std::uint64_t{1} << 63)),
        .frames_count = static_cast<std::uint32_t>(frames),
        .transport = transport,
        .audio_inputs = all_inputs ? scratch.input_ports.data() : input_count ? inputs.data() : nullptr,
        .audio_outputs = all_ports ? scratch.output_ports.data() : &output,
        .audio_inputs_count = all_inputs ? static_cast<std::uint32_t>(scratch.input_ports.size()) : input_count,
        .audio_outputs_count = all_ports ? static_cast<std::uint32_t>(scratch.output_ports.size()) : 1,
        .in_events = in_events,
        .out_events = out_events,
    };
    bool ok = false;
    if (plugin->process) {
        const clap_process_status status = plugin->process(plugin, &process);
        ok = status >= CLAP_PROCESS_CONTINUE && status <= CLAP_PROCESS_SLEEP;
    }
    if (output_channels != 2) {
        const std::size_t m = std::min({n, scratch.mono_out.size(), out_left.size(), out_right.size()});
        std::copy_n(scratch.mono_out.data(), m, out_left.data());
        std::copy_n(scratch.mono_out.data(), m, out_right.data());
    }
    if (!ok) {
        std::copy_n(in_left.data(), std::min(in_left.size(), out_left.size()), out_left.data());
        std::copy_n(in_right.data(), std::min(in_right.size(), out_right.size()), out_right.data());
    }
    return ok;
}

clap_event_transport_t clap_transport(std::uint64_t position, double tempo, double sample_rate) noexcept {
    constexpr double kFactor = static_cast<double>(CLAP_BEATTIME_FACTOR);
    const double seconds = static_cast<double>(static_cast<std::int64_t>(position)) / sample_rate;
    const double beats = tempo * seconds / 60.0;
    const double bar = std::floor(beats * 0.25);
    clap_event_transport_t t{};
    t.header = {sizeof(clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
              CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
    t.song_pos_beats = core::saturating_cast<std::int64_t>(std::round(beats * kFactor));
    t.song_pos_seconds = core::saturating_cast<std::int64_t>(std::round(seconds * kFactor));
    t.tempo = tempo;
    t.tempo_inc = 0.0;
    t.bar_start = core::saturating_cast<std::int64_t>(std::round(bar * 4.0 * kFactor));
    t.bar_number = core::saturating_cast<std::int32_t>(bar);
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

std::size_t merge_block_events(const HostBlock& block, const plugin::BlockRequest& request,
                               std::span<MergeEntry> out) noexcept {
    const std::uint32_t last_frame = request.frames == 0 ? 0 : request.frames - 1;
    std::size_t count = 0;
    std::uint32_t sequence = 0;
    const auto add = [&](MergeEntry e, std::uint32_t raw_frame) {
        const std::uint32_t seq = sequence++;
        if (count >= out.size()) return;
        e.frame = std::min(raw_frame, last_frame);
        e.sequence = seq;
        out[count++] = e;
    };
    for (std::uint32_t i = 0; i < request.controller_count; ++i) {
        const auto c = block.controller_event_at(i);
        add({.kind = 2, .id = c.number, .value = c.value, .channel = c.channel}, c.frame);
    }
    for (std::uint32_t i = 0; i < request.note_count; ++i) {
        const auto nt = block.note_event_at(i);
        add({.kind = 1, .value = nt.velocity, .key = nt.key, .channel = nt.channel, .on = nt.on}, nt.frame);
    }
    each_param_point(block, request, [&](const ParamPoint& p) { add({.kind = 0, .id = p.id, .value = p.value}, p.frame); });
    std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), [](const MergeEntry& a, const MergeEntry& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.sequence < b.sequence;
    });
    return count;
}

namespace clap_detail {
namespace {

clap_event_param_value_t param_event(std::uint32_t frame, clap_id id, double value) noexcept {
    clap_event_param_value_t e{};
    e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.cookie = nullptr;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

clap_event_midi_t midi_event(std::uint32_t frame, std::array<std::uint8_t, 3> bytes) noexcept {
    clap_event_midi_t e{};
    e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = bytes[0];
    e.data[1] = bytes[1];
    e.data[2] = bytes[2];
    return e;
}

void push_entry(EventList& list, const MergeEntry& m, NoteInput notes, bool accepts_midi) noexcept {
    if (m.kind == 0) {
        if (m.id == CLAP_INVALID_ID) return;  // never a parameter; dropped
        const auto e = param_event(m.frame, m.id, m.value);
        list.push(&e.header);
    } else if (m.kind == 1) {
        if (notes == NoteInput::None) return;
        if (notes == NoteInput::Clap) {
            clap_event_note_t e{};
            e.header = {sizeof e, m.frame, CLAP_CORE_EVENT_SPACE_ID,
                        static_cast<std::uint16_t>(m.on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
            e.note_id = -1;
            e.port_index = 0;
            e.channel = m.channel;
            e.key = m.key;
            e.velocity = m.value;
            list.push(&e.header);
        } else {
            const double v = std::isnan(m.value) ? 0.0 : std::round(m.value * 127.0);
            const auto velocity = static_cast<std::uint8_t>(std::clamp(v, 1.0, 127.0));
            const auto e = midi_event(m.frame, {static_cast<std::uint8_t>((m.on ? 0x90 : 0x80) | (m.channel & 0x0F)),
                                                static_cast<std::uint8_t>(m.key & 0x7F), velocity});
            list.push(&e.header);
        }
    } else {
        if (notes == NoteInput::None || !accepts_midi) return;
        const plugin::BlockController c{m.frame, m.id, m.channel, static_cast<float>(m.value)};
        const auto e = midi_event(m.frame, plugin::controller_to_midi(c));
        list.push(&e.header);
    }
}


}  // namespace

// Channels for the ports besides the ones the block feeds or hears, made before the first block.
struct UnheardPorts {
    UnheardPorts(const std::vector<std::uint32_t>& ports, std::uint32_t capacity) {
        if (ports.size() < 2) return;
        std::size_t channels = 0;
        for (std::uint32_t n : ports) channels += n;
        samples.assign(channels * capacity, 0.0f);
        for (std::size_t c = 0; c < channels; ++c) pointers.push_back(samples.data() + c * capacity);
        std::size_t at = 0;
        for (std::uint32_t n : ports) {
            buffers.push_back({pointers.data() + at, nullptr, n, 0, 0});
            at += n;
        }
    }
    std::vector<float> samples;
    std::vector<float*> pointers;
    std::vector<clap_audio_buffer_t> buffers;
};

namespace {

// Whether the plug-in reported a change of its own in `out`: a new value of a parameter that is
// not read-only. Note ends and gestures are no edits.
bool reports_edit(const EventList& out, const std::vector<clap_id>& read_only) noexcept {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const clap_event_header_t* e = out.at(i);
        if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE ||
            e->size < sizeof(clap_event_param_value_t))
            continue;
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(e);
        if (!std::ranges::binary_search(read_only, value->param_id)) return true;
    }
    return false;
}

// The last value given to each parameter while the plug-in processed, until the values settle
// or a value given while it is stopped (taken at once) supersedes it. Sized when the thread
// starts: noting or forgetting one never allocates.
class GivenValues {
public:
    explicit GivenValues(std::vector<clap_id> ids) : ids_(std::move(ids)), values_(ids_.size()), marks_(ids_.size()) {
        order_.reserve(ids_.size());
    }
    // Every parameter value of `events`, given while the plug-in processes.
    void note(const EventList& events) noexcept {
        each_value(events, [this](std::size_t k, double value) {
            values_[k] = value;
            if (marks_[k] == kUnlisted) order_.push_back(k);
            if (marks_[k] != kOwed) ++owed_;
            marks_[k] = kOwed;
        });
    }
    // Every parameter value of `events`, taken at once by the plug-in while it was stopped.
    void forget(const EventList& events) noexcept {
        each_value(events, [this](std::size_t k, double) {
            if (marks_[k] != kOwed) return;
            marks_[k] = kListed;
            --owed_;
        });
    }
    bool empty() const noexcept { return owed_ == 0; }
    // Appends the values still owed to `events` and forgets them all.
    void take(EventList& events) noexcept {
        for (const std::size_t k : order_) {
            if (marks_[k] == kOwed) {
                const auto e = param_event(0, ids_[k], values_[k]);
                events.push(&e.header);
            }
            marks_[k] = kUnlisted;
        }
        order_.clear();
        owed_ = 0;
    }

private:
    enum Mark : std::uint8_t { kUnlisted, kOwed, kListed };

    template <class F>
    void each_value(const EventList& events, F&& f) noexcept {
        for (std::size_t i = 0; i < events.size(); ++i) {
            const clap_event_header_t* e = events.at(i);
            if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE) continue;
            const auto* value = reinterpret_cast<const clap_event_param_value_t*>(e);
            const auto at = std::ranges::lower_bound(ids_, value->param_id);
            if (at != ids_.end() && *at == value->param_id) f(static_cast<std::size_t>(at - ids_.begin()), value->value);
        }
    }

    std::vector<clap_id> ids_;
    std::vector<double> values_;
    std::vector<Mark> marks_;
    std::vector<std::size_t> order_;  // every parameter noted since the last take, once
    std::size_t owed_ = 0;
};

using Clock = std::chrono::steady_clock;

// No block for this long: the engine is not playing, and a change can take effect at once.
constexpr auto kQuiet = std::chrono::milliseconds(50);

class ClapAudioLoop {
public:
    explicit ClapAudioLoop(AudioThreadSetup setup)
        : setup_(std::move(setup)), block_(*setup_.block), control_(*setup_.control), plugin_(setup_.plugin),
          view_(block_.view()), capacity_(block_.capacity()), idle_frames_(std::min<std::uint32_t>(capacity_, 480)),
          side_left_(capacity_), side_right_(capacity_), mono_in_(capacity_), mono_out_(capacity_),
          idle_in_l_(idle_frames_), idle_in_r_(idle_frames_), idle_out_l_(idle_frames_), idle_out_r_(idle_frames_),
          unheard_outputs_(setup_.output_ports, capacity_), unfed_inputs_(setup_.input_ports, capacity_),
          scratch_{mono_in_, mono_out_, unheard_outputs_.buffers, setup_.main_output, unfed_inputs_.buffers} {}

    void run() {
        start_processing();
        for (;;) {
            bool signalled = block_.wait_request(std::chrono::milliseconds(10));
            if (block_.quit_requested()) break;
            if (control_.pause.load(std::memory_order_acquire)) pause_here();
            in_.clear();
            out_.clear();
            signalled = take_loaded_values() || signalled;
            signalled = take_ring() || signalled;
            if (const auto request = block_.take_request()) serve(*request);
            else between_blocks(signalled);
            if (const auto asked = control_.settle_asked.load(std::memory_order_acquire); asked != settled_) settle(asked);
        }
        stop_processing();
    }

private:
    // A plug-in that refuses to start answers every block as failed; it is asked again only
    // after a reactivation.
    void start_processing() {
        if (refused_) return;
        processing_ = !plugin_->start_processing || plugin_->start_processing(plugin_);
        if (processing_) return;
        refused_ = true;
        std::fputs("start_processing failed\n", stderr);
        std::fflush(stderr);
    }
    void stop_processing() {
        if (processing_ && plugin_->stop_processing) plugin_->stop_processing(plugin_);
        processing_ = false;
    }

    // Processing stops while the main thread deactivates and reactivates the plug-in.
    void pause_here() {
        stop_processing();
        std::unique_lock lock(control_.mutex);
        control_.paused = true;
        control_.changed.notify_all();
        control_.changed.wait(lock, [&] { return !control_.pause || control_.quit; });
        control_.paused = false;
        inactive_ = control_.inactive;
        // The restart also did what was asked since the last block (its new latency is published).
        restarted_ = true;
        served_unstamped_ = control_.restart_in_stream.load(std::memory_order_acquire);
        const bool start = !control_.quit && !inactive_;
        lock.unlock();
        refused_ = false;
        if (start) start_processing();
    }

    // Where in the plug-in's stream a restart it asked for came, for the block about to be answered.
    plugin::LatencyNote latency_note() noexcept {
        plugin::LatencyNote note;
        if (control_.restart_in_stream.exchange(false, std::memory_order_acq_rel))
            note.asked_from = control_.restart_from.load(std::memory_order_relaxed);
        note.served = std::exchange(served_unstamped_, false) && note.asked_from;
        note.restarted = std::exchange(restarted_, false);
        return note;
    }

    // Parameter changes given to a plug-in that is not processing: they arrive at once, and
    // whatever was given before them is owed no longer.
    void flush_stopped() {
        const bool was_processing = processing_;
        stop_processing();
        setup_.params->flush(plugin_, in_.input(), out_.output());
        given_.forget(in_);
        if (was_processing) start_processing();
    }

    // A plug-in that glides to values it is given while processing takes them at once while it
    // is stopped: the last value of each arrives, and it reports and saves that one.
    void settle(std::uint32_t asked) {
        if (!given_.empty() && setup_.params && setup_.params->flush && !inactive_) {
            in_.clear();
            out_.clear();
            given_.take(in_);
            flush_stopped();
            if (reports_edit(out_, setup_.read_only)) block_.mark_state_dirty();
        }
        settled_ = asked;
        control_.settled.store(asked, std::memory_order_release);
    }

    // Given ahead of the ring's entries: those were set after the state was loaded.
    bool take_loaded_values() {
        const std::uint32_t given = control_.loaded_given.load(std::memory_order_acquire);
        if (given == control_.loaded_taken.load(std::memory_order_relaxed)) return false;
        for (std::size_t i = 0; i < control_.loaded_count; ++i) {
            const auto e = param_event(0, control_.loaded_values[i].first, control_.loaded_values[i].second);
            in_.push(&e.header);
        }
        control_.loaded_taken.store(given, std::memory_order_release);
        return true;
    }

    bool take_ring() {
        bool any = false;
        while (const auto ring = block_.next_ring_entry()) {
            if (ring->id != CLAP_INVALID_ID) {
                const auto e = param_event(0, ring->id, ring->value);
                in_.push(&e.header);
            }
            any = true;
        }
        ring_taken_ = block_.ring_taken();
        return any;
    }

    void between_blocks(bool signalled) {
        if (signalled) {
            // While the engine is stopped a change takes effect at once instead of gliding: a
            // value set then reads back, and is saved, as set.
            if (setup_.params && setup_.params->flush && !inactive_) {
                if (Clock::now() - last_block_start_ >= kQuiet) {
                    flush_stopped();
                } else {
                    setup_.params->flush(plugin_, in_.input(), out_.output());
                    if (processing_) given_.note(in_);
                    else given_.forget(in_);
                }
            }
            control_.ring_heard.store(ring_taken_, std::memory_order_release);
        } else if (Clock::now() - last_block_start_ >= std::chrono::milliseconds(250)) {
            // Keeps plug-ins that expect a steady stream of blocks alive between renders.
            std::fill(idle_in_l_.begin(), idle_in_l_.end(), 0.0f);
            std::fill(idle_in_r_.begin(), idle_in_r_.end(), 0.0f);
            if (processing_)
                process_clap_block(plugin_, scratch_, setup_.input_channels, setup_.output_channels, idle_in_l_,
                                   idle_in_r_, idle_out_l_, idle_out_r_, in_.input(), out_.output(), steady_time_,
                                   nullptr, std::nullopt);
            steady_time_ += idle_frames_;
        }
        if (reports_edit(out_, setup_.read_only)) block_.mark_state_dirty();
    }

    void serve(const plugin::BlockRequest& request) {
        if (setup_.has_render_mode && !setup_.hard_realtime) follow_render_mode(request.offline, request.frames == 0);
        if (setup_.hard_realtime) keep_real_time(request);
        last_block_start_ = Clock::now();
        const std::size_t count = merge_block_events(block_, request, merged_);
        if (request.reset) {
            start_afresh(count);
            end_held_notes();
        }
        const std::uint32_t frames = request.frames;
        const std::size_t cuts = piece_starts(block_, request, starts_);
        bool ok = processing_;
        std::size_t next = 0;
        for (std::size_t k = 0; k <= cuts; ++k) {
            const std::uint32_t from = k == 0 ? 0 : starts_[k - 1];
            const std::uint32_t to = k < cuts ? starts_[k] : frames;
            if (k > 0) {
                in_.clear();
                out_.clear();
            }
            for (; next < count && (k == cuts || merged_[next].frame < to); ++next) {
                MergeEntry m = merged_[next];
                m.frame -= from;
                push_entry(in_, m, setup_.note_input, setup_.accepts_midi);
                note_given(m);
            }
            // A block the plug-in failed may have left its values unheard: they, not older ones,
            // are given again when the values settle.
            ok = ok && process_block(from, to - from);
            if (processing_) given_.note(in_);
            if (reports_edit(out_, setup_.read_only)) block_.mark_state_dirty();
        }
        control_.ring_heard.store(ring_taken_, std::memory_order_release);
        block_.complete_request(request.sequence, ok, latency_note());
        steady_time_ += frames;
    }

    // A render starts from its own first values, not from where the last one left the plug-in:
    // they are given while the plug-in is not processing, so it takes them without a glide.
    void start_afresh(std::size_t merged_count) {
        if (setup_.params && setup_.params->flush && !inactive_) {
            for (std::size_t i = 0; i < merged_count && merged_[i].frame == 0; ++i)
                if (merged_[i].kind == 0) push_entry(in_, merged_[i], NoteInput::None, false);
            flush_stopped();
            in_.clear();
        }
        if (processing_ && plugin_->reset) plugin_->reset(plugin_);
    }

    void note_given(const MergeEntry& m) noexcept {
        if (setup_.note_input == NoteInput::None) return;
        if (m.kind == 1) held_.note(m.channel, m.key, m.on);
        else if (m.kind == 2 && setup_.accepts_midi)
            moved_.control(m.channel, static_cast<std::uint8_t>(std::min<std::uint32_t>(m.id, 255)), static_cast<float>(m.value));
    }

    // Every controller the plug-in holds moved returns to rest and every note it still holds ends,
    // at the block's first frame, before its own events.
    void end_held_notes() noexcept {
        moved_.restore_all([this](std::uint8_t channel, std::uint8_t controller, float value) {
            push_entry(in_, MergeEntry{.kind = 2, .id = controller, .value = value, .channel = channel},
                       setup_.note_input, setup_.accepts_midi);
        });
        held_.release_all([this](std::uint8_t channel, std::uint8_t key) {
            push_entry(in_, MergeEntry{.kind = 1, .value = 0.0, .key = key, .channel = channel, .on = false},
                       setup_.note_input, setup_.accepts_midi);
        });
    }

    // The plug-in is activated for the render mode the blocks ask for before it processes one:
    // an offline block waits for the main thread to reactivate it (an offline render has time);
    // a real-time one is processed at once and the plug-in returns to real time right after. A
    // block without frames only carries the mode, and is answered in it, with its latency.
    void follow_render_mode(bool offline, bool mode_only) {
        if (offline == asked_offline_) return;
        asked_offline_ = offline;
        {
            std::lock_guard lock(control_.mutex);
            control_.wanted_offline = offline;
            if (control_.wake_main) control_.wake_main();
            if (!offline && !mode_only) return;
        }
        std::unique_lock lock(control_.mutex);
        const bool asked = control_.changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return control_.pause || control_.quit || control_.offline_applied == control_.wanted_offline;
        });
        const bool pause = asked && control_.pause && !control_.quit;
        lock.unlock();
        if (pause) pause_here();
    }

    // A plug-in that must run in real time gets an offline render's blocks no faster than they play.
    void keep_real_time(const plugin::BlockRequest& request) {
        const auto now = Clock::now();
        if (!request.offline || request.reset || now - last_block_start_ > std::chrono::milliseconds(200)) {
            paced_since_ = now;
            paced_frames_ = 0;
        }
        const auto due = paced_since_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                             static_cast<double>(paced_frames_) / setup_.sample_rate));
        if (request.offline && due > now) std::this_thread::sleep_until(due);
        paced_frames_ += request.frames;
    }

    // The block's frames [from, from + frames) in one call.
    bool process_block(std::uint32_t from, std::uint32_t frames) {
        std::optional<ClapSidechain> sidechain;
        if (setup_.sidechain_channels != 0) {
            if (block_.sidechain_present()) {
                std::copy_n(view_.plane(4) + from, frames, side_left_.data());
                std::copy_n(view_.plane(5) + from, frames, side_right_.data());
            } else {
                std::fill_n(side_left_.data(), frames, 0.0f);
                std::fill_n(side_right_.data(), frames, 0.0f);
            }
            sidechain = ClapSidechain{std::span(side_left_).first(frames), std::span(side_right_).first(frames),
                                      setup_.sidechain_channels == 2};
        }
        std::optional<clap_event_transport_t> transport;
        if (const auto t = block_.transport())
            transport = clap_transport(t->position + from, t->tempo, setup_.sample_rate);
        return process_clap_block(plugin_, scratch_, setup_.input_channels, setup_.output_channels,
                                  {view_.plane(0) + from, frames}, {view_.plane(1) + from, frames},
                                  {view_.plane(2) + from, frames}, {view_.plane(3) + from, frames}, in_.input(),
                                  out_.output(), steady_time_ + from, transport ? &*transport : nullptr, sidechain);
    }

    AudioThreadSetup setup_;
    HostBlock& block_;
    ClapControl& control_;
    const clap_plugin_t* plugin_;
    const plugin::block::View view_;
    std::uint32_t capacity_;
    std::uint32_t idle_frames_;
    // The input index holds every merged event plus a full ring, so pushing never grows it.
    EventList in_{0xD0000, kMaxMerged + plugin::block::kRingSlots * 2};
    EventList out_{0xD0000, 512};
    std::vector<MergeEntry> merged_ = std::vector<MergeEntry>(kMaxMerged);
    std::vector<std::uint32_t> starts_ = std::vector<std::uint32_t>(kMaxMerged);
    graph::HeldNotes held_;
    graph::MovedControllers moved_;
    std::vector<float> side_left_, side_right_, mono_in_, mono_out_;
    std::vector<float> idle_in_l_, idle_in_r_, idle_out_l_, idle_out_r_;
    UnheardPorts unheard_outputs_, unfed_inputs_;
    const ClapScratch scratch_;
    bool processing_ = false;
    bool refused_ = false;
    // A restart was done since the last block answered; it came before any block told of the
    // restart asked (see latency_note).
    bool restarted_ = false;
    bool served_unstamped_ = false;
    bool inactive_ = false;  // a reactivation failed: the plug-in may not be called from here
    bool asked_offline_ = false;
    std::uint64_t steady_time_ = 0;
    std::uint32_t ring_taken_ = 0;
    std::uint32_t settled_ = 0;
    GivenValues given_{setup_.writable};
    Clock::time_point last_block_start_ = Clock::now() - kQuiet;
    Clock::time_point paced_since_ = Clock::now();
    std::uint64_t paced_frames_ = 0;
};

}  // namespace

void clap_audio_thread(AudioThreadSetup setup) {
    core::set_current_thread_name("plugin-audio");
    raise_audio_thread_priority();
    ClapAudioLoop(std::move(setup)).run();
}

}  // namespace clap_detail
}  // namespace daw::host
