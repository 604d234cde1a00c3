#pragma once
// What the CLAP adapter and its audio thread share inside the host.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orvo_plugin_host/host_clap.hpp"

namespace daw::host::clap_detail {

// A CLAP event list over fixed storage: pushing never allocates once constructed.
class EventList {
public:
    EventList(std::size_t bytes, std::size_t index_capacity) : storage_(bytes) { offsets_.reserve(index_capacity); }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    void clear() noexcept {
        offsets_.clear();
        used_ = 0;
    }
    bool push(const clap_event_header_t* event) noexcept {
        if (!event || event->size < sizeof(clap_event_header_t)) return false;
        const std::size_t size = (std::size_t{event->size} + 7) & ~std::size_t{7};
        if (used_ + size > storage_.size() || offsets_.size() == offsets_.capacity()) return false;
        std::memcpy(storage_.data() + used_, event, event->size);
        offsets_.push_back(static_cast<std::uint32_t>(used_));
        used_ += size;
        return true;
    }
    std::size_t size() const noexcept { return offsets_.size(); }
    const clap_event_header_t* at(std::size_t i) const noexcept {
        return reinterpret_cast<const clap_event_header_t*>(storage_.data() + offsets_[i]);
    }
    const clap_input_events_t* input() const noexcept { return &in_; }
    const clap_output_events_t* output() const noexcept { return &out_; }

private:
    static std::uint32_t in_size(const clap_input_events_t* list) {
        return static_cast<std::uint32_t>(static_cast<const EventList*>(list->ctx)->size());
    }
    static const clap_event_header_t* in_get(const clap_input_events_t* list, std::uint32_t index) {
        const auto* self = static_cast<const EventList*>(list->ctx);
        return index < self->size() ? self->at(index) : nullptr;
    }
    static bool out_push(const clap_output_events_t* list, const clap_event_header_t* event) {
        return static_cast<EventList*>(list->ctx)->push(event);
    }

    std::vector<std::byte> storage_;  // operator new aligns to 16, enough for every event
    std::vector<std::uint32_t> offsets_;
    std::size_t used_ = 0;
    clap_input_events_t in_{this, in_size, in_get};
    clap_output_events_t out_{this, out_push};
};

// What the main thread and the audio thread settle between blocks: pauses in which the main
// thread deactivates and reactivates the plug-in, the render mode the blocks ask for, and how far
// the plug-in has taken the ring. The audio thread locks only while it is paused or asks for a
// pause, never on the path of a block.
struct ClapControl {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> pause{false};  // main thread: stop processing and wait
    bool paused = false;             // audio thread: processing stopped, waiting
    bool quit = false;
    bool inactive = false;           // a reactivation failed: every block fails
    bool offline_applied = false;    // the render mode the plug-in was activated with
    bool wanted_offline = false;     // the render mode the blocks ask for
    std::function<void()> wake_main;
    std::atomic<bool> restart{false};
    // A restart asked since the audio thread last answered a block, and the latency published
    // when it was: the block it answers next tells the engine where in the plug-in's stream the
    // plug-in asked (a new latency, taken there, is read back only with the restart).
    std::atomic<bool> restart_in_stream{false};
    std::atomic<std::uint32_t> restart_from{0};
    // Ring entries the plug-in has been given (wraps with the ring's own counts).
    std::atomic<std::uint32_t> ring_heard{0};
    // A read or a save asks the audio thread to settle the plug-in's values (both counts wrap):
    // a value given while it processes may glide there over the blocks to come, and until it has
    // arrived the plug-in reports and saves the value it is passing.
    std::atomic<std::uint32_t> settle_asked{0};
    std::atomic<std::uint32_t> settled{0};
    // The values of a state loaded while the plug-in is active, for its processing: a plug-in may
    // take values there only as events, and would play on with the old ones. The main thread
    // writes them (sized once, before the audio thread starts) only while the audio thread has
    // taken the last ones (loaded_taken == loaded_given), then counts the next.
    std::vector<std::pair<clap_id, double>> loaded_values;
    std::size_t loaded_count = 0;
    std::atomic<std::uint32_t> loaded_given{0};
    std::atomic<std::uint32_t> loaded_taken{0};

    void wake() {
        std::lock_guard lock(mutex);
        if (wake_main) wake_main();
    }
};

struct AudioThreadSetup {
    NoteInput note_input = NoteInput::None;
    bool accepts_midi = false;
    std::shared_ptr<plugin::HostBlock> block;
    std::shared_ptr<ClapControl> control;
    // The plug-in takes a render mode, and renders in real time whatever the blocks ask for.
    bool has_render_mode = false;
    bool hard_realtime = false;
    // Parameters whose reported values are no edit (meters and the like), sorted.
    std::vector<clap_id> read_only;
    // The ones the host writes, sorted.
    std::vector<clap_id> writable;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    std::uint32_t input_channels = 0;
    std::uint32_t output_channels = 2;
    double sample_rate = 48000.0;
    std::uint32_t sidechain_channels = 0;
    // The channel counts of all output ports, when there are several, and which one is heard.
    std::vector<std::uint32_t> output_ports;
    std::size_t main_output = 0;
    // The channel counts of all input ports, when there are more than the block feeds.
    std::vector<std::uint32_t> input_ports;
};

// Runs until the block's quit flag; the plug-in has stopped processing when it returns.
void clap_audio_thread(AudioThreadSetup setup);

}  // namespace daw::host::clap_detail
