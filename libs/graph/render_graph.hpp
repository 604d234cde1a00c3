#pragma once
// The render graph: the immutable, routed form of a project that processors run. Source
// preparation fills it from a project; the routing step completes the nodes; it is then shared
// by reference count between the session, the engine and any number of processors.
#include <cstdint>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/effects.hpp"
#include "graph/automation.hpp"
#include "graph/decode.hpp"
#include "graph/node_processor.hpp"
#include "graph/probes.hpp"
#include "model/ids.hpp"

namespace daw::graph {

struct ReferencePlayer;  // the reference recording of a playback graph; only the engine runs it

// One playable piece of a clip.
struct ClipSource {
    SharedAudio audio;              // the source's decoded audio, or the rendered clip
    model::ClipId clip_id;
    std::uint64_t start = 0;        // timeline frame where the piece begins
    std::uint64_t frames = 0;
    std::uint64_t source_frame = 0; // frame of `audio` heard at `start`
    double transpose = 0.0;         // semitones for the real-time pitch shifter
    std::uint64_t clip_start = 0;   // the whole clip's first frame and end frame
    std::uint64_t clip_end = 0;
    std::uint64_t fade_in = 0;
    std::uint64_t fade_out = 0;
    float gain = 1.0f;
};

struct InsertSidechain {
    model::TrackId source;
    bool pre_fader = true;
};

struct InsertNode {
    std::vector<AutomationLane> param_lanes;  // ascending parameter ID
    std::optional<InsertSidechain> sidechain;
    SharedHostedInsert node;
    model::InsertId insert_id;
    std::uint32_t latency = 0;  // frames, at most 262144
    std::string name;           // as errors show it: the plug-in's name, else its ID
};

// The plug-in instance an insert runs (what tells one instance from another across graphs), if any.
inline const void* instance_of(const InsertNode& insert) { return insert.node ? insert.node->instance() : nullptr; }

struct InstrumentNode {
    InsertNode insert;
    MidiSchedule schedule;
};

struct SendLink {
    std::optional<AutomationLane> automation;  // dB
    std::uint64_t target = 0;                  // graph index of the receiving node
    std::uint64_t delay = 0;                   // latency compensation, frames
    float gain = 1.0f;                         // linear
    bool pre_fader = false;
};

struct SidechainTap {
    std::uint64_t consumer = 0;  // graph index of the node owning the insert
    std::uint64_t insert = 0;    // index in the consumer's inserts
    std::uint64_t delay = 0;
    bool pre_fader = true;
};

struct TrackNode {
    std::optional<std::uint64_t> bus_output;  // graph index of the receiving bus; none: the master
    std::optional<double> mono_below_hz;
    std::vector<ClipSource> sources;
    std::vector<InsertNode> inserts;
    std::vector<SendLink> sends;
    std::vector<SidechainTap> sidechain_taps;
    std::vector<dsp::BiquadSection> filters;  // high-pass, low-pass, then EQ sections
    std::optional<InstrumentNode> instrument;
    std::optional<AutomationLane> volume;  // dB
    std::optional<AutomationLane> pan;     // -1..1
    std::optional<AutomationLane> mute;    // 1 = muted
    dsp::CompressorCoefficients compressor = dsp::CompressorCoefficients::identity();
    model::TrackId track_id;
    float mono_pan_left = 0.70710677f;
    float mono_pan_right = 0.70710677f;
    float stereo_pan_left = 1.0f;
    float stereo_pan_right = 1.0f;
    std::uint64_t latency = 0;             // instrument plus all inserts
    std::uint64_t downstream_latency = 0;  // from this node's output to the master output
    std::uint64_t output_delay = 0;        // main-output compensation
    float polarity_left = 1.0f;
    float polarity_right = 1.0f;
    double delay_left = 0.0;
    double delay_right = 0.0;
    float gain = 1.0f;
    bool active = true;
    bool mono = false;
    bool is_bus = false;
    bool no_main_output = false;
    // Left out of the mix (muted, or not heard under a solo) yet run on, as its chain or one it
    // feeds is played behind the graph: when it comes back its hosted plug-ins are in step and hold
    // what a running chain holds, rather than starting their stream from nothing a host's lead
    // late. Routed as if heard, so coming back changes no path. Nothing it gives is heard: it is
    // `silenced` (its output, sends and taps give nothing) where it is muted itself or reaches
    // something heard; otherwise what it feeds is left out too and silences it.
    bool left_out = false;
    bool silenced = false;
};

struct RenderGraph {
    std::vector<TrackNode> tracks;  // graph index order; index tracks.size() is the master
    std::vector<InsertNode> master_inserts;
    std::optional<AutomationLane> master_volume;  // dB
    SharedTrackPeakMeters meters;
    double tempo_bpm = 120.0;
    std::uint64_t end_frame = 0;  // the latest end of any audio or MIDI clip: what a mix renders
    // The latest end of any video clip (muted ones too): a film with nothing under it still plays.
    std::uint64_t video_end_frame = 0;
    std::optional<model::TrackId> live_track;
    std::shared_ptr<LiveMidiLink> live_context;
    std::shared_ptr<LiveInputLink> input_capture;
    // The running recording's tap on one track's output; the processors of this graph feed it on
    // the audio thread, so it never blocks.
    std::optional<model::TrackId> recording_track;
    SharedTrackTap recording_tap;
    std::shared_ptr<ReferencePlayer> reference;
    std::uint32_t sample_rate = 48000;
    float master_gain = 1.0f;
    std::uint8_t beats_per_bar = 4;
    std::uint8_t beat_unit = 4;
};
using SharedRenderGraph = std::shared_ptr<const RenderGraph>;

// How far playback runs: to the end of the sound or of the picture, whichever comes later.
inline std::uint64_t playback_end_frame(const RenderGraph& graph) {
    return graph.end_frame > graph.video_end_frame ? graph.end_frame : graph.video_end_frame;
}

// Mono and stereo pan gains of a pan position (single precision).
struct PanGains {
    float mono_left = 0.0f, mono_right = 0.0f, stereo_left = 0.0f, stereo_right = 0.0f;
};
PanGains pan_gains(float pan);

// 10^(0.05 dB) in single precision; 0 at or below -120 dB.
float db_to_gain(float db);
// The envelope form: 0 at or below -119.99999618530273 dB.
float envelope_db_to_gain(double db);

}  // namespace daw::graph
