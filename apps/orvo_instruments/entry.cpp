// The CLAP entry of the bundle: the factory with its three instruments and the C interface of an
// instance. Every call is checked against the order a host must keep and never lets an
// exception unwind into the host.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/instrument_names.hpp"
#include "orvo_instruments/instrument.hpp"
#include "plugin/clap_abi.hpp"

namespace orvo_instruments {
namespace {

// Offers built-in instruments to a CLAP host through tables of C functions. The host gets the
// factory from the entry, creates an instance by id and must call init before most other calls,
// since the Instrument behind it exists only from then on. Factory and init count are shared by
// the whole library and guarded by one mutex; instance calls do not take it. Most instance calls
// go through guarded, which turns an exception into a failure value, and through ready or active,
// which check the state and report misuse.
void factory_error(const char* text) { std::fprintf(stderr, "[CLAP_PLUGIN_FACTORY_ERROR] %s\n", text); }

// Owns the strings and the feature list that clap points into. They must not change, nor the
// object move, once clap is filled: a short std::string keeps its characters inside itself, so
// moving it would leave the pointers dangling. That is why Factory holds descriptors by
// unique_ptr; growing its vector moves only the pointers.
struct Descriptor {
    std::string id, name, description;
    std::vector<const char*> features;
    clap_plugin_descriptor_t clap{};
};

struct Factory {
    std::vector<std::unique_ptr<Descriptor>> descriptors;
    clap_plugin_factory_t clap{};
};

// Guards g_factory and g_init_count. It is not recursive, so ensure_factory and create_instrument,
// which run with it held, must not lock it again.
std::mutex g_entry_mutex;
std::unique_ptr<Factory> g_factory;
// Inits not yet matched by a deinit; the factory is freed when this returns to 0.
std::uint32_t g_init_count = 0;

// Declared early because its definition needs the factory functions, which come further down.
std::unique_ptr<Factory> instruments_factory();

// Called with the entry lock held.
bool ensure_factory() {
    if (!g_factory) g_factory = instruments_factory();
    return g_factory != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Instances

struct Instance {
    // The struct whose address the host holds. Its plugin_data leads back to this Instance, so the
    // Instance must stay at one address for its whole life.
    clap_plugin_t clap{};
    const clap_host_t* host = nullptr;
    // Has no default value; create_instrument sets it before the instance is handed out.
    InstrumentKind kind;
    std::unique_ptr<Instrument> instrument;  // present after init

    // Reports a mistake of the host. Before init there is no Instrument to log through, so the
    // text goes to stderr instead.
    void misuse(const char* what) const {
        if (instrument) instrument->log(CLAP_LOG_HOST_MISBEHAVING, what);
        else std::fprintf(stderr, "[CLAP_PLUGIN_ERROR] %s\n", what);
    }
    void fault(const char* where) const {
        if (instrument) instrument->log(CLAP_LOG_PLUGIN_MISBEHAVING, std::string("internal fault in ") + where);
        else std::fprintf(stderr, "[CLAP_PLUGIN_ERROR] internal fault in %s\n", where);
    }
};

Instance* from(const clap_plugin_t* plugin) { return plugin ? static_cast<Instance*>(plugin->plugin_data) : nullptr; }

// The instance when it is initialised, else null (and the misuse reported).
Instrument* ready(const clap_plugin_t* plugin, const char* call) {
    Instance* self = from(plugin);
    if (!self) return nullptr;
    if (!self->instrument) {
        self->misuse((std::string(call) + " called before init").c_str());
        return nullptr;
    }
    return self->instrument.get();
}

// The stricter form of ready, for calls that are valid only between activate and deactivate. If
// ready has already reported a missing init, nothing is added here.
Instrument* active(const clap_plugin_t* plugin, const char* call) {
    Instrument* i = ready(plugin, call);
    if (i && !i->is_active()) {
        from(plugin)->misuse((std::string(call) + " called while inactive").c_str());
        return nullptr;
    }
    return i;
}

// Runs the body and returns its result, or `failure` if it throws, as no C++ exception may cross
// the C interface. Functions without a result pass 0 and drop what comes back, because failure
// needs a type that has values.
template <class R, class F>
R guarded(const clap_plugin_t* plugin, const char* where, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        // Reporting builds strings and can throw as well; since the function is noexcept, an
        // exception escaping here would end the host's process through std::terminate.
        try {
            if (Instance* self = from(plugin)) self->fault(where);
        } catch (...) {
        }
        return failure;
    }
}

// --- clap.params
std::uint32_t params_count(const clap_plugin_t* p) {
    return guarded(p, "params.count", 0u, [&] {
        Instrument* i = ready(p, "params.count");
        return i ? i->param_count() : 0u;
    });
}
bool params_get_info(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
    return guarded(p, "params.get_info", false, [&] {
        Instrument* i = ready(p, "params.get_info");
        return i && info && i->param_info(index, *info);
    });
}
bool params_get_value(const clap_plugin_t* p, clap_id id, double* out) {
    return guarded(p, "params.get_value", false, [&] {
        Instrument* i = ready(p, "params.get_value");
        if (!i || !out) return false;
        // The reserved id never names a parameter, so it is reported as the host's mistake and not
        // looked up.
        if (id == CLAP_INVALID_ID) {
            i->log(CLAP_LOG_HOST_MISBEHAVING, "params.get_value called with CLAP_INVALID_ID");
            return false;
        }
        return i->param_value(id, *out);
    });
}
bool params_value_to_text(const clap_plugin_t* p, clap_id id, double value, char* buffer, std::uint32_t capacity) {
    return guarded(p, "params.value_to_text", false, [&] {
        Instrument* i = ready(p, "params.value_to_text");
        if (!i || !buffer) return false;
        if (!i->value_to_text(id, value, buffer, capacity)) {
            i->log(CLAP_LOG_HOST_MISBEHAVING, "params.value_to_text called with an unknown parameter id");
            return false;
        }
        return true;
    });
}
bool params_text_to_value(const clap_plugin_t* p, clap_id id, const char* text, double* out) {
    return guarded(p, "params.text_to_value", false, [&] {
        Instrument* i = ready(p, "params.text_to_value");
        return i && out && i->text_to_value(id, text, *out);
    });
}
// The output queue is left unnamed and unused: a flush reads events from the host but sends none
// back.
void params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*) {
    guarded(p, "params.flush", 0, [&] {
        if (Instrument* i = ready(p, "params.flush")) i->flush(in);
        return 0;
    });
}
const clap_plugin_params_t kParams{params_count, params_get_info, params_get_value,
                                   params_value_to_text, params_text_to_value, params_flush};

// --- clap.state
bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
    return guarded(p, "state.save", false, [&] {
        Instrument* i = ready(p, "state.save");
        // The stream's function pointer is tested too, because it comes from the host and may be
        // null.
        return i && stream && stream->write && i->save(*stream);
    });
}
bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
    return guarded(p, "state.load", false, [&] {
        Instrument* i = ready(p, "state.load");
        return i && stream && stream->read && i->load(*stream);
    });
}
const clap_plugin_state_t kState{state_save, state_load};

