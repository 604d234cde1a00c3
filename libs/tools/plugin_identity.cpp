#include "tools/plugin_identity.hpp"

#include <array>

#include "core/unicode.hpp"

namespace daw::tools {

std::optional<std::string> vst3_class_id_swapped(std::string_view id) {
    if (id.size() != 32) return std::nullopt;
    for (char c : id)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    static constexpr std::array<std::size_t, 16> kOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    out.reserve(32);
    for (std::size_t piece : kOrder) out.append(id.substr(piece * 2, 2));
    return out;
}

const PluginDescriptor* find_catalog_plugin(const std::vector<PluginDescriptor>& catalog, model::PluginFormat format,
                                            std::string_view id, std::string_view name) {
    if (!id.empty()) {
        const std::optional<std::string> swapped = vst3_class_id_swapped(id);
        for (const PluginDescriptor& entry : catalog) {
            if (entry.format != format) continue;
            if (core::equal_ascii_nocase(entry.id, id) || (swapped && core::equal_ascii_nocase(entry.id, *swapped)))
                return &entry;
        }
        // Another plug-in that shares the name would be handed a state it cannot read.
        return nullptr;
    }
    for (const PluginDescriptor& entry : catalog)
        if (entry.format == format && core::equal_ascii_nocase(entry.name, name)) return &entry;
    return nullptr;
}

}  // namespace daw::tools
