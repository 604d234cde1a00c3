#include "nexus/live_sampler.hpp"

#include <algorithm>

#include "nexus/fxp.hpp"
#include "nexus/records.hpp"
#include "nexus/simple_preset.hpp"

namespace daw::nexus {

class NexusLiveSampler {
public:
    std::vector<LayerSettings> layers;
    std::uint32_t block_capacity = 0;
};

void NexusSamplerDeleter::operator()(NexusLiveSampler* sampler) const noexcept { delete sampler; }

Result<NexusSamplerPtr> build_nexus_sampler(const std::filesystem::path& preset_path,
                                            const std::filesystem::path& library_root,
                                            [[maybe_unused]] std::uint32_t block_capacity) {
    auto file = read_fxp_file(preset_path, kPresetSizeLimit);
    if (!file) return std::unexpected(file.error());
    auto container = check_fxp_container(*file);
    if (!container) return std::unexpected(container.error());
    const Bytes payload = Bytes(*file).subspan(container->payload_offset, container->payload_length);
    auto decoded = decode_preset_payload(payload);
    if (!decoded) return std::unexpected(decoded.error());
    auto layers = read_preset_revision(*decoded, library_root, 120.0f);
    if (!layers) return std::unexpected(layers.error());
    // The layers read; the voice engine that plays them is not part of this build yet, and a
    // player that cannot sound must not be handed out as if it could.
    return fail("Nexus layer playback is not available in this build");
}

const char* process_sampler_block(NexusLiveSampler&, std::span<const NoteEvent>, std::span<float> left,
                                  std::span<float> right) noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    return nullptr;
}

void reset_sampler(NexusLiveSampler&) noexcept {}

}  // namespace daw::nexus