// --- clap.note-ports
std::uint32_t note_ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 1 : 0; }
bool note_ports_get(const clap_plugin_t*, std::uint32_t index, bool is_input, clap_note_port_info_t* info) {
    // There is one input port, index 0, in agreement with note_ports_count; anything else is
    // refused before info is written.
    if (!is_input || index != 0 || !info) return false;
    *info = clap_note_port_info_t{};
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    // The preferred dialect has to be one of the supported ones above.
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::strcpy(info->name, "notes");
    return true;
}
const clap_plugin_note_ports_t kNotePorts{note_ports_count, note_ports_get};

// --- clap.audio-ports
std::uint32_t audio_ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 0 : 1; }
bool audio_ports_get(const clap_plugin_t*, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    if (is_input || index != 0 || !info) return false;
    *info = clap_audio_port_info_t{};
    info->id = 0;
    std::strcpy(info->name, "main");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    // The count and the port type must agree: CLAP_PORT_STEREO stands for two channels.
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // There is no audio input, so no port could share its buffer with this one.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts{audio_ports_count, audio_ports_get};

// --- the plug-in itself
bool plugin_init(const clap_plugin_t* p) {
    return guarded(p, "init", false, [&] {
        Instance* self = from(p);
        if (!self) return false;
        // A second init is refused and the existing Instrument kept; replacing it would lose its
        // state and pull it away under a running host.
        if (self->instrument) {
            self->misuse("init called twice");
            return false;
        }
        // If the constructor throws, instrument stays null, guarded returns false and the instance
        // still counts as not initialised.
        self->instrument = std::make_unique<Instrument>(self->kind, self->host);
        return true;
    });
}

void plugin_deactivate(const clap_plugin_t* p);

// Also valid for an instance that was never initialised. An active instrument is deactivated
// first. The host's clap_plugin_t lies inside the deleted object, so p is invalid afterwards.
void plugin_destroy(const clap_plugin_t* p) {
    guarded(p, "destroy", 0, [&] {
        Instance* self = from(p);
        if (self && self->instrument && self->instrument->is_active()) self->instrument->deactivate();
        delete self;
        return 0;
    });
}
bool plugin_activate(const clap_plugin_t* p, double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    return guarded(p, "activate", false, [&] {
        Instrument* i = ready(p, "activate");
        if (!i) return false;
        // Checked with ready and not active, as here being active is the mistake; the host must
        // deactivate before it can activate with new settings.
        if (i->is_active()) {
            from(p)->misuse("activate called while active");
            return false;
        }
        return i->activate(sample_rate, min_frames, max_frames);
    });
}
void plugin_deactivate(const clap_plugin_t* p) {
    guarded(p, "deactivate", 0, [&] {
        if (Instrument* i = active(p, "deactivate")) i->deactivate();
        return 0;
    });
}
// Keeps no state of its own: the answer is simply whether the instance is active, and
// stop_processing does nothing but the same check.
bool plugin_start_processing(const clap_plugin_t* p) {
    return guarded(p, "start_processing", false, [&] { return active(p, "start_processing") != nullptr; });
}
void plugin_stop_processing(const clap_plugin_t* p) {
    guarded(p, "stop_processing", 0, [&] {
        active(p, "stop_processing");
        return 0;
    });
}
void plugin_reset(const clap_plugin_t* p) {
    guarded(p, "reset", 0, [&] {
        if (Instrument* i = active(p, "reset")) i->reset();
        return 0;
    });
}
clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* process) {
    Instance* self = from(p);
    // Refuses the same states as active, but answers with the status alone and logs nothing.
    if (!self || !self->instrument || !self->instrument->is_active() || !process) return CLAP_PROCESS_ERROR;
    return self->instrument->process(*process);
}
// Asks nothing of the instance, so it works before init as well. The tables are constants shared
// by all instances and stay valid as long as the library is loaded.
const void* plugin_get_extension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    return nullptr;
}
void plugin_on_main_thread(const clap_plugin_t* p) {
    guarded(p, "on_main_thread", 0, [&] {
        if (Instrument* i = ready(p, "on_main_thread")) i->on_main_thread();
        return 0;
    });
}

