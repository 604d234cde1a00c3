// Any file must be checked or refused cleanly: no crash, hang or unbounded allocation. An
// accepted container's payload must decode or be refused, and every lookup stays inside it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "nexus/fxp.hpp"
#include "nexus/preset_formats.hpp"
#include "nexus/records.hpp"
#include "nexus/simple_preset.hpp"

namespace nexus = daw::nexus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    auto container = nexus::check_fxp_container(file);
    // The header rules leave little to reach the payload by chance, so the input is also read
    // as a bare payload.
    std::span<const std::uint8_t> payload = file;
    if (container) {
        if (container->payload_offset + container->payload_length != size) std::abort();
        payload = file.subspan(container->payload_offset);
    }
    auto preset = nexus::decode_preset_payload(payload);
    if (!preset) return 0;
    for (const auto& record : preset->records) {
        if (!nexus::record_is_present(*preset, record)) std::abort();
        const auto bytes = nexus::record_data(*preset, record);
        if (bytes.size() != record.length) std::abort();
        if (auto found = nexus::find_record(*preset, record.name);
            !found || found->data() < preset->payload.data() ||
            found->data() + found->size() > preset->payload.data() + preset->payload.size())
            std::abort();
    }
    (void)nexus::preset_revision(*preset);
    // No sample library: a preset that passes every record check stops at its source name.
    const char* library = "/nonexistent-nexus-library";
    (void)nexus::read_preset_revision(*preset, library, 120.0f);
    // Each format reader on any table, whatever revision it claims, so mutations of one format's
    // records reach the others' rules too.
    (void)nexus::read_preset_2_5(*preset, library, 120.0f);
    (void)nexus::read_layered_preset(*preset, library, 120.0f, true);
    for (const std::uint32_t revision : {2000u, 3000u, 3310u, 4000u})
        (void)nexus::read_preset_2_4_3_0(*preset, library, 120.0f, revision);
    return 0;
}
