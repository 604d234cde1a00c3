/*
 * Builds presets and sample files in memory, byte by byte. The preset builders return a Table,
 * which record and drop_record edit in place; to_preset turns it straight into decoded records,
 * while fxp_file serialises it through payload_of and adds the container. Sample files take a
 * separate path: nxs_file encodes each zone with encode_legacy_block and puts a table of offsets
 * in front. Both conversions copy the table's bytes, so edits must come before them.
 */
#pragma once
// Byte-built Nexus presets and sample files for the reader's and the player's tests: record
// tables, the FXP container around them, and sample files in the reader's zone table layout with
// blocks in the legacy code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nexus/records.hpp"

namespace daw::nexus::fixtures {

using ByteVec = std::vector<std::uint8_t>;
using Table = std::vector<std::pair<std::string, ByteVec>>;

// Shifts pick the bytes, so the host's byte order does not matter: 2500 (0x9C4) gives C4 09 00 00.
inline ByteVec le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

inline DecodedPreset to_preset(const Table& table) {
    DecodedPreset p;
    for (const auto& [name, data] : table) {
        // The offset is the payload's size before the data is appended. Unlike payload_of, no
        // headers go in between: records of 4 and 120 bytes start at 0 and 4.
        p.records.push_back({name, p.payload.size(), data.size()});
        p.payload.insert(p.payload.end(), data.begin(), data.end());
    }
    return p;
}

// Gives the first record of that name for editing in place. The reference lasts only until records
// are added to or dropped from the table.
inline ByteVec& record(Table& t, std::string_view name) {
    for (auto& [n, d] : t)
        if (n == name) return d;
    throw std::logic_error("no such record in fixture: " + std::string(name));
}

inline void drop_record(Table& t, std::string_view name) {
    std::erase_if(t, [&](const auto& r) { return r.first == name; });
}

// The sampler oscillator in its reference configuration, 68 bytes.
inline ByteVec sampler_osc(std::string_view sample, std::uint8_t level = 127, std::uint8_t pan = 64) {
    ByteVec o(68, 0);
    // The name must end before byte 35, or the level and pan written next overwrite its tail.
    std::copy(sample.begin(), sample.end(), o.begin() + 3);
    o[35] = level;
    o[36] = pan;
    o[40] = 100;
    const std::uint8_t fixed[22] = {0, 0, 127, 127, 1, 1, 127, 127, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 100};
    std::copy(std::begin(fixed), std::end(fixed), o.begin() + 45);
    return o;
}

// An amplifier with instant attack, full sustain and a short release; velocity fully scales.
inline ByteVec plain_amp() {
    ByteVec a(14, 0);
    a[1] = 127;   // level
    a[2] = 64;    // key-to-pan centre
    a[3] = 127;   // velocity sensitivity
    a[6] = 127;   // stored inverted by these revisions: no rise
    a[10] = 127;  // sustain
    a[11] = 10;   // release
    return a;
}

inline ByteVec preset_prop_120(std::uint32_t version, std::uint8_t drive = 64, std::uint8_t master = 64) {
    ByteVec p(120, 0);
    const ByteVec v = le32(version);
    std::copy(v.begin(), v.end(), p.begin() + 28);
    p[32] = drive;
    p[33] = master;
    return p;
}

// A playable single-layer preset of revision 2500: layer 0 plays slot 0.
inline Table preset_2_5(std::string_view sample = "Lib/Piano/C3") {
    ByteVec srcs(16, 0);
    srcs[0] = 1;
    return {
        {"PRESET_VERSI", le32(2500)},       {"PRESET_PROP", preset_prop_120(2500)},
        {"LAY0_PROP", {1, 1, 0, 0, 100}},   {"LAY0_SRCS", srcs},
        {"OSC0", sampler_osc(sample)},      {"LAY0_FILTER", ByteVec(17, 0)},
        {"LAY0_AMP", plain_amp()},
    };
}

// A layered 2.7 preset: each layer n plays oscillator slot n from its own sample.
inline Table preset_2700(const std::vector<std::pair<unsigned, std::string>>& layers) {
    Table t{{"PRESET_VERSI", le32(2700)}, {"PRESET_PROP", preset_prop_120(2500)}};
    for (const auto& [n, sample] : layers) {
        // The fourth character of the layer's prefix also names the oscillator record, which ties
        // layer n to slot n together with srcs[n].
        const std::string prefix = layer_prefix(n), digit = prefix.substr(3, 1);
        ByteVec srcs(64, 0);
        srcs[n] = 1;
        t.push_back({prefix + "PROP", {1, 1, 0, 0, 100}});
        t.push_back({prefix + "SRCS", srcs});
        t.push_back({prefix + "AMP", plain_amp()});
        t.push_back({prefix + "FILTER", ByteVec(17, 0)});
        t.push_back({"OSC" + digit, sampler_osc(sample)});
    }
    return t;
}

// The payload's record table: 12-byte name, u32 length, data.
inline ByteVec payload_of(const Table& t) {
    ByteVec out;
    for (const auto& [name, data] : t) {
        // Zero filled, so short names are padded. PRESET_VERSI takes all 12 bytes and has no
        // terminator; a longer name would run into the length.
        ByteVec head(kRecordHeaderBytes, 0);
        std::copy(name.begin(), name.end(), head.begin());
        const ByteVec n = le32(std::uint32_t(data.size()));
        std::copy(n.begin(), n.end(), head.begin() + kRecordNameBytes);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

inline ByteVec fxp_file(const Table& t, std::string_view marker = "NEXUS2.7 Preset") {
    const ByteVec payload = payload_of(t);
    // 76 is the size of all the fields before the payload. The two stored sizes count only what
    // follows them: with an empty payload they are 68 (after the first 8 bytes) and 16 (the marker
    // alone). These fields are big-endian, the payload's lengths little-endian.
    const std::uint32_t length = std::uint32_t(76 + payload.size());
    ByteVec f;
    const auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) f.push_back(std::uint8_t(v >> s));
    };
    const auto text = [&](std::string_view s, std::size_t size) {
        ByteVec b(size, 0);
        std::copy(s.begin(), s.end(), b.begin());
        f.insert(f.end(), b.begin(), b.end());
    };
    text("CcnK", 4);
    be32(length - 8);
    text("FPCh", 4);
    be32(1);
    text("NEXU", 4);
    be32(1);
    be32(1);
    text("fixture", 28);
    be32(length - 60);
    text(marker, 16);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// 16-bit samples in the legacy adaptive code of the second difference.
inline ByteVec encode_legacy_block(const std::vector<std::int16_t>& samples) {
    ByteVec out{0};
    std::size_t bits = 0;
    // Appends the low `width` bits, lowest first. `bits` leaves out the leading zero byte, so the
    // first bit opens a new byte.
    const auto put = [&](std::uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++bits) {
            if (bits % 8 == 0) out.push_back(0);
            out.back() |= std::uint8_t(((value >> i) & 1u) << (bits % 8));
        }
    };
    std::int32_t average = 0, slope = 0, value = 0;
    for (const std::int16_t x : samples) {
        // What the last value and slope fail to predict. After each step `value` equals x again
        // and `slope` is the latest difference, so a decoder summing twice stays in step.
        const std::int32_t v = x - value - slope;
        const std::uint32_t magnitude = std::uint32_t(v < 0 ? -v : v);
        std::int32_t k = 0;
        while (k < 31 && (magnitude >> k) != 0) ++k;
        // The width k is sent relative to the one expected from the running average. A first
        // sample of 5 has k = 3 and change = 2, hence q = 4: four ones, a zero, then 1, 0, 0 for
        // the value, which makes the byte 0x2F.
        const std::int32_t change = k - (average >> 8) - 1;
        int q = 0, b = 0;
        if (change == 0 || change == -1) {
            b = -change;
        } else {
            for (q = 1; q < 97; ++q) {
                // Maps q = 1, 2, 3, 4, 5, 6 to changes 1, -2, -3, 2, -4, -5. Second differences of
                // 16-bit samples fit in 17 bits, so a match turns up well before 97.
                const int c = q % 3 == 1 ? (q + 2) / 3 : (q + 1) / 3 - (q + 1);
                if (c == change) break;
            }
        }
        for (int i = 0; i < q; ++i) put(1, 1);
        put(0, 1);
        if (q == 0) put(std::uint32_t(b), 1);
        if (k > 0) {
            const std::uint32_t top = 1u << (k - 1);
            // The top of the k bits carries the sign, as a magnitude of width k always has it set:
            // 5 is written as 001 and -5 as 101. Zero has k = 0 and writes no value bits.
            put(v > 0 ? std::uint32_t(v) & ~top : magnitude, unsigned(k));
        }
        slope += v;
        value += slope;
        // For a steady width k this settles within 16 of 256 * k, where change is 0 or -1 and the
        // prefix costs just two bits.
        average = average - ((average + 16) >> 5) + 8 * k;
    }
    return out;
}

// The defaults span keys 0 to 127 and loop from the first frame, so a test may give samples alone.
struct FixtureZone {
    std::vector<std::int16_t> samples;
    std::uint8_t root = 60, low = 0, high = 127;
    bool looped = true;
    std::uint32_t loop_start = 0;
    std::uint32_t sample_rate = 44100;
};

// A sample file in the reader's zone table layout: one group of mono zones.
inline ByteVec nxs_file(const std::vector<FixtureZone>& zones) {
    ByteVec out{'Z', 'O', 'N', 'E'};
    const auto u32 = [&](std::uint32_t v) { const ByteVec b = le32(v); out.insert(out.end(), b.begin(), b.end()); };
    const auto u64 = [&](std::uint64_t v) { u32(std::uint32_t(v)); u32(std::uint32_t(v >> 32)); };
    u32(1);
    u32(1);
    u32(std::uint32_t(zones.size()));
    std::vector<ByteVec> blocks;
    // Blocks follow the 16-byte header and the 40-byte entries without gaps, in zone order: with
    // two zones the first starts at 96 and the second right after it.
    std::uint64_t offset = out.size() + 40 * zones.size();
    for (const FixtureZone& z : zones) {
        blocks.push_back(encode_legacy_block(z.samples));
        u64(offset);
        u32(std::uint32_t(blocks.back().size()));
        u64(0);
        u32(0);
        u32(z.sample_rate);
        u32(std::uint32_t(z.samples.size()));
        u32(z.loop_start);
        out.push_back(z.root);
        out.push_back(z.low);
        out.push_back(z.high);
        out.push_back(z.looped ? 1 : 0);
        offset += blocks.back().size();
    }
    for (const ByteVec& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Whole periods of a sine of `period` frames (so a loop over them is seamless).
inline std::vector<std::int16_t> sine_periods(std::size_t period, std::size_t periods, double amplitude = 0.5) {
    // The last frame stops one step short of the next period, so frame 0 continues the wave.
    std::vector<std::int16_t> s(period * periods);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * 3.141592653589793 * double(i) / double(period))));
    return s;
}

inline void write_bytes(const std::filesystem::path& path, const ByteVec& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file can be read at once.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace daw::nexus::fixtures