// Called with the entry lock held. Finds the descriptor by its exact id and returns a new instance
// that is not initialised yet, or null for an unknown id.
const clap_plugin_t* create_instrument(const clap_host_t* host, const char* plugin_id) {
    if (!host) {
        factory_error("create_plugin called without a host");
        return nullptr;
    }
    if (!plugin_id || !g_factory) return nullptr;
    for (std::size_t k = 0; k < g_factory->descriptors.size(); ++k) {
        const Descriptor& d = *g_factory->descriptors[k];
        if (std::strcmp(plugin_id, d.id.c_str()) != 0) continue;
        auto self = std::make_unique<Instance>();
        self->host = host;
        // The position in the list becomes the kind. The descriptors follow kKindKeys, so the
        // values of InstrumentKind must be in the same order as those keys.
        self->kind = static_cast<InstrumentKind>(k);
        // The instance keeps a pointer to the factory's descriptor, which is valid only until the
        // last deinit frees the factory.
        self->clap = clap_plugin_t{&d.clap,         self.get(),         plugin_init,           plugin_destroy,
                                   plugin_activate, plugin_deactivate,  plugin_start_processing,
                                   plugin_stop_processing, plugin_reset, plugin_process,
                                   plugin_get_extension,   plugin_on_main_thread};
        // Ownership passes to the host here; plugin_destroy is what deletes the instance.
        return &self.release()->clap;
    }
    return nullptr;
}

