#include "nexus/simple_preset.hpp"

#include "nexus/preset_formats.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::nexus {

namespace {

constexpr std::uint32_t kRevision450 = 0x40500;
constexpr std::uint32_t kRevision454 = 0x40504;
constexpr std::uint32_t kRevision5414 = 0x5040E;

bool tempo_in_range(float bpm) { return bpm >= 1.0f && bpm <= 1000.0f; }

Result<void> check_unique_names(const DecodedPreset& preset) {
    std::set<std::string_view> seen;
    for (const auto& record : preset.records)
        if (!seen.insert(record.name).second)
            return fail(fmt::format("duplicate FXP record {}", record.name));
    return {};
}

bool all_zero(Bytes b, std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + from, b.begin() + to, [](std::uint8_t x) { return x == 0; });
}

bool is_neutral_fxgq_fxpr2(Bytes b) {
    if (b.size() != 2242 || !all_zero(b, 0, 2113) || b[2241] != 0) return false;
    for (std::size_t at = 2113; at < 2241; at += 4)
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 0x14 || b[at + 3] != 0x64) return false;
    return true;
}

bool is_neutral_arp_parameters(Bytes b) { return b.size() == 46 && b[32] == 0; }

// One record against the profile's whitelist: a known name in an allowed state.
bool whitelisted(std::string_view name, Bytes b, SamplerProfile profile, const std::string& prefix,
                 const std::string& osc_digit) {
    const bool v45 = profile == SamplerProfile::V4_5;
    if (name == "FXG10_DLY") return v45 && b.size() == 24;
    if (name == "FXG10_REV") return v45 && b.size() == 32;
    if (name == "FXG10_PROP") return b.size() == 65 && b[64] == 1;
    if (name == "FXG10_FXPR") return v45 && check_fx_slot_names(b);
    if (name == "FXGQ_FXPR2") return !v45 && is_neutral_fxgq_fxpr2(b);
    if (name == "PRESET_PROP" || name == "PRESET_PORT" || name == "PRESET_ENDIA" ||
        name == "PRESET_VERSI")
        return true;
    if (name == "PRST_ARP_PAR") return is_neutral_arp_parameters(b);
    if (name == "PRST_ARP_PAT") return b.size() == 1536;
    if (name == "OSC" + osc_digit || name == "OSC_NAME" + osc_digit) return true;
    if (name == "OSC_MATRI" + osc_digit) return b.size() == 1 && b[0] == 0;
    if (!name.starts_with(prefix)) return false;
    const std::string_view suffix = name.substr(prefix.size());
    if (suffix == "AMP" || suffix == "PROP" || suffix == "SRCS" || suffix == "PORT") return true;
    if (suffix == "ARP4") return is_neutral_arp_parameters(b);
    if (suffix == "ARPP4") return b.size() == 1536;
    if (suffix == "FILTER" || suffix == "FILTER2") return b.size() == 17 && b[0] == 0;
    if (suffix == "FLT_RT") return b.size() == 2 && b[0] == 0x00 && b[1] == 0x40;
    return false;
}

