// Test CLAP plug-ins: a gain with one parameter, state and an X11 editor; an instrument playing a
// sine per note; one that crashes and one that hangs when their parameter is switched on.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/clap_abi.hpp"

namespace {

enum class Kind { Gain, Sine, Crash, Hang };

const char* const kEffectFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, nullptr};
const char* const kInstrumentFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER, nullptr};

const clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION_INIT, "org.orvo.test.gain", "Test Gain", "Orvo Tests", "", "", "", "1.0.0", "multiplies by its gain",
     kEffectFeatures},
    {CLAP_VERSION_INIT, "org.orvo.test.sine", "Test Sine", "Orvo Tests", "", "", "", "1.0.0", "one sine per note",
     kInstrumentFeatures},
    {CLAP_VERSION_INIT, "org.orvo.test.crash", "Test Crash", "Orvo Tests", "", "", "", "1.0.0",
     "crashes when switched on", kEffectFeatures},
    {CLAP_VERSION_INIT, "org.orvo.test.hang", "Test Hang", "Orvo Tests", "", "", "", "1.0.0", "hangs when switched on",
     kEffectFeatures},
};
constexpr std::uint32_t kCount = sizeof kDescriptors / sizeof kDescriptors[0];

struct TestPlugin {
    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    Kind kind = Kind::Gain;
    // The gain, or the crash / hang switch. The audio thread sets it from its events while the
    // main thread may read it (parameter values, state) or load it, as CLAP allows.
    std::atomic<double> value{1.0};
    double sample_rate = 48000.0;
    // sine
    int key = -1;
    double velocity = 0.0;
    double phase = 0.0;
    // editor
    Display* display = nullptr;
    Window child = 0;
    std::uint32_t width = 320, height = 200;
};

TestPlugin* self(const clap_plugin_t* p) { return static_cast<TestPlugin*>(p->plugin_data); }

void apply_event(TestPlugin* t, const clap_event_header_t* e) {
    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    if (e->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* p = reinterpret_cast<const clap_event_param_value_t*>(e);
        if (p->param_id != 1) return;
        t->value.store(p->value, std::memory_order_relaxed);
        if (t->kind == Kind::Crash && p->value >= 0.5) raise(SIGSEGV);
        if (t->kind == Kind::Hang && p->value >= 0.5)
            for (;;) sleep(1);
    } else if (e->type == CLAP_EVENT_NOTE_ON) {
        const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
        t->key = n->key;
        t->velocity = n->velocity;
        t->phase = 0.0;
    } else if (e->type == CLAP_EVENT_NOTE_OFF) {
        const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
        if (n->key == t->key) t->key = -1;
    }
}

// ---- extensions -------------------------------------------------------------------------------

