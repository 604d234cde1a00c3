// The older single-layer revisions (2000 to 4000) read by rewriting their table into the 2.5
// shape: the active layer's records kept, changed layouts converted, neutral records of
// features the player does not reproduce dropped and the others refused.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "nexus/preset_formats.hpp"

namespace daw::nexus {

namespace {

using Data = std::vector<std::uint8_t>;
// Keep carries no bytes: the rewriting loop falls back to the source record's own data when an
// outcome holds no Data.
struct Keep {};
struct Drop {};
// An empty text makes the rewriting loop build the plain refusal from the record's name.
struct Refuse {
    std::optional<std::string> text;  // another text than the plain refusal
};
using Outcome = std::variant<Keep, Drop, Refuse, Data>;

bool all_zero(Bytes b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// The comparison covers length as well as content, so callers need no separate size check before
// it.
bool equals(Bytes b, std::initializer_list<std::uint8_t> bytes) { return std::ranges::equal(b, bytes); }

// Reads n bytes without a check, so a caller must first have proved that b holds at least n;
// cut_if does so through its condition, which is tested before the cut is made.
Data cut(Bytes b, std::size_t n) { return Data(b.begin(), b.begin() + std::ptrdiff_t(n)); }

// Works on its own copy and writes v low byte first, the order u32_le is used to read back. The
// four bytes from at must lie inside d.
Data with_u32(Data d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = std::uint8_t(v >> (8 * i));
    return d;
}

Outcome keep_if(bool ok) { return ok ? Outcome{Keep{}} : Outcome{Refuse{}}; }
Outcome drop_if(bool ok) { return ok ? Outcome{Drop{}} : Outcome{Refuse{}}; }
Outcome cut_if(bool ok, Bytes b, std::size_t n) { return ok ? Outcome{cut(b, n)} : Outcome{Refuse{}}; }

// True when b is exactly from bytes plus the group repeated times times. The leading from bytes
// count towards the size but are not compared, so callers test them separately. With from 1, a
// three-byte group and 8 repeats the record must be 25 bytes.
bool repeats(Bytes b, std::size_t from, std::initializer_list<std::uint8_t> group, std::size_t times) {
    if (b.size() != from + group.size() * times) return false;
    for (std::size_t i = 0; i < times; ++i)
        if (!std::ranges::equal(b.subspan(from + i * group.size(), group.size()), group)) return false;
    return true;
}

bool is_oscillator_name(std::string_view name) { return is_slot_name(name, "OSC", "0123456789ABCDEF"); }

// A record's name, split into the active layer's suffix where it has one.
struct Name {
    std::string_view full;
    // Set for names under the active layer's prefix, which keeps a layer record from matching a
    // rule for a global one.
    std::optional<std::string_view> layer;  // suffix after the active layer's prefix
    bool global(std::string_view n) const { return !layer && full == n; }
    bool layer_is(std::string_view s) const { return layer && *layer == s; }
    // Lets one rule serve a global record and its counterpart in the active layer, which share a
    // layout.
    bool either(std::string_view global_name, std::string_view suffix) const {
        return global(global_name) || layer_is(suffix);
    }
};

// PRESET_MM slots 0..9 cut to 20 bytes, 10..19 dropped when unused.
Outcome matrix_slot(Bytes b, std::string_view name, std::initializer_list<std::uint8_t> last_bytes) {
    const bool form = b.size() == 22 && b[20] == 1 &&
                      std::find(last_bytes.begin(), last_bytes.end(), b[21]) != last_bytes.end();
    if (!form) return Refuse{};
    // The first ten slots go on to the 2.5 reader, which wants exactly 20 bytes. That reader's
    // list takes one-digit slot names, so a later slot has to be dropped here, and is refused when
    // its first four bytes are not zero.
    if (is_indexed_name(name, "PRESET_MM", 10)) return cut(b, 20);
    return drop_if(u32_le(b, 0) == 0);
}

// Matches a base name, one digit up to the allowed last slot, and the ending, with nothing after
// it: for the ending "_=", PRESET_FX2_= matches and PRESET_FX4_= does not.
bool is_fx_marker(const Name& n, std::string_view ending) {
    const auto matches = [&](std::string_view s, std::string_view base, char last) {
        return s.size() == base.size() + 1 + ending.size() && s.starts_with(base) && s[base.size()] >= '0' &&
               s[base.size()] <= last && s.substr(base.size() + 1) == ending;
    };
    return n.layer ? matches(*n.layer, "IFX", '1') : matches(n.full, "PRESET_FX", '3');
}

// Rules for revision 3000, which also serve as the last resort of rules_3300 and, through it, of
// rules_4000. A rule tied to a size therefore has to be overridden earlier in those functions when
// their layout differs.
Outcome rules_3000(const Name& n, Bytes b) {
    if (n.global("PRESET_PROP")) {
        if (b.size() != 120 || u32_le(b, 28) != 3000) return Refuse{};
        // The length already fits, so the change is the revision number at byte 28:
        // read_preset_2_5 refuses a PRESET_PROP that does not say 2500 there.
        return with_u32(cut(b, 120), 28, 2500);
    }
    if (n.layer_is("PROP")) return cut_if(b.size() == 69 && is_text_field(b.subspan(5)), b, 5);
    if (!n.layer && is_oscillator_name(n.full)) {
        // The tail after the 68 kept bytes must hold its neutral values, since it is lost in the
        // cut: either 0, 64 or the same pair followed by four zeros.
        const bool ok = (b.size() == 70 && b[68] == 0 && b[69] == 64) ||
                        (b.size() == 74 && equals(b.subspan(68), {0, 64, 0, 0, 0, 0}));
        return cut_if(ok, b, 68);
    }
    if (n.either("MASTER_REV", "REV")) return cut_if(b.size() == 28, b, 8);
    if (n.either("MASTER_DLY", "DLY")) return cut_if(b.size() == 24, b, 8);
    if (n.global("AMP_MOD") || n.global("FILTER_MOD")) return cut_if(b.size() == 9 && b[8] == 0, b, 8);
    if (n.global("MASTER_FLT")) return cut_if(b.size() == 20, b, 4);
    // Byte 32 must be zero before the cut and is tested again in the shorter record by the 2.5
    // reader.
    if (n.either("PRESET_ARP", "ARP")) return cut_if(b.size() == 1712 && b[32] == 0, b, 172);
    if (n.global("PRESET_IMPUL")) return cut_if(b.size() == 88, b, 84);
    if (n.either("PRESET_TG", "TG")) return cut_if((b.size() == 52 || b.size() == 116) && b[32] == 0, b, 52);
    if (!n.layer && is_indexed_name(n.full, "PRESET_MM", 20)) return matrix_slot(b, n.full, {0, 1});
    if (!n.layer && is_indexed_name(n.full, "MACRO", 4))
        return drop_if(b.size() == 36 && u32_le(b, 0) == 0 && is_text_field(b.subspan(4)));
    // The repeat test runs first because it proves the record is 25 bytes long, which makes
    // reading b[0] valid.
    if (n.global("KEYZONES")) return drop_if(repeats(b, 1, {1, 0, 127}, 8) && b[0] == 1);
    if (n.layer_is("KEYZN")) return drop_if(equals(b, {0}));
    // Expects 8 zero bytes and 1024 six-byte steps, 6152 bytes in all. The size is settled by
    // repeats before b.first(8) is taken.
    if (n.either("PRESET_SEQ", "SEQ")) return drop_if(repeats(b, 8, {0, 0, 0, 0, 0, 127}, 1024) && all_zero(b.first(8)));
    if (n.layer_is("ENV0") || n.layer_is("ENV1"))
        return drop_if(b.size() == 17 && b[0] == 1 && repeats(b, 1, {32, 0, 127, 0}, 4));
    if (n.layer && is_indexed_name(*n.layer, "MOD", 8)) return drop_if(b.size() == 33 && all_zero(b));
    if (is_fx_marker(n, "_=")) return drop_if(b.size() == 10);
    // Keep is not approval: a name without a rule here still has to pass the accepted-record list
    // in preset_2_5.cpp.
    return Keep{};
}

// An oscillator cut to 68 bytes with its octave-copy level settled where the switch is off.
Data normalise_oscillator(Bytes b) {
    Data d = cut(b, 68);
    // When byte 56 is zero, the listed combinations are rewritten to 1, 1 and 90, the values
    // check_sampler_osc_fields demands at 49, 50 and 57. For example 0, 0 and 100 become 1, 1 and
    // 90. Other combinations stay as they are, so that check can still refuse them.
    if (d[56] == 0 && d[49] == d[50] && d[49] <= 1 && (d[57] == 0 || d[57] == 90 || d[57] == 100))
        d[49] = d[50] = 1, d[57] = 90;
    return d;
}

// Handles the layouts that differ from revision 3000 and passes the rest to rules_3000. It also
// receives records from rules_4000 with r set to 4000, so tests on r must keep that caller in
// mind.
Outcome rules_3300(const Name& n, Bytes b, std::uint32_t r) {
    if (n.global("PRESET_PROP")) {
        if (b.size() != 248 || u32_le(b, 28) != r) return Refuse{};
        // Two steps are needed to reach the 2.5 shape: 248 bytes shortened to 120, then the
        // revision field overwritten with 2500.
        return with_u32(cut(b, 120), 28, 2500);
    }
    if (n.layer_is("FLT_RT")) return drop_if(equals(b, {0, 64}));
    if (n.layer_is("FILTER2")) return drop_if(b.size() == 17 && b[0] == 0);
    // The 70 bytes are 5 kept ones, 64 of text fields and a closing zero. Text that fails the
    // check refuses the record instead of being cut away.
    if (n.layer_is("PROP")) return cut_if(b.size() == 70 && b[69] == 0 && are_text_fields(b.subspan(5, 64)), b, 5);
    if (!n.layer && is_oscillator_name(n.full)) {
        // The record length depends on the revision: 74 bytes for 3300, 76 or 80 for 3310, and 80
        // for the others. The size is tested first, so the reads at 68 and beyond stay inside the
        // record.
        const bool size_ok = r == 3300 ? b.size() == 74 : r == 3310 ? (b.size() == 76 || b.size() == 80) : b.size() == 80;
        if (!size_ok || b[68] != 0 || b[69] != 64 || !all_zero(b.subspan(70))) return Refuse{};
        return normalise_oscillator(b);
    }
    // These 3310 sizes must be tested before the fall-through, because rules_3000 expects a
    // 28-byte reverb and an 88-byte PRESET_IMPUL and would refuse them.
    if (r == 3310) {
        if (n.either("MASTER_REV", "REV")) return cut_if(b.size() == 32, b, 8);
        if (n.global("PRESET_IMPUL")) return cut_if(b.size() == 92, b, 84);
        if (is_fx_marker(n, "_>")) return drop_if(b.size() == 10);
    }
    // Byte 21 of a matrix slot must be 127 in 3300 and 84 in 3310. Other revisions reach
    // rules_3000, which takes 0 or 1.
    if ((r == 3300 || r == 3310) && !n.layer && is_indexed_name(n.full, "PRESET_MM", 20))
        return matrix_slot(b, n.full, {std::uint8_t(r == 3300 ? 127 : 84)});
    return rules_3000(n, b);
}

// Compares the record with one exact pattern: an 8-byte head and four equal blocks of 769 cells,
// each cell three 32-bit words. That gives 8 + 4 * 769 * 12 = 36920 bytes.
bool is_neutral_gate(Bytes b) {
    if (b.size() != 36920 || !equals(b.first(8), {0, 0, 127, 0, 3, 127, 0, 0})) return false;
    constexpr std::uint32_t kOne = 0x3F800000;  // 1.0f
    for (std::size_t block = 0; block < 4; ++block) {
        for (std::uint32_t c = 0; c < 769; ++c) {
            const std::size_t at = 8 + (block * 769 + c) * 12;
            // Each block has three runs, with special cells at 256, 512 and 768. The words are
            // compared as bit patterns, so the plain 1 in those cells is the integer 1 and differs
            // from kOne: cell 255 is 0, 0, 1.0f and cell 256 is 1, 0, 0.
            std::array<std::uint32_t, 3> want{};
            if (c < 256) want = {0, 0, kOne};
            else if (c == 256) want = {1, 0, 0};
            else if (c < 512) want = {kOne, 0, 0};
            else if (c == 512) want = {kOne, 1, 0};
            else if (c < 768) want = {0, kOne, 0};
            else want = {0, kOne, 1};
            for (std::size_t w = 0; w < 3; ++w)
                if (u32_le(b, at + 4 * w) != want[w]) return false;
        }
    }
    return true;
}

// The layout is a 64-byte text, a count at byte 64 and sixteen 16-byte names, 65 + 16 * 16 = 321
// bytes. A count of zero passes when every name field is zero; order and repeated names are not
// tested.
bool is_neutral_effect_order(Bytes b) {
    if (b.size() != 321 || !is_text_field(b.first(64)) || b[64] > 16) return false;
    for (std::size_t i = 0; i < 16; ++i) {
        const Bytes field = b.subspan(65 + 16 * i, 16);
        // Fields past the count must be blank, so leftover names there refuse the record.
        if (i >= b[64]) {
            if (!all_zero(field)) return false;
            continue;
        }
        if (!is_text_field(field)) return false;
        const std::string_view t = text_before_nul(field);
        const bool insert = t.size() == 7 && t.starts_with("insert") && t[6] >= '1' && t[6] <= '5';
        if (t != "delay" && t != "reverb" && t != "impulse" && !insert) return false;
    }
    return true;
}

// "PRESET_FX" plus 0..4 (or a layer's "IFX" plus 0..1), "_" and a character of code 48..64 or "N".
bool is_fx_parameter_4000(const Name& n) {
    const auto matches = [](std::string_view s, std::string_view base, char last) {
        return s.size() == base.size() + 3 && s.starts_with(base) && s[base.size()] >= '0' && s[base.size()] <= last &&
               s[base.size() + 1] == '_' && ((s.back() >= 48 && s.back() <= 64) || s.back() == 'N');
    };
    return n.layer ? matches(*n.layer, "IFX", '1') : matches(n.full, "PRESET_FX", '4');
}

// Rules for 4000 come first and what they do not settle goes to rules_3300. It needs the whole
// preset because an oscillator's sample name sits in a separate record.
Outcome rules_4000(const Name& n, Bytes b, const DecodedPreset& preset) {
    if (!n.layer && is_oscillator_name(n.full)) {
        bool ok = b.size() == 86 && b[68] == 0 && (b[69] == 0 || b[69] == 64);
        // Bytes 70 to 85 must be zero except for 128 at 82 and 1 at 84. Testing ok in the loop
        // condition keeps a record of the wrong size from being read.
        for (std::size_t i = 70; ok && i < 86; ++i) ok = b[i] == (i == 82 ? 128 : i == 84 ? 1 : 0);
        if (!ok) return Refuse{};
        // The slot's digit links the two records: OSCA takes its name from OSC_NAMEA. A missing
        // name record or one of another size refuses the oscillator with that record's own error.
        const std::string name_record = "OSC_NAME" + std::string(1, n.full.back());
        auto field = require_record(preset, name_record, 128);
        if (!field) return Refuse{field.error().text};
        const std::string_view text = text_before_nul(*field);
        // The limit of 31 leaves at least one zero byte in the 32-byte name field of the 2.5
        // oscillator, so the name stays terminated.
        if (text.empty() || text.size() > 31 || !is_text_field(*field))
            return Refuse{fmt::format("unsupported FXP record or configuration: {}", name_record)};
        Data d = normalise_oscillator(b);
        // The old field is cleared before the copy so that no end of a longer earlier name remains
        // behind a shorter one.
        std::fill(d.begin() + 3, d.begin() + 35, std::uint8_t{0});
        std::copy(text.begin(), text.end(), d.begin() + 3);
        return d;
    }
    // Its text has been copied into the oscillator by the rule above, and the 2.5 reader's list
    // has no such record.
    if (!n.layer && n.full.size() == 9 && n.full.starts_with("OSC_NAME") && std::isxdigit(static_cast<unsigned char>(n.full[8])))
        return Drop{};
    if (n.either("MASTER_REV", "REV")) return cut_if(b.size() == 32, b, 8);
    if (n.global("PRESET_LIMIT")) return Refuse{};
    // In 4000 this record already has the 8 bytes of the 2.5 shape. FILTER_MOD has no rule here
    // and still follows the 9-byte one in rules_3000.
    if (n.global("AMP_MOD")) return keep_if(b.size() == 8);
    if (n.global("KEYZONES")) return drop_if(b.size() == 49 && b[0] == 1 && repeats(b, 1, {1, 0, 127}, 16));
    if (n.either("PRST_ARP_PAR", "ARP4")) return drop_if(b.size() == 46 && b[32] == 0);
    if (n.either("PRST_ARP_PAT", "ARPP4")) return drop_if(b.size() == 1536);
    if (n.layer && is_indexed_name(*n.layer, "FUNC", 4)) return drop_if(b.size() == 34 && all_zero(b.first(33)) && b[33] == 1);
    if (n.layer_is("OSCPOST")) return drop_if(b.size() == 2 && b[0] == 0);
    if (n.layer_is("ENV_FLW")) return drop_if(equals(b, {0, 0, 64, 64, 8, 0, 0}));
    if (n.layer && is_slot_name(*n.layer, "MOD2", "0123456789ABCD"))
        return drop_if(b.size() == 35 && all_zero(b.first(33)) && b[33] == 1 && b[34] == 0);
    if (!n.layer && is_indexed_name(n.full, "PRESET_MM", 20)) {
        if (b.size() != 24 || b[20] != 1 || b[22] != 0 || b[23] != 0 || (b[21] != 0 && b[21] != 1 && b[21] != 84))
            return Refuse{};
        Data d = cut(b, 22);
        // The value 84 is turned into 0 so that matrix_slot, called with 0 and 1 as the allowed
        // last bytes, takes all three forms.
        if (d[21] == 84) d[21] = 0;
        return matrix_slot(d, n.full, {0, 1});
    }
    // The 2.5 reader knows effect slots 0 to 3, so this fifth one has to be left out of the
    // rewritten table.
    if (n.global("PRESET_FX4")) return drop_if(b.size() == 2 && b[0] == 0 && b[1] < 16);
    if (is_fx_parameter_4000(n)) {
        if (n.full.ends_with("_N")) return drop_if(b.size() == 32 && is_text_field(b));
        return drop_if(b.size() == 10);
    }
    if (n.global("PRESET_GLTCH")) return drop_if(is_neutral_gate(b));
    if (n.global("PRESET_OTTER")) return drop_if(equals(b, {0, 90, 40, 64, 100, 16, 70, 0, 236, 0, 64}));
    if (n.global("PRESET_FXPR")) return drop_if(is_neutral_effect_order(b));
    return rules_3300(n, b, 4000);
}

// Unlike the later revisions, these records are mostly shorter than their 2.5 counterparts and are
// filled up instead of cut.
Outcome rules_early(const Name& n, Bytes b, std::uint32_t revision) {
    if (n.global("PRESET_PROP")) {
        // Revision 2400 carries its own number at byte 28; the others handled here must carry 2000
        // there.
        if (b.size() != 52 || u32_le(b, 28) != (revision == 2400 ? 2400u : 2000u)) return Refuse{};
        // Starting from zeros satisfies the 2.5 reader, which requires bytes 0 to 27, 34 and 53 to
        // be zero. Bytes 32 to 51 are carried over and byte 52, read later as preset_value_52,
        // becomes 0.
        Data d(120, 0);
        std::copy(b.begin() + 32, b.begin() + 52, d.begin() + 32);
        return with_u32(d, 28, 2500);
    }
    if (n.global("PRESET_IMPUL")) return Refuse{};
    if (n.global("PITCHBEND")) {
        if (b.size() != 2) return Refuse{};
        return Data{b[0], b[1], 0};
    }
    if (n.layer_is("PROP")) return keep_if(b.size() == 3);
    if (!n.layer && is_oscillator_name(n.full)) {
        if (b.size() != 61) return Refuse{};
        Data d(b.begin(), b.end());
        d.resize(68, 0);
        // Byte 66 is the one added byte that may not be zero: check_sampler_osc_fields requires
        // 100 there.
        d[66] = 100;
        return d;
    }
    if (!n.layer && is_indexed_name(n.full, "PRESET_MM", 10)) {
        if (b.size() != 4) return Refuse{};
        Data d(b.begin(), b.end());
        d.resize(20, 0);
        return d;
    }
    return Keep{};
}

// Matches LAY, one hex digit and an underscore. It is asked after the active prefix has been ruled
// out, so a match means a layer that does not play.
bool is_other_layer(std::string_view name) {
    return name.size() > 4 && name.starts_with("LAY") && std::isxdigit(static_cast<unsigned char>(name[3])) &&
           name[4] == '_';
}

}  // namespace

// Checks that depend on the old record sizes come first, then each record is judged by the rules
// of its revision and copied into a new table, which read_preset_2_5 reads. The first refusal ends
// the whole read.
Result<LayerSettings> read_preset_2_4_3_0(const DecodedPreset& preset, const std::filesystem::path& root,
                                          float tempo_bpm, std::uint32_t revision) {
    const auto layer = find_active_layer(preset, 0, 16);
    // The search is repeated from the next layer on, so a preset with two active layers is refused
    // as well as one with none.
    if (!layer || find_active_layer(preset, *layer + 1, 16)) return fail("LAY*_PROP: expected exactly one active layer");
    const std::string prefix = layer_prefix(*layer);

    const std::string srcs_name = prefix + "SRCS";
    // The error is a placeholder, since both branches below either assign a real value or return.
    Result<Bytes> srcs = fail("");
    if (revision == 2300) {
        const auto found = find_record(preset, srcs_name);
        if (!found) return fail(fmt::format("missing FXP record {}", srcs_name));
        if (found->size() != 4 && found->size() != 8)
            return fail(fmt::format("unsupported {} size: {}", srcs_name, found->size()));
        srcs = *found;
    } else {
        srcs = require_record(preset, srcs_name, revision == 2000 ? 4 : revision == 2400 ? 8 : 64);
        if (!srcs) return std::unexpected(srcs.error());
    }
    const auto on = std::ranges::count_if(*srcs, [](std::uint8_t b) { return b != 0; });
    const auto first = std::ranges::find_if(*srcs, [](std::uint8_t b) { return b != 0; });
    // The count is tested first, so first is not dereferenced when no byte is set. The limit of 15
    // matters for the 64-byte form: a sampler at 20 would vanish when the table is cut to 16 bytes
    // below.
    if (on != 1 || *first != 1 || first - srcs->begin() > 15)
        return fail(fmt::format("{}: expected one enabled sampler in slots 0..15", srcs_name));

    const std::string amp_name = prefix + "AMP";
    auto amp = require_record(preset, amp_name, 14);
    if (!amp) return std::unexpected(amp.error());
    if ((*amp)[9] != 0 && (*amp)[10] == 0)
        return fail(fmt::format("{}: decay [9] with zero sustain [10] is outside the measured profile", amp_name));

    // The global record is looked at before the layer's own and the first enabled one ends the
    // search, the same precedence as in read_port_record. Codes 0, 8 and 16 pass because
    // decode_glide_code gives them no glide time.
    for (const std::string& port_name : {std::string("PRESET_PORT"), prefix + "PORT"}) {
        const auto port = find_record(preset, port_name);
        if (!port || port->empty() || (*port)[0] == 0) continue;
        const Bytes p = *port;
        if (p.size() == 2 && (p[0] == 2 || p[0] == 3) && p[1] != 0 && p[1] != 8 && p[1] != 16)
            return fail(fmt::format("{}: non-instant mono glide is outside the measured profile", port_name));
        break;
    }

    DecodedPreset rewritten;
    for (const auto& record : preset.records) {
        const Bytes b = record_data(preset, record);
        const std::string_view full = record.name;
        Name n{full, std::nullopt};
        if (full.starts_with(prefix)) n.layer = full.substr(prefix.size());
        else if (is_other_layer(full)) continue;

        Outcome outcome = Keep{};
        if (full == "PRESET_VERSI") {
            // Low byte first: 0xC4 + 0x09 * 256 = 196 + 2304 = 2500.
            outcome = Data{0xC4, 0x09, 0, 0};  // 2500
        } else if (n.layer_is("SRCS")) {
            // Brings every size to 16 bytes: a 64-byte table loses its tail, already known to be
            // zero, and a 4-byte one gains zeros.
            Data d(b.begin(), b.begin() + std::ptrdiff_t(std::min<std::size_t>(b.size(), 16)));
            d.resize(16, 0);
            outcome = d;
        } else if (b.size() == 2 && b[0] == 0 && b[1] <= 15 &&
                   (n.layer ? is_indexed_name(*n.layer, "IFX", 2) : is_indexed_name(full, "PRESET_FX", 4))) {
            // The second byte, 0 to 15, is cleared because the 2.5 reader accepts these
            // switched-off slots only when both bytes are zero. This comes before the revision
            // rules and so holds for all of them.
            outcome = Data{0, 0};
        } else if (revision <= 2400) {
            outcome = rules_early(n, b, revision);
        } else if (revision == 3000) {
            outcome = rules_3000(n, b);
        } else if (revision == 4000) {
            outcome = rules_4000(n, b, preset);
        } else {
            outcome = rules_3300(n, b, revision);
        }

        if (const auto* refused = std::get_if<Refuse>(&outcome))
            return fail(refused->text.value_or(fmt::format("unsupported FXP record or configuration: {}", full)));
        if (std::holds_alternative<Drop>(outcome)) continue;
        const auto* data = std::get_if<Data>(&outcome);
        // This is a view of either the outcome's bytes or the source preset, copied into the
        // payload before the outcome goes out of scope.
        const Bytes kept = data ? Bytes(*data) : b;
        // The payload size is the new record's offset, so the entry must be pushed before the
        // bytes are appended.
        rewritten.records.push_back({record.name, rewritten.payload.size(), kept.size()});
        rewritten.payload.insert(rewritten.payload.end(), kept.begin(), kept.end());
    }

    auto layer_settings = read_preset_2_5(rewritten, root, tempo_bpm);
    // Whatever the 2.5 reader sets for the limiter is removed for 4000.
    if (layer_settings && revision == 4000) layer_settings->legacy_limiter.reset();
    return layer_settings;
}

}  // namespace daw::nexus
