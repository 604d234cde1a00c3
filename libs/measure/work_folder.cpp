#include "measure/work_folder.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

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
    return fs::path(pattern);
}

}  // namespace daw::measure
