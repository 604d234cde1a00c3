/* A CLAP effect that writes every call of its host into a log file (ORVO_LOGGER_LOG names it),
 * one line each, "main" or "audio" first for the thread it came on. It behaves as plug-ins that
 * follow the interface closely do:
 * - "Gain" (id 1) glides to a new value over 256 samples while processing and jumps to it when
 *   not; its main thread learns the value only in on_main_thread, which the audio thread asks for;
 * - "Latency" (id 2) asks the host for a restart, and the latency reported is the one of the last
 *   activation; an activation for offline rendering adds 1000 samples;
 * - "Meter" (id 3) is read-only and reported after every block; note-offs end their voices with
 *   a note-end event;
 * - ORVO_LOGGER_ABORT set to "init" or "process" makes it log a warning and abort there.
 * The second plug-in is the same with a hard real-time requirement. */
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_clap_common.h"

enum { kGain = 1, kLatency = 2, kMeter = 3, kGlide = 256 };

typedef struct Logger {
    clap_plugin_t plugin;
    const clap_host_t* host;
    pthread_t main_thread;
    int hard_realtime;
    int offline;           /* render mode asked for */
    int active_offline;    /* render mode of the activation */
    /* Set by the audio thread while the main thread reads them (on_main_thread, parameter
     * values, activation), as a plug-in's two threads share what they hand each other. */
    _Atomic int processing;
    _Atomic double gain_target;
    double gain_now, gain_shown;
    _Atomic double latency_target;
    unsigned latency_active;
    _Atomic int restart_asked;
} Logger;

static pthread_mutex_t g_log_mutex = PTHREAD_MUTEX_INITIALIZER;

static Logger* self_of(const clap_plugin_t* p) { return (Logger*)p->plugin_data; }

static void log_line(const Logger* l, const char* format, ...) {
    const char* path = getenv("ORVO_LOGGER_LOG");
    if (!path || !*path) return;
    pthread_mutex_lock(&g_log_mutex);
    FILE* f = fopen(path, "a");
    if (f) {
        va_list args;
        va_start(args, format);
        fputs(pthread_equal(pthread_self(), l->main_thread) ? "main " : "audio ", f);
        vfprintf(f, format, args);
        fputc('\n', f);
        va_end(args);
        fclose(f);
    }
    pthread_mutex_unlock(&g_log_mutex);
}

static void host_log(const Logger* l, clap_log_severity severity, const char* text) {
    const clap_host_log_t* log = (const clap_host_log_t*)l->host->get_extension(l->host, CLAP_EXT_LOG);
    if (log && log->log) log->log(l->host, severity, text);
}

static void abort_if_asked(const Logger* l, const char* where) {
    const char* asked = getenv("ORVO_LOGGER_ABORT");
    if (!asked || strcmp(asked, where) != 0) return;
    host_log(l, CLAP_LOG_WARNING, "the logger says hello");
    abort();
}

/* ---- parameters ------------------------------------------------------------------------- */

static void take_param(Logger* l, const clap_event_header_t* h, const char* how) {
    if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) return;
    const clap_event_param_value_t* e = (const clap_event_param_value_t*)h;
    log_line(l, "%s param %u %.6g at %u%s", how, e->param_id, e->value, h->time, l->processing ? "" : " stopped");
    if (e->param_id == kGain) {
        l->gain_target = e->value;
        if (!l->processing) l->gain_now = e->value;
    } else if (e->param_id == kLatency && e->value != l->latency_target) {
        l->latency_target = e->value;
        l->restart_asked = 1;
    } else {
        return;
    }
    l->host->request_callback(l->host);
}

static uint32_t params_count(const clap_plugin_t* p) {
    (void)p;
    return 3;
}

static bool params_info(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
    (void)p;
    if (index >= 3) return false;
    memset(info, 0, sizeof *info);
    static const char* const names[] = {"Gain", "Latency", "Meter"};
    static const double maxima[] = {1.0, 4096.0, 1.0};
    static const double defaults[] = {1.0, 0.0, 0.0};
    info->id = index + 1;
    info->flags = index == 2 ? CLAP_PARAM_IS_READONLY : CLAP_PARAM_IS_AUTOMATABLE | (index == 1 ? CLAP_PARAM_IS_STEPPED : 0);
    snprintf(info->name, sizeof info->name, "%s", names[index]);
    info->min_value = 0.0;
    info->max_value = maxima[index];
    info->default_value = defaults[index];
    return true;
}

