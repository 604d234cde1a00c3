// The CLAP binary interface (version 1.2.2), declared from the published interface documentation.
//
// Plain C structs at global scope with the published names, field order and identifier strings, so
// that a bundle built on these declarations loads in any CLAP host and any CLAP plug-in loads here.
// The file compiles as C11 and as C++; the size checks at the bottom pin the layouts that both
// sides of the interface must agree on (x86_64 and aarch64 Linux, default calling convention).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
// Keeps the marked symbol visible in a library built with hidden visibility, so that the loader's
// symbol lookup can still find it.
#define CLAP_EXPORT __attribute__((visibility("default")))
#else
#define CLAP_EXPORT
#endif
#define CLAP_ABI

// ---------------------------------------------------------------------------------------------
// Version

typedef struct clap_version {
    // Three 32-bit fields make 12 bytes, so a struct that goes on with a pointer has 4 bytes of
    // padding after its version on LP64.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 2
// A brace list, usable as the initialiser of a clap_version_t, also for the version member inside
// a larger struct.
#define CLAP_VERSION_INIT {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}

// Every 1.x release is binary compatible; 0.x releases were not.
static inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

typedef uint32_t clap_id;
// Stands for "no id", so a port, parameter or timer must not use it as its own.
#define CLAP_INVALID_ID UINT32_MAX

// Both sizes count bytes with the terminating null, so a name has room for 255. The arrays lie
// inside the info structs: another size would move the fields after them and break the layout
// checks.
#define CLAP_NAME_SIZE 256
#define CLAP_PATH_SIZE 1024

// ---------------------------------------------------------------------------------------------
// Streams (state)

typedef struct clap_istream {
    void *ctx;
    // Returns the number of bytes read, 0 at the end of the stream, -1 on error.
    int64_t(CLAP_ABI *read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

// A write may take fewer bytes than offered, and the caller goes on with the rest: after 600 of
// 1000 bytes the next call passes buffer + 600 and size 400. Reads from a clap_istream_t can be
// short in the same way.
typedef struct clap_ostream {
    void *ctx;
    // Returns the number of bytes written, -1 on error.
    int64_t(CLAP_ABI *write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

// ---------------------------------------------------------------------------------------------
// Events

#define CLAP_CORE_EVENT_SPACE_ID 0

// Must stay the first member of each event struct, because lists pass events as pointers to this
// header. A receiver checks space_id and type before it casts to the full struct, and can copy or
// skip an unknown event by its size.
typedef struct clap_event_header {
    uint32_t size;  // size of the whole event, header included
    uint32_t time;  // sample offset within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values of the header's type field within the core event space. The four note events from on to
// end share clap_event_note, and the two gesture events share clap_event_param_gesture. A note end
// goes from the plug-in to the host, to tell that the voice is finished.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// A -1 in an address field is a wildcard: a note off with key 60 and channel -1 reaches key 60 on
// all channels.
typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id;  // -1 if unspecified
    int16_t port_index;
    int16_t channel;  // 0..15, -1 for any
    int16_t key;      // 0..127, -1 for any
    double velocity;  // 0..1
} clap_event_note_t;

enum {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,
    CLAP_NOTE_EXPRESSION_PAN = 1,
    CLAP_NOTE_EXPRESSION_TUNING = 2,
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};
// A fixed 32-bit integer instead of an enum type, whose width is the compiler's choice; struct
// layouts and call signatures must not depend on that.
typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // The scale depends on expression_id: pan runs from 0 to 1 with 0.5 as the centre, while
    // tuning is an offset in semitones.
    double value;
} clap_event_note_expression_t;

typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave out in clap_param_info, passed back so that it can skip the
    // search for the parameter. It may be null, and then param_id has to be looked up.
    void *cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // In the parameter's own units, between its min_value and max_value, not normalised to 0..1.
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void *cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // An offset on top of the parameter's value, which itself stays as it is: a value of 0.5 with
    // an amount of 0.2 sounds as 0.7.
    double amount;
} clap_event_param_mod_t;

// The begin and end events frame a user's hold on a control, so the host can tell one continuous
// movement from separate value changes.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// The HAS flags tell which groups of fields in clap_event_transport are valid; without its flag a
// field must not be used.
enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// Fixed-point positions: beats and seconds times 2^31.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
// Beat 1.5 is stored as 1.5 * 2147483648 = 3221225472. The LL suffix matters: shifting a 32-bit
// int by 31 would not give a positive 2^31.
#define CLAP_BEATTIME_FACTOR (1LL << 31)
#define CLAP_SECTIME_FACTOR (1LL << 31)

typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // beats per minute
    // Describes a tempo ramp: from 120 with an increment of 0.001, the tempo is 120.256 after 256
    // samples.
    double tempo_inc;  // tempo increment per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    // The event holds a pointer, not the message. Copying header.size bytes copies only the
    // pointer, so a receiver that keeps the event must copy the size bytes behind it as well.
    const uint8_t *buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;

// Valid indexes run from 0 to size - 1, in ascending order of header.time. The list owns the
// events that get returns, so a plug-in that needs one after the process call has to copy it.
typedef struct clap_input_events {
    void *ctx;
    uint32_t(CLAP_ABI *size)(const struct clap_input_events *list);
    const clap_event_header_t *(CLAP_ABI *get)(const struct clap_input_events *list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void *ctx;
    // Returns false when the list did not take the event, for example for want of room. Events
    // should be pushed in order of their time.
    bool(CLAP_ABI *try_push)(const struct clap_output_events *list, const clap_event_header_t *event);
} clap_output_events_t;

// ---------------------------------------------------------------------------------------------
// Audio buffers and processing

typedef struct clap_audio_buffer {
    // Indexed by channel, then by frame. A port's samples are in either data32 or data64.
    float **data32;
    double **data64;
    uint32_t channel_count;
    uint32_t latency;
    // One bit for each channel: 2 (binary 10) says that channel 1 holds a single value throughout
    // the block. It is a hint, and the buffer must still be filled.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// Tells the host whether it must go on calling process. The quiet variant lets it stop once the
// output has gone silent, tail leaves the decision to the tail extension, and sleep means nothing
// is needed until a new event or input arrives.
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
    int64_t steady_time;  // -1 when not available
    uint32_t frames_count;
    // Null when the host runs without a transport, so a plug-in has to check it before use.
    const clap_event_transport_t *transport;
    const clap_audio_buffer_t *audio_inputs;
    clap_audio_buffer_t *audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t *in_events;
    const clap_output_events_t *out_events;
} clap_process_t;

// ---------------------------------------------------------------------------------------------
// Host

typedef struct clap_host {
    clap_version_t clap_version;
    void *host_data;
    const char *name;
    const char *vendor;
    const char *url;
    const char *version;
    // Returns null for an extension the host lacks. Otherwise the caller casts the result to the
    // struct that belongs to the identifier, such as clap_host_params_t for CLAP_EXT_PARAMS.
    const void *(CLAP_ABI *get_extension)(const struct clap_host *host, const char *extension_id);
    void(CLAP_ABI *request_restart)(const struct clap_host *host);
    void(CLAP_ABI *request_process)(const struct clap_host *host);
    // The request functions only ask and return; the host acts later. This one leads to a call of
    // the plug-in's on_main_thread, which is how work leaves the audio thread.
    void(CLAP_ABI *request_callback)(const struct clap_host *host);
} clap_host_t;

// ---------------------------------------------------------------------------------------------
// Plug-in

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char *id;
    const char *name;
    const char *vendor;
    const char *url;
    const char *manual_url;
    const char *support_url;
    const char *version;
    const char *description;
    const char *const *features;  // null-terminated list
} clap_plugin_descriptor_t;

// The calls nest: init, activate, start_processing, process, then stop_processing, deactivate and
// destroy. An instance whose init returned false must still be destroyed.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t *desc;
    void *plugin_data;
    bool(CLAP_ABI *init)(const struct clap_plugin *plugin);
    void(CLAP_ABI *destroy)(const struct clap_plugin *plugin);
    // Until deactivate, each block has between min_frames_count and max_frames_count frames, so
    // buffers can be allocated here and process need not allocate.
    bool(CLAP_ABI *activate)(const struct clap_plugin *plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    void(CLAP_ABI *deactivate)(const struct clap_plugin *plugin);
    bool(CLAP_ABI *start_processing)(const struct clap_plugin *plugin);
    void(CLAP_ABI *stop_processing)(const struct clap_plugin *plugin);
    // Clears sounding voices and buffer contents such as delay lines, but leaves parameter values
    // alone.
    void(CLAP_ABI *reset)(const struct clap_plugin *plugin);
    clap_process_status(CLAP_ABI *process)(const struct clap_plugin *plugin, const clap_process_t *process);
    const void *(CLAP_ABI *get_extension)(const struct clap_plugin *plugin, const char *id);
    void(CLAP_ABI *on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

// Feature strings a descriptor may list.
#define CLAP_PLUGIN_FEATURE_INSTRUMENT "instrument"
#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_EFFECT "note-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_DETECTOR "note-detector"
#define CLAP_PLUGIN_FEATURE_ANALYZER "analyzer"
#define CLAP_PLUGIN_FEATURE_SYNTHESIZER "synthesizer"
#define CLAP_PLUGIN_FEATURE_SAMPLER "sampler"
#define CLAP_PLUGIN_FEATURE_DRUM "drum"
#define CLAP_PLUGIN_FEATURE_DRUM_MACHINE "drum-machine"
#define CLAP_PLUGIN_FEATURE_FILTER "filter"
#define CLAP_PLUGIN_FEATURE_EQUALIZER "equalizer"
#define CLAP_PLUGIN_FEATURE_REVERB "reverb"
#define CLAP_PLUGIN_FEATURE_DELAY "delay"
#define CLAP_PLUGIN_FEATURE_COMPRESSOR "compressor"
#define CLAP_PLUGIN_FEATURE_LIMITER "limiter"
#define CLAP_PLUGIN_FEATURE_UTILITY "utility"
#define CLAP_PLUGIN_FEATURE_MONO "mono"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"
#define CLAP_PLUGIN_FEATURE_SURROUND "surround"

// ---------------------------------------------------------------------------------------------
// Factory and entry

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

// Descriptors can be read without creating an instance, which is enough to list what a bundle
// holds. create_plugin takes the descriptor's id, and the instance it returns is not usable until
// its own init has succeeded.
typedef struct clap_plugin_factory {
    uint32_t(CLAP_ABI *get_plugin_count)(const struct clap_plugin_factory *factory);
    const clap_plugin_descriptor_t *(CLAP_ABI *get_plugin_descriptor)(const struct clap_plugin_factory *factory,
                                                                      uint32_t index);
    const clap_plugin_t *(CLAP_ABI *create_plugin)(const struct clap_plugin_factory *factory,
                                                   const clap_host_t *host, const char *plugin_id);
} clap_plugin_factory_t;

// The exported symbol is a variable of this struct, not a function. The host calls init before
// get_factory, and deinit last, once all instances are destroyed.
typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    bool(CLAP_ABI *init)(const char *plugin_path);
    void(CLAP_ABI *deinit)(void);
    const void *(CLAP_ABI *get_factory)(const char *factory_id);
} clap_plugin_entry_t;

// The one symbol a bundle exports.
#define CLAP_ENTRY_SYMBOL "clap_entry"

// ---------------------------------------------------------------------------------------------
// Extension: audio ports

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

// Single bits that combine in clap_audio_port_info.flags. A main port, if there is one, stands at
// index 0 of its direction.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char *port_type;  // CLAP_PORT_MONO, CLAP_PORT_STEREO or null
    // The id of a port in the other direction that may share this port's buffer, or
    // CLAP_INVALID_ID if there is none.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
    // Inputs and outputs are numbered separately, so index 0 can exist once for each value of
    // is_input.
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, bool is_input, clap_audio_port_info_t *info);
} clap_plugin_audio_ports_t;

// Names may change while the plug-in is active; the other changes alter what process receives and
// need it deactivated first.
enum {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    bool(CLAP_ABI *is_rescan_flag_supported)(const clap_host_t *host, uint32_t flag);
    void(CLAP_ABI *rescan)(const clap_host_t *host, uint32_t flags);
} clap_host_audio_ports_t;

// ---------------------------------------------------------------------------------------------
// Extension: note ports

#define CLAP_EXT_NOTE_PORTS "clap.note-ports"

// supported_dialects is a mask of these bits, while preferred_dialect holds just one of them: a
// port that takes CLAP and MIDI reports 3 and may prefer 1.
enum clap_note_dialect {
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);
    bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, bool is_input, clap_note_port_info_t *info);
} clap_plugin_note_ports_t;

