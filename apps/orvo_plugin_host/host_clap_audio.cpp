// The CLAP audio thread: serves the shared block, one process call per block the client hands over.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/float_cast.hpp"
#include "core/thread_name.hpp"
#include "orvo_plugin_host/host_clap_internal.hpp"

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
    std::optional<plugin::BlockParam> previous;
    for (std::uint32_t i = 0; i < request.param_count; ++i) {
        const auto p = block.param_event_at(i);
        if (previous && previous->id == p.id && !(previous->value == p.value) && p.frame > previous->frame &&
            p.frame - previous->frame > kRampStep) {
            const double span = static_cast<double>(p.frame - previous->frame);
            for (std::uint64_t at = std::uint64_t{previous->frame} + kRampStep; at < p.frame; at += kRampStep) {
                const double offset = static_cast<double>(at - previous->frame);
                add({.kind = 0, .id = p.id, .value = previous->value + (offset / span) * (p.value - previous->value)},
                    static_cast<std::uint32_t>(at));
            }
        }
        add({.kind = 0, .id = p.id, .value = p.value}, p.frame);
        previous = p;
    }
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

void clap_audio_thread(AudioThreadSetup setup) {
    core::set_current_thread_name("plugin-audio");
    raise_audio_thread_priority();
    HostBlock& block = *setup.block;
    const clap_plugin_t* plugin = setup.plugin;

    if (plugin->start_processing && !plugin->start_processing(plugin)) {
        std::fputs("start_processing failed\n", stderr);
        std::fflush(stderr);
        for (;;) {
            block.wait_request(std::nullopt);
            if (block.quit_requested()) return;
            while (block.next_ring_entry()) {
            }
            if (const auto request = block.take_request()) block.complete_request(request->sequence, false);
        }
    }

    const std::uint32_t capacity = block.capacity();
    const std::uint32_t idle_frames = std::min<std::uint32_t>(capacity, 480);
    // The input index holds every merged event plus a full ring, so pushing never grows it.
    EventList in(0xD0000, kMaxMerged + plugin::block::kRingSlots * 2), out(0xD0000, 512);
    std::vector<MergeEntry> merged(kMaxMerged);
    std::vector<float> side_left(capacity), side_right(capacity), mono_in(capacity), mono_out(capacity);
    std::vector<float> idle_in_l(idle_frames), idle_in_r(idle_frames), idle_out_l(idle_frames), idle_out_r(idle_frames);
    UnheardPorts unheard_outputs(setup.output_ports, capacity), unfed_inputs(setup.input_ports, capacity);
    const ClapScratch scratch{mono_in, mono_out, unheard_outputs.buffers, setup.main_output, unfed_inputs.buffers};
    std::uint64_t steady_time = 0;
    auto last_block_start = std::chrono::steady_clock::now();
    const auto view = block.view();

    for (;;) {
        bool signalled = block.wait_request(std::chrono::milliseconds(10));
        if (block.quit_requested()) break;
        in.clear();
        out.clear();
        while (const auto ring = block.next_ring_entry()) {
            if (ring->id != CLAP_INVALID_ID) {
                const auto e = param_event(0, ring->id, ring->value);
                in.push(&e.header);
            }
            signalled = true;
        }
        const auto request = block.take_request();
        if (!request) {
            if (signalled) {
                if (setup.params && setup.params->flush) setup.params->flush(plugin, in.input(), out.output());
            } else if (std::chrono::steady_clock::now() - last_block_start >= std::chrono::milliseconds(250)) {
                // Keeps plug-ins that expect a steady stream of blocks alive between renders.
                std::fill(idle_in_l.begin(), idle_in_l.end(), 0.0f);
                std::fill(idle_in_r.begin(), idle_in_r.end(), 0.0f);
                process_clap_block(plugin, scratch, setup.input_channels, setup.output_channels, idle_in_l, idle_in_r,
                                   idle_out_l, idle_out_r, in.input(), out.output(), steady_time, nullptr, std::nullopt);
                steady_time += idle_frames;
            }
            if (out.size() > 0) block.mark_state_dirty();
            continue;
        }

        last_block_start = std::chrono::steady_clock::now();
        setup.offline_flag->store(request->offline, std::memory_order_relaxed);
        if (request->reset && plugin->reset) plugin->reset(plugin);
        const std::size_t count = merge_block_events(block, *request, merged);
        for (std::size_t i = 0; i < count; ++i) push_entry(in, merged[i], setup.note_input, setup.accepts_midi);

        const std::uint32_t frames = request->frames;
        std::optional<ClapSidechain> sidechain;
        if (setup.sidechain_channels != 0) {
            if (block.sidechain_present()) {
                std::copy_n(view.plane(4), frames, side_left.data());
                std::copy_n(view.plane(5), frames, side_right.data());
            } else {
                std::fill_n(side_left.data(), frames, 0.0f);
                std::fill_n(side_right.data(), frames, 0.0f);
            }
            sidechain = ClapSidechain{std::span(side_left).first(frames), std::span(side_right).first(frames),
                                      setup.sidechain_channels == 2};
        }
        std::optional<clap_event_transport_t> transport;
        if (const auto t = block.transport()) transport = clap_transport(t->position, t->tempo, setup.sample_rate);

        const bool ok = process_clap_block(plugin, scratch, setup.input_channels, setup.output_channels,
                                           {view.plane(0), frames}, {view.plane(1), frames}, {view.plane(2), frames},
                                           {view.plane(3), frames}, in.input(), out.output(), steady_time,
                                           transport ? &*transport : nullptr, sidechain);
        if (out.size() > 0) block.mark_state_dirty();
        block.complete_request(request->sequence, ok);
        steady_time += frames;
    }
    if (plugin->stop_processing) plugin->stop_processing(plugin);
}

}  // namespace clap_detail
}  // namespace daw::host