static bool params_value(const clap_plugin_t* p, clap_id id, double* value) {
    const Logger* l = self_of(p);
    if (id == kGain) *value = l->gain_shown;
    else if (id == kLatency) *value = l->latency_target;
    else if (id == kMeter) *value = 0.0;
    else return false;
    return true;
}

static bool params_text(const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t size) {
    (void)p;
    if (id < 1 || id > 3) return false;
    snprintf(out, size, "%.4f", value);
    return true;
}

static bool params_parse(const clap_plugin_t* p, clap_id id, const char* text, double* value) {
    (void)p;
    if (id < 1 || id > 3) return false;
    *value = atof(text);
    return true;
}

static void params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    (void)out;
    Logger* l = self_of(p);
    const uint32_t n = in ? in->size(in) : 0;
    log_line(l, "flush %u%s", n, l->processing ? "" : " stopped");
    for (uint32_t i = 0; i < n; ++i) take_param(l, in->get(in, i), "flush");
}

static const clap_plugin_params_t kParams = {params_count, params_info,  params_value,
                                             params_text,  params_parse, params_flush};

/* ---- state, latency, render, ports ------------------------------------------------------- */

static bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
    const Logger* l = self_of(p);
    log_line(l, "state.save %.6g", l->gain_shown);
    return stream->write(stream, &l->gain_shown, sizeof l->gain_shown) == (int64_t)sizeof l->gain_shown;
}

static bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
    Logger* l = self_of(p);
    double v = 0.0;
    if (stream->read(stream, &v, sizeof v) != (int64_t)sizeof v) return false;
    l->gain_shown = l->gain_target = l->gain_now = v;
    log_line(l, "state.load %.6g", v);
    return true;
}

static const clap_plugin_state_t kState = {state_save, state_load};

static uint32_t latency_get(const clap_plugin_t* p) { return self_of(p)->latency_active; }
static const clap_plugin_latency_t kLatencyExt = {latency_get};

static bool render_hard(const clap_plugin_t* p) { return self_of(p)->hard_realtime != 0; }
static bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
    Logger* l = self_of(p);
    log_line(l, "render.set %d", mode);
    l->offline = mode == CLAP_RENDER_OFFLINE;
    return true;
}
static const clap_plugin_render_t kRender = {render_hard, render_set};

static uint32_t note_count(const clap_plugin_t* p, bool is_input) {
    (void)p;
    return is_input ? 1 : 0;
}
static bool note_get(const clap_plugin_t* p, uint32_t index, bool is_input, clap_note_port_info_t* info) {
    (void)p;
    if (index != 0 || !is_input) return false;
    memset(info, 0, sizeof *info);
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    snprintf(info->name, sizeof info->name, "notes");
    return true;
}
static const clap_plugin_note_ports_t kNotePorts = {note_count, note_get};

/* ---- the plug-in ------------------------------------------------------------------------- */

static bool plugin_init(const clap_plugin_t* p) {
    Logger* l = self_of(p);
    l->main_thread = pthread_self();
    log_line(l, "init");
    abort_if_asked(l, "init");
    return true;
}

static void plugin_destroy(const clap_plugin_t* p) {
    log_line(self_of(p), "destroy");
    free(self_of(p));
}

static bool plugin_activate(const clap_plugin_t* p, double rate, uint32_t min_frames, uint32_t max_frames) {
    Logger* l = self_of(p);
    l->active_offline = l->offline;
    l->latency_active = (unsigned)l->latency_target + (l->offline ? 1000u : 0u);
    l->restart_asked = 0;
    log_line(l, "activate %.0f %u %u%s", rate, min_frames, max_frames, l->offline ? " offline" : "");
    return true;
}

static void plugin_deactivate(const clap_plugin_t* p) { log_line(self_of(p), "deactivate"); }

static bool plugin_start(const clap_plugin_t* p) {
    Logger* l = self_of(p);
    l->processing = 1;
    log_line(l, "start_processing");
    return true;
}

static void plugin_stop(const clap_plugin_t* p) {
    Logger* l = self_of(p);
    l->processing = 0;
    log_line(l, "stop_processing");
}

static void plugin_reset(const clap_plugin_t* p) { log_line(self_of(p), "reset"); }

