#include "interchange/dawproject_archive.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <zip.h>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/real_folder.hpp"
#include "graph/audio_signature.hpp"
#include "interchange/zip_layout.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"
#include "core/zip_library.hpp"

namespace daw::interchange {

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
    core::libzip().zip_error_init_with_code(&error, code);
    std::string text = core::libzip().zip_error_strerror(&error);
    core::libzip().zip_error_fini(&error);
    return text;
}

bool is_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (core::libzip().zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The entry of exactly that name when it is one this reader opens: a file (not a folder or a
// link), stored or deflated, not encrypted.
std::optional<Entry> usable_entry(zip_t* archive, std::string_view name) {
    if (name.empty() || name.back() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string key(name);
    const zip_int64_t index = core::libzip().zip_name_locate(archive, key.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    core::libzip().zip_stat_init(&stat);
    if (core::libzip().zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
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
    const zip_int64_t index = core::libzip().zip_name_locate(archive, key.c_str(), 0);
    zip_stat_t stat;
    core::libzip().zip_stat_init(&stat);
    if (index < 0 || core::libzip().zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return std::nullopt;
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

// Hands an entry's bytes to `sink` in blocks; refuses more bytes than the entry declares. A
// damaged entry's error starts with `where` (the archive and the entry).
template <class Sink>
AppResult<void> stream_entry(zip_t* archive, const Entry& entry, const std::string& where, Sink&& sink) {
    zip_file_t* file = core::libzip().zip_fopen_index(archive, entry.index, 0);
    if (!file)
        return std::unexpected(AppError::io(
            fmt::format("{}: {}", where, core::libzip().zip_error_strerror(core::libzip().zip_get_error(archive))), EIO));
    char buffer[kCopyBuffer];
    std::uint64_t total = 0;
    AppResult<void> outcome;
    for (;;) {
        const zip_int64_t got = core::libzip().zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            outcome = std::unexpected(
                AppError::io(fmt::format("{}: {}", where, core::libzip().zip_error_strerror(core::libzip().zip_file_get_error(file))),
                             EIO));
            break;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > entry.size) {
            outcome = std::unexpected(AppError::io(
                fmt::format("{} holds more than the {} bytes its directory entry declares", where, entry.size), EIO));
            break;
        }
        if (auto written = sink(buffer, static_cast<std::size_t>(got)); !written) {
            outcome = std::unexpected(written.error());
            break;
        }
    }
    core::libzip().zip_fclose(file);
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

// A regular file of the folder opened to be read, never through a link.
struct ReadFile {
    int fd = -1;
    std::uint64_t size = 0;
};
std::optional<ReadFile> open_regular(int folder_fd, const std::string& name) {
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return ReadFile{fd, static_cast<std::uint64_t>(status.st_size)};
}

// Whether the next bytes the file gives are `data`.
bool reads_as(int fd, const char* data, std::size_t size) {
    char buffer[kCopyBuffer];
    while (size > 0) {
        const ssize_t n = ::read(fd, buffer, std::min(size, sizeof buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buffer, data, static_cast<std::size_t>(n)) != 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the two regular files of the folder hold the same bytes.
bool same_contents(int folder_fd, const std::string& a, const std::string& b) {
    const std::optional<ReadFile> first = open_regular(folder_fd, a);
    const std::optional<ReadFile> second = first ? open_regular(folder_fd, b) : std::nullopt;
    bool same = second && first->size == second->size;
    char buffer[kCopyBuffer];
    for (ssize_t n = 0; same && (n = ::read(first->fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        same = n > 0 && reads_as(second->fd, buffer, static_cast<std::size_t>(n));
    }
    if (first) ::close(first->fd);
    if (second) ::close(second->fd);
    return same;
}

std::string numbered_name(const std::string& stem, std::uint64_t n, const std::string& extension) {
    return fmt::format("{} ({}){}", stem, n, extension);
}

}  // namespace

void DawprojectArchive::Closer::operator()(zip* archive) const { core::libzip().zip_discard(archive); }

DawprojectArchive::DawprojectArchive(DawprojectArchive&&) noexcept = default;
DawprojectArchive& DawprojectArchive::operator=(DawprojectArchive&&) noexcept = default;
DawprojectArchive::~DawprojectArchive() = default;

AppResult<DawprojectArchive> DawprojectArchive::open(const fs::path& file) {
    auto opened = core::open_regular_file(file);
    if (!opened) return std::unexpected(AppError::io(opened.error().text, opened.error().error_number));
    const std::string name = core::display_path(file.filename());
    const auto refused = [&](std::string_view reason) {
        return script::invalid(fmt::format("not a DAWproject file: {}: {}", name, reason));
    };
    const auto size = static_cast<std::uint64_t>(opened->status().st_size);
    const int fd = opened->fd();
    if (auto fault = zip_layout_fault(size, [fd](std::uint64_t offset, std::size_t count) {
            std::string bytes(count, '\0');
            std::size_t have = 0;
            while (have < count) {
                const ssize_t got = ::pread(fd, bytes.data() + have, count - have, static_cast<off_t>(offset + have));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                have += static_cast<std::size_t>(got);
            }
            bytes.resize(have);
            return bytes;
        }))
        return refused(*fault);
    int code = 0;
    zip_t* raw = core::libzip().zip_fdopen(fd, 0, &code);
    if (!raw) return refused(zip_error_text(code));
    opened->release();  // the archive owns the descriptor now
    DawprojectArchive archive(raw, size, name);

    const zip_int64_t count = core::libzip().zip_get_num_entries(raw, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
        return refused(fmt::format("more than {} entries", kMaxArchiveEntries));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        core::libzip().zip_stat_init(&stat);
        if (core::libzip().zip_stat_index(raw, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        if (!(stat.valid & ZIP_STAT_SIZE)) continue;
        if ((stat.valid & ZIP_STAT_COMP_SIZE) && (stat.valid & ZIP_STAT_COMP_METHOD) &&
            stat.comp_method == ZIP_CM_DEFLATE &&
            stat.size / kDeflateRatio > stat.comp_size + kDeflateSlack / kDeflateRatio)
            return refused(fmt::format("{} claims {} bytes from {} packed bytes",
                                       core::lossy_utf8(stat.name ? stat.name : ""), stat.size, stat.comp_size));
        if (stat.size > kMaxArchiveBytes - total)
            return refused(fmt::format("its entries unpack to more than {}", core::byte_size_text(kMaxArchiveBytes)));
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
    auto read = stream_entry(zip_.get(), *entry, entry_place(name), [&](const char* data, std::size_t size) -> AppResult<void> {
        bytes.append(data, size);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return bytes;
}

std::string DawprojectArchive::entry_place(std::string_view entry) const { return fmt::format("{}: {}", name_, entry); }

std::optional<std::uint64_t> DawprojectArchive::entry_size(std::string_view name) const {
    std::optional<Entry> entry = usable_entry(zip_.get(), name);
    if (!entry) return std::nullopt;
    return entry->size;
}

std::optional<std::string> DawprojectArchive::entry_head(std::string_view name, std::size_t count) const {
    std::optional<Entry> entry = usable_entry(zip_.get(), name);
    if (!entry) return std::nullopt;
    zip_file_t* file = core::libzip().zip_fopen_index(zip_.get(), entry->index, 0);
    if (!file) return std::nullopt;
    std::string head(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const zip_int64_t got = core::libzip().zip_fread(file, head.data() + have, count - have);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    core::libzip().zip_fclose(file);
    head.resize(have);
    return head;
}

AppResult<void> DawprojectArchive::copy_entry(std::string_view name,
                                              const std::function<AppResult<void>(const char*, std::size_t)>& sink) const {
    std::optional<Entry> entry = usable_entry(zip_.get(), name);
    if (!entry) return script::invalid("not found");
    return stream_entry(zip_.get(), *entry, entry_place(name), sink);
}

AudioExtraction::AudioExtraction(const DawprojectArchive& archive, fs::path base_folder)
    : archive_(archive),
      base_folder_(std::move(base_folder)),
      plausible_(archive.file_bytes() > (UINT64_MAX - kPlausibleAudioSlack) / kPlausibleAudioRatio
                     ? UINT64_MAX
                     : archive.file_bytes() * kPlausibleAudioRatio + kPlausibleAudioSlack),
      budget_(plausible_) {}

AudioExtraction::~AudioExtraction() {
    if (folder_.fd < 0) return;
    for (const std::string& name : temporaries_) ::unlinkat(folder_.fd, name.c_str(), 0);
    // Only an empty folder goes: anything else in it was there before or is someone else's.
    folder_.remove_made_if_empty();
}

void AudioExtraction::remove_all() {
    if (folder_.fd < 0) return;
    for (const std::string& name : kept_) ::unlinkat(folder_.fd, name.c_str(), 0);
    kept_.clear();
}

// Every file of the import is made through this one descriptor of the folder, so a folder
// swapped for a link meanwhile is never written through either.
AppResult<int> AudioExtraction::audio_folder() {
    if (folder_.fd >= 0) return folder_.fd;
    auto opened = core::open_real_folder(base_folder_, "Audio");
    if (!opened) {
        if (opened.error().error_number == ELOOP || opened.error().error_number == ENOTDIR)
            return script::invalid(opened.error().text);
        return std::unexpected(AppError::io(opened.error().text, opened.error().error_number));
    }
    folder_ = std::move(*opened);
    // What an import that was killed left here goes, whichever archive it came from; then the
    // folder is held, so that no other writer's sweep takes this import's files while they wait
    // closed for their decode.
    core::sweep_own_temporaries(folder_.fd);
    if (auto held = core::hold_own_temporaries(folder_.fd); !held)
        return std::unexpected(script::io_error(folder_.path, std::error_code(held.error().error_number, std::generic_category())));
    return folder_.fd;
}

AppResult<std::optional<ExtractedAudio>> AudioExtraction::extract(const AudioFileRef& reference) {
    std::error_code ec;
    if (reference.external) {
        const fs::path candidate = base_folder_ / fs::path(reference.path);
        if (fs::is_regular_file(candidate, ec)) return ExtractedAudio{candidate, std::nullopt};
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = archive_.entry_size(reference.path);
    if (!size || *size > kMaxAudioEntryBytes) return std::nullopt;
    const fs::path name = fs::path(reference.path).filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const std::optional<std::string> head = archive_.entry_head(reference.path, graph::kAudioSignatureBytes);
    if (!head || !graph::looks_like_audio(*head)) return std::nullopt;

    auto folder = audio_folder();
    if (!folder) return std::unexpected(folder.error());
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    std::string target = name.string();
    for (std::uint64_t n = 2; n < kMaxArchiveEntries + 2; ++n) {
        struct stat status {};
        // A name of the program's own temporaries' form would be swept away by the next writer
        // there as a killed import's file.
        const bool taken = std::find(claimed_.begin(), claimed_.end(), target) != claimed_.end() ||
                           core::is_own_temporary_name(target);
        if (!taken && ::fstatat(*folder, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return write_entry(reference, target);
        if (!taken && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == *size &&
            entry_matches_file(reference.path, target))
            return ExtractedAudio{base_folder_ / "Audio" / target, std::nullopt};
        target = numbered_name(stem, n, extension);
    }
    return std::nullopt;
}

bool AudioExtraction::too_large(const AudioFileRef& reference) const {
    if (reference.external) return false;
    const std::optional<std::uint64_t> size = archive_.entry_size(reference.path);
    return size && *size > kMaxAudioEntryBytes;
}

bool AudioExtraction::entry_matches_file(const std::string& entry, const std::string& name) const {
    const std::optional<ReadFile> file = open_regular(folder_.fd, name);
    if (!file) return false;
    const auto matched = archive_.copy_entry(entry, [&](const char* data, std::size_t count) -> AppResult<void> {
        if (reads_as(file->fd, data, count)) return {};
        return script::invalid("differs");
    });
    char past_end = 0;
    const bool same = matched && ::read(file->fd, &past_end, 1) == 0;
    ::close(file->fd);
    return same;
}

AppResult<std::optional<ExtractedAudio>> AudioExtraction::write_entry(const AudioFileRef& reference,
                                                                       const std::string& target) {
    const fs::path folder = base_folder_ / "Audio";
    const std::uint64_t size = *archive_.entry_size(reference.path);
    if (size > budget_)
        return script::invalid(fmt::format("the DAWproject's audio unpacks to more than a {}-byte archive holds ({} "
                                           "would take it past {})",
                                           archive_.file_bytes(), reference.path, core::byte_size_text(plausible_)));
    struct statvfs disk {};
    if (::fstatvfs(folder_.fd, &disk) == 0 && size > std::uint64_t(disk.f_bavail) * disk.f_frsize)
        return script::invalid(fmt::format("{}: no space left for audio file {} ({} bytes needed, {} free)",
                                           core::display_path(folder), reference.path, size,
                                           std::uint64_t(disk.f_bavail) * disk.f_frsize));
    budget_ -= size;
    // Errors name the file the user will see; the temporary's name means nothing to them.
    const fs::path shown = folder / target;
    auto created = core::create_own_temporary(folder_.fd, kImportTemporaryPrefix, 0644);
    if (!created) return std::unexpected(script::io_error(shown, std::error_code(created.error().error_number, std::generic_category())));
    const int fd = created->fd;
    const std::string temp = created->name;
    const fs::path temp_path = folder / temp;
    temporaries_.push_back(temp);
    claimed_.push_back(target);
    bool write_failed = false;
    auto outcome = archive_.copy_entry(reference.path, [&](const char* data, std::size_t count) {
        auto written = write_all(fd, data, count, shown);
        write_failed = !written;
        return written;
    });
    const bool damaged = !outcome && !write_failed;
    if (outcome && ::fsync(fd) != 0) outcome = std::unexpected(errno_error(shown));
    if (::close(fd) != 0 && outcome) outcome = std::unexpected(errno_error(shown));
    if (!outcome) {
        ::unlinkat(folder_.fd, temp.c_str(), 0);
        temporaries_.pop_back();
        // A damaged entry is a missing file; a failed write (a full disk) ends the import.
        if (damaged) return std::nullopt;
        return std::unexpected(outcome.error());
    }
    return ExtractedAudio{temp_path, folder / target};
}

// Another import into the folder at the same moment may have taken the name since: the file then
// takes the next free name, as it would have had the other import finished first, or is that
// import's file when both hold the same bytes.
AppResult<fs::path> AudioExtraction::keep(const ExtractedAudio& file) {
    if (!file.final_name) return file.path;
    const fs::path folder = file.final_name->parent_path();
    const std::string temp = file.path.filename().string();
    const fs::path name = file.final_name->filename();
    const std::string stem = name.stem().string(), extension = name.extension().string();
    std::string target = name.string();
    for (std::uint64_t n = 2; n < kMaxArchiveEntries + 2; target = numbered_name(stem, n++, extension)) {
        // Names this import gave to other files stay theirs.
        if (target != name.string() && std::ranges::find(claimed_, target) != claimed_.end()) continue;
        if (core::is_own_temporary_name(target)) continue;
        if (::renameat2(folder_.fd, temp.c_str(), folder_.fd, target.c_str(), RENAME_NOREPLACE) == 0) {
            std::erase(temporaries_, temp);
            kept_.push_back(target);
            claimed_.push_back(target);
            return folder / target;
        }
        if (errno != EEXIST) return std::unexpected(errno_error(folder / target));
        if (same_contents(folder_.fd, temp, target)) {
            discard(file);
            return folder / target;
        }
    }
    return std::unexpected(script::io_error(*file.final_name, std::error_code(EEXIST, std::generic_category())));
}

void AudioExtraction::discard(const ExtractedAudio& file) {
    if (!file.final_name) return;
    const std::string temp = file.path.filename().string();
    ::unlinkat(folder_.fd, temp.c_str(), 0);
    std::erase(temporaries_, temp);
}

}  // namespace daw::interchange
