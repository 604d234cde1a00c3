// A CLAP plug-in that exercises the host's side of the interface and reports what it saw as
// read-only parameters: main-thread callbacks, timers, the log, render-mode switches, a side-chain
// input, and an editor that asks the host to resize it (embedded) or shows its own window
// (floating). Kept in a bundle of its own so the plug-in lists of the other tests stay as they are.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin/clap_abi.hpp"
#include "testsupport/plugin_probe.hpp"

namespace {

// Records each host interaction in the seen array of a Probe and publishes that array through the
// params extension, so a host can read back its own behaviour. The entry point hands out a
// factory, create_plugin builds one Probe per instance, and get_extension returns static tables
// whose callbacks find their Probe through plugin_data. init does the active probing of the host,
// while the render, timer, editor and main-thread callbacks add to seen as they are called. The
// enumerators must stay in the order of kDescriptors, because create_plugin casts the index of the
// descriptor to Kind.
enum class Kind { Embedded, Floating };

using namespace orvo_probe;

// Entry i names seen[i], so the order must follow the enumerators that index seen. An enumerator
// added without a name would leave a null pointer here, which the parameter info would pass to
// snprintf.
const char* const kSeenNames[SeenCount] = {
    "Main thread calls", "Timer fires",  "First timer id", "Second timer id", "Unknown timer answer",
    "Render sets",       "Render mode",  "Host render",    "Host audio ports", "Editor shows",
    "Title suggested",   "Transient set", "Set width",     "Set height"};

// The closing nullptr ends the list, since CLAP passes no count with it.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, nullptr};
const clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION_INIT, "org.orvo.test.probe", "Test Probe", "Orvo Tests", "", "", "", "1.0.0",
     "reports what the host did", kFeatures},
    {CLAP_VERSION_INIT, "org.orvo.test.probe.floating", "Test Probe Floating", "Orvo Tests", "", "", "", "1.0.0",
     "shows its editor in its own window", kFeatures},
};
constexpr std::uint32_t kCount = sizeof kDescriptors / sizeof kDescriptors[0];

struct Probe {
    // The host holds the address of this member, and its plugin_data points back to the enclosing
    // Probe, so the Probe must stay at one address until destroy.
    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    Kind kind = Kind::Embedded;
    // Doubles, because parameter values are read as doubles; flags are stored as 0 or 1.
    // Everything starts at 0, so an event that did not happen reads as 0.
    std::array<double, SeenCount> seen{};
    // The timer that on_timer counts; CLAP_INVALID_ID means that none is running.
    clap_id fast_timer = CLAP_INVALID_ID;
    bool gui_created = false;
    Display* display = nullptr;
    Window child = 0;
};

Probe* self(const clap_plugin_t* p) { return static_cast<Probe*>(p->plugin_data); }

// The cast is unchecked, so T must be the struct that belongs to id. The result is null when the
// host lacks the extension.
template <class T>
const T* host_extension(const Probe* t, const char* id) {
    return static_cast<const T*>(t->host->get_extension(t->host, id));
}

// ---- extensions -------------------------------------------------------------------------------

// A main stereo input, a stereo side-chain input and a main stereo output.
std::uint32_t ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 2 : 1; }
bool ports_get(const clap_plugin_t*, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    // Two inputs but one output, so index 1 passes for inputs and is refused for outputs. That is
    // why the name below can treat index 1 as the side chain without looking at the direction.
    if (index >= (is_input ? 2u : 1u)) return false;
    // Inputs get ids 0 and 1, and the output gets 10, so an id differs from its index there.
    info->id = is_input ? index : 10;
    std::snprintf(info->name, sizeof info->name, "%s", index == 1 ? "side" : is_input ? "in" : "out");
    info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // No port is offered for in-place processing, so input and output are declared as separate
    // buffers.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts{ports_count, ports_get};

const clap_plugin_params_t kParams{
    [](const clap_plugin_t*) -> std::uint32_t { return SeenCount; },
    [](const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
        if (index >= SeenCount) return false;
        *info = {};
        // Ids run from 1 to SeenCount, one above the index: seen[0] is parameter 1. The value
        // callback subtracts the one again and refuses id 0, which would otherwise wrap around to
        // a huge index.
        info->id = index + 1;
        info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_READONLY;
        std::snprintf(info->name, sizeof info->name, "%s", kSeenNames[index]);
        info->max_value = 1e9;
        return true;
    },
    [](const clap_plugin_t* p, clap_id id, double* out) {
        if (id == 0 || id > SeenCount) return false;
        *out = self(p)->seen[id - 1];
        return true;
    },
    [](const clap_plugin_t*, clap_id, double, char*, std::uint32_t) { return false; },
    [](const clap_plugin_t*, clap_id, const char*, double*) { return false; },
    [](const clap_plugin_t*, const clap_input_events_t*, const clap_output_events_t*) {},
};

const clap_plugin_render_t kRender{
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t* p, clap_plugin_render_mode mode) {
        // Counts each call, even one that repeats the current mode, while RenderMode keeps the
        // latest mode.
        self(p)->seen[RenderSets] += 1;
        self(p)->seen[RenderMode] = mode;
        return true;
    },
};

