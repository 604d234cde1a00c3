/*
 * Runs one of three sound engines, or a sampler player in place of the synth engine, behind the
 * calls of a CLAP host. Parameter values live in shared atomics; the audio side compares them with
 * what it last gave the engine and sends on the differences. activate must succeed before process
 * can make sound, and deactivate drops the engine while shared values and patch text stay. A new
 * patch program waits in a pending slot until the audio thread swaps it in at the start of a block
 * and parks the old one for the main thread to free. Audio errors also travel to the main thread,
 * through a host callback that ends in on_main_thread.
 */
#include "orvo_instruments/instrument.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/utf8.hpp"
#include "dsp/patch_lang.hpp"
#include "dsp/state_blob.hpp"

namespace orvo_instruments {
namespace {

using daw::dsp::DrumMachine;
using daw::dsp::ParamSpec;
using daw::dsp::PatchEngine;
using daw::dsp::SynthEngine;

std::span<const ParamSpec> table_of(InstrumentKind kind) {
    switch (kind) {
        case InstrumentKind::Synth: return daw::dsp::synth_param_table();
        case InstrumentKind::Patch: return daw::dsp::patch_param_table();
        case InstrumentKind::Drums: return daw::dsp::drum_param_table();
    }
    // Reached only by a kind outside the enumerators; the empty table then means no parameters at
    // all.
    return {};
}

std::string default_patch() { return *daw::dsp::builtin_patch_text(daw::dsp::kDefaultPatchExample); }

// Copies `text` into a host buffer of `capacity` bytes, cut to fit and NUL-terminated.
std::size_t copy_text(std::string_view text, char* out, std::size_t capacity) {
    // Must come first: with a capacity of 0, capacity - 1 would wrap to the largest size and the
    // copy would overrun the buffer. The result leaves out the terminator, so 300 bytes into a
    // 256-byte buffer give 255.
    if (capacity == 0) return 0;
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

// Clears the top bit, which MIDI reserves for status bytes, so keys, controllers and values stay
// within 0 to 127.
std::uint8_t data7(std::uint8_t byte) { return byte & 0x7F; }

// Flush-to-zero and denormals-are-zero for one block: decaying filters and envelopes would
// otherwise spend most of their time on subnormal numbers. The host's mode comes back after.
class FlushDenormals {
public:
#if defined(__SSE__)
    // The two bits or-ed in are flush-to-zero (0x8000) and denormals-are-zero (0x0040). This
    // register belongs to the thread, so the object has to be a local of the processing call; its
    // destructor then restores the mode on every return path.
    FlushDenormals() noexcept : saved_(__builtin_ia32_stmxcsr()) { __builtin_ia32_ldmxcsr(saved_ | 0x8040u); }
    ~FlushDenormals() { __builtin_ia32_ldmxcsr(saved_); }

private:
    unsigned saved_;
#endif
};

}  // namespace

// values takes its length from table, so table must stay declared before values in the struct:
// members are initialized in declaration order, whatever the order written here.
InstrumentShared::InstrumentShared(InstrumentKind k)
    : kind(k), table(table_of(k)), values(std::make_unique<std::atomic<double>[]>(table.size())) {
    for (std::size_t i = 0; i < table.size(); ++i) values[i].store(table[i].default_value);
}

void InstrumentShared::set_value(std::uint32_t id, double x) noexcept {
    if (const ParamSpec* row = daw::dsp::find_param(table, id)) {
        // Relies on the table holding id i + 1 at index i, so id 5 lands in values[4]. Relaxed
        // order is enough because each value stands alone and announces no other data.
        values[id - 1].store(daw::dsp::clamp_param(*row, x), std::memory_order_relaxed);
    }
}

std::string InstrumentShared::current_patch_text() {
    std::lock_guard lock(patch_text.mutex);
    // Returns a copy made under the lock, so the caller can compile or save it after the lock is
    // gone. Without a stored text the instrument counts as playing the default patch.
    return patch_text.value ? *patch_text.value : default_patch();
}

void InstrumentShared::free_retired_program() {
    // Declared before the lock on purpose: locals die in reverse order, so the mutex is released
    // first and the runtime is freed after it. The audio thread only tries this mutex, and holding
    // it during a long destructor would make its attempts fail.
    std::unique_ptr<daw::dsp::PatchRuntime> doomed;
    std::lock_guard lock(retired_program.mutex);
    doomed = std::move(retired_program.value);
}

Instrument::Instrument(InstrumentKind kind, const clap_host_t* host)
    : host_(host), shared_(std::make_unique<InstrumentShared>(kind)) {
    if (host_ && host_->get_extension) {
        host_log_ = static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG));
    }
}

