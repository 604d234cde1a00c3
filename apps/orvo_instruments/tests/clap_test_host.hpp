/*
 * Lets a test reach a plug-in through the same C interface a real host uses. A Bundle holds the
 * loaded library and must outlive each Plugin made from it, since the plug-in's code lives there.
 * Plugin gives its own address to the plug-in as host data, and the static host callbacks find
 * their way back through it. Sound goes through process_raw, which play calls block by block;
 * count_process_allocations calls the plug-in directly to keep the host's own work out of its
 * counts.
 */
#pragma once
// A small CLAP host for the tests: loads the bundle with dlopen, creates instruments through the
// factory, and drives them like a host's main and audio threads would (in one thread here),
// with memory streams for state and a log that keeps every message.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/clap_abi.hpp"
#include "testsupport/alloc_counter.hpp"

namespace orvo_instruments::testing {

class Bundle {
public:
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
    // RTLD_LOCAL keeps the bundle's symbols from resolving others. If loading fails, entry_ and
    // factory_ stay null, so a test should assert on them before use.
    explicit Bundle(const char* path = ORVO_INSTRUMENTS_BUNDLE) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            ADD_FAILURE() << dlerror();
            return;
        }
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, CLAP_ENTRY_SYMBOL));
        if (entry_ && entry_->init(path)) {
            factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        }
    }
    ~Bundle() {
        // deinit is code inside the library, so it has to run before dlclose unmaps it.
        if (entry_) entry_->deinit();
        if (handle_) dlclose(handle_);
    }
    // A copy would call deinit and dlclose a second time for the same handle.
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const { return factory_; }

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// One event of a block, kept as the bytes the plug-in reads.
struct Event {
    std::vector<unsigned char> bytes;
    // CLAP events start with their header, so the first bytes can be read as one; its size and
    // type tell the plug-in which full event follows. The pointer holds only while bytes is
    // neither resized nor destroyed.
    const clap_event_header_t* header() const { return reinterpret_cast<const clap_event_header_t*>(bytes.data()); }
};

// T has to be a plain CLAP event struct, because its bytes are copied as they are. Pointers inside
// it are copied too, not what they point to.
template <class T>
Event make_event(const T& e) {
    Event out;
    out.bytes.resize(sizeof(T));
    std::memcpy(out.bytes.data(), &e, sizeof(T));
    return out;
}

// size is that of the whole event, not of the header alone.
inline clap_event_header_t header(std::uint32_t size, std::uint32_t time, std::uint16_t type) {
    return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}
// The -1 is the note id, meaning that none is given; port and channel are both 0.
inline Event note_on(std::uint32_t time, std::int16_t key, double velocity) {
    return make_event(clap_event_note_t{header(sizeof(clap_event_note_t), time, CLAP_EVENT_NOTE_ON), -1, 0, 0, key, velocity});
}
// A key of -1 is the CLAP wildcard and addresses all keys, which the tests use as "all notes off".
inline Event note_off(std::uint32_t time, std::int16_t key) {
    return make_event(clap_event_note_t{header(sizeof(clap_event_note_t), time, CLAP_EVENT_NOTE_OFF), -1, 0, 0, key, 0.0});
}
inline Event midi(std::uint32_t time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    return make_event(clap_event_midi_t{header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI), 0, {status, d1, d2}});
}
// The four -1 values leave note, port, channel and key open, so the change is for the parameter as
// a whole and not for one voice. The null is the parameter's cookie, which a host may leave out.
inline Event param(std::uint32_t time, clap_id id, double value) {
    return make_event(clap_event_param_value_t{header(sizeof(clap_event_param_value_t), time, CLAP_EVENT_PARAM_VALUE),
                                               id, nullptr, -1, -1, -1, -1, value});
}

