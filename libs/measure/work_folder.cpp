#include "measure/work_folder.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "script/errors.hpp"

namespace daw::measure {

namespace fs = std::filesystem;

namespace {

// "{pid}-" and six characters: the rest of a work folder's name after its prefix and dash.
std::optional<pid_t> folder_writer(std::string_view rest) {
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || rest.size() != dash + 7) return std::nullopt;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// The file every work folder holds from its start: a folder of the user's own whose name only looks
// like one (say "sonavel-mix-2024-summer") has none and is never touched.
std::string work_mark() { return fmt::format("{}work{}", core::kOwnTemporaryPrefix, core::kOwnTemporaryTag); }

bool holds_work_mark(const fs::path& folder) {
    struct stat st {};
    return ::lstat((folder / work_mark()).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The work folders of this prefix and user whose process was killed before it could remove them.
void sweep_dead_work_folders(const fs::path& temp, const std::string& prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::optional<pid_t> writer = folder_writer(std::string_view(name).substr(prefix.size()));
        struct stat st {};
        if (!writer || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (*writer > 0 && (::kill(*writer, 0) == 0 || errno != ESRCH)) continue;
        if (!holds_work_mark(it->path())) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace

script::AppResult<fs::path> make_work_folder(std::string_view prefix) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(script::io_error(ec));
    const std::string own = fmt::format("{}-", prefix);
    sweep_dead_work_folders(temp, own);
    std::string pattern = (temp / fmt::format("{}{}-XXXXXX", own, ::getpid())).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(script::io_error(temp, std::error_code(errno, std::generic_category())));
    const fs::path folder(pattern);
    const int mark = ::open((folder / work_mark()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0) {
        const std::error_code error(errno, std::generic_category());
        ::rmdir(folder.c_str());
        return std::unexpected(script::io_error(folder, error));
    }
    ::close(mark);
    return folder;
}

}  // namespace daw::measure
