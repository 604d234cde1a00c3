/*
 * Turns a decoded preset in the 2.5 shape into the settings of its single active layer, both for
 * 2.5 itself and for older tables rewritten into that shape. The reader first finds the layer, its
 * one enabled sampler slot and the filter switch, because the list of accepted records depends on
 * them. It then holds every record against that list, so an unknown one refuses the preset even if
 * no setting comes from it. After that the amplifier, glide, modulation, filter, sample and unison
 * are parsed, and the settings are filled in once nothing can fail any more.
 */
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "nexus/preset_formats.hpp"

namespace daw::nexus {

namespace {

constexpr std::uint32_t kRevision25 = 2500;

bool all_zero(Bytes b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// The range from '0' to '<' covers codes 48 to 60, the ten digits and the three characters after
// them.
bool is_fx_parameter_char(char c) { return (c >= '0' && c <= '<') || c == 'N'; }

// "PRESET_FX" plus 0..3 (or a layer's "IFX" plus 0..1), "_" and one parameter character.
bool is_fx_parameter(std::string_view name, std::string_view base, char last_slot) {
    return name.size() == base.size() + 3 && name.starts_with(base) && name[base.size()] >= '0' &&
           name[base.size()] <= last_slot && name[base.size() + 1] == '_' && is_fx_parameter_char(name.back());
}

// A first byte of zero switches the record off, so its second byte may then hold anything.
// Otherwise the mode must be 1 to 4 and the note code below 24, the codes decode_glide_code reads
// without a substitute.
bool port_accepted(Bytes b) { return b.size() == 2 && (b[0] == 0 || (b[0] <= 4 && b[1] < 24)); }

// Switched off, the rest of the record does not matter. Switched on, byte 1 must be 5, 6 or 7 and
// the 16-bit value at 4 zero.
bool output_eq_accepted(Bytes b) {
    return b.size() == 8 && (b[0] == 0 || ((b[1] == 5 || b[1] == 6 || b[1] == 7) && u16_le(b, 4) == 0));
}

bool modulation_accepted(Bytes b) { return b.size() == 8 && all_zero(b.subspan(1)) && b[0] < 2; }

// Decides one record by the first test that matches its name. A plain true means that the content
// is either checked by read_preset_2_5 itself or not used. Names that match nothing, global or in
// the active layer, are refused.
bool accepted_2_5(std::string_view name, Bytes b, const std::string& prefix, const std::string& slot,
                  bool filter_on) {
    if (name == "PRESET_PROP" || name == "PRESET_VERSI") return true;
    if (name == "MASTER_REV" || name == "MASTER_DLY") return b.size() == 8;
    if (name == "MASTER_FLT") return b.size() == 4 && b[0] == 0;
    if (name == "PRESET_PORT") return port_accepted(b);
    if (name == "PRESET_ENDIA") return b.size() == 1 && b[0] == 0;
    if (name == "PRESET_LIMIT") return b.size() == 5 && b[0] < 2;
    if (name == "PRESET_IMPUL") return b.size() == 84;
    if (is_slot_name(name, "PRESET_MM", "0123456789"))
        return b.size() == 20 && (b[0] < 2 || (b[0] == 2 && u16_le(b, 2) == 2));
    if (is_slot_name(name, "FEATURE_M", "0123456789ABCDEF")) return b.size() == 8 && all_zero(b);
    if (is_slot_name(name, "OUTPUT_EQ", "0123")) return output_eq_accepted(b);
    if (is_slot_name(name, "PRESET_FX", "0123")) return b.size() == 2 && all_zero(b);
    if (is_fx_parameter(name, "PRESET_FX", '3')) return true;
    if (name == "AMP_MOD" || name == "FILTER_MOD") return modulation_accepted(b);
    if (name == "VIBRATO" || name == "PITCHBEND") return b.size() == 3;
    if (name == "PRESET_TG") return b.size() == 52 && b[32] == 0;
    if (name == "PRESET_ARP") return b.size() == 172 && b[32] == 0;
    if (name == "PRESET_LFO0" || name == "PRESET_LFO1") return b.size() == 5 && all_zero(b);
    if (name == "OSC" + slot) return true;
    // The enabled slot's own matrix record is tested before the general rule below, which would
    // accept it with any content.
    if (name == "OSC_MATRI" + slot) return b.size() == 1 && b[0] == 0;
    // With exactly one slot enabled, the remaining oscillators do not play and their content is
    // not looked at.
    if (is_slot_name(name, "OSC", "0123456789ABCDEF") || is_slot_name(name, "OSC_MATRI", "0123456789ABCDEF"))
        return true;
    if (name.starts_with(prefix)) {
        const std::string_view s = name.substr(prefix.size());
        if (s == "BB") return b.size() == 5 && b[0] == 0;
        if (s == "TG") return b.size() == 52 && b[32] == 0;
        // These four are checked field by field in read_preset_2_5, so their content is not judged
        // here.
        if (s == "AMP" || s == "PROP" || s == "SRCS" || s == "FILTER") return true;
        if (s == "REV" || s == "DLY") return b.size() == 8;
        if (s == "EQ0" || s == "EQ1") return b.size() == 8 && b[0] == 0;
        if (s == "ARP") return b.size() == 172 && b[32] == 0;
        if (s == "PORT") return port_accepted(b);
        // The one accepted zone runs from 0 to 127, the full range of a seven-bit key.
        if (s == "KEYZ") return b.size() == 2 && b[0] == 0 && b[1] == 127;
        if (s == "IFX0" || s == "IFX1") return b.size() == 2 && all_zero(b);
        if (s == "LFO0" || s == "LFO1") return check_layer_fx_record(b, filter_on);
        return is_fx_parameter(s, "IFX", '1');
    }
    // Records of other layers pass whatever they hold, since the reader has made sure that those
    // layers are inactive. The active layer's own records have returned before this point.
    return name.size() >= 5 && name.starts_with("LAY") && std::isxdigit(static_cast<unsigned char>(name[3])) &&
           name[4] == '_';
}

std::unexpected<NexusError> named(std::string_view record, const NexusError& error) {
    return fail(fmt::format("{}: {}", record, error.text));
}

}  // namespace

bool check_layer_fx_record(Bytes b, bool filter_on) {
    if (b.size() != 22 || b[17] != 0) return false;
    // With bytes 7 and 13 both zero, the values at 14, 16 and 18 are not looked at.
    if (b[7] == 0 && b[13] == 0) return true;
    // Otherwise 16 and 18 must be zero, and 14 too when the filter is on; with the filter off a
    // value at 14 is accepted.
    return b[16] == 0 && b[18] == 0 && (!filter_on || b[14] == 0);
}

Result<LayerSettings> read_preset_2_5(const DecodedPreset& preset, const std::filesystem::path& root,
                                      float tempo_bpm) {
    const auto layer = find_active_layer(preset, 0, 16);
    if (!layer || find_active_layer(preset, *layer + 1, 16)) return fail("LAY*_PROP: expected exactly one active layer");

    auto prop = require_record(preset, "PRESET_PROP", 120);
    if (!prop) return std::unexpected(prop.error());
    const Bytes pp = *prop;
    // Bytes 32, 33 and 52 are limited here because they go into the settings unchanged: at most
    // 127, 127 and 100.
    if (!all_zero(pp.first(28)) || u32_le(pp, 28) != kRevision25 || pp[32] >= 128 || pp[33] >= 128 || pp[34] != 0 ||
        pp[52] > 100 || pp[53] != 0)
        return fail("unsupported PRESET_PROP configuration");

    const std::string prefix = layer_prefix(*layer);
    const std::string prop_name = prefix + "PROP";
    const auto lp = find_record(preset, prop_name);
    // Two lengths are accepted because the rules for the earliest revisions keep a three-byte
    // record while the later ones cut theirs to five.
    constexpr std::uint8_t kFive[] = {1, 1, 0, 0, 100}, kThree[] = {1, 1, 0};
    if (!lp || !(std::ranges::equal(*lp, kFive) || std::ranges::equal(*lp, kThree)))
        return fail(fmt::format("unsupported {} configuration", prop_name));

    const std::string srcs_name = prefix + "SRCS";
    auto srcs = require_record(preset, srcs_name, 16);
    if (!srcs) return std::unexpected(srcs.error());
    const auto on = std::ranges::count_if(*srcs, [](std::uint8_t b) { return b != 0; });
    const auto first = std::ranges::find_if(*srcs, [](std::uint8_t b) { return b != 0; });
    if (on != 1 || *first != 1) return fail(fmt::format("{}: expected one enabled sampler in slots 0..15", srcs_name));
    // Slot names use one upper-case hex digit, so index 10 gives "A" and the record OSCA.
    const std::string slot = fmt::format("{:X}", first - srcs->begin());

    const std::string osc_name = "OSC" + slot;
    auto osc_record = require_record(preset, osc_name, 68);
    if (!osc_record) return std::unexpected(osc_record.error());
    const Bytes osc = *osc_record;
    // Covers the fields with one permitted value. The tests below handle 35, 36, 39 and 41, which
    // that function leaves to its callers.
    if (auto ok = check_sampler_osc_fields(osc); !ok) return named(osc_name, ok.error());
    for (const std::size_t i : {35, 36}) {
        if (osc[i] >= 128) return fail(fmt::format("{}: unsupported field [{}] = {}", osc_name, i, osc[i]));
    }
    if (osc[39] != 0) return fail(fmt::format("{}: unsupported field [39] = {}", osc_name, osc[39]));
    // This is the unison switch of these revisions, as read_unison_record takes it: 0 off, 1 on
    // with staggered voices, 2 on without.
    if (osc[41] > 2) return fail(fmt::format("{}: unsupported field [41] = {}", osc_name, osc[41]));

    const std::string filter_name = prefix + "FILTER";
    auto filter_record = require_record(preset, filter_name, 17);
    if (!filter_record) return std::unexpected(filter_record.error());
    const Bytes fr = *filter_record;
    const bool filter_on = fr[0] != 0;
    // The two combinations are refused only with the filter on; a switched-off filter may carry
    // them.
    if (filter_on) {
        if (fr[14] != 0 && fr[1] != 0 && fr[1] != 3)
            return fail(fmt::format("{}: field [14] on a resonant filter is not measured", filter_name));
        if (fr[15] != 0 && fr[4] != 0)
            return fail(fmt::format("{}: field [15] with envelope depth is not measured", filter_name));
    }

    // Has to follow the slot and filter steps, whose results decide which oscillator matrix and
    // LFO records are acceptable.
    for (const auto& record : preset.records)
        if (!accepted_2_5(record.name, record_data(preset, record), prefix, slot, filter_on))
            return fail(fmt::format("unsupported FXP record or configuration: {}", record.name));

    const std::string amp_name = prefix + "AMP";
    auto amp_record = require_record(preset, amp_name, 14);
    if (!amp_record) return std::unexpected(amp_record.error());
    // The raw bytes are tested before parsing, because parse_amplifier_record turns byte 2 into a
    // signed value that may be stored as 128 or more.
    for (std::size_t i = 0; i <= 12; ++i)
        if ((*amp_record)[i] >= 128)
            return fail(fmt::format("{}: unsupported field [{}] = {}", amp_name, i, (*amp_record)[i]));
    if ((*amp_record)[5] != 0) return fail(fmt::format("{}: random pan [5] is outside the deterministic profile", amp_name));
    // The last argument keeps the decay fields when one of matrix slots 0 to 9 uses source 15;
    // without it a full sustain clears them.
    auto amp = parse_amplifier_record(*amp_record, kRevision25, mod_matrix_uses_source_15(preset, 0, 10));
    if (!amp) return named(amp_name, amp.error());
    const auto& f = amp->fields;
    // Taken from the parsed fields, not the raw record, so a decay cleared by the parser is
    // checked and used as zero.
    auto envelope = check_envelope_range({f[7], f[8], f[9], f[10], f[11]});
    if (!envelope) return named(amp_name, envelope.error());

    auto glide = read_port_record(preset, *layer);
    if (!glide) return std::unexpected(glide.error());
    auto modulation = check_mod_matrix_slots(preset);
    if (!modulation) return std::unexpected(modulation.error());
    std::int8_t amount = *modulation;
    // A FILTER_MOD record that starts with zero cancels the matrix amount. A missing or empty one
    // leaves it as it was.
    if (const auto fm = find_record(preset, "FILTER_MOD"); fm && !fm->empty() && (*fm)[0] == 0) amount = 0;
    auto filter = check_layer_filter(fr, amount);
    if (!filter) return named(filter_name, filter.error());
    if (glide->mode != 0 && filter->type_code != kFilterOff)
        return fail(fmt::format("{} with a mono mode is not measured", filter_name));

    const std::string_view sample_name = text_before_nul(osc.subspan(3, 32));
    if (auto bad = utf8_error_text(sample_name)) return fail(fmt::format("{} packed sample name: {}", osc_name, *bad));
    auto path = nxs_source_name_check(root, sample_name);
    if (!path) return named(osc_name, path.error());
    auto unison = read_unison_record(osc, kRevision25);
    if (!unison) return named(osc_name, unison.error());
    auto limiter = check_legacy_limiter(preset);
    if (!limiter) return fail(fmt::format("PRESET_LIMIT: {}", limiter.error().text));

    LayerSettings out;
    out.main_source = SourceSettings{
        .source = NxsFile{*path},
        .unison = unison->unison,
        .pan = unison->pan,
        .level = osc[35],
        .transpose = osc[37],
        .osc_value_38 = osc[38],
    };
    out.legacy_limiter = *limiter;
    out.glide = *glide;
    out.tempo_bpm = tempo_bpm;
    out.random_seed = kPlayerRandomSeed;
    out.preset_value_52 = pp[52];
    out.preset_value_32 = pp[32];
    out.master_volume = pp[33];
    out.amplifier = *amp;
    out.amp_envelope = *envelope;
    out.filter = *filter;
    return out;
}

}  // namespace daw::nexus