// The host's view of a list of events; it refers to `events`, which must outlive it.
inline clap_input_events_t input_events(const std::vector<Event>& events) {
    // ctx is a plain void pointer, hence the const_cast; both callbacks cast back to const and
    // only read.
    return clap_input_events_t{const_cast<std::vector<Event>*>(&events),
                               [](const clap_input_events_t* l) {
                                   return static_cast<std::uint32_t>(static_cast<const std::vector<Event>*>(l->ctx)->size());
                               },
                               [](const clap_input_events_t* l, std::uint32_t i) {
                                   // There is no range check: i must be below the size reported by
                                   // the callback above.
                                   return (*static_cast<const std::vector<Event>*>(l->ctx))[i].header();
                               }};
}

struct Block {
    std::vector<float> left, right;
};

// One plug-in instance together with the host it talks to. It can't be copied or moved, because
// the plug-in keeps pointers to host_ and, through host_data, to this object.
class Plugin {
public:
    Plugin(const Bundle& bundle, const char* id) {
        host_ = clap_host_t{CLAP_VERSION_INIT, this, "orvo tests", "", "", "0", get_extension, request, request, callback};
        // The log extension is filled in before the plug-in is created, so messages from init are
        // kept as well. Severity 3 with the text "no main audio output" is stored as "3: no main
        // audio output".
        log_ext_.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
            self(h)->logs.push_back(std::to_string(severity) + ": " + msg);
        };
        plugin_ = bundle.factory()->create_plugin(bundle.factory(), &host_, id);
        if (!plugin_ || !plugin_->init(plugin_)) {
            ADD_FAILURE() << "cannot create " << id;
            return;
        }
        // Extensions are queried only after init succeeded, as CLAP requires; after a failure both
        // pointers stay null.
        params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    }
    ~Plugin() {
        if (plugin_) plugin_->destroy(plugin_);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }

    bool activate(double rate, std::uint32_t max_frames = 4096) {
        // play cuts its blocks to this size, so it has to match what the plug-in was told.
        max_frames_ = max_frames;
        return plugin_->activate(plugin_, rate, 1, max_frames);
    }
    void deactivate() { plugin_->deactivate(plugin_); }

    // One process call; `channels` output channels of 32-bit floats, or a 64-bit-only port.
    clap_process_status process_raw(std::uint32_t frames, const std::vector<Event>& events, Block& out,
                                    std::uint32_t channels = 2, bool only_64 = false, bool no_port = false) {
        // 7.0 marks samples the plug-in did not write. With one channel the right buffer keeps it,
        // which a test can check.
        out.left.assign(frames, 7.0f);
        out.right.assign(frames, 7.0f);
        float* data[2] = {out.left.data(), out.right.data()};
        double* data64[2] = {nullptr, nullptr};
        // With only_64 the 32-bit pointer is null and the 64-bit channel pointers are null too, so
        // the plug-in must refuse the port before it writes.
        clap_audio_buffer_t port{only_64 ? nullptr : data, only_64 ? data64 : nullptr, channels, 0, 0};
        const clap_input_events_t in = input_events(events);
        // Returning false tells the plug-in that its output event was not accepted.
        clap_output_events_t out_events{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
        clap_process_t p{-1, frames, nullptr, nullptr, no_port ? nullptr : &port, 0, no_port ? 0u : 1u, &in, &out_events};
        const clap_process_status status = plugin_->process(plugin_, &p);
        // Stands in for the main thread, right after the block. The flag is cleared first, so a
        // request made from within on_main_thread survives until the next block.
        if (callback_requested) {
            callback_requested = false;
            plugin_->on_main_thread(plugin_);
        }
        return status;
    }

    // `frames` samples in blocks of at most max_frames; events belong to the first block.
    Block play(std::size_t frames, const std::vector<Event>& events = {}) {
        Block all;
        std::vector<Event> pending = events;
        while (all.left.size() < frames) {
            // With max_frames_ 256, a request for 1000 frames runs as 256, 256, 256 and 232.
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(max_frames_, frames - all.left.size()));
            Block b;
            EXPECT_EQ(process_raw(n, pending, b), CLAP_PROCESS_CONTINUE);
            pending.clear();
            all.left.insert(all.left.end(), b.left.begin(), b.left.end());
            all.right.insert(all.right.end(), b.right.begin(), b.right.end());
        }
        return all;
    }

    std::vector<std::uint8_t> save() {
        std::vector<std::uint8_t> bytes;
        clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                               auto* b = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                               // A plug-in that ignores the returned count would lose data: 2500
                               // bytes are taken as 1000, 1000 and 500.
                               const std::uint64_t n = std::min<std::uint64_t>(size, 1000);  // like a pipe: in pieces
                               b->insert(b->end(), static_cast<const std::uint8_t*>(data),
                                         static_cast<const std::uint8_t*>(data) + n);
                               return static_cast<std::int64_t>(n);
                           }};
        EXPECT_TRUE(state_->save(plugin_, &out));
        return bytes;
    }
    bool load(const std::vector<std::uint8_t>& bytes) {
        struct Reader {
            const std::vector<std::uint8_t>* bytes;
            std::size_t at = 0;
        } reader{&bytes};
        clap_istream_t in{&reader, [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
                              auto* r = static_cast<Reader*>(s->ctx);
                              // Short reads make the plug-in loop: 1000 bytes arrive as 777, then
                              // 223, then 0, which means end of stream.
                              const std::size_t n = std::min<std::size_t>({size, r->bytes->size() - r->at, 777});
                              std::memcpy(data, r->bytes->data() + r->at, n);
                              r->at += n;
                              return static_cast<std::int64_t>(n);
                          }};
        return state_->load(plugin_, &in);
    }

    double value(clap_id id) const {
        double v = 0;
        EXPECT_TRUE(params_->get_value(plugin_, id, &v));
        return v;
    }
    void set(clap_id id, double v) {
        const std::vector<Event> events{param(0, id, v)};
        const clap_input_events_t in = input_events(events);
        // flush changes parameters without a process call, so this needs no audio buffers.
        params_->flush(plugin_, &in, nullptr);
    }

    std::vector<std::string> logs;
    bool callback_requested = false;

