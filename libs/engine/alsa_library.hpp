#pragma once
// The sound system's library, opened when a device, a device list or the MIDI ports are first
// wanted rather than by the loader at start (see core/shared_library.hpp).
#include <alloca.h>
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstring>

#include "core/shared_library.hpp"

namespace daw::engine {

#define DAW_ALSA_FUNCTIONS(X)                                                                                        \
    X(snd_device_name_free_hint) X(snd_device_name_get_hint) X(snd_device_name_hint) X(snd_lib_error_set_handler)     \
    X(snd_midi_event_decode) X(snd_midi_event_free) X(snd_midi_event_new) X(snd_midi_event_no_status) X(snd_pcm_close) \
    X(snd_pcm_delay) X(snd_pcm_drop) X(snd_pcm_hw_params) X(snd_pcm_hw_params_any) X(snd_pcm_hw_params_free)          \
    X(snd_pcm_hw_params_get_buffer_size) X(snd_pcm_hw_params_get_buffer_size_max)                                     \
    X(snd_pcm_hw_params_get_buffer_size_min) X(snd_pcm_hw_params_get_channels_max)                                    \
    X(snd_pcm_hw_params_get_channels_min) X(snd_pcm_hw_params_get_period_size) X(snd_pcm_hw_params_get_rate_max)      \
    X(snd_pcm_hw_params_get_rate_min) X(snd_pcm_hw_params_malloc) X(snd_pcm_hw_params_set_access)                     \
    X(snd_pcm_hw_params_set_buffer_size_near) X(snd_pcm_hw_params_set_channels) X(snd_pcm_hw_params_set_format)       \
    X(snd_pcm_hw_params_set_period_size_near) X(snd_pcm_hw_params_set_rate) X(snd_pcm_hw_params_test_format)          \
    X(snd_pcm_open) X(snd_pcm_prepare) X(snd_pcm_readi) X(snd_pcm_recover) X(snd_pcm_start) X(snd_pcm_sw_params)       \
    X(snd_pcm_sw_params_current) X(snd_pcm_sw_params_set_avail_min) X(snd_pcm_sw_params_set_start_threshold)          \
    X(snd_pcm_sw_params_sizeof) X(snd_pcm_wait) X(snd_pcm_writei) X(snd_seq_client_id)                                \
    X(snd_seq_client_info_get_client) X(snd_seq_client_info_set_client) X(snd_seq_client_info_sizeof) X(snd_seq_close) \
    X(snd_seq_connect_from) X(snd_seq_create_simple_port) X(snd_seq_event_input) X(snd_seq_event_input_pending)       \
    X(snd_seq_open) X(snd_seq_poll_descriptors) X(snd_seq_poll_descriptors_count) X(snd_seq_port_info_get_capability) \
    X(snd_seq_port_info_get_name) X(snd_seq_port_info_get_port) X(snd_seq_port_info_set_client)                       \
    X(snd_seq_port_info_set_port) X(snd_seq_port_info_sizeof) X(snd_seq_query_next_client) X(snd_seq_query_next_port) \
    X(snd_seq_set_client_name) X(snd_strerror)

struct AlsaFunctions {
    DAW_ALSA_FUNCTIONS(DAW_LIBRARY_MEMBER)
};

// Throws std::runtime_error when the library cannot be opened.
const AlsaFunctions& alsa();

}  // namespace daw::engine

// The library's own alloca helpers ask it for the sizes; these take them from the table instead.
#undef snd_pcm_sw_params_alloca
#undef snd_seq_client_info_alloca
#undef snd_seq_port_info_alloca
#define DAW_ALSA_ALLOCA(ptr, type)                                                                   \
    do {                                                                                           \
        const std::size_t daw_alsa_size = ::daw::engine::alsa().type##_sizeof();                     \
        *ptr = static_cast<type##_t*>(alloca(daw_alsa_size));                                        \
        std::memset(*ptr, 0, daw_alsa_size);                                                         \
    } while (0)
#define snd_pcm_sw_params_alloca(ptr) DAW_ALSA_ALLOCA(ptr, snd_pcm_sw_params)
#define snd_seq_client_info_alloca(ptr) DAW_ALSA_ALLOCA(ptr, snd_seq_client_info)
#define snd_seq_port_info_alloca(ptr) DAW_ALSA_ALLOCA(ptr, snd_seq_port_info)