static void push_note_end(const clap_process_t* process, const clap_event_note_t* off) {
    clap_event_note_t end = *off;
    end.header.type = CLAP_EVENT_NOTE_END;
    process->out_events->try_push(process->out_events, &end.header);
}

static void push_meter(const Logger* l, const clap_process_t* process) {
    clap_event_param_value_t e;
    memset(&e, 0, sizeof e);
    e.header.size = sizeof e;
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.param_id = kMeter;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = fabs(l->gain_now);
    process->out_events->try_push(process->out_events, &e.header);
}

static clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* process) {
    Logger* l = self_of(p);
    abort_if_asked(l, "process");
    const uint32_t frames = process->frames_count;
    const uint32_t events = process->in_events->size(process->in_events);
    uint32_t next = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        while (next < events) {
            const clap_event_header_t* h = process->in_events->get(process->in_events, next);
            if (h->time > i) break;
            take_param(l, h, l->active_offline ? "process offline" : "process");
            if (h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_NOTE_OFF)
                push_note_end(process, (const clap_event_note_t*)h);
            ++next;
        }
        const double step = 1.0 / kGlide;
        const double d = l->gain_target - l->gain_now;
        l->gain_now = fabs(d) <= step ? l->gain_target : l->gain_now + (d > 0 ? step : -step);
        for (uint32_t c = 0; c < 2; ++c)
            process->audio_outputs[0].data32[c][i] = (float)(process->audio_inputs[0].data32[c][i] * l->gain_now);
    }
    for (; next < events; ++next) take_param(l, process->in_events->get(process->in_events, next), "process");
    push_meter(l, process);
    if (l->restart_asked) {
        l->restart_asked = 0;
        l->host->request_restart(l->host);
    }
    return CLAP_PROCESS_CONTINUE;
}

static const void* plugin_extension(const clap_plugin_t* p, const char* id) {
    (void)p;
    if (!strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
    if (!strcmp(id, CLAP_EXT_STATE)) return &kState;
    if (!strcmp(id, CLAP_EXT_LATENCY)) return &kLatencyExt;
    if (!strcmp(id, CLAP_EXT_RENDER)) return &kRender;
    if (!strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kTestStereoPorts;
    if (!strcmp(id, CLAP_EXT_NOTE_PORTS)) return &kNotePorts;
    return NULL;
}

/* The main thread's view follows what the audio thread took; a restart asked for between blocks
 * (a latency set while nothing plays) is asked for from here. */
static void plugin_on_main_thread(const clap_plugin_t* p) {
    Logger* l = self_of(p);
    l->gain_shown = l->gain_target;
    log_line(l, "on_main_thread %.6g", l->gain_shown);
    if (l->restart_asked && !l->processing) {
        l->restart_asked = 0;
        l->host->request_restart(l->host);
    }
}

/* ---- factory and entry ------------------------------------------------------------------- */

static const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, NULL};
static const clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION_INIT, "org.orvo.test.logger", "Test Logger", "Orvo Tests", "", "", "", "1.0.0",
     "logs what the host calls", kFeatures},
    {CLAP_VERSION_INIT, "org.orvo.test.logger.realtime", "Test Logger Realtime", "Orvo Tests", "", "", "", "1.0.0",
     "logs what the host calls and must run in real time", kFeatures},
};

static uint32_t factory_count(const clap_plugin_factory_t* f) {
    (void)f;
    return 2;
}

static const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t* f, uint32_t index) {
    (void)f;
    return index < 2 ? &kDescriptors[index] : NULL;
}

static const clap_plugin_t* factory_create(const clap_plugin_factory_t* f, const clap_host_t* host, const char* id) {
    (void)f;
    for (uint32_t i = 0; i < 2; ++i) {
        if (strcmp(id, kDescriptors[i].id) != 0) continue;
        Logger* l = (Logger*)calloc(1, sizeof(Logger));
        if (!l) return NULL;
        l->host = host;
        l->main_thread = pthread_self();
        l->hard_realtime = i == 1;
        l->gain_target = l->gain_now = l->gain_shown = 1.0;
        clap_plugin_t* p = &l->plugin;
        p->desc = &kDescriptors[i];
        p->plugin_data = l;
        TEST_CLAP_FUNCTIONS(p);
        return p;
    }
    return NULL;
}

static const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

TEST_CLAP_ENTRY(kFactory)