Result<LayerSettings> read_profile(const DecodedPreset& preset, const std::filesystem::path& root,
                                   float tempo_bpm, std::uint32_t revision, SamplerProfile profile) {
    const bool v45 = profile == SamplerProfile::V4_5;

    const auto layer = find_layer_record(preset, 0, 16);
    if (!layer) return fail("no sampler layer defined");
    if (find_layer_record(preset, *layer + 1, 16)) return fail("more than one layer defined");
    const std::string prefix = layer_prefix(*layer);

    auto preset_prop = require_record(preset, "PRESET_PROP", 252);
    if (!preset_prop) return std::unexpected(preset_prop.error());
    const Bytes pp = *preset_prop;
    if (!all_zero(pp, 0, 28) || u32_le(pp, 28) != revision || pp[34] != 0 ||
        !all_zero(pp, 182, 252))
        return fail("unsupported PRESET_PROP configuration");

    const std::string prop_name = prefix + "PROP";
    const Bytes lp = *find_record(preset, prop_name);
    const std::size_t prop_size = v45 ? 72 : 73;
    if (lp.size() != prop_size || lp[0] != 1 || lp[1] != 1 || lp[2] != 0 || lp[3] != 0 ||
        lp[4] != 100 || !all_zero(lp, 36, 69) || lp[70] != (v45 ? 0 : 16) ||
        !all_zero(lp, 71, lp.size()))
        return fail(fmt::format("unsupported {} configuration", prop_name));

    auto srcs = require_record(preset, prefix + "SRCS", 64);
    if (!srcs) return std::unexpected(srcs.error());
    const auto first = std::find_if(srcs->begin(), srcs->end(), [](std::uint8_t b) { return b != 0; });
    if (first == srcs->end() || *first != 1) return fail("expected one enabled sampler in layer routing");
    const std::size_t j = std::size_t(first - srcs->begin());
    if (j >= 16 || !std::all_of(first + 1, srcs->end(), [](std::uint8_t b) { return b == 0; }))
        return fail("multiple or unsupported oscillator routes");
    const std::string osc_digit = fmt::format("{:X}", j);

    auto osc = require_record(preset, "OSC" + osc_digit, v45 ? 90 : 100);
    if (!osc) return std::unexpected(osc.error());
    if (auto ok = check_osc_record(*osc, profile); !ok) return std::unexpected(ok.error());

    auto amp = read_amplifier_record(preset, *layer, false);
    if (!amp) return std::unexpected(amp.error());
    if (!*amp) return fail("sampler layer has no active amplifier");

    auto glide = read_port_record(preset, *layer);
    if (!glide) return std::unexpected(glide.error());

    for (const auto& record : preset.records)
        if (!whitelisted(record.name, record_data(preset, record), profile, prefix, osc_digit))
            return fail(fmt::format("unsupported FXP record or configuration: {}", record.name));

    if (!find_record(preset, "FXG10_PROP")) return fail("missing master bus FXG10_PROP");
    if (!v45 && !find_record(preset, "FXGQ_FXPR2"))
        return fail("5.4.14 sampler profile requires a neutral FXGQ_FXPR2");

    auto name_field = require_record(preset, "OSC_NAME" + osc_digit, 128);
    if (!name_field) return std::unexpected(name_field.error());
    const std::string_view name = text_before_nul(*name_field);
    if (auto bad = utf8_error_text(name)) return fail(*bad);
    auto path = nxs_source_name_check(root, name);
    if (!path) return std::unexpected(path.error());

    auto unison = read_unison_record(*osc, revision);
    if (!unison) return std::unexpected(unison.error());

    const Bytes o = *osc;
    LayerSettings out;
    if (o[64] == 1) {
        const std::int16_t clock = std::int16_t(o[66] | o[67] << 8);
        if (clock < 0) return fail("invalid sample clock tempo");
        out.tempo_synced = true;
        out.tempo_ratio = tempo_bpm / float(clock == 0 ? 100 : clock);
    }

    const auto& f = (*amp)->fields;
    auto envelope = check_envelope_range({f[7], f[8], f[9], f[10], f[11]});
    if (!envelope) return std::unexpected(envelope.error());

    out.main_source = SourceSettings{
        .source = NxsFile{*path},
        .unison = unison->unison,
        .pan = unison->pan,
        .level = o[35],
        .transpose = o[37],
        .osc_value_38 = o[38],
    };
    out.glide = *glide;
    out.tempo_bpm = tempo_bpm;
    out.random_seed = kPlayerRandomSeed;
    out.preset_value_52 = std::uint16_t(pp[52] | pp[53] << 8);
    out.amplifier = **amp;
    out.amp_envelope = *envelope;
    out.preset_value_32 = pp[32];
    out.master_volume = pp[33];
    out.layer_value_69 = lp[69];
    return out;
}

bool ends_badly(std::string_view part) { return part.back() == ' ' || part.back() == '.'; }

}  // namespace

