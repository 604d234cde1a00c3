#pragma once
// CLAP plug-ins in the host: bundle listing, loading one plug-in into an adapter that serves the
// protocol, the host callbacks a plug-in reaches, and one audio block through a plug-in.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvo_plugin_host/host_block_pieces.hpp"
#include "orvo_plugin_host/host_plugin.hpp"
#include "plugin/clap_abi.hpp"
#include "plugin/shared_block.hpp"

namespace daw::host {

// Longest text read from a plug-in's descriptor or log (its strings have no stated bound).
inline constexpr std::size_t kMaxPluginText = 64 * 1024;
// Most parameters a plug-in may list.
inline constexpr std::uint32_t kMaxParams = 1u << 16;
// Size of the text buffers offered to a plug-in.
inline constexpr std::uint32_t kTextBuffer = 128;

std::expected<std::vector<plugin::PluginDescriptor>, std::string> list_clap_plugins(const std::filesystem::path& bundle);

std::expected<std::unique_ptr<HostedPlugin>, std::string> load_clap_plugin(const std::filesystem::path& path,
                                                                          const std::string& plugin_id,
                                                                          std::uint32_t sample_rate, std::uint32_t max_frames,
                                                                          std::shared_ptr<plugin::HostBlock> block,
                                                                          bool sidechain);

// A plug-in's text: up to its first zero byte (at most kMaxPluginText bytes), invalid UTF-8 replaced.
std::string plugin_text(const char* text, std::size_t limit = kMaxPluginText);

std::optional<plugin::PluginDescriptor> clap_descriptor_info(const std::filesystem::path& bundle,
                                                             const clap_plugin_descriptor_t* descriptor);

// ---- one block (used by the audio thread; exposed for tests) ---------------------------------

struct ClapScratch {
    std::span<float> mono_in;
    std::span<float> mono_out;
    // Every output port of a plug-in with more than one, in port order, the others pointing at
    // channels nobody hears: a plug-in may refuse a block that leaves a port out. Empty: the main only.
    std::span<clap_audio_buffer_t> output_ports = {};
    std::size_t main_output = 0;
    // The same for input ports, the ones not fed (a side-chain nobody routed) silent; the main
    // input is the first port and a routed side-chain the second.
    std::span<clap_audio_buffer_t> input_ports = {};
};
struct ClapSidechain {
    std::span<float> left;
    std::span<float> right;
    bool stereo = false;
};

bool process_clap_block(const clap_plugin_t* plugin, ClapScratch scratch, std::uint32_t input_channels,
                        std::uint32_t output_channels, std::span<float> in_left, std::span<float> in_right,
                        std::span<float> out_left, std::span<float> out_right, const clap_input_events_t* in_events,
                        const clap_output_events_t* out_events, std::uint64_t steady_time,
                        const clap_event_transport_t* transport, std::optional<ClapSidechain> sidechain) noexcept;

// The transport event of a block position (samples) and tempo.
clap_event_transport_t clap_transport(std::uint64_t position, double tempo, double sample_rate) noexcept;

// ---- the merged, time-ordered input of one block -------------------------------------------

inline constexpr std::size_t kMaxMerged = 4096;

enum class NoteInput { None, Clap, Midi, Mpe };

struct MergeEntry {
    std::uint32_t frame = 0;
    std::uint32_t sequence = 0;
    std::uint32_t kind = 0;  // 0 parameter point, 1 note, 2 controller
    std::uint32_t id = 0;    // parameter id or controller number
    double value = 0.0;      // parameter value, note velocity or controller value
    std::uint8_t key = 0, channel = 0;
    bool on = false;
};

// Controllers, notes and parameter points (with ramps between neighbouring points of one
// parameter) into `out`, sorted by frame then insertion; returns how many were kept.
std::size_t merge_block_events(const plugin::HostBlock& block, const plugin::BlockRequest& request,
                               std::span<MergeEntry> out) noexcept;

}  // namespace daw::host