const clap_plugin_timer_support_t kTimers{[](const clap_plugin_t* p, clap_id id) {
    Probe* t = self(p);
    // The 60-second timer from init ends here, as does a late fire of the fast one after it was
    // stopped, because fast_timer is then CLAP_INVALID_ID. TimerFires therefore stops at 3.
    if (id != t->fast_timer) return;
    // Three fires show the timer runs; then it stops so the host can rest.
    if (++t->seen[TimerFires] >= 3) {
        // The extension needs no null check: fast_timer gets a host id only after init has found
        // this same extension.
        host_extension<clap_host_timer_support_t>(t, CLAP_EXT_TIMER_SUPPORT)->unregister_timer(t->host, id);
        t->fast_timer = CLAP_INVALID_ID;
    }
}};

bool is_x11(const char* api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }
bool floating_kind(const clap_plugin_t* p) { return self(p)->kind == Kind::Floating; }

// Shared by the editor's destroy callback and the plug-in's own, so it must cope with being called
// twice or without an editor. The window goes before the connection it was made on, and clearing
// both fields lets a later set_parent start afresh.
void end_child(Probe* t) {
    if (t->display) {
        if (t->child) XDestroyWindow(t->display, t->child);
        XCloseDisplay(t->display);
    }
    t->display = nullptr;
    t->child = 0;
}

const clap_plugin_gui_t kGui{
    [](const clap_plugin_t* p, const char* api, bool floating) { return is_x11(api) && floating == floating_kind(p); },
    [](const clap_plugin_t* p, const char** api, bool* floating) {
        *api = CLAP_WINDOW_API_X11;
        *floating = floating_kind(p);
        return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) {
        // An embedded probe refuses a floating editor and the other way round, so each descriptor
        // exercises one path in the host.
        if (!is_x11(api) || floating != floating_kind(p)) return false;
        self(p)->gui_created = true;
        return true;
    },
    [](const clap_plugin_t* p) {
        end_child(self(p));
        self(p)->gui_created = false;
    },
    [](const clap_plugin_t*, double) { return true; },
    [](const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
        if (floating_kind(p)) return false;
        *w = 320;
        *h = 200;
        return true;
    },
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    // Sizes in steps of ten pixels.
    [](const clap_plugin_t*, std::uint32_t* w, std::uint32_t* h) {
        *w -= *w % 10;
        *h -= *h % 10;
        return true;
    },
    [](const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) {
        self(p)->seen[SetWidth] = w;
        self(p)->seen[SetHeight] = h;
        return true;
    },
    [](const clap_plugin_t* p, const clap_window_t* window) {
        Probe* t = self(p);
        // One child at a time: a second parent is refused until end_child has cleared the first.
        if (!window || !is_x11(window->api) || t->child) return false;
        t->display = XOpenDisplay(nullptr);
        if (!t->display) return false;
        // X window ids are valid across connections to the same server, so the host's window can
        // be the parent although this connection is the probe's own.
        t->child = XCreateSimpleWindow(t->display, window->x11, 0, 0, 320, 200, 0, 0, 0x30A060);
        XStoreName(t->display, t->child, "orvo test probe editor");
        // Sends the buffered requests now, because no event loop runs on this connection that
        // would do it later.
        XFlush(t->display);
        return true;
    },
    [](const clap_plugin_t* p, const clap_window_t*) {
        self(p)->seen[TransientSet] += 1;
        return true;
    },
    [](const clap_plugin_t* p, const char*) { self(p)->seen[TitleSuggested] += 1; },
    [](const clap_plugin_t* p) {
        Probe* t = self(p);
        // Counted before the check for a child window, so a refused show counts too.
        t->seen[EditorShows] += 1;
        if (t->kind == Kind::Embedded) {
            if (!t->child) return false;
            XMapWindow(t->display, t->child);
            // Waits until the server has handled the mapping, so the window is shown before the
            // host is asked to resize.
            XSync(t->display, False);
            // Once shown, the editor asks to grow; the host applies it on its next idle.
            host_extension<clap_host_gui_t>(t, CLAP_EXT_GUI)->request_resize(t->host, 400, 300);
        }
        return true;
    },
    [](const clap_plugin_t*) { return true; },
};