std::uint32_t ports_count(const clap_plugin_t* p, bool is_input) {
    return is_input && self(p)->kind == Kind::Sine ? 0 : 1;
}
bool ports_get(const clap_plugin_t* p, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    if (index != 0 || (is_input && self(p)->kind == Kind::Sine)) return false;
    info->id = is_input ? 0 : 1;
    std::snprintf(info->name, sizeof info->name, "%s", is_input ? "in" : "out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts{ports_count, ports_get};

const clap_plugin_note_ports_t kNotePorts{
    [](const clap_plugin_t*, bool is_input) -> std::uint32_t { return is_input ? 1 : 0; },
    [](const clap_plugin_t*, std::uint32_t index, bool is_input, clap_note_port_info_t* info) {
        if (index != 0 || !is_input) return false;
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        std::snprintf(info->name, sizeof info->name, "notes");
        return true;
    }};

const clap_plugin_params_t kParams{
    [](const clap_plugin_t* p) -> std::uint32_t { return self(p)->kind == Kind::Sine ? 0 : 1; },
    [](const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
        const TestPlugin* t = self(p);
        if (index != 0 || t->kind == Kind::Sine) return false;
        *info = {};
        info->id = 1;
        const bool gain = t->kind == Kind::Gain;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | (gain ? 0u : static_cast<std::uint32_t>(CLAP_PARAM_IS_STEPPED));
        std::snprintf(info->name, sizeof info->name, "%s", gain ? "Gain" : t->kind == Kind::Crash ? "Crash" : "Hang");
        std::snprintf(info->module, sizeof info->module, "%s", "main");
        info->min_value = 0.0;
        info->max_value = gain ? 4.0 : 1.0;
        info->default_value = gain ? 1.0 : 0.0;
        return true;
    },
    [](const clap_plugin_t* p, clap_id id, double* out) {
        if (id != 1 || self(p)->kind == Kind::Sine) return false;
        *out = self(p)->value.load(std::memory_order_relaxed);
        return true;
    },
    [](const clap_plugin_t* p, clap_id id, double value, char* buffer, std::uint32_t capacity) {
        if (id != 1 || self(p)->kind == Kind::Sine) return false;
        std::snprintf(buffer, capacity, "%.2f", value);
        return true;
    },
    [](const clap_plugin_t* p, clap_id id, const char* text, double* out) {
        if (id != 1 || self(p)->kind == Kind::Sine) return false;
        char* end = nullptr;
        *out = std::strtod(text, &end);
        return end != text;
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*) {
        for (std::uint32_t i = 0, n = in->size(in); i < n; ++i) apply_event(self(p), in->get(in, i));
    },
};

constexpr char kStateMagic[4] = {'T', 'G', 'N', '1'};

const clap_plugin_state_t kState{
    [](const clap_plugin_t* p, const clap_ostream_t* stream) {
        unsigned char bytes[12];
        std::memcpy(bytes, kStateMagic, 4);
        const double value = self(p)->value.load(std::memory_order_relaxed);
        std::memcpy(bytes + 4, &value, 8);
        return stream->write(stream, bytes, sizeof bytes) == sizeof bytes;
    },
    [](const clap_plugin_t* p, const clap_istream_t* stream) {
        unsigned char bytes[13];
        std::size_t got = 0;
        for (;;) {
            const std::int64_t n = stream->read(stream, bytes + got, sizeof bytes - got);
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            if (got == sizeof bytes) return false;  // longer than any state of ours
        }
        if (got != 12 || std::memcmp(bytes, kStateMagic, 4) != 0) return false;
        double value = 0.0;
        std::memcpy(&value, bytes + 4, 8);
        self(p)->value.store(value, std::memory_order_relaxed);
        return true;
    },
};

const clap_plugin_latency_t kLatency{[](const clap_plugin_t*) -> std::uint32_t { return 0; }};

bool is_x11(const char* api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

const clap_plugin_gui_t kGui{
    [](const clap_plugin_t*, const char* api, bool floating) { return is_x11(api) && !floating; },
    [](const clap_plugin_t*, const char** api, bool* floating) {
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t*, const char* api, bool floating) { return is_x11(api) && !floating; },
    [](const clap_plugin_t* p) {
        TestPlugin* t = self(p);
        if (t->display) {
            if (t->child) XDestroyWindow(t->display, t->child);
            XCloseDisplay(t->display);
        }
        t->display = nullptr;
        t->child = 0;
    },
    [](const clap_plugin_t*, double) { return true; },
    [](const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
        *w = self(p)->width;
        *h = self(p)->height;
        return true;
    },
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [](const clap_plugin_t*, std::uint32_t*, std::uint32_t*) { return true; },
    [](const clap_plugin_t*, std::uint32_t, std::uint32_t) { return false; },
    [](const clap_plugin_t* p, const clap_window_t* window) {
        TestPlugin* t = self(p);
        if (!window || !is_x11(window->api) || t->child) return false;
        t->display = XOpenDisplay(nullptr);
        if (!t->display) return false;
        t->child = XCreateSimpleWindow(t->display, window->x11, 0, 0, t->width, t->height, 0, 0, 0x3060A0);
        XStoreName(t->display, t->child, "orvo test gain editor");
        XFlush(t->display);
        return true;
    },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t* p) {
        TestPlugin* t = self(p);
        if (!t->child) return false;
        XMapWindow(t->display, t->child);
        XSync(t->display, False);
        return true;
    },
    [](const clap_plugin_t* p) {
        TestPlugin* t = self(p);
        if (!t->child) return false;
        XUnmapWindow(t->display, t->child);
        XSync(t->display, False);
        return true;
    },
};

// ---- the plug-in ------------------------------------------------------------------------------

clap_process_status process(const clap_plugin_t* p, const clap_process_t* process) {
    TestPlugin* t = self(p);
    const std::uint32_t frames = process->frames_count;
    const std::uint32_t events = process->in_events->size(process->in_events);
    float* out_l = process->audio_outputs[0].data32[0];
    float* out_r = process->audio_outputs[0].data32[1];
    const float* in_l = t->kind == Kind::Sine ? nullptr : process->audio_inputs[0].data32[0];
    const float* in_r = t->kind == Kind::Sine ? nullptr : process->audio_inputs[0].data32[1];
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        while (next < events) {
            const clap_event_header_t* e = process->in_events->get(process->in_events, next);
            if (e->time > i) break;
            apply_event(t, e);
            ++next;
        }
        if (t->kind == Kind::Sine) {
            float s = 0.0f;
            if (t->key >= 0) {
                s = static_cast<float>(t->velocity * std::sin(t->phase));
                t->phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (t->key - 69) / 12.0) / t->sample_rate;
            }
            out_l[i] = s;
            out_r[i] = s;
        } else {
            const double value = t->value.load(std::memory_order_relaxed);
            const float gain = t->kind == Kind::Gain ? static_cast<float>(value) : 1.0f;
            out_l[i] = in_l[i] * gain;
            out_r[i] = in_r[i] * gain;
        }
    }
    for (; next < events; ++next) apply_event(t, process->in_events->get(process->in_events, next));
    return CLAP_PROCESS_CONTINUE;
}