Result<void> check_osc_record(Bytes osc, SamplerProfile profile) {
    for (std::size_t i = 0; i < osc.size(); ++i) {
        const unsigned v = osc[i];
        bool ok = false;
        if ((i >= 3 && i <= 38) || (i >= 41 && i <= 44) || i == 66 || i == 67) ok = true;
        else if (i == 40 || i == 57) ok = v == 100;
        else if (i == 47 || i == 51) ok = v == 127;
        else if (i == 50 || i == 84) ok = v == 1;
        else if (i == 64 || i == 86) ok = v <= 1;
        else if (i == 82) ok = v == 128;
        else if (i == 97) ok = v == (profile == SamplerProfile::V5_4_14 ? 48u : 0u);
        else ok = v == 0;
        if (!ok) return fail(fmt::format("unsupported sampler OSC field [{}] = {}", i, v));
    }
    return {};
}

Result<std::filesystem::path> nxs_source_name_check(const std::filesystem::path& root,
                                                    std::string_view name) {
    const auto slash = name.find('/');
    if (slash == std::string_view::npos) return fail("NXS source must include its library namespace");
    const std::string ns = core::ascii_lower(name.substr(0, slash));
    if (ns == "osc") return fail("generator oscillator is outside the sampler profile");

    if (name.find_first_of(":\\") != std::string_view::npos) return fail("unsafe NXS source name");
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return fail("unsafe NXS source name");
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F)
            return fail("unsafe NXS source name");
    }
    for (std::size_t from = 0;;) {
        const auto to = name.find('/', from);
        const auto part = name.substr(from, to == std::string_view::npos ? name.npos : to - from);
        if (part.empty() || ends_badly(part)) return fail("unsafe NXS source name");
        if (to == std::string_view::npos) break;
        from = to + 1;
    }

    // A missing sample is mended in the library, so its errors name the library beside the sample.
    const std::string library = core::display_path(root);
    std::error_code ec;
    const auto samples = std::filesystem::canonical(root / "Samples", ec);
    if (ec) return fail(fmt::format("sample library {}: {}", library, ec.message()));
    const auto file = std::filesystem::canonical(samples / (std::string(name) + ".nxs"), ec);
    if (ec) return fail(fmt::format("NXS source {} in the sample library {}: {}", name, library, ec.message()));
    const auto rel = file.lexically_relative(samples);
    const bool inside = !rel.empty() && *rel.begin() != ".." && rel != ".";
    if (!inside || !std::filesystem::is_regular_file(file, ec))
        return fail(fmt::format("NXS source {} must be a file inside the sample library {}", name, library));
    return file;
}

Result<LayerSettings> read_simple_preset(const DecodedPreset& preset,
                                         const std::filesystem::path& root, float tempo_bpm) {
    if (!tempo_in_range(tempo_bpm)) return fail("tempo must be in 1..=1000 BPM");
    auto revision = preset_revision(preset);
    if (!revision) return std::unexpected(revision.error());
    if (auto unique = check_unique_names(preset); !unique) return std::unexpected(unique.error());
    switch (*revision) {
        case 2000: case 2300: case 2400: case 3000: case 3300: case 3310: case 3400: case 3450:
        case 4000:
            return read_preset_2_4_3_0(preset, root, tempo_bpm, *revision);
        case 2500: return read_preset_2_5(preset, root, tempo_bpm);
        case kRevision2700: return read_single_layer_2700(preset, root, tempo_bpm);
        case kRevision450: case kRevision454:
            return read_profile(preset, root, tempo_bpm, *revision, SamplerProfile::V4_5);
        case kRevision5414:
            return read_profile(preset, root, tempo_bpm, *revision, SamplerProfile::V5_4_14);
        default:
            return fail(fmt::format("FXP revision {:#x} is outside the supported sampler profile",
                                    *revision));
    }
}

Result<std::vector<LayerSettings>> read_preset_revision(const DecodedPreset& preset,
                                                        const std::filesystem::path& root,
                                                        float tempo_bpm) {
    auto revision = preset_revision(preset);
    if (!revision) return std::unexpected(revision.error());
    if (*revision == kRevision2700) {
        if (auto unique = check_unique_names(preset); !unique) return std::unexpected(unique.error());
        if (!tempo_in_range(tempo_bpm)) return fail("tempo must be in 1..=1000 BPM");
        return read_layered_preset(preset, root, tempo_bpm, true);
    }
    auto layer = read_simple_preset(preset, root, tempo_bpm);
    if (!layer) return std::unexpected(layer.error());
    return std::vector<LayerSettings>{std::move(*layer)};
}

}  // namespace daw::nexus