private:
    static Plugin* self(const clap_host_t* h) { return static_cast<Plugin*>(h->host_data); }
    static const void* get_extension(const clap_host_t* h, const char* id) {
        // Null for other ids tells the plug-in that this host lacks the extension.
        return std::strcmp(id, CLAP_EXT_LOG) == 0 ? &self(h)->log_ext_ : nullptr;
    }
    // Serves as both the restart and the process request, which are ignored here.
    static void request(const clap_host_t*) {}
    // Only notes the request; process_raw acts on it once the process call has returned.
    static void callback(const clap_host_t* h) { self(h)->callback_requested = true; }

    clap_host_t host_{};
    clap_host_log_t log_ext_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    std::uint32_t max_frames_ = 4096;
};

struct AllocationCount {
    std::size_t allocations = 0, frees = 0;
};

// Processes `blocks` blocks of 256 frames with the same events, counting only what the plug-in's
// process call allocates and frees (the buffers are ready before counting starts).
inline AllocationCount count_process_allocations(Plugin& p, const std::vector<Event>& events, int blocks) {
    // The blocks are 256 frames long, so the plug-in must have been activated for at least that
    // many. The same buffers serve all blocks.
    Block b;
    b.left.resize(256);
    b.right.resize(256);
    AllocationCount total;
    for (int block = 0; block < blocks; ++block) {
        float* data[2] = {b.left.data(), b.right.data()};
        clap_audio_buffer_t port{data, nullptr, 2, 0, 0};
        const clap_input_events_t in = input_events(events);
        clap_process_t pr{-1, 256, nullptr, nullptr, &port, 0, 1, &in, nullptr};
        daw::testsupport::CountAllocations counting;
        // on_main_thread is not called here, so work the plug-in defers to it does not enter the
        // counts.
        EXPECT_EQ(p.plugin()->process(p.plugin(), &pr), CLAP_PROCESS_CONTINUE);
        total.allocations += counting.count();
        total.frees += counting.frees();
    }
    return total;
}

}  // namespace orvo_instruments::testing
