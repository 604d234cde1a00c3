/*
 * Finds the user's cache folder, makes private folders and reads cache files back under strict
 * checks. A read tests the folder first, then the opened file, then the heading, and text is
 * handed over only once all three pass. A refused owner, mode or heading sets `foreign`, while a
 * missing, oversized or half-read file just yields no text.
 */
#include "graph/cache_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "graph/audio_cache.hpp"

namespace daw::graph {
namespace fs = std::filesystem;

namespace {

// Whether a folder or file of the cache may be trusted: this user's, and no one else may write it.
bool owned_and_private(const struct stat& info) {
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<fs::path> user_cache_folder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return fs::path(cache) / "sonavel";
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".cache" / "sonavel";
    return std::nullopt;
}

bool make_private_folder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) && owned_and_private(info);
    // The root is its own parent, so this comparison ends the recursion below.
    if (errno != ENOENT || folder.parent_path() == folder) return false;
    // Only missing parents are made; one already there need not be this user's, as /home is not.
    if (::stat(folder.parent_path().c_str(), &info) != 0 && !make_private_folder(folder.parent_path())) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string_view take_field(std::string_view& line) {
    const std::size_t space = line.find(' ');
    // Without a space, `npos` takes the whole line; "12 ab" gives "12" and leaves "ab".
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return field;
}

CacheFileRead read_cache_file(const fs::path& file, std::uint64_t max_bytes, std::string_view heading) {
    CacheFileRead read;
    struct stat folder {};
    if (::stat(file.parent_path().c_str(), &folder) != 0) return read;
    if (!S_ISDIR(folder.st_mode) || !owned_and_private(folder)) {
        read.foreign = true;
        return read;
    }
    // O_NOFOLLOW makes a symbolic link fail here and so count as foreign; O_NONBLOCK keeps a FIFO
    // from stalling the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        read.foreign = errno != ENOENT;
        return read;
    }
    FileHandle handle(fd);
    struct stat info {};
    // Asked of the descriptor, not the path, so the file checked is the one read even if the name
    // is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !owned_and_private(info)) {
        read.foreign = true;
        return read;
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return read;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        // Zero before the full size means the file shrank since `fstat`; a partial text is never
        // returned.
        if (n <= 0) return read;
        have += static_cast<std::size_t>(n);
    }
    // A file of another form is someone else's: neither read nor written over.
    if (!std::string_view(text).starts_with(heading)) {
        read.foreign = true;
        return read;
    }
    read.text = std::move(text);
    return read;
}

}  // namespace daw::graph
