#include "orvo_plugin_host/host_vst3.hpp"

namespace daw::host {

std::expected<std::vector<plugin::PluginDescriptor>, std::string> scan_vst3_bundle(const std::filesystem::path&) {
    return std::unexpected(std::string("VST3 bundles are not supported yet"));
}

std::expected<std::unique_ptr<HostedPlugin>, std::string> create_vst3_plugin(const std::filesystem::path&, const std::string&,
                                                                            std::uint32_t, std::uint32_t,
                                                                            std::shared_ptr<plugin::HostBlock>, bool) {
    return std::unexpected(std::string("VST3 bundles are not supported yet"));
}

}  // namespace daw::host