void Instrument::log(clap_log_severity severity, std::string_view text) const {
    // The view need not end in a NUL, but both outputs take a C string, hence the copy.
    const std::string line(text);
    if (host_log_ && host_log_->log) {
        host_log_->log(host_, severity, line.c_str());
    } else {
        std::fprintf(stderr, "[CLAP_PLUGIN_ERROR] %s\n", line.c_str());
    }
}

// A mailbox for one message. While the flag is set the buffer belongs to the main thread, so
// further errors are dropped until the first has been logged. The text is written before the
// release store, which makes it visible to the thread that sees the flag; it is cut at 511 bytes.
void Instrument::report_from_audio(std::string_view text) noexcept {
    if (audio_error_pending_.load(std::memory_order_acquire)) return;
    copy_text(text, audio_error_.data(), audio_error_.size());
    audio_error_pending_.store(true, std::memory_order_release);
    if (host_ && host_->request_callback) host_->request_callback(host_);
}

// ---------------------------------------------------------------------------------------------
// Activation

bool Instrument::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    // Everything is built in a local and moved into processor_ at the end, so each early return
    // leaves the member as it was and frees the half-built processor.
    auto p = std::make_unique<InstrumentProcessor>();
    InstrumentShared& s = *shared_;
    switch (s.kind) {
        case InstrumentKind::Drums: p->engine = std::make_unique<Engine>(std::in_place_type<DrumMachine>, sample_rate); break;
        case InstrumentKind::Patch: {
            p->engine = std::make_unique<Engine>(std::in_place_type<PatchEngine>, sample_rate);
            {
                // A program still waiting is dropped because the one built below comes from the
                // patch text, which load_state has updated along with the pending slot. Left in
                // place, it would be swapped in at the first block for no gain.
                std::unique_ptr<daw::dsp::PatchRuntime> doomed;
                std::lock_guard lock(s.pending_program.mutex);
                doomed = std::move(s.pending_program.value);
            }
            s.free_retired_program();
            auto runtime = daw::dsp::build_patch_runtime(s.current_patch_text());
            // A stored text that does not compile gives way to the default for playing only;
            // patch_text is not changed, so save still writes the stored text.
            if (!runtime) runtime = daw::dsp::build_patch_runtime(default_patch());
            if (!runtime) {
                log(CLAP_LOG_ERROR, "the default patch does not compile");
                return false;
            }
            std::get<PatchEngine>(*p->engine).install(std::move(*runtime));
            break;
        }
        case InstrumentKind::Synth: {
            p->engine = std::make_unique<Engine>(std::in_place_type<SynthEngine>, sample_rate);
            auto player = s.nexus.activate(sample_rate, min_frames, max_frames);
            if (!player) {
                log(CLAP_LOG_ERROR, player.error());
                return false;
            }
            p->nexus.active_player = std::move(*player);
            // Reserves the whole block limit now so that adding events on the audio thread needs
            // no allocation. play_nexus_block refuses a block at this same count.
            p->nexus.events.reserve(daw::nexus::kMaxBlockEvents);
            break;
        }
    }
    // NaN is unequal to every number, itself included, so the first push_changed_params finds each
    // parameter changed and sends the full set to the new engine.
    p->applied_values.assign(s.table.size(), std::nan(""));
    // Stands in for the right channel when the host gives one channel. Its size also caps how many
    // frames such a block renders.
    p->right_scratch.assign(max_frames, 0.0f);
    // Must precede push_changed_params, which reads processor_ without a null check.
    processor_ = std::move(p);
    push_changed_params();
    return true;
}

void Instrument::deactivate() {
    // The processor holds the active player, so it goes before the slot is told to deactivate.
    // Shared parameter values are untouched, and the next activate starts from them.
    processor_.reset();
    if (shared_->kind == InstrumentKind::Synth) shared_->nexus.deactivate();
}

// Resets the engine and, if there is one, the sampler player. applied_values is kept, so the next
// push sends only values that have changed since the last one. Without a processor this does
// nothing.
void Instrument::reset() noexcept {
    if (!processor_) return;
    std::visit([](auto& engine) { engine.reset(); }, *processor_->engine);
    if (processor_->nexus.active_player) daw::nexus::reset_sampler(*processor_->nexus.active_player);
}

