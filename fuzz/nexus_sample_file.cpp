// A sample library file must be read or refused cleanly: its zone table, and every zone it
// describes decoded within the file's bounds.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "nexus/sampler_zones.hpp"

namespace nexus = daw::nexus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    auto table = nexus::read_nxs_zone_table(file);
    if (!table || table->groups.empty()) return 0;
    for (unsigned key = 0; key < 128; key += 7) {
        auto zone = nexus::source_zones(file, nexus::read_nxs_zone_table, 0, key);
        if (!zone) continue;
        if (zone->right && zone->right->size() != zone->left.size()) std::abort();
        if (zone->looped && zone->loop_start >= zone->left.size()) std::abort();
    }
    return 0;
}
