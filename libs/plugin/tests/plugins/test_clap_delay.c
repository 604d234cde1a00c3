/* A CLAP effect whose latency is real: it delays its input by the latency of its activation,
 * 240 samples for real-time rendering and 1200 for offline rendering (the render mode it was last
 * given before the activation), as a plug-in with a longer look-ahead offline does. Its state is
 * four fixed bytes. */
#include <stdlib.h>
#include <string.h>

#include "test_clap_common.h"

enum { kRealTimeDelay = 240, kOfflineDelay = 1200 };

typedef struct Delay {
    clap_plugin_t plugin;
    int offline;     /* render mode asked for */
    uint32_t delay;  /* of the activation */
    uint32_t at;
    float line[2][kOfflineDelay];
} Delay;

static Delay* self_of(const clap_plugin_t* p) { return (Delay*)p->plugin_data; }

static uint32_t latency_get(const clap_plugin_t* p) { return self_of(p)->delay; }
static const clap_plugin_latency_t kLatencyExt = {latency_get};

static bool render_hard(const clap_plugin_t* p) {
    (void)p;
    return false;
}
static bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
    self_of(p)->offline = mode == CLAP_RENDER_OFFLINE;
    return true;
}
static const clap_plugin_render_t kRender = {render_hard, render_set};

static bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
    (void)p;
    return stream->write(stream, "DLY1", 4) == 4;
}
static bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
    (void)p;
    char bytes[4];
    return stream->read(stream, bytes, 4) == 4 && memcmp(bytes, "DLY1", 4) == 0;
}
static const clap_plugin_state_t kState = {state_save, state_load};

static bool plugin_init(const clap_plugin_t* p) {
    (void)p;
    return true;
}
static void plugin_destroy(const clap_plugin_t* p) { free(self_of(p)); }
static void plugin_reset(const clap_plugin_t* p) {
    Delay* d = self_of(p);
    memset(d->line, 0, sizeof d->line);
    d->at = 0;
}
static bool plugin_activate(const clap_plugin_t* p, double rate, uint32_t min_frames, uint32_t max_frames) {
    (void)rate;
    (void)min_frames;
    (void)max_frames;
    Delay* d = self_of(p);
    d->delay = d->offline ? kOfflineDelay : kRealTimeDelay;
    plugin_reset(p);
    return true;
}
static void plugin_deactivate(const clap_plugin_t* p) { (void)p; }
static bool plugin_start(const clap_plugin_t* p) {
    (void)p;
    return true;
}
static void plugin_stop(const clap_plugin_t* p) { (void)p; }

static clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* process) {
    Delay* d = self_of(p);
    for (uint32_t i = 0; i < process->frames_count; ++i) {
        for (uint32_t c = 0; c < 2; ++c) {
            const float in = process->audio_inputs[0].data32[c][i];
            process->audio_outputs[0].data32[c][i] = d->line[c][d->at];
            d->line[c][d->at] = in;
        }
        d->at = (d->at + 1) % d->delay;
    }
    return CLAP_PROCESS_CONTINUE;
}

static const void* plugin_extension(const clap_plugin_t* p, const char* id) {
    (void)p;
    if (!strcmp(id, CLAP_EXT_LATENCY)) return &kLatencyExt;
    if (!strcmp(id, CLAP_EXT_RENDER)) return &kRender;
    if (!strcmp(id, CLAP_EXT_STATE)) return &kState;
    if (!strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kTestStereoPorts;
    return NULL;
}

static void plugin_on_main_thread(const clap_plugin_t* p) { (void)p; }

static const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, NULL};
static const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT, "org.orvo.test.delay", "Test Delay", "Orvo Tests", "", "", "", "1.0.0",
    "delays by its latency, which is longer offline", kFeatures};

static uint32_t factory_count(const clap_plugin_factory_t* f) {
    (void)f;
    return 1;
}
static const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t* f, uint32_t index) {
    (void)f;
    return index == 0 ? &kDescriptor : NULL;
}
static const clap_plugin_t* factory_create(const clap_plugin_factory_t* f, const clap_host_t* host, const char* id) {
    (void)f;
    (void)host;
    if (strcmp(id, kDescriptor.id) != 0) return NULL;
    Delay* d = (Delay*)calloc(1, sizeof(Delay));
    if (!d) return NULL;
    d->delay = kRealTimeDelay;
    clap_plugin_t* p = &d->plugin;
    p->desc = &kDescriptor;
    p->plugin_data = d;
    TEST_CLAP_FUNCTIONS(p);
    return p;
}
static const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

TEST_CLAP_ENTRY(kFactory)
