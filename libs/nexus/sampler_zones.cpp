#include "nexus/sampler_zones.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "nexus/fxp.hpp"

namespace daw::nexus {

namespace {

constexpr std::size_t kZoneEntryBytes = 40;
// Bounds that only keep a hostile table from making us allocate; real libraries stay far below.
constexpr std::uint32_t kMaxGroups = 1024, kMaxZones = 4096;

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool ok = true;
    template <class T> T take() {
        T v{};
        if (!ok || bytes.size() - at < sizeof(T)) {
            ok = false;
            return v;
        }
        for (std::size_t i = 0; i < sizeof(T); ++i) v = T(v | T(T(bytes[at + i]) << (8 * i)));
        at += sizeof(T);
        return v;
    }
};

Result<LoadedNxsSource> load_source(const std::filesystem::path& path, const ZoneTableLayout& layout) {
    const std::string shown = path.string();
    if (!core::is_valid_utf8(shown)) return fail("NXS filename is not Unicode");
    auto file = read_fxp_file(path, kNxsSampleSizeLimit);
    if (!file) return std::unexpected(file.error());
    auto table = layout(*file);
    if (!table) return std::unexpected(table.error());
    if (table->groups.size() != 1) return fail("live FXP playback requires a single-group NXS");

    LoadedNxsSource out;
    out.path = path;
    std::uint64_t samples = 0;
    for (const SourceZoneEntry& z : table->groups[0]) {
        if (z.frames == 0) continue;
        if (z.sample_rate != 44100 || z.low_key > z.high_key || z.high_key > 127)
            return fail("invalid zone or non-44100 Hz source in live FXP");
        for (unsigned k = z.low_key; k <= z.high_key; ++k)
            if (out.key_zone[k]) return fail("overlapping NXS zones are outside the live FXP profile");
        samples += std::uint64_t(z.frames) * ((z.flags & 2) ? 2 : 1);
        if (samples > kMaxSourceSamples)
            return fail(fmt::format("the NXS source decodes to more than {} samples", kMaxSourceSamples));
        for (unsigned k = z.low_key; k <= z.high_key; ++k) out.key_zone[k] = std::uint8_t(out.zones.size());
        auto zone = source_zones(*file, layout, 0, z.low_key);
        if (!zone) return std::unexpected(zone.error());
        out.zones.push_back(std::move(*zone));
    }
    if (out.zones.empty()) return fail("the NXS source has no playable zones");
    return out;
}

std::unexpected<NexusError> with_path(const std::filesystem::path& path, const NexusError& error) {
    return fail(fmt::format("{}: {}", core::display_path(path), error.text));
}

}  // namespace

Result<NxsZoneTable> read_nxs_zone_table(std::span<const std::uint8_t> file) {
    const auto misfit = [] { return fail("the NXS zone table does not fit the supported layout"); };
    if (file.size() < 12 || std::memcmp(file.data(), "ZONE", 4) != 0) return misfit();
    Reader r{file, 4};
    NxsZoneTable table;
    table.segments = r.take<std::uint32_t>();
    const std::uint32_t groups = r.take<std::uint32_t>();
    if (groups > kMaxGroups) return misfit();
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t zones = r.take<std::uint32_t>();
        if (!r.ok || zones > kMaxZones || (file.size() - r.at) / kZoneEntryBytes < zones) return misfit();
        auto& group = table.groups.emplace_back();
        for (std::uint32_t z = 0; z < zones; ++z) {
            SourceZoneEntry e;
            e.block_offset = r.take<std::uint64_t>();
            e.block_length = r.take<std::uint32_t>();
            e.second_block_offset = r.take<std::uint64_t>();
            e.second_block_length = r.take<std::uint32_t>();
            e.sample_rate = r.take<std::uint32_t>();
            e.frames = r.take<std::uint32_t>();
            e.loop_start = r.take<std::uint32_t>();
            e.root_key = r.take<std::uint8_t>();
            e.low_key = r.take<std::uint8_t>();
            e.high_key = r.take<std::uint8_t>();
            e.flags = r.take<std::uint8_t>();
            group.push_back(e);
        }
    }
    if (!r.ok) return misfit();
    return table;
}

Result<PreparedLayer> prepare_sampler_zones(const LayerSettings& layer, NxsSourceStore& store,
                                            const ZoneTableLayout& layout) {
    if (layer.tempo_synced || (layer.glide.mode != 0 && layer.glide.timing == 2))
        return fail("tempo-dependent OSC or PORT is outside the live FXP profile");
    PreparedLayer out;
    out.settings = layer;
    out.settings.tempo_synced = false;
    std::vector<const SourceSettings*> sources{&layer.main_source};
    for (const auto& extra : layer.extra_sources) sources.push_back(&extra);

    for (const SourceSettings* source : sources) {
        PreparedSource prepared;
        if (const auto* file = std::get_if<NxsFile>(&source->source)) {
            auto found = store.index.find(file->path);
            if (found == store.index.end()) {
                auto loaded = load_source(file->path, layout);
                if (!loaded) return with_path(file->path, loaded.error());
                store.sources.push_back(std::move(*loaded));
                found = store.index.emplace(file->path, store.sources.size() - 1).first;
            }
            prepared.store_index = found->second;
            if (source->unison) {
                for (const PreparedZone& zone : store.sources[found->second].zones) {
                    auto voices = zone_note_voices(*source->unison, zone, zone.low_key, 44100);
                    if (!voices) return with_path(file->path, voices.error());
                }
            }
        } else {
            prepared.builtin = true;
        }
        if (source->level >= 128) return fail("invalid 7-bit level");
        const float pan = source->unison ? 0.0f : float(source->pan);
        const float k = source->level * 0.007874016f;
        const float g = k * k * 1.4142135f;
        const auto gains = pan_law(pan);
        prepared.left_gain = g * gains[0];
        prepared.right_gain = g * gains[1];
        prepared.unison = source->unison;
        prepared.transpose = source->transpose;
        prepared.osc_value_38 = source->osc_value_38;
        out.sources.push_back(prepared);
    }
    return out;
}

}  // namespace daw::nexus