enum {
    CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

typedef struct clap_host_note_ports {
    uint32_t(CLAP_ABI *supported_dialects)(const clap_host_t *host);
    void(CLAP_ABI *rescan)(const clap_host_t *host, uint32_t flags);
} clap_host_note_ports_t;

// ---------------------------------------------------------------------------------------------
// Extension: parameters

#define CLAP_EXT_PARAMS "clap.params"

// The PER flags narrow down what automation or modulation can address, and go together with the
// general flag for it. An enum parameter must also be stepped.
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void *cookie;
    char name[CLAP_NAME_SIZE];
    // A path that groups parameters for display, with "/" between its levels, such as
    // "Filter/Envelope".
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// get_info goes by position, from 0 to count - 1; the other calls go by the stable id found there.
// Positions may change after a rescan, so saved data has to refer to ids.
typedef struct clap_plugin_params {
    uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
    bool(CLAP_ABI *get_info)(const clap_plugin_t *plugin, uint32_t param_index, clap_param_info_t *param_info);
    bool(CLAP_ABI *get_value)(const clap_plugin_t *plugin, clap_id param_id, double *out_value);
    bool(CLAP_ABI *value_to_text)(const clap_plugin_t *plugin, clap_id param_id, double value, char *out_buffer,
                                  uint32_t out_buffer_capacity);
    bool(CLAP_ABI *text_to_value)(const clap_plugin_t *plugin, clap_id param_id, const char *param_value_text,
                                  double *out_value);
    // Exchanges parameter events while process is not being called. It must not run at the same
    // time as process.
    void(CLAP_ABI *flush)(const clap_plugin_t *plugin, const clap_input_events_t *in,
                          const clap_output_events_t *out);
} clap_plugin_params_t;

// RESCAN_ALL covers changes to the parameter list itself and is allowed only while the plug-in is
// deactivated.
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
    void(CLAP_ABI *rescan)(const clap_host_t *host, clap_param_rescan_flags flags);
    void(CLAP_ABI *clear)(const clap_host_t *host, clap_id param_id, clap_param_clear_flags flags);
    void(CLAP_ABI *request_flush)(const clap_host_t *host);
} clap_host_params_t;

