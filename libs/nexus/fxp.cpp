/*
 * Reads a preset file into memory under a size limit and checks the fixed header around its
 * payload. The two steps are separate: the container check works on bytes already loaded, and
 * returns offsets into them rather than a copy of the payload. Failures come back as error text,
 * with the file closed on every path.
 */
#include "nexus/fxp.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace daw::nexus {

namespace {

std::uint32_t u32_be(const std::uint8_t* p) {
    // Each byte is widened before the shift, so a top byte of 128 or more is not shifted into the
    // sign bit of an int.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// Does no bounds check: the caller must already know that the file reaches past the end of the
// compared text.
bool bytes_are(std::span<const std::uint8_t> file, std::size_t at, std::string_view text) {
    return std::memcmp(file.data() + at, text.data(), text.size()) == 0;
}

std::string os_error_text(int err) { return std::strerror(err); }

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string display_path(const std::filesystem::path& path) {
    return core::lossy_utf8(path.native());
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Result<std::vector<std::uint8_t>> read_fxp_file(const std::filesystem::path& path, std::size_t limit) {
    errno = 0;
    // The owner closes the file on each return below, and does not call the closer when the open
    // failed.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(os_error_text(errno ? errno : ENOENT));
    std::vector<std::uint8_t> bytes;
    // Reserve what the file says it holds (never more than limit + 1), and still grow only with
    // what is actually read, since the size may change while we read.
    std::error_code size_error;
    const auto listed = std::filesystem::file_size(path, size_error);
    if (!size_error) bytes.reserve(std::size_t(std::min<std::uintmax_t>(listed, limit) + 1));
    constexpr std::size_t kChunk = 1 << 20;
    while (bytes.size() <= limit) {
        // Asking for one byte beyond the limit tells a file of exactly the limit from a larger
        // one. At the 64 MiB limit, the 65th read asks for a single byte: getting none means the
        // file fits, getting it means refusal.
        const std::size_t want = std::min(kChunk, limit + 1 - bytes.size());
        const std::size_t old = bytes.size();
        bytes.resize(old + want);
        const std::size_t got = std::fread(bytes.data() + old, 1, want, file.get());
        // Cuts the buffer back to what arrived, so a short read leaves no zero bytes at the end.
        bytes.resize(old + got);
        if (got < want) {
            // A short read is either the end of the file or a failure, and only the stream's error
            // flag tells them apart.
            if (std::ferror(file.get())) return fail(os_error_text(errno ? errno : EIO));
            break;
        }
    }
    if (bytes.size() > limit)
        return fail(fmt::format("file exceeds the live FXP size limit: {}", display_path(path)));
    return bytes;
}

bool is_nexus_preset_marker(std::span<const std::uint8_t> field) {
    if (field.size() != 16) return false;
    const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (nul == field.end()) return false;  // 16 text bytes leave no room for the NUL
    if (!std::all_of(nul, field.end(), [](std::uint8_t b) { return b == 0; })) return false;
    const auto text = field.subspan(0, std::size_t(nul - field.begin()));
    const std::string_view s = as_text(text);
    if (!core::is_valid_utf8(s)) return false;
    constexpr std::string_view kHead = "NEXUS", kTail = " Preset";
    // Guarantees at least one version character and keeps head and tail from overlapping, so the
    // length below cannot wrap. "NEXUS2.7 Preset" yields "2.7"; the 16-byte field leaves room for
    // three version characters at most.
    if (s.size() <= kHead.size() + kTail.size()) return false;
    if (!s.starts_with(kHead) || !s.ends_with(kTail)) return false;
    const auto version = s.substr(kHead.size(), s.size() - kHead.size() - kTail.size());
    return std::all_of(version.begin(), version.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Each length test comes before the first read that depends on it, because the helpers do not
// check bounds. A 1000-byte file must declare 992 (or 0) at offset 4 and 940 at offset 56; its
// payload is then the 924 bytes from offset 76.
Result<FxpContainer> check_fxp_container(std::span<const std::uint8_t> file) {
    const std::size_t len = file.size();
    if (len < 4) return fail("truncated header");
    if (!bytes_are(file, 0, "CcnK")) return fail("not a chunk-style FXP preset");
    if (len < 12) return fail("truncated header");
    if (!bytes_are(file, 8, "FPCh")) return fail("not a chunk-style FXP preset");
    if (len < 16) return fail("truncated header");
    if (u32_be(file.data() + 12) != 1) return fail("not a supported Nexus FXP container");
    if (len < 20) return fail("truncated header");
    if (!bytes_are(file, 16, "NEXU")) return fail("not a supported Nexus FXP container");
    // Lengths are compared in 64 bits: a file can be longer than any u32 field can say.
    const std::uint64_t byte_size = u32_be(file.data() + 4);
    if (byte_size != 0 && byte_size != std::uint64_t(len) - 8)
        return fail("FXP declared lengths do not match the file");
    if (len < 60) return fail("truncated header");
    if (std::uint64_t(u32_be(file.data() + 56)) != std::uint64_t(len) - 60)
        return fail("FXP declared lengths do not match the file");
    if (len < kFxpHeaderBytes) return fail("truncated header");
    const auto marker = file.subspan(60, 16);
    if (!is_nexus_preset_marker(marker)) return fail("unknown Nexus preset marker");

    FxpContainer out;
    const auto marker_end = std::find(marker.begin(), marker.end(), std::uint8_t{0});
    out.marker.assign(marker.begin(), marker_end);
    const auto name_field = file.subspan(28, 28);
    // The name may fill all 28 bytes without a NUL; the search then stops at the end of the field
    // and the whole field is used.
    const auto name_end = std::find(name_field.begin(), name_field.end(), std::uint8_t{0});
    out.program_name = core::lossy_utf8(as_text(name_field.subspan(0, std::size_t(name_end - name_field.begin()))));
    out.fx_version = u32_be(file.data() + 20);
    out.payload_offset = kFxpHeaderBytes;
    out.payload_length = len - kFxpHeaderBytes;
    out.byte_size_was_zero = byte_size == 0;
    return out;
}

}  // namespace daw::nexus