void Instrument::on_main_thread() {
    // Emptying the retired slot is also what lets the audio thread take the next program:
    // take_pending_program waits while the slot is full.
    shared_->free_retired_program();
    shared_->nexus.free_retired_player();
    if (audio_error_pending_.load(std::memory_order_acquire)) {
        log(CLAP_LOG_ERROR, audio_error_.data());
        // Cleared only after logging, since from here on the audio thread may overwrite the
        // buffer.
        audio_error_pending_.store(false, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------------------
// Parameters

const ParamSpec* Instrument::row(clap_id id) const noexcept { return daw::dsp::find_param(shared_->table, id); }

// Takes a position from 0, not an id; the id is reported in info. Zeroing the struct first leaves
// no stale host bytes in fields or behind short names.
bool Instrument::param_info(std::uint32_t index, clap_param_info_t& info) const noexcept {
    if (index >= shared_->table.size()) return false;
    const ParamSpec& r = shared_->table[index];
    info = clap_param_info_t{};
    info.id = r.id;
    info.flags = r.flags() | CLAP_PARAM_IS_AUTOMATABLE;
    info.cookie = nullptr;
    copy_text(r.name, info.name, CLAP_NAME_SIZE);
    copy_text(r.group, info.module, CLAP_PATH_SIZE);
    info.min_value = r.min;
    info.max_value = r.max;
    info.default_value = r.default_value;
    return true;
}

bool Instrument::param_value(clap_id id, double& out) const noexcept {
    // Turns away ids outside the table before id - 1 is used as an index; id 0 would wrap around.
    if (!row(id)) return false;
    out = shared_->value(id - 1);
    return true;
}

bool Instrument::value_to_text(clap_id id, double value, char* buffer, std::uint32_t capacity) const {
    const ParamSpec* r = row(id);
    if (!r) return false;
    // Success needs at least one copied byte, so an empty text or a capacity of 1, which has room
    // only for the terminator, gives false.
    return copy_text(daw::dsp::param_value_to_text(*r, value), buffer, capacity) > 0;
}

bool Instrument::text_to_value(clap_id id, const char* text, double& out) const {
    const ParamSpec* r = row(id);
    if (!r || !text) return false;
    const std::string_view typed(text);
    if (!daw::core::is_valid_utf8(typed)) return false;
    const auto value = daw::dsp::param_text_to_value(*r, typed);
    if (!value) return false;
    // Written only once the text has parsed; on failure the caller's value stays as it was.
    out = *value;
    return true;
}

bool Instrument::apply_param_event(const clap_event_header_t& header) noexcept {
    // Both tests come before the cast: type numbers have this meaning only in the core event
    // space, and the header is the start of the larger struct only for this type.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE) return false;
    const auto& e = reinterpret_cast<const clap_event_param_value_t&>(header);
    if (e.param_id == CLAP_INVALID_ID) return false;
    // Only stores the value; the engine hears of it at the next push_changed_params. The result is
    // true even if set_value ignores an id outside the table.
    shared_->set_value(e.param_id, e.value);
    return true;
}

void Instrument::flush(const clap_input_events_t* in) noexcept {
    // CLAP calls flush on the main thread while the plugin is inactive and on the audio thread
    // while it is active. Memory is therefore freed here only without a processor.
    if (!processor_) shared_->free_retired_program();
    if (in && in->size && in->get) {
        const std::uint32_t n = in->size(in);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (const clap_event_header_t* h = in->get(in, i)) apply_param_event(*h);
        }
    }
    if (processor_) push_changed_params();
}

// Needs a processor. Several writes to one parameter between two calls reach the engine as one
// change, the last, and a value equal to the applied one is skipped. Index 4 goes out as id 5.
void Instrument::push_changed_params() noexcept {
    InstrumentProcessor& p = *processor_;
    const std::size_t n = std::min(p.applied_values.size(), shared_->table.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double v = shared_->value(i);
        if (v == p.applied_values[i]) continue;
        p.applied_values[i] = v;
        const auto id = static_cast<std::uint32_t>(i + 1);
        std::visit([&](auto& engine) { engine.set_param(id, v); }, *p.engine);
    }
}

// ---------------------------------------------------------------------------------------------
// Block processing

void Instrument::render(float* left, float* right, std::uint32_t from, std::uint32_t to) noexcept {
    // from and to are frame positions in the block, with to excluded: 64 and 256 give 192 frames
    // starting at sample 64.
    std::span<float> l(left + from, to - from);
    std::span<float> r;
    if (right) {
        r = std::span<float>(right + from, to - from);
    } else {
        // The engine renders two channels, so a mono host's right channel goes to scratch and is
        // discarded. It can start at 0 for every segment because nobody reads it, but both spans
        // must have equal length within the scratch.
        std::vector<float>& scratch = processor_->right_scratch;
        const std::size_t n = std::min<std::size_t>(l.size(), scratch.size());
        l = l.first(n);
        r = std::span<float>(scratch.data(), n);
    }
    std::visit([&](auto& engine) { engine.render(l, r); }, *processor_->engine);
}

void Instrument::apply_event(const clap_event_header_t& h) noexcept {
    if (h.space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    const bool drums = shared_->kind == InstrumentKind::Drums;
    auto& engine = *processor_->engine;
    const auto note_on = [&](std::uint8_t key, float velocity) {
        std::visit([&](auto& e) { e.note_on(key, velocity); }, engine);
    };
    // Drums have no branch, so a note off reaching this does nothing there.
    const auto note_off = [&](std::uint8_t key) {
        if (auto* s = std::get_if<SynthEngine>(&engine)) s->note_off(key);
        else if (auto* p = std::get_if<PatchEngine>(&engine)) p->note_off(key);
    };
    // Numbers 0 to 127 are MIDI controllers. 128 and 129 lie outside that range and carry channel
    // pressure and pitch bend through the same call.
    const auto control = [&](std::uint8_t controller, float value) {
        std::visit([&](auto& e) { e.control_change(controller, value); }, engine);
    };
    switch (h.type) {
        case CLAP_EVENT_NOTE_ON: {
            const auto& e = reinterpret_cast<const clap_event_note_t&>(h);
            // A negative key is CLAP's wildcard and starts no note. Larger keys are capped before
            // narrowing: 300 becomes 255, where a bare cast would turn it into 44.
            if (e.key >= 0) note_on(static_cast<std::uint8_t>(std::min<int>(e.key, 255)), static_cast<float>(e.velocity));
            break;
        }
        case CLAP_EVENT_NOTE_OFF: {
            const auto& e = reinterpret_cast<const clap_event_note_t&>(h);
            // A note off for the wildcard key ends all notes, so it is sent as MIDI controller
            // 123, all notes off. This applies to drums too, unlike a single note off.
            if (e.key < 0) control(123, 1.0f);
            else if (!drums) note_off(static_cast<std::uint8_t>(std::min<int>(e.key, 255)));
            break;
        }
        case CLAP_EVENT_NOTE_CHOKE: control(120, 1.0f); break;
        case CLAP_EVENT_PARAM_VALUE:
            // Pushed at once, so the change is heard from this event's frame on and is in place
            // before later events at the same time.
            if (apply_param_event(h)) push_changed_params();
            break;
        case CLAP_EVENT_MIDI: {
            const auto& e = reinterpret_cast<const clap_event_midi_t&>(h);
            const std::uint8_t d1 = data7(e.data[1]), d2 = data7(e.data[2]);
            // The high half of the status byte is the message type; the low half, the channel, is
            // ignored, so 0x90 and 0x93 act alike.
            switch (e.data[0] >> 4) {
                case 0x8:
                    if (!drums) note_off(d1);
                    break;
                case 0x9:
                    // In MIDI a note on with velocity 0 means note off.
                    if (d2 > 0) note_on(d1, static_cast<float>(d2) / 127.0f);
                    else if (!drums) note_off(d1);
                    break;
                case 0xB: control(d1, static_cast<float>(d2) / 127.0f); break;
                case 0xD: control(128, static_cast<float>(d1) / 127.0f); break;
                // Pitch bend has 14 bits, low seven first. The centre, d1 = 0 and d2 = 64, gives
                // 8192 / 16383, just over 0.5, and both bytes at 127 give 1.0.
                case 0xE: control(129, static_cast<float>(d1 + 128 * d2) / 16383.0f); break;
                default: break;
            }
            break;
        }
        default: break;
    }
}

void Instrument::take_pending_program() noexcept {
    InstrumentShared& s = *shared_;
    // Both locks are only tried, so the audio thread does not wait for the main thread; a failed
    // try leaves the program pending for the next block.
    std::unique_lock retired(s.retired_program.mutex, std::try_to_lock);
    // A full retired slot also postpones the swap, because moving into it would free the runtime
    // it holds right here on the audio thread.
    if (!retired.owns_lock() || s.retired_program.poisoned || s.retired_program.value) return;
    std::unique_lock pending(s.pending_program.mutex, std::try_to_lock);
    if (!pending.owns_lock() || s.pending_program.poisoned || !s.pending_program.value) return;
    // Moves only: the runtime taken out of use is freed on the main thread.
    s.retired_program.value = std::get<PatchEngine>(*processor_->engine).install(std::move(s.pending_program.value));
    if (host_ && host_->request_callback) host_->request_callback(host_);
}

clap_process_status Instrument::process(const clap_process_t& pr) noexcept {
    if (!processor_) return CLAP_PROCESS_ERROR;
    const FlushDenormals flush_denormals;
    if (!pr.audio_outputs || pr.audio_outputs_count == 0) {
        report_from_audio("no main audio output");
        return CLAP_PROCESS_ERROR;
    }
    const clap_audio_buffer_t& port = pr.audio_outputs[0];
    float* left = nullptr;
    float* right = nullptr;
    if (!port.data32) {
        if (port.data64) {
            report_from_audio("expected f32 audio");
            return CLAP_PROCESS_ERROR;
        }
        // No buffers and no channels is accepted: left stays null, nothing is rendered, and
        // without an active player the events still take effect.
        if (port.channel_count > 0) {
            report_from_audio("Invalid port channels buffers: both the data32 and data64 pointers were null");
            return CLAP_PROCESS_ERROR;
        }
    } else {
        if (port.channel_count >= 1) left = port.data32[0];
        if (port.channel_count >= 2) right = port.data32[1];
    }
    const std::uint32_t frames = pr.frames_count;
    const bool can_render = frames > 0 && left != nullptr;

    if (shared_->kind == InstrumentKind::Patch) take_pending_program();
    if (shared_->kind == InstrumentKind::Synth) {
        NexusProcessor& nexus = processor_->nexus;
        if (shared_->nexus.take_player_swap(nexus.active_player)) {
            // The engine falls silent whenever the player changes, so notes held before the swap
            // do not sound on if the engine renders again. The callback lets the main thread free
            // the old player.
            std::get<SynthEngine>(*processor_->engine).reset();
            if (host_ && host_->request_callback) host_->request_callback(host_);
        }
        if (nexus.active_player) {
            if (!left) return CLAP_PROCESS_CONTINUE;
            return play_nexus_block(pr, left, right);
        }
    }

    const clap_input_events_t* in = pr.in_events;
    const std::uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    std::uint32_t i = 0;
    std::uint32_t first = 0;
    // Renders the block in pieces between event times. With 256 frames and events at 0, 100 and
    // 100, the first pass applies the event at 0 and renders 0 to 100; the second applies both
    // others and renders 100 to 256. An event earlier than the current position is applied at
    // once. One at or past the block's end is applied after the last frame is rendered, so it
    // shapes the next block.
    while (true) {
        push_changed_params();
        while (i < count) {
            const clap_event_header_t* h = in->get(in, i);
            if (h && h->time > first) break;
            if (h) apply_event(*h);
            ++i;
        }
        const clap_event_header_t* next = i < count ? in->get(in, i) : nullptr;
        const std::uint32_t end = next ? std::min(next->time, frames) : frames;
        if (can_render && first < end) render(left, right, first, end);
        if (!next) break;
        first = next->time;
    }
    return CLAP_PROCESS_CONTINUE;
}

// Turns a host event into the sampler's form, or into nothing if the sampler has no use for it. It
// is stricter than apply_event: keys above 127 are dropped instead of capped, and channel pressure
// and pitch bend do not pass. Times stay frame offsets within the block.
std::optional<daw::nexus::NoteEvent> to_note_event(const clap_event_header_t& h) noexcept {
    using daw::nexus::NoteEvent;
    if (h.space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
    NoteEvent out;
    out.offset = h.time;
    const auto controller = [&](std::uint8_t number, float value) {
        out.kind = NoteEvent::Controller;
        out.controller = number;
        out.value = value;
        return out;
    };
    switch (h.type) {
        case CLAP_EVENT_NOTE_ON: {
            const auto& e = reinterpret_cast<const clap_event_note_t&>(h);
            if (e.key < 0 || e.key > 127) return std::nullopt;
            out.kind = NoteEvent::NoteOn;
            out.key = static_cast<std::uint8_t>(e.key);
            // Scales 0.0 to 1.0 onto 0 to 127 with rounding: 0.5 gives 63.5 and becomes 64. The
            // clamp keeps larger values from overflowing the byte.
            out.velocity = static_cast<std::uint8_t>(std::round(std::clamp(e.velocity, 0.0, 1.0) * 127.0));
            return out;
        }
        case CLAP_EVENT_NOTE_OFF: {
            const auto& e = reinterpret_cast<const clap_event_note_t&>(h);
            if (e.key < 0) return controller(123, 1.0f);
            if (e.key > 127) return std::nullopt;
            out.kind = NoteEvent::NoteOff;
            out.key = static_cast<std::uint8_t>(e.key);
            return out;
        }
        case CLAP_EVENT_NOTE_CHOKE: return controller(120, 1.0f);
        case CLAP_EVENT_MIDI: {
            const auto& e = reinterpret_cast<const clap_event_midi_t&>(h);
            const std::uint8_t d1 = data7(e.data[1]), d2 = data7(e.data[2]);
            switch (e.data[0] >> 4) {
                case 0x8:
                    out.kind = NoteEvent::NoteOff;
                    out.key = d1;
                    return out;
                case 0x9:
                    out.kind = d2 > 0 ? NoteEvent::NoteOn : NoteEvent::NoteOff;
                    out.key = d1;
                    out.velocity = d2;
                    return out;
                case 0xB:
                    // Passes the sustain pedal (64), all sound off (120) and the mode messages
                    // from 123 up, which end notes. Others, such as 7 or 121, are dropped.
                    if (d1 == 64 || d1 == 120 || d1 >= 123) return controller(d1, static_cast<float>(d2) / 127.0f);
                    return std::nullopt;
                default: return std::nullopt;
            }
        }
        default: return std::nullopt;
    }
}

clap_process_status Instrument::play_nexus_block(const clap_process_t& pr, float* left, float* right) noexcept {
    NexusProcessor& nexus = processor_->nexus;
    std::uint32_t frames = pr.frames_count;
    if (!right) {
        // Without a right channel the block is held to the scratch's length, as both channels are
        // processed over the same count.
        frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(processor_->right_scratch.size()));
        right = processor_->right_scratch.data();
    }
    // Gives up on the block. Its events are lost, note offs among them, so the player is reset
    // rather than left holding notes. The right side is cleared over frames, not the host's count,
    // because it may be the shorter scratch.
    const auto refuse = [&](std::string_view text) {
        daw::nexus::reset_sampler(*nexus.active_player);
        std::fill_n(left, pr.frames_count, 0.0f);
        std::fill_n(right, frames, 0.0f);
        report_from_audio(text);
        return CLAP_PROCESS_ERROR;
    };
    nexus.events.clear();
    const clap_input_events_t* in = pr.in_events;
    const std::uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        if (!h) continue;
        // Parameter changes are stored but not pushed, since the engine does not render here;
        // applied_values shows the difference when it next does.
        apply_param_event(*h);
        const auto event = to_note_event(*h);
        if (!event) continue;
        if (nexus.events.size() == daw::nexus::kMaxBlockEvents) return refuse("too many Nexus events in one block");
        nexus.events.push_back(*event);
    }
    if (const char* error = daw::nexus::process_sampler_block(*nexus.active_player, nexus.events,
                                                              std::span<float>(left, frames), std::span<float>(right, frames))) {
        return refuse(error);
    }
    // The player's level stands for the default volume; other volumes scale it.
    const double volume = shared_->value(32);
    // At the default of -6 dB the gain would be 1, so the work is skipped. A volume of 0 gives
    // 10^(6/20), about 2.0, and -12 gives about 0.5.
    if (volume != -6.0) {
        const float g = std::pow(10.0f, static_cast<float>(volume + 6.0) / 20.0f);
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
    }
    return CLAP_PROCESS_CONTINUE;
}

// ---------------------------------------------------------------------------------------------
// State

bool Instrument::save(const clap_ostream_t& stream) {
    InstrumentShared& s = *shared_;
    std::vector<daw::dsp::StateParam> pairs;
    for (std::size_t i = 0; i < s.table.size(); ++i) pairs.push_back({s.table[i].id, s.value(i)});
    std::vector<std::uint8_t> bytes;
    switch (s.kind) {
        case InstrumentKind::Drums: bytes = daw::dsp::write_instrument_state(pairs, std::nullopt); break;
        case InstrumentKind::Patch: {
            const std::string text = s.current_patch_text();
            bytes = daw::dsp::write_instrument_state(pairs, text);
            break;
        }
        case InstrumentKind::Synth: {
            auto selection = s.nexus.read_selection();
            if (!selection) {
                log(CLAP_LOG_ERROR, selection.error());
                return false;
            }
            // Two layers: the outer one tells whether the read worked, the inner one whether
            // anything is selected. With no selection the state holds parameters only.
            if (!*selection) {
                bytes = daw::dsp::write_instrument_state(pairs, std::nullopt);
            } else {
                auto written = daw::dsp::write_nexus_state(pairs, (*selection)->preset_path, (*selection)->library_root);
                if (!written) {
                    log(CLAP_LOG_ERROR, "Nexus state requires bounded absolute file and library paths");
                    return false;
                }
                bytes = std::move(*written);
            }
            break;
        }
    }
    std::size_t done = 0;
    // The host may take fewer bytes than offered. If it takes 600 of 1000, the next call offers
    // the remaining 400.
    while (done < bytes.size()) {
        const std::int64_t n = stream.write(&stream, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            log(CLAP_LOG_ERROR, "the host's state stream refused the write");
            return false;
        }
        // A write of 0 makes no progress and would repeat forever, so it counts as failure.
        if (n == 0) {
            log(CLAP_LOG_ERROR, "failed to write whole buffer");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Instrument::load(const clap_istream_t& stream) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk;
    // Collects the stream until a read returns 0 and only then parses it, so a read error changes
    // nothing in the instrument.
    while (true) {
        const std::int64_t n = stream.read(&stream, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            log(CLAP_LOG_ERROR, "the host's state stream failed to read");
            return false;
        }
        // The cap keeps the copy inside chunk even if the host reports more bytes than it was
        // asked for.
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + std::min<std::int64_t>(n, chunk.size()));
    }
    if (auto error = load_state(bytes)) {
        log(CLAP_LOG_ERROR, *error);
        return false;
    }
    return true;
}

// Returns the error text, or nothing on success. Parameters are set last, after every step that
// can fail, so a refused state leaves their values alone.
std::optional<std::string> Instrument::load_state(std::span<const std::uint8_t> bytes) {
    auto state = daw::dsp::read_instrument_state(bytes);
    if (!state) return std::string(state.error().message());
    InstrumentShared& s = *shared_;
    if (s.kind != InstrumentKind::Synth && state->nexus) return "Nexus state requires Plovatek Synth";
    if (s.kind == InstrumentKind::Patch && state->patch_text) {
        // Compiled before any slot is touched: a patch that fails leaves both the playing program
        // and the stored text in place.
        auto runtime = daw::dsp::build_patch_runtime(*state->patch_text);
        if (!runtime) return "the patch does not compile";
        s.free_retired_program();
        {
            // Receives a program the audio thread has not yet taken, and being declared before the
            // lock, frees it after the unlock.
            std::unique_ptr<daw::dsp::PatchRuntime> doomed;
            std::lock_guard lock(s.pending_program.mutex);
            if (s.pending_program.poisoned) return "the patch slot is poisoned";
            doomed = std::exchange(s.pending_program.value, std::move(*runtime));
        }
        std::lock_guard lock(s.patch_text.mutex);
        s.patch_text.value = std::move(*state->patch_text);
    }
    if (s.kind == InstrumentKind::Synth) {
        std::optional<NexusSelection> selection;
        // A state without a selection still calls apply_state, with an empty one, so the slot
        // learns of that case too.
        if (state->nexus) selection = NexusSelection{state->nexus->file, state->nexus->library};
        if (auto applied = s.nexus.apply_state(std::move(selection)); !applied) return applied.error();
    }
    // Values are clamped and unknown ids ignored by set_value; parameters absent from the state
    // keep their current values.
    for (const daw::dsp::StateParam& p : state->params) s.set_value(p.id, p.value);
    return std::nullopt;
}

}  // namespace orvo_instruments
