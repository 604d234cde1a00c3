/*
 * Turns instrument parameters into a flat byte blob and parses such a blob back, rejecting
 * malformed input with a specific error kind. Both writers begin with the same tag, count and
 * rows, then append at most one tagged block: patch text, or two length-prefixed paths. Parsing
 * moves one cursor forward through the bytes; its getters do no bounds checks, so the parsing code
 * compares left() with the size it needs before each read. The layout is fixed byte by byte, so a
 * change on the writing side needs the same change in the reading side.
 */
#include "dsp/state_blob.hpp"

#include <bit>
#include <cstring>

#include "core/utf8.hpp"

namespace daw::dsp {
namespace {

// Tags are four raw bytes with no terminator. This one opens a state; the next two tell the reader
// which block follows the rows.
constexpr char kMagic[4] = {'P', 'V', 'I', '1'};
constexpr char kNexusMagic[4] = {'P', 'V', 'N', '1'};
constexpr char kPatchMagic[4] = {'P', 'V', 'P', '1'};

using Kind = StateBlobError::Kind;

std::unexpected<StateBlobError> fail(Kind kind) { return std::unexpected(StateBlobError{kind}); }

void put_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Least significant byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02
// 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Stores the bit pattern rather than a rounded text form, so each value, negative zero included,
// reads back bit for bit.
void put_f64(std::vector<std::uint8_t>& out, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Emits 8 bytes of header and 12 per row (4 for the id, 8 for the value); the reader's row
// arithmetic relies on that 12.
void put_rows(std::vector<std::uint8_t>& out, std::span<const StateParam> params) {
    put_bytes(out, kMagic, 4);
    put_u32(out, static_cast<std::uint32_t>(params.size()));
    for (const StateParam& p : params) {
        put_u32(out, p.id);
        put_f64(out, p.value);
    }
}

// Keeps pos_ at or below the size of the bytes. If it ever passed the end, left() would wrap to a
// huge unsigned number and the length checks built on it would pass.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - pos_; }
    // Only peeks: the cursor stays put, so several tags can be tried in turn. Fewer than 4 bytes
    // left gives false.
    bool starts_with(const char (&magic)[4]) const {
        return left() >= 4 && std::memcmp(bytes_.data() + pos_, magic, 4) == 0;
    }
    void skip(std::size_t n) { pos_ += n; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    double f64() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 8;
        return std::bit_cast<double>(bits);
    }
    std::string text(std::size_t n) {
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return s;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_windows_absolute(std::string_view p) {
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The separator is required because "C:name" is relative to the drive's current directory;
    // "C:\name" passes.
    if (p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
    // Tested before the UNC branch, which would read "?" or "." as a server name and refuse the
    // bare prefix for want of a share.
    if (p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) return true;
    if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        // UNC: \\server\share
        const std::string_view rest = p.substr(2);
        std::size_t server_end = 0;
        while (server_end < rest.size() && !is_separator(rest[server_end])) ++server_end;
        // Refuses an empty server name and a server with no separator after it, such as
        // "\\server".
        if (server_end == 0 || server_end == rest.size()) return false;
        const std::string_view share = rest.substr(server_end + 1);
        return !share.empty() && !is_separator(share.front());
    }
    return false;
}

std::expected<std::string, StateBlobError> read_nexus_path(Reader& r) {
    if (r.left() < 4) return fail(Kind::CutShort);
    const std::uint32_t len = r.u32();
    // The limit is tested before the bytes present, so a length of 40000 reports NexusPathTooLong
    // even when the blob is also cut short.
    if (len > kStateMaxNexusPath) return fail(Kind::NexusPathTooLong);
    if (r.left() < len) return fail(Kind::CutShort);
    std::string path = r.text(len);
    if (!core::is_valid_utf8(path)) return fail(Kind::NexusPathNotUtf8);
    if (!is_bounded_absolute_path(path)) return fail(Kind::NexusPathNotAbsolute);
    return path;
}

}  // namespace

std::string_view StateBlobError::message() const {
    switch (kind) {
        case Kind::CutShort: return "the state is cut short";
        case Kind::NotInstrumentState: return "not a Plovatek instrument state";
        case Kind::UnknownData: return "unknown data after the parameters";
        case Kind::NexusPathTooLong: return "the Nexus path is too long";
        case Kind::NexusPathNotUtf8: return "the Nexus path is not UTF-8";
        case Kind::NexusPathNotAbsolute: return "Nexus state requires bounded absolute file and library paths";
        case Kind::ExtraAfterNexus: return "extra data after the Nexus state";
        case Kind::PatchTextTooLong: return "the patch text is too long";
        case Kind::PatchTextNotUtf8: return "the patch text is not UTF-8";
    }
    // Reached only if kind holds a value outside the enumerators.
    return "the state is cut short";
}

bool is_bounded_absolute_path(std::string_view path) {
    if (path.size() > kStateMaxNexusPath) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    // Projects saved elsewhere carry drive and UNC paths; here paths start at the root.
    return is_windows_absolute(path) || path.starts_with('/');
}

std::vector<std::uint8_t> write_instrument_state(std::span<const StateParam> params,
                                                 std::optional<std::string_view> patch_text) {
    std::vector<std::uint8_t> out;
    out.reserve(8 + 12 * params.size() + (patch_text ? 8 + patch_text->size() : 0));
    put_rows(out, params);
    // An empty text still writes its tag and a zero length, so it reads back as an empty string
    // rather than as no patch text.
    if (patch_text) {
        put_bytes(out, kPatchMagic, 4);
        put_u32(out, static_cast<std::uint32_t>(patch_text->size()));
        put_bytes(out, patch_text->data(), patch_text->size());
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, StateBlobError> write_nexus_state(std::span<const StateParam> params,
                                                                           std::string_view file_path,
                                                                           std::string_view library_path) {
    // Checked before anything is written, which also caps both lengths at 32768 so that they fit
    // their 32-bit prefixes.
    if (!is_bounded_absolute_path(file_path) || !is_bounded_absolute_path(library_path))
        return fail(Kind::NexusPathNotAbsolute);
    std::vector<std::uint8_t> out;
    out.reserve(8 + 12 * params.size() + 12 + file_path.size() + library_path.size());
    put_rows(out, params);
    put_bytes(out, kNexusMagic, 4);
    put_u32(out, static_cast<std::uint32_t>(file_path.size()));
    put_bytes(out, file_path.data(), file_path.size());
    put_u32(out, static_cast<std::uint32_t>(library_path.size()));
    put_bytes(out, library_path.data(), library_path.size());
    return out;
}

std::expected<InstrumentState, StateBlobError> read_instrument_state(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    if (r.left() < 4) return fail(Kind::CutShort);
    if (!r.starts_with(kMagic)) return fail(Kind::NotInstrumentState);
    r.skip(4);
    if (r.left() < 4) return fail(Kind::CutShort);
    const std::uint32_t count = r.u32();
    const std::uint32_t rows = std::min(count, kStateMaxRows);
    InstrumentState state;
    // Bounded by the bytes really present, so a false count cannot force a large allocation: a
    // count of 4096 with 24 bytes left reserves 2 rows.
    state.params.reserve(std::min<std::size_t>(rows, r.left() / 12));
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (r.left() < 12) return fail(Kind::CutShort);
        StateParam p;
        p.id = r.u32();
        p.value = r.f64();
        state.params.push_back(p);
    }
    // Ending right after the rows is valid and means parameters alone; 1 to 3 further bytes cannot
    // hold a tag and count as cut short.
    if (r.left() == 0) return state;
    if (r.left() < 4) return fail(Kind::CutShort);
    if (r.starts_with(kNexusMagic)) {
        r.skip(4);
        auto file = read_nexus_path(r);
        if (!file) return std::unexpected(file.error());
        auto library = read_nexus_path(r);
        if (!library) return std::unexpected(library.error());
        if (r.left() != 0) return fail(Kind::ExtraAfterNexus);
        state.nexus = NexusPaths{std::move(*file), std::move(*library)};
        return state;
    }
    if (r.starts_with(kPatchMagic)) {
        // The 8 bytes are the tag, not yet skipped, and the length after it.
        if (r.left() < 8) return fail(Kind::CutShort);
        r.skip(4);
        const std::uint32_t len = r.u32();
        if (len > kStateMaxPatchText) return fail(Kind::PatchTextTooLong);
        if (r.left() < len) return fail(Kind::CutShort);
        std::string text = r.text(len);
        if (!core::is_valid_utf8(text)) return fail(Kind::PatchTextNotUtf8);
        state.patch_text = std::move(text);
        return state;
    }
    return fail(Kind::UnknownData);
}

}  // namespace daw::dsp
