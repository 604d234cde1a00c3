/*
 * Converts between preset files and state blobs by walking byte offsets in memory, with no file
 * access of its own. Reading goes from the 48-byte header to the chunk list, from there to the
 * chunks, and hands their ranges to the blob builder; writing splits a blob and lays the same
 * structure out again. The read helpers check no bounds, so each caller must prove the bytes exist
 * first. No state is kept between calls.
 */
#include "tools/vst3_preset.hpp"

#include <algorithm>
#include <cstring>

namespace daw::tools {

namespace {

// Bounds the work a damaged entry count can cause: entries past this one are ignored, not refused.
constexpr std::size_t kMaxChunkEntries = 64;

// Built by shifts, so the result is the same on any host byte order; `at + 4` must not pass the
// end.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint64_t>(read_u32(bytes, at)) | static_cast<std::uint64_t>(read_u32(bytes, at + 4)) << 32;
}

// The array of 5 is four letters and the terminating zero, which is not compared.
bool tag_at(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5]) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

struct Range {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> vst3_preset_to_state(std::span<const std::uint8_t> bytes) {
    const std::uint64_t length = bytes.size();
    if (length < 48 || !tag_at(bytes, 0, "VST3")) return std::nullopt;
    const std::uint64_t list = read_u64(bytes, 40);
    // The tag needs 4 bytes and the count 4 more. Subtracting from `length`, at least 48 here,
    // cannot wrap, while adding to an offset read from the file could.
    if (list > length - 4 || !tag_at(bytes, static_cast<std::size_t>(list), "List") || list > length - 8)
        return std::nullopt;
    const std::uint32_t count = read_u32(bytes, static_cast<std::size_t>(list) + 4);
    if (count == 0) return std::nullopt;
    std::optional<Range> component, controller;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, kMaxChunkEntries); ++i) {
        const std::uint64_t entry = list + 8 + 20 * i;
        // The first test keeps the subtraction in the second from wrapping.
        if (entry > length || length - entry < 20) return std::nullopt;
        const Range range{read_u64(bytes, entry + 4), read_u64(bytes, entry + 12)};
        if (range.offset > length || range.size > length - range.offset) return std::nullopt;
        // A repeated tag replaces the earlier range, so the last one wins.
        if (tag_at(bytes, static_cast<std::size_t>(entry), "Comp")) component = range;
        else if (tag_at(bytes, static_cast<std::size_t>(entry), "Cont")) controller = range;
    }
    if (!component || component->size == 0) return std::nullopt;
    // A missing controller becomes the range 0, 0, an empty part.
    const Range cont = controller.value_or(Range{});
    return vst3_state_blob(bytes.subspan(static_cast<std::size_t>(component->offset), static_cast<std::size_t>(component->size)),
                           bytes.subspan(static_cast<std::size_t>(cont.offset), static_cast<std::size_t>(cont.size)));
}

std::vector<std::uint8_t> vst3_state_blob(std::span<const std::uint8_t> component, std::span<const std::uint8_t> controller) {
    // Sized once and filled in place (appending after reserve() trips a false overflow warning
    // of g++ 12).
    std::vector<std::uint8_t> blob(12 + component.size() + controller.size());
    std::uint8_t* out = std::copy_n("PV3S", 4, blob.data());
    for (std::span<const std::uint8_t> part : {component, controller}) {
        for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(part.size() >> (8 * i));
        out = std::copy(part.begin(), part.end(), out);
    }
    return blob;
}

std::optional<std::vector<std::uint8_t>> write_vst3_preset(std::string_view class_id,
                                                           std::span<const std::uint8_t> state) {
    // The header's fixed 48 bytes count on this length: 4 tag, 4 version, 32 class ID, 8 list
    // offset.
    if (class_id.size() != 32) return std::nullopt;
    for (char c : class_id)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (state.size() < 8 || !tag_at(state, 0, "PV3S")) return std::nullopt;
    const std::uint64_t component_size = read_u32(state, 4);
    if (component_size > state.size() - 8) return std::nullopt;
    const std::span<const std::uint8_t> component = state.subspan(8, static_cast<std::size_t>(component_size));
    std::span<const std::uint8_t> controller;
    const std::size_t after = 8 + component.size();
    // When the length is missing or runs past the end, `controller` stays empty and the preset
    // gets one list entry.
    if (state.size() - after >= 4) {
        const std::uint64_t controller_size = read_u32(state, after);
        if (controller_size <= state.size() - after - 4)
            controller = state.subspan(after + 4, static_cast<std::size_t>(controller_size));
    }
    std::vector<std::uint8_t> out;
    // 48 for the header, 8 for the list's tag and count, 20 for each of two entries.
    out.reserve(96 + component.size() + controller.size());
    put_tag(out, "VST3");
    put_u32(out, 1);
    out.insert(out.end(), class_id.begin(), class_id.end());
    // With a component of 100 bytes and a controller of 20, the list starts at 168 and the
    // controller at 148.
    put_u64(out, 48 + component.size() + controller.size());
    out.insert(out.end(), component.begin(), component.end());
    out.insert(out.end(), controller.begin(), controller.end());
    put_tag(out, "List");
    put_u32(out, controller.empty() ? 1 : 2);
    put_tag(out, "Comp");
    put_u64(out, 48);
    put_u64(out, component.size());
    if (!controller.empty()) {
        put_tag(out, "Cont");
        put_u64(out, 48 + component.size());
        put_u64(out, controller.size());
    }
    return out;
}

}  // namespace daw::tools
