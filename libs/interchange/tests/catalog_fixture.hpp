#pragma once
// Catalog entries for the tests that match plug-ins: the four fields matching reads.
#include <filesystem>
#include <string>

#include "tools/plugin_identity.hpp"

namespace daw::interchange::testing {
using namespace daw::tools;

inline PluginDescriptor installed(model::PluginFormat format, std::filesystem::path path, std::string id, std::string name) {
    PluginDescriptor d;
    d.format = format;
    d.path = std::move(path);
    d.id = std::move(id);
    d.name = std::move(name);
    return d;
}

}  // namespace daw::interchange::testing
