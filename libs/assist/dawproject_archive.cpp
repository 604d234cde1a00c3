#include "assist/dawproject_archive.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <zip.h>

#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"

namespace daw::assist {

namespace fs = std::filesystem;
using script::AppError;
using script::AppResult;

namespace {

constexpr std::size_t kCopyBuffer = 8192;
// Deflate gives at most about 1032 bytes for one packed byte; a little more is allowed for the
// stream's own overhead on tiny entries.
constexpr std::uint64_t kDeflateRatio = 1100;
constexpr std::uint64_t kDeflateSlack = 1 << 20;

struct Entry {
    zip_uint64_t index = 0;
    std::uint64_t size = 0;
};

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool is_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry of exactly that name when it is one this reader opens: a file (not a folder or a
// link), stored or deflated, not encrypted.
std::optional<Entry> usable_entry(zip_t* archive, std::string_view name) {
    if (name.empty() || name.back() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive, key.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed) return std::nullopt;
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
    if (stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
    if (is_link(archive, static_cast<zip_uint64_t>(index))) return std::nullopt;
    return Entry{static_cast<zip_uint64_t>(index), stat.size};
}

// The name of the compression method an entry of that name is packed with, when it is one this
// reader does not unpack.
std::optional<std::string> unread_method(zip_t* archive, std::string_view name) {
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive, key.c_str(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
    if (!(stat.valid & ZIP_STAT_COMP_METHOD)) return std::nullopt;
    if (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE) return std::nullopt;
    // The methods of the zip format's own list (APPNOTE 4.4.5) that archivers write.
    switch (stat.comp_method) {
    case ZIP_CM_SHRINK: return "shrink";
    case ZIP_CM_IMPLODE: return "implode";
    case ZIP_CM_DEFLATE64: return "Deflate64";
    case ZIP_CM_BZIP2: return "bzip2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_XZ: return "XZ";
    case ZIP_CM_PPMD: return "PPMd";
    default: return fmt::format("method {}", stat.comp_method);
    }
}

// Hands an entry's bytes to `sink` in blocks; refuses more bytes than the entry declares.
template <class Sink>
AppResult<void> stream_entry(zip_t* archive, const Entry& entry, Sink&& sink) {
    zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
    if (!file) return std::unexpected(AppError::io(zip_error_strerror(zip_get_error(archive)), EIO));
    char buffer[kCopyBuffer];
    std::uint64_t total = 0;
    AppResult<void> outcome;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            outcome = std::unexpected(AppError::io(zip_error_strerror(zip_file_get_error(file)), EIO));
            break;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > entry.size) {
            outcome = std::unexpected(AppError::io("the entry holds more than its declared size", EIO));
            break;
        }
        if (auto written = sink(buffer, static_cast<std::size_t>(got)); !written) {
            outcome = std::unexpected(written.error());
            break;
        }
    }
    zip_fclose(file);
    return outcome;
}

AppError errno_error(const fs::path& path) {
    return script::io_error(path, std::error_code(errno, std::generic_category()));
}

AppResult<void> write_all(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_error(path));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// "{stem}.partial" beside the target, or the name with ".partial" added when it has no extension.
fs::path partial_path(const fs::path& target) {
    fs::path temp = target;
    if (target.filename().has_extension()) temp.replace_extension("partial");
    else temp += ".partial";
    return temp;
}

}  // namespace

void DawprojectArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

DawprojectArchive::DawprojectArchive(DawprojectArchive&&) noexcept = default;
DawprojectArchive& DawprojectArchive::operator=(DawprojectArchive&&) noexcept = default;
DawprojectArchive::~DawprojectArchive() = default;

AppResult<DawprojectArchive> DawprojectArchive::open(const fs::path& file) {
    auto opened = core::open_regular_file(file);
    if (!opened) return std::unexpected(AppError::io(opened.error().text, opened.error().error_number));
    int code = 0;
    zip_t* raw = zip_fdopen(opened->fd(), 0, &code);
    if (!raw) return script::invalid(fmt::format("not a DAWproject file: {}", zip_error_text(code)));
    opened->release();  // the archive owns the descriptor now
    DawprojectArchive archive(raw);

    const zip_int64_t count = zip_get_num_entries(raw, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
        return script::invalid(fmt::format("not a DAWproject file: more than {} entries", kMaxArchiveEntries));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(raw, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        if (!(stat.valid & ZIP_STAT_SIZE)) continue;
        if ((stat.valid & ZIP_STAT_COMP_SIZE) && (stat.valid & ZIP_STAT_COMP_METHOD) &&
            stat.comp_method == ZIP_CM_DEFLATE &&
            stat.size / kDeflateRatio > stat.comp_size + kDeflateSlack / kDeflateRatio)
            return script::invalid(fmt::format("not a DAWproject file: {} claims {} bytes from {} packed bytes",
                                               core::lossy_utf8(stat.name ? stat.name : ""), stat.size,
                                               stat.comp_size));
        if (stat.size > kMaxArchiveBytes - total)
            return script::invalid(fmt::format("not a DAWproject file: its entries unpack to more than {}",
                                               core::byte_size_text(kMaxArchiveBytes)));
        total += stat.size;
    }
    return archive;
}

AppResult<std::string> DawprojectArchive::read_entry(std::string_view name) const {
    std::optional<Entry> entry = usable_entry(zip_.get(), name);
    if (!entry)
        if (std::optional<std::string> method = unread_method(zip_.get(), name))
            return script::invalid(fmt::format("the DAWproject's {} is compressed with {}, which cannot be unpacked "
                                               "(only stored and deflate entries can)",
                                               name, *method));
    if (!entry || entry->size > kMaxEntryReadBytes)
        return script::invalid(fmt::format("the DAWproject has no {}", name));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(entry->size));
    auto read = stream_entry(zip_.get(), *entry, [&](const char* data, std::size_t size) -> AppResult<void> {
        bytes.append(data, size);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return bytes;
}

std::optional<std::uint64_t> DawprojectArchive::entry_size(std::string_view name) const {
    std::optional<Entry> entry = usable_entry(zip_.get(), name);
    if (!entry) return std::nullopt;
    return entry->size;
}

AppResult<void> DawprojectArchive::extract_entry(std::string_view name, const fs::path& target) const {
    std::optional<Entry> entry = usable_entry(zip_.get(), name);
    if (!entry || entry->size > kMaxAudioEntryBytes) return script::invalid("not found");
    const fs::path temp = partial_path(target);
    // A link planted under the temporary name is removed, never written through.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno_error(temp));
    auto outcome = stream_entry(zip_.get(), *entry, [&](const char* data, std::size_t size) {
        return write_all(fd, data, size, temp);
    });
    if (outcome && ::fsync(fd) != 0) outcome = std::unexpected(errno_error(temp));
    if (::close(fd) != 0 && outcome) outcome = std::unexpected(errno_error(temp));
    if (outcome && ::rename(temp.c_str(), target.c_str()) != 0) outcome = std::unexpected(errno_error(target));
    if (!outcome) ::unlink(temp.c_str());
    return outcome;
}

AppResult<fs::path> extract_audio_file(const AudioFileRef& reference, const DawprojectArchive& archive,
                                       const fs::path& base_folder, std::vector<fs::path>* written) {
    std::error_code ec;
    if (reference.external) {
        const fs::path candidate = base_folder / fs::path(reference.path);
        if (fs::is_regular_file(candidate, ec)) return candidate;
        return script::invalid("not found");
    }
    const std::optional<std::uint64_t> size = archive.entry_size(reference.path);
    if (!size) return script::invalid("not found");
    const fs::path name = fs::path(reference.path).filename();
    if (name.empty() || name == "." || name == "..") return script::invalid("not found");

    const fs::path folder = base_folder / "Audio";
    const bool created = fs::create_directories(folder, ec);
    if (ec) return std::unexpected(script::io_error(folder, ec));
    if (created && written) written->push_back(folder);
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    fs::path target = folder / name;
    for (std::uint64_t n = 2; n < kMaxArchiveEntries + 2; ++n) {
        const fs::file_status status = fs::symlink_status(target, ec);
        if (ec || status.type() == fs::file_type::not_found) {
            if (auto extracted = archive.extract_entry(reference.path, target); !extracted)
                return std::unexpected(extracted.error());
            if (written) written->push_back(target);
            return target;
        }
        if (status.type() == fs::file_type::regular && fs::file_size(target, ec) == *size && !ec) return target;
        target = folder / fmt::format("{} ({}){}", stem, n, extension);
    }
    return script::invalid("not found");
}

}  // namespace daw::assist