// ---------------------------------------------------------------------------------------------
// Extension: state

#define CLAP_EXT_STATE "clap.state"

// The plug-in alone defines the bytes; the host stores them unread and gives the same bytes back
// to load.
typedef struct clap_plugin_state {
    bool(CLAP_ABI *save)(const clap_plugin_t *plugin, const clap_ostream_t *stream);
    bool(CLAP_ABI *load)(const clap_plugin_t *plugin, const clap_istream_t *stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
    // Needed for changes the host cannot see otherwise; a parameter change that it receives as an
    // event already implies a changed state.
    void(CLAP_ABI *mark_dirty)(const clap_host_t *host);
} clap_host_state_t;

// ---------------------------------------------------------------------------------------------
// Extension: latency, tail, render

#define CLAP_EXT_LATENCY "clap.latency"

// Counted in samples. The value must hold still while the plug-in is active, so a change goes
// through a restart.
typedef struct clap_plugin_latency {
    uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_latency_t;

#define CLAP_EXT_TAIL "clap.tail"

// How many samples the plug-in goes on sounding after its input ends; INT32_MAX or more means
// without end.
typedef struct clap_plugin_tail {
    uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_tail_t;

#define CLAP_EXT_RENDER "clap.render"

enum {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

// Offline rendering may run faster or slower than real time. A plug-in tied to hardware reports a
// hard requirement and cannot switch to it.
typedef struct clap_plugin_render {
    bool(CLAP_ABI *has_hard_realtime_requirement)(const clap_plugin_t *plugin);
    bool(CLAP_ABI *set)(const clap_plugin_t *plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

// ---------------------------------------------------------------------------------------------
// Extension: log and thread check (host side)

#define CLAP_EXT_LOG "clap.log"

enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log {
    void(CLAP_ABI *log)(const clap_host_t *host, clap_log_severity severity, const char *msg);
} clap_host_log_t;

#define CLAP_EXT_THREAD_CHECK "clap.thread-check"

// Meant for checks that a function was called on the thread its contract names; the answer is
// about the calling thread.
typedef struct clap_host_thread_check {
    bool(CLAP_ABI *is_main_thread)(const clap_host_t *host);
    bool(CLAP_ABI *is_audio_thread)(const clap_host_t *host);
} clap_host_thread_check_t;

// ---------------------------------------------------------------------------------------------
// Extension: timers and file descriptors (the main-thread run loop on Linux)

#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

typedef struct clap_plugin_timer_support {
    void(CLAP_ABI *on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

// The host picks the id and writes it through timer_id; the same value comes back in on_timer and
// is needed to unregister.
typedef struct clap_host_timer_support {
    bool(CLAP_ABI *register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
    bool(CLAP_ABI *unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"

enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    void(CLAP_ABI *on_fd)(const clap_plugin_t *plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// A descriptor is registered once. modify_fd then replaces its whole flag set, so flags that
// should stay have to be passed again.
typedef struct clap_host_posix_fd_support {
    bool(CLAP_ABI *register_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI *modify_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI *unregister_fd)(const clap_host_t *host, int fd);
} clap_host_posix_fd_support_t;

// ---------------------------------------------------------------------------------------------
// Extension: editor (gui)

#define CLAP_EXT_GUI "clap.gui"

#define CLAP_WINDOW_API_WIN32 "win32"
#define CLAP_WINDOW_API_COCOA "cocoa"
#define CLAP_WINDOW_API_X11 "x11"
#define CLAP_WINDOW_API_WAYLAND "wayland"

typedef void *clap_hwnd;
typedef void *clap_nsview;
// Matches the unsigned long that Xlib uses for window ids, which is 8 bytes on LP64.
typedef unsigned long clap_xwnd;

typedef struct clap_window {
    const char *api;
    // api tells which member is valid; ptr gives the same storage for an API without a member of
    // its own.
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void *ptr;
    };
} clap_window_t;

// The ratio counts only when preserve_aspect_ratio is set; 16 and 9 then keep a width of 1600 at a
// height of 900.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// create comes before the calls that need an editor, and destroy ends it. An embedded editor is
// then given its scale, size and parent before show; a floating one uses set_transient and
// suggest_title instead.
typedef struct clap_plugin_gui {
    bool(CLAP_ABI *is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);
    bool(CLAP_ABI *get_preferred_api)(const clap_plugin_t *plugin, const char **api, bool *is_floating);
    bool(CLAP_ABI *create)(const clap_plugin_t *plugin, const char *api, bool is_floating);
    void(CLAP_ABI *destroy)(const clap_plugin_t *plugin);
    bool(CLAP_ABI *set_scale)(const clap_plugin_t *plugin, double scale);
    bool(CLAP_ABI *get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
    bool(CLAP_ABI *can_resize)(const clap_plugin_t *plugin);
    bool(CLAP_ABI *get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);
    // Rewrites width and height to the nearest size the editor can take, without resizing it;
    // set_size does that afterwards.
    bool(CLAP_ABI *adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
    bool(CLAP_ABI *set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);
    bool(CLAP_ABI *set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);
    bool(CLAP_ABI *set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);
    void(CLAP_ABI *suggest_title)(const clap_plugin_t *plugin, const char *title);
    bool(CLAP_ABI *show)(const clap_plugin_t *plugin);
    bool(CLAP_ABI *hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
    void(CLAP_ABI *resize_hints_changed)(const clap_host_t *host);
    bool(CLAP_ABI *request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);
    bool(CLAP_ABI *request_show)(const clap_host_t *host);
    bool(CLAP_ABI *request_hide)(const clap_host_t *host);
    // With was_destroyed true, the host still has to call the editor's destroy to acknowledge it.
    void(CLAP_ABI *closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

#ifdef __cplusplus
}  // extern "C"
#endif

// Layouts both sides of the interface depend on (LP64).
#if defined(__LP64__) || defined(_LP64)
#ifdef __cplusplus
#define CLAP_ABI_CHECK_(cond, msg) static_assert(cond, msg)
#else
// C11 spells the compile-time check as a keyword of its own; static_assert is the C++ form.
#define CLAP_ABI_CHECK_(cond, msg) _Static_assert(cond, msg)
#endif
CLAP_ABI_CHECK_(sizeof(clap_event_header_t) == 16, "event header");
// The fields end at byte 26, and 6 bytes of padding bring velocity to its 8-byte boundary at 32.
CLAP_ABI_CHECK_(sizeof(clap_event_note_t) == 40, "note event");
CLAP_ABI_CHECK_(sizeof(clap_event_note_expression_t) == 40, "note expression event");
// param_id ends at byte 20, so cookie starts at 24. key ends at 42, so value starts at 48 and ends
// at 56.
CLAP_ABI_CHECK_(sizeof(clap_event_param_value_t) == 56, "param value event");
CLAP_ABI_CHECK_(sizeof(clap_event_param_mod_t) == 56, "param mod event");
// Padding follows flags at byte 20; nine 8-byte fields run from 24 to 96, and the bar number and
// time signature fill the last 8.
CLAP_ABI_CHECK_(sizeof(clap_event_transport_t) == 104, "transport event");
// The three data bytes end at 21, and the header's 4-byte alignment rounds the struct up to 24.
CLAP_ABI_CHECK_(sizeof(clap_event_midi_t) == 24, "midi event");
CLAP_ABI_CHECK_(sizeof(clap_event_midi_sysex_t) == 40, "midi sysex event");
// Two bytes of padding after port_index put data at 20. With no 8-byte member, the size of 36
// needs no further rounding.
CLAP_ABI_CHECK_(sizeof(clap_event_midi2_t) == 36, "midi2 event");
CLAP_ABI_CHECK_(sizeof(clap_audio_buffer_t) == 32, "audio buffer");
CLAP_ABI_CHECK_(sizeof(clap_process_t) == 64, "process");
// The 12-byte version is padded to 16, and nine pointers of 8 bytes add 72.
CLAP_ABI_CHECK_(sizeof(clap_host_t) == 88, "host");
CLAP_ABI_CHECK_(sizeof(clap_plugin_t) == 96, "plugin");
CLAP_ABI_CHECK_(sizeof(clap_plugin_descriptor_t) == 88, "descriptor");
CLAP_ABI_CHECK_(sizeof(clap_plugin_entry_t) == 40, "entry");
// 16 bytes up to the end of cookie, 256 for name, 1024 for module and 24 for the three doubles.
CLAP_ABI_CHECK_(sizeof(clap_param_info_t) == 1320, "param info");
// channel_count ends at 268, so port_type starts at 272; in_place_pair ends at 284 and is padded
// to 288.
CLAP_ABI_CHECK_(sizeof(clap_audio_port_info_t) == 288, "audio port info");
CLAP_ABI_CHECK_(sizeof(clap_note_port_info_t) == 268, "note port info");
CLAP_ABI_CHECK_(sizeof(clap_window_t) == 16, "window");
CLAP_ABI_CHECK_(sizeof(clap_gui_resize_hints_t) == 12, "resize hints");
// A function added, removed or left out changes this count. Two functions in swapped places would
// still pass, so the order has to be kept by hand.
CLAP_ABI_CHECK_(sizeof(clap_plugin_gui_t) == 15 * sizeof(void *), "gui vtable");
#undef CLAP_ABI_CHECK_
#endif
