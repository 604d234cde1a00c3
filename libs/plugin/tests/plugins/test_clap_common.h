/* What the small C test plug-ins share, each compiled into its own bundle: one stereo main input
 * and output, the filling of the plug-in record, and the bundle's entry over its factory. */
#ifndef ORVO_TEST_CLAP_COMMON_H
#define ORVO_TEST_CLAP_COMMON_H

#include <stdio.h>
#include <string.h>

#include "plugin/clap_abi.hpp"

static uint32_t test_stereo_port_count(const clap_plugin_t* p, bool is_input) {
    (void)p;
    (void)is_input;
    return 1;
}
static bool test_stereo_port_get(const clap_plugin_t* p, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    (void)p;
    if (index != 0) return false;
    memset(info, 0, sizeof *info);
    info->id = is_input ? 0 : 1;
    snprintf(info->name, sizeof info->name, "%s", is_input ? "in" : "out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
static const clap_plugin_audio_ports_t kTestStereoPorts = {test_stereo_port_count, test_stereo_port_get};

/* The plug-in's functions into its record, by the names every test plug-in gives them. */
#define TEST_CLAP_FUNCTIONS(p)                        \
    do {                                              \
        (p)->init = plugin_init;                      \
        (p)->destroy = plugin_destroy;                \
        (p)->activate = plugin_activate;              \
        (p)->deactivate = plugin_deactivate;          \
        (p)->start_processing = plugin_start;         \
        (p)->stop_processing = plugin_stop;           \
        (p)->reset = plugin_reset;                    \
        (p)->process = plugin_process;                \
        (p)->get_extension = plugin_extension;        \
        (p)->on_main_thread = plugin_on_main_thread;  \
    } while (0)

/* The bundle's entry, giving `factory` (a clap_plugin_factory_t). */
#define TEST_CLAP_ENTRY(factory)                                                                              \
    static bool entry_init(const char* path) {                                                                \
        (void)path;                                                                                           \
        return true;                                                                                          \
    }                                                                                                         \
    static void entry_deinit(void) {}                                                                         \
    static const void* entry_factory(const char* id) {                                                        \
        return strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &(factory) : NULL;                                   \
    }                                                                                                         \
    CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entry_init, entry_deinit, entry_factory};

#endif
