// Presets of the layered 2.7 format: up to sixteen layers, each routing one or (for live
// playback) several oscillators, plus octave copies of oscillators as further sources.
#include <algorithm>
#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include "nexus/preset_formats.hpp"

namespace daw::nexus {

namespace {

// Required value of the little-endian number at offset 28 of PRESET_PROP.
constexpr std::uint32_t kLayeredPresetProp = 2500;

bool all_zero(Bytes b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Layer numbers come out in ascending order, which is also the order of the layers that
// read_layered_preset returns.
std::vector<unsigned> active_layers(const DecodedPreset& preset) {
    std::vector<unsigned> out;
    for (unsigned n = 0; n < 16; ++n)
        if (layer_is_active(preset, n)) out.push_back(n);
    return out;
}

// Turns one oscillator record into a playable source. It indexes the record directly, so the
// record must already have its full 68 bytes, as read_layer_sources ensures.
Result<SourceSettings> source_settings(bool builtin_allowed, const std::filesystem::path& root, Bytes osc) {
    auto unison = read_unison_record(osc, kRevision2700);
    if (!unison) return std::unexpected(unison.error());
    auto source = resolve_osc_source(builtin_allowed, root, osc);
    if (!source) return std::unexpected(source.error());
    // Unison is accepted for sample files only; a built-in wave with unison is refused.
    if (unison->unison && std::holds_alternative<BuiltInSine>(*source))
        return fail("unison of built-in waves is not measured");
    return SourceSettings{
        .source = *source, .unison = unison->unison, .pan = unison->pan, .level = osc[35], .transpose = osc[37],
        .osc_value_38 = osc[38]};
}

// Second pass over a layer, run once the whole preset has been accepted. It resolves the sources
// that read_layer_sources collected and joins them with preset-wide values: tempo, cutoff
// modulation and limiter are the same for each layer. The first problem ends the build.
Result<LayerSettings> build_layer_settings(const LayerSources& sources, const std::filesystem::path& root,
                                           float tempo_bpm, Bytes preset_prop, std::int8_t cutoff_modulation,
                                           const std::optional<LegacyLimiterSettings>& limiter,
                                           const DecodedPreset& preset) {
    // Built-in waves are allowed only together with several sources per layer.
    const bool builtins = sources.several_sources;
    const std::string filter_name = sources.prefix + "FILTER";
    auto filter_record = require_record(preset, filter_name, 17);
    if (!filter_record) return std::unexpected(filter_record.error());
    auto filter = check_layer_filter(*filter_record, cutoff_modulation);
    if (!filter) return fail(fmt::format("{}: {}", filter_name, filter.error().text));
    if (filter->type_code != kFilterOff && sources.glide.mode != 0)
        return fail(fmt::format("{} with a mono mode is not measured", filter_name));

    LayerSettings out;
    // Starts at 1 because the first oscillator becomes the main source further down.
    for (std::size_t i = 1; i < sources.oscillators.size(); ++i) {
        auto extra = source_settings(builtins, root, sources.oscillators[i].second);
        if (!extra) return std::unexpected(extra.error());
        out.extra_sources.push_back(std::move(*extra));
    }
    // Covers the first oscillator too, since it can also have an octave copy. The copies are added
    // after the further oscillators, so extra_sources holds first the routed oscillators and then
    // the copies.
    for (const auto& [name, osc] : sources.oscillators) {
        if (osc[56] != 1) continue;
        auto unison = read_unison_record(osc, kRevision2700);
        if (!unison) return std::unexpected(unison.error());
        if (unison->unison) return fail("the octave copy OSC [56] with unison is not measured");
        auto source = resolve_osc_source(builtins, root, osc);
        if (!source) return std::unexpected(source.error());
        // The copy shares the sample and pan of its oscillator but has its own level byte. It
        // plays 12 higher, capped at 127: a transpose of 60 becomes 72, and 116 or more becomes
        // 127.
        out.extra_sources.push_back(SourceSettings{
            .source = *source, .unison = std::nullopt, .pan = unison->pan, .level = osc[57],
            .transpose = std::uint8_t(osc[37] >= 116 ? 127 : osc[37] + 12), .osc_value_38 = osc[38]});
    }
    auto main = source_settings(builtins, root, sources.oscillators.front().second);
    if (!main) return std::unexpected(main.error());
    const auto& f = sources.amplifier.fields;
    // Bytes 7 to 11 go through the same conversion as the filter envelope, so the sustain is
    // squared here as well.
    auto envelope = check_envelope_range({f[7], f[8], f[9], f[10], f[11]});
    if (!envelope) return std::unexpected(envelope.error());

    out.main_source = std::move(*main);
    out.legacy_limiter = limiter;
    out.glide = sources.glide;
    out.tempo_bpm = tempo_bpm;
    out.random_seed = kPlayerRandomSeed;
    out.preset_value_52 = preset_prop[52];
    out.amplifier = sources.amplifier;
    out.amp_envelope = *envelope;
    out.preset_value_32 = preset_prop[32];
    out.master_volume = preset_prop[33];
    out.filter = *filter;
    return out;
}

// A layer suffix of a read layer against the layered profile.
bool layer_record_accepted(std::string_view s, Bytes b, bool filter_on) {
    // Two-letter suffixes are settled here completely: one that is neither BB nor TG is refused
    // and never reaches the tests below.
    if (s.size() == 2) {
        if (s == "BB") return b.size() == 5 && b[0] == 0;
        if (s == "TG") return b.size() == 52 && b[32] == 0;
        return false;
    }
    // Accepted without a look at the bytes, because read_layer_sources has already read these four
    // for the layer.
    if (s == "AMP" || s == "PROP" || s == "SRCS" || s == "PORT") return true;
    if (s == "REV" || s == "DLY") return b.size() == 8;
    if (s == "EQ0" || s == "EQ1") return b.size() == 8 && b[0] == 0;
    if (s == "ARP") return b.size() == 172 && b[32] == 0;
    if (s == "KEYZ") return b.size() == 2 && b[0] == 0 && b[1] == 127;
    if (s == "IFX0" || s == "IFX1") return b.size() == 2 && all_zero(b);
    if (s == "FILTER") return b.size() == 17;
    // What is acceptable here depends on whether the layer's filter is on.
    if (s == "LFO0" || s == "LFO1") return check_layer_fx_record(b, filter_on);
    // Reached by IFX names other than IFX0 and IFX1, which must be all zero; the rest pass with
    // any contents.
    return s.starts_with("IFX");
}

// Decides whether one record can be played or ignored without changing the sound from what is
// supported. The first matching rule wins, so exact names and narrow rules must stay above the
// broad prefixes that would otherwise accept them. A name that matches no rule is refused, so a
// new kind of record needs a rule here.
bool record_accepted(std::string_view name, Bytes b, const std::vector<unsigned>& active,
                     const std::vector<LayerSources>& layers) {
    for (const std::string_view free : {"PRESET_ENDIA", "PRESET_VERSI", "PRESET_LIMIT", "PRESET_IMPUL", "PRESET_PROP",
                                        "PRESET_PORT", "MASTER_REV", "MASTER_DLY"})
        if (name == free) return true;
    if (name.starts_with("PRESET_MM")) return b.size() == 20 && b[0] <= 2;
    if (name.starts_with("FEATURE_M")) return b.size() == 8 && all_zero(b);
    // Either switched off, or one of the types 5, 6 and 7 with a zero 16-bit value at offset 4.
    if (name.starts_with("OUTPUT_EQ"))
        return b.size() == 8 && (b[0] == 0 || ((b[1] == 5 || b[1] == 6 || b[1] == 7) && u16_le(b, 4) == 0));
    if (name == "MASTER_FLT") return b.size() == 4 && b[0] == 0;
    // Must stay above the next line, which accepts the remaining PRESET_FX records whatever they
    // contain.
    if (is_slot_name(name, "PRESET_FX", "0123")) return b.size() == 2 && all_zero(b);
    if (name.starts_with("PRESET_FX")) return true;
    if (name == "AMP_MOD" || name == "FILTER_MOD") return b.size() == 8 && all_zero(b.subspan(1));
    if (name == "VIBRATO" || name == "PITCHBEND") return b.size() == 3;
    if (name == "PRESET_TG") return b.size() == 52 && b[32] == 0;
    if (name == "PRESET_ARP") return b.size() == 172 && b[32] == 0;
    if (name == "PRESET_LFO0" || name == "PRESET_LFO1") return b.size() == 5 && all_zero(b);
    // Tells whether a layer that was read routes the named oscillator.
    const auto played = [&](std::string_view osc_name) {
        for (const auto& layer : layers)
            for (const auto& [n, _] : layer.oscillators)
                if (n == osc_name) return true;
        return false;
    };
    // The bytes of a routed oscillator were already checked in read_layer_sources.
    if (played(name)) return true;
    // The text after the nine letters names the oscillator, so OSC_MATRI3 belongs to OSC3. Its
    // record must be a single zero byte when that oscillator is played; otherwise the next rule
    // lets it through.
    if (name.starts_with("OSC_MATRI") && played("OSC" + std::string(name.substr(9))))
        return b.size() == 1 && b[0] == 0;
    // Only oscillators that no layer plays, and their matrix records, are left at this point, so
    // their contents do not matter.
    if (name.starts_with("OSC")) return true;
    // Records of active layers get the strict per-suffix check. This has to come before the LAY
    // rule below, which is meant for the layers that are not played.
    for (const auto& layer : layers)
        if (name.starts_with(layer.prefix))
            return layer_record_accepted(name.substr(layer.prefix.size()), b, layer.filter_on);
    if (name.starts_with("LAY")) {
        if (name.size() < 4 || !std::isxdigit(static_cast<unsigned char>(name[3]))) return true;
        // The character was just tested as a hex digit, so the conversion cannot throw; LAYA gives
        // 10.
        const unsigned n = unsigned(std::stoul(std::string(1, name[3]), nullptr, 16));
        // Records of an inactive layer are accepted unread. One that names an active layer but was
        // not caught by its prefix above is refused.
        return std::find(active.begin(), active.end(), n) == active.end();
    }
    return false;
}

}  // namespace

// Reads the source name from the 32 bytes at offset 3 and decides between a built-in wave and a
// sample file. With built-in waves not allowed, a name starting with OSC/ takes the file path like
// any other name. The name must be valid UTF-8 before it is used in a path or an error text.
Result<SampleSource> resolve_osc_source(bool builtin_allowed, const std::filesystem::path& root, Bytes osc) {
    const std::string_view name = text_before_nul(osc.subspan(3, 32));
    if (auto bad = utf8_error_text(name)) return fail(*bad);
    if (builtin_allowed && name.starts_with("OSC/")) {
        if (name == "OSC/BASIC_SINE") return BuiltInSine{};
        return fail(fmt::format("built-in wave {} is not measured", name));
    }
    auto path = nxs_source_name_check(root, name);
    if (!path) return std::unexpected(path.error());
    return NxsFile{*path};
}

// First pass over a layer: collects its routed oscillators, amplifier, glide and filter switch
// without resolving a sample file. The result also tells check_layered_records which oscillators
// and name prefixes are in use, so it has to exist for each active layer before that check runs.
Result<LayerSources> read_layer_sources(const DecodedPreset& preset, unsigned layer, bool several_sources) {
    LayerSources out;
    out.layer = layer;
    out.prefix = layer_prefix(layer);
    out.several_sources = several_sources;
    const std::string prop_name = out.prefix + "PROP";
    auto prop = require_record(preset, prop_name, 5);
    if (!prop) return std::unexpected(prop.error());
    constexpr std::uint8_t kActive[] = {1, 1, 0, 0, 100};
    // The record must match these five bytes exactly; there is no partial support for other
    // values.
    if (!std::ranges::equal(*prop, kActive)) return fail(fmt::format("unsupported {} configuration", prop_name));

    auto srcs = require_record(preset, out.prefix + "SRCS", 64);
    if (!srcs) return std::unexpected(srcs.error());
    std::vector<std::size_t> routes;
    for (std::size_t j = 0; j < srcs->size(); ++j)
        if ((*srcs)[j] != 0) routes.push_back(j);
    // The first route must have the value 1. With more than one route, each must be 1 and the
    // caller must have asked for several sources.
    if (routes.empty() || (*srcs)[routes.front()] != 1) return fail("expected one enabled sampler in layer routing");
    if (routes.size() > 1 &&
        (!several_sources || !std::all_of(routes.begin(), routes.end(), [&](std::size_t j) { return (*srcs)[j] == 1; })))
        return fail("multiple or unsupported oscillator routes");

    for (const std::size_t j : routes) {
        // Oscillator names use upper-case hex: route 10 reads OSCA and route 16 reads OSC10.
        const std::string name = fmt::format("OSC{:X}", j);
        auto osc = require_record(preset, name, 68);
        if (!osc) return std::unexpected(osc.error());
        // The field check runs on a copy so that bytes can be replaced for it alone. The stored
        // oscillator keeps its real bytes, from which build_layer_settings later makes the octave
        // copy.
        std::array<std::uint8_t, 68> checked{};
        std::copy(osc->begin(), osc->end(), checked.begin());
        // Live playback lets the octave copy's switch and level vary.
        if (several_sources && checked[56] <= 1) checked[56] = 0, checked[57] = 90;
        if (auto ok = check_sampler_osc_fields(checked); !ok) return std::unexpected(ok.error());
        out.oscillators.emplace_back(name, *osc);
    }

    auto amp = read_amplifier_record(preset, layer, mod_matrix_uses_source_15(preset, 0, 10));
    if (!amp) return std::unexpected(amp.error());
    if (!*amp) return fail("sampler layer has no active amplifier");
    out.amplifier = **amp;
    auto glide = read_port_record(preset, layer);
    if (!glide) return std::unexpected(glide.error());
    out.glide = *glide;
    const auto filter = find_record(preset, out.prefix + "FILTER");
    // A missing or empty filter record only counts as off here; build_layer_settings later insists
    // on one of 17 bytes.
    out.filter_on = filter && !filter->empty() && (*filter)[0] != 0;
    return out;
}

// Walks each record in the preset, including those nothing else reads, so that an unsupported
// setting stops playback instead of being dropped silently. The error names the first refused
// record.
Result<void> check_layered_records(const DecodedPreset& preset, const std::vector<unsigned>& active,
                                   const std::vector<LayerSources>& layers) {
    for (const auto& record : preset.records)
        if (!record_accepted(record.name, record_data(preset, record), active, layers))
            return fail(fmt::format("unsupported FXP record or configuration: {}", record.name));
    return {};
}

// Goes from preset-wide checks to the first pass over each active layer, then to the check of the
// records, the shared modulation and limiter, and finally the settings. Nothing partial is
// returned: one failing layer fails the preset. On success the result has one entry per active
// layer, and so at least one.
Result<std::vector<LayerSettings>> read_layered_preset(const DecodedPreset& preset,
                                                       const std::filesystem::path& root, float tempo_bpm,
                                                       bool several_sources) {
    auto revision = preset_revision(preset);
    if (!revision) return std::unexpected(revision.error());
    if (*revision != kRevision2700) return fail("layered playback is limited to Nexus 2.7 presets");
    const std::vector<unsigned> active = active_layers(preset);
    if (active.empty()) return fail("no active layer");
    auto prop = require_record(preset, "PRESET_PROP", 120);
    if (!prop) return std::unexpected(prop.error());
    const Bytes pp = *prop;
    // The size of 120 was required above, so these offsets and the two bytes read in
    // build_layer_settings are within the record.
    if (!all_zero(pp.first(28)) || u32_le(pp, 28) != kLayeredPresetProp || pp[34] != 0 || pp[52] > 100 || pp[53] != 0)
        return fail("unsupported PRESET_PROP configuration");

    std::vector<LayerSources> layers;
    for (const unsigned n : active) {
        auto sources = read_layer_sources(preset, n, several_sources);
        if (!sources) return std::unexpected(sources.error());
        layers.push_back(std::move(*sources));
    }
    if (auto ok = check_layered_records(preset, active, layers); !ok) return std::unexpected(ok.error());
    // Read once for the preset, so the same cutoff amount applies to the filter of each layer.
    auto modulation = check_mod_matrix_slots(preset);
    if (!modulation) return std::unexpected(modulation.error());
    auto limiter = check_legacy_limiter(preset);
    if (!limiter) return std::unexpected(limiter.error());

    std::vector<LayerSettings> out;
    for (const auto& sources : layers) {
        auto layer = build_layer_settings(sources, root, tempo_bpm, pp, *modulation, *limiter, preset);
        if (!layer) return std::unexpected(layer.error());
        out.push_back(std::move(*layer));
    }
    return out;
}

// The strict form of the layered reader: one active layer, one routed oscillator and no built-in
// waves. The layer count is checked first, so a preset with several layers gets this error before
// its revision is looked at.
Result<LayerSettings> read_single_layer_2700(const DecodedPreset& preset, const std::filesystem::path& root,
                                             float tempo_bpm) {
    if (active_layers(preset).size() != 1) return fail("expected exactly one active layer");
    auto layers = read_layered_preset(preset, root, tempo_bpm, false);
    if (!layers) return std::unexpected(layers.error());
    // Taking the front is valid because exactly one layer is active and a successful read returns
    // one entry for it.
    return std::move(layers->front());
}

}  // namespace daw::nexus