// ---- the plug-in ------------------------------------------------------------------------------

// The output is the main input plus the side chain, so a test can see both arrive.
clap_process_status process(const clap_plugin_t*, const clap_process_t* process) {
    const std::uint32_t frames = process->frames_count;
    // The side chain is optional: with a single input port sc stays null and the input passes
    // through unchanged. With both, 0.25 on the input and 0.5 on the side give 0.75.
    const bool side = process->audio_inputs_count >= 2;
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* in = process->audio_inputs[0].data32[c];
        const float* sc = side ? process->audio_inputs[1].data32[c] : nullptr;
        float* out = process->audio_outputs[0].data32[c];
        for (std::uint32_t i = 0; i < frames; ++i) out[i] = in[i] + (sc ? sc[i] : 0.0f);
    }
    return CLAP_PROCESS_CONTINUE;
}

const void* get_extension(const clap_plugin_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_RENDER) == 0) return &kRender;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimers;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    return nullptr;
}

// The host is queried here and not in create_plugin, because CLAP allows calls to the host's
// extensions only from init onwards.
bool init(const clap_plugin_t* p) {
    Probe* t = self(p);
    t->seen[HostOffersRender] = t->host->get_extension(t->host, CLAP_EXT_RENDER) != nullptr;
    t->seen[HostOffersAudioPorts] = t->host->get_extension(t->host, CLAP_EXT_AUDIO_PORTS) != nullptr;
    if (const auto* timers = host_extension<clap_host_timer_support_t>(t, CLAP_EXT_TIMER_SUPPORT)) {
        clap_id first = CLAP_INVALID_ID, second = CLAP_INVALID_ID;
        timers->register_timer(t->host, 0, &first);
        // Period 0 asks for the fastest rate the host gives, while 60000 ms is too long to fire in
        // a short run. The second timer is there to compare the two ids.
        timers->register_timer(t->host, 60000, &second);
        t->fast_timer = first;
        t->seen[FirstTimerId] = first;
        t->seen[SecondTimerId] = second;
        // Records as 0 or 1 what the host answers for an id that is neither of the two it is
        // expected to have handed out.
        t->seen[UnknownTimerAnswer] = timers->unregister_timer(t->host, 99);
    }
    if (const auto* log = host_extension<clap_host_log_t>(t, CLAP_EXT_LOG)) {
        log->log(t->host, CLAP_LOG_DEBUG, "probe quiet");
        // 9 lies outside the severities CLAP defines.
        log->log(t->host, 9, "probe odd level");
        // The byte 0xFF cannot occur in valid UTF-8. The space after it also ends the hex escape,
        // which would otherwise swallow the b of the next word.
        log->log(t->host, CLAP_LOG_INFO, "probe \xff bytes");
    }
    // Requested back to back; MainThreadCalls then shows how many callbacks the host made of the
    // three.
    for (int i = 0; i < 3; ++i) t->host->request_callback(t->host);
    return true;
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    for (std::uint32_t i = 0; i < kCount; ++i) {
        if (std::strcmp(id, kDescriptors[i].id) != 0) continue;
        // Owned by the host from here on and freed by the destroy callback below.
        auto* t = new Probe;
        t->host = host;
        t->kind = static_cast<Kind>(i);
        clap_plugin_t& p = t->plugin;
        p.desc = &kDescriptors[i];
        p.plugin_data = t;
        p.init = init;
        p.destroy = [](const clap_plugin_t* p) {
            // The editor may still be open, so its window is closed while the Probe exists. The
            // plugin struct lies inside the Probe, so nothing may use p after the delete.
            end_child(self(p));
            delete self(p);
        };
        p.activate = [](const clap_plugin_t*, double, std::uint32_t, std::uint32_t) { return true; };
        p.deactivate = [](const clap_plugin_t*) {};
        p.start_processing = [](const clap_plugin_t*) { return true; };
        p.stop_processing = [](const clap_plugin_t*) {};
        p.reset = [](const clap_plugin_t*) {};
        p.process = process;
        p.get_extension = get_extension;
        p.on_main_thread = [](const clap_plugin_t* p) { self(p)->seen[MainThreadCalls] += 1; };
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
