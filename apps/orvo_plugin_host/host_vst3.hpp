#pragma once
// VST3 plug-ins in the host: module scan and loading one plug-in into an adapter.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvo_plugin_host/host_plugin.hpp"
#include "plugin/shared_block.hpp"

namespace daw::host {

std::expected<std::vector<plugin::PluginDescriptor>, std::string> scan_vst3_bundle(const std::filesystem::path& bundle);

std::expected<std::unique_ptr<HostedPlugin>, std::string> create_vst3_plugin(const std::filesystem::path& path,
                                                                            const std::string& plugin_id,
                                                                            std::uint32_t sample_rate, std::uint32_t max_frames,
                                                                            std::shared_ptr<plugin::HostBlock> block,
                                                                            bool sidechain);

}  // namespace daw::host
