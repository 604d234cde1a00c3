#pragma once
// The readers of the older single-layer formats (2.5 and the revisions rewritten into it) and of
// the layered 2.7 format, each turning a decoded preset into the layers the player plays.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nexus/simple_preset.hpp"

namespace daw::nexus {

Result<LayerSettings> read_preset_2_5(const DecodedPreset& preset, const std::filesystem::path& root,
                                      float tempo_bpm);
// Revisions 2000 to 4000: the table rewritten into the 2.5 shape, then read as 2.5.
Result<LayerSettings> read_preset_2_4_3_0(const DecodedPreset& preset, const std::filesystem::path& root,
                                          float tempo_bpm, std::uint32_t revision);

// A layer LFO record the player can ignore.
bool check_layer_fx_record(Bytes record, bool filter_on);

// One layer of a 2.7 preset as read before its settings are built.
struct LayerSources {
    std::string prefix;  // LAY{n}_
    unsigned layer = 0;
    std::vector<std::pair<std::string, Bytes>> oscillators;  // OSC{j} and its 68 bytes, route order
    AmpSettings amplifier;
    GlideSettings glide;
    bool filter_on = false;
    bool several_sources = false;
};

Result<LayerSources> read_layer_sources(const DecodedPreset& preset, unsigned layer, bool several_sources);
Result<SampleSource> resolve_osc_source(bool builtin_allowed, const std::filesystem::path& root, Bytes osc);
// Every record is used by a read layer, neutral, or ignored by the player.
Result<void> check_layered_records(const DecodedPreset& preset, const std::vector<unsigned>& active_layers,
                                   const std::vector<LayerSources>& layers);
Result<std::vector<LayerSettings>> read_layered_preset(const DecodedPreset& preset,
                                                       const std::filesystem::path& root, float tempo_bpm,
                                                       bool several_sources);
Result<LayerSettings> read_single_layer_2700(const DecodedPreset& preset, const std::filesystem::path& root,
                                             float tempo_bpm);

}  // namespace daw::nexus