// --- factory
std::uint32_t factory_count(const clap_plugin_factory_t*) { return 3; }
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    std::lock_guard lock(g_entry_mutex);
    if (!g_factory || index >= g_factory->descriptors.size()) return nullptr;
    return &g_factory->descriptors[index]->clap;
}
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    // No instance exists yet to report through, so this has its own catch in place of guarded.
    try {
        std::lock_guard lock(g_entry_mutex);
        return create_instrument(host, id);
    } catch (...) {
        factory_error("internal fault in create_plugin");
        return nullptr;
    }
}

std::unique_ptr<Factory> instruments_factory() {
    auto factory = std::make_unique<Factory>();
    for (std::string_view key : kKindKeys) {
        const daw::dsp::InstrumentEntry* entry = daw::dsp::builtin_instrument_kind(key);
        // One key without an entry gives up the whole factory, so entry_init fails and no partial
        // list is ever offered.
        if (!entry) return nullptr;
        auto d = std::make_unique<Descriptor>();
        d->id = entry->plugin_id;
        d->name = entry->display_name;
        d->description = entry->description;
        // The list is read without a length, so nullptr must come last.
        d->features = {"instrument", key == "drums" ? "drum-machine" : "synthesizer", "stereo", nullptr};
        // Filled last, when strings and features have their final contents, because it takes their
        // addresses.
        d->clap = clap_plugin_descriptor_t{CLAP_VERSION_INIT, d->id.c_str(), d->name.c_str(), "Plovatek", "", "", "",
                                           "0.1.0", d->description.c_str(), d->features.data()};
        factory->descriptors.push_back(std::move(d));
    }
    factory->clap = clap_plugin_factory_t{factory_count, factory_descriptor, factory_create};
    return factory;
}

// --- entry
bool entry_init(const char*) {
    try {
        std::lock_guard lock(g_entry_mutex);
        if (!ensure_factory()) return false;
        // Counted only after success, so a failed init needs no deinit.
        ++g_init_count;
        return true;
    } catch (...) {
        return false;
    }
}
void entry_deinit() {
    std::lock_guard lock(g_entry_mutex);
    if (g_init_count == 0) return;
    // After two inits the first deinit leaves 1 and the factory stays; the second frees it, and
    // with it every descriptor pointer handed out. A deinit too many has already returned above.
    if (--g_init_count == 0) g_factory.reset();
}
const void* entry_get_factory(const char* factory_id) {
    if (!factory_id || std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    try {
        std::lock_guard lock(g_entry_mutex);
        if (!g_factory) {
            if (!ensure_factory()) return nullptr;
            // Asked for before any init, the factory is built here and counted as one init, so
            // that a single deinit frees it again.
            g_init_count = 1;
        }
        return &g_factory->clap;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace
}  // namespace orvo_instruments

// Hosts look this symbol up by name. The extern "C" in front also gives the object external
// linkage, which a const at namespace scope would otherwise not have.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, orvo_instruments::entry_init,
                                                             orvo_instruments::entry_deinit,
                                                             orvo_instruments::entry_get_factory};