const void* get_extension(const clap_plugin_t* p, const char* id) {
    const Kind kind = self(p)->kind;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return kind == Kind::Sine ? &kNotePorts : nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return kind == Kind::Gain ? &kState : nullptr;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return kind == Kind::Gain ? &kGui : nullptr;
    return nullptr;
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    for (std::uint32_t i = 0; i < kCount; ++i) {
        if (std::strcmp(id, kDescriptors[i].id) != 0) continue;
        auto* t = new TestPlugin;
        t->host = host;
        t->kind = static_cast<Kind>(i);
        t->value.store(t->kind == Kind::Gain ? 1.0 : 0.0, std::memory_order_relaxed);
        clap_plugin_t& p = t->plugin;
        p.desc = &kDescriptors[i];
        p.plugin_data = t;
        p.init = [](const clap_plugin_t*) { return true; };
        p.destroy = [](const clap_plugin_t* p) {
            kGui.destroy(p);
            delete self(p);
        };
        p.activate = [](const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t) {
            self(p)->sample_rate = rate;
            return true;
        };
        p.deactivate = [](const clap_plugin_t*) {};
        p.start_processing = [](const clap_plugin_t*) { return true; };
        p.stop_processing = [](const clap_plugin_t*) {};
        p.reset = [](const clap_plugin_t* p) {
            self(p)->key = -1;
            self(p)->phase = 0.0;
        };
        p.process = process;
        p.get_extension = get_extension;
        p.on_main_thread = [](const clap_plugin_t*) {};
        return &t->plugin;
    }
    return nullptr;
}

const clap_plugin_factory_t kFactory{
    [](const clap_plugin_factory_t*) { return kCount; },
    [](const clap_plugin_factory_t*, std::uint32_t index) -> const clap_plugin_descriptor_t* {
        return index < kCount ? &kDescriptors[index] : nullptr;
    },
    create_plugin,
};

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{
    CLAP_VERSION_INIT,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; },
};
