/*
 * Keeps numbered copies of a project as files named "NNN label.orvo" in a Versions folder, and
 * reads, compares and restores them. The listing of that folder is the only record of the numbers,
 * so a save locks the folder, lists it, takes the highest number plus one and writes a file that
 * may not replace another. Audio paths below the project folder are stored relative to the
 * Versions folder and made full again on loading. Restoring loads the version first, may save the
 * current state as a further version, and then replaces the session's project. Helpers for file
 * names, dates and paths are here too.
 */
#include "script/versions.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/file_name.hpp"
#include "core/unicode.hpp"
#include "model/edit.hpp"
#include "model/project_file.hpp"
#include "model/project_load.hpp"
#include "script/analysis_file.hpp"
#include "script/f0_store.hpp"
#include "script/plugin_instances.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/session_save.hpp"

namespace daw::script {

namespace m = model;

namespace {

bool is_project_extension(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext.size() == 5 && core::equal_ascii_nocase(ext, ".orvo");
}

std::optional<std::uint32_t> version_number(std::string_view text) {
    // One leading plus is allowed: "+7" is 7, while "++7" fails the digit test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large: 4294967296 does not fit 32 bits and is no version
    // number.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::chrono::system_clock::time_point to_system(fs::file_time_type time) {
    // The file clock may count from another epoch than the system clock, so the time is converted,
    // not just cast.
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(fs::file_time_type::clock::to_sys(time));
}

AppResult<m::Project> read_version_project(const fs::path& path) {
    auto project = m::load_project_file(path);
    if (!project) return std::unexpected(model_error(project.error()));
    return std::move(*project);
}

}  // namespace

// ---------------------------------------------------------------- shared routines

AppResult<std::vector<VersionEntry>> list_versions(const fs::path& base_folder) {
    std::vector<VersionEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(base_folder / kVersionsFolder, ec);
    // Before the first save there is no folder to open, which means no versions rather than an
    // error.
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(io_error(base_folder / kVersionsFolder, ec));
        const fs::path& path = it->path();
        if (!is_project_extension(path)) continue;
        const std::string stem = display_path(path.stem());
        // The first blank parts number and label: "002 b" is 2 and "b", "004 " is 4 with an empty
        // label, and "010" without a blank is skipped.
        const std::size_t blank = stem.find(' ');
        if (blank == std::string::npos) continue;
        auto number = version_number(std::string_view(stem).substr(0, blank));
        if (!number) continue;
        const fs::file_time_type written = fs::last_write_time(path, ec);
        if (ec) return std::unexpected(io_error(path, ec));
        entries.push_back(VersionEntry{stem.substr(blank + 1), path, to_system(written), *number});
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; its
    // error is caught here.
    if (ec) return std::unexpected(io_error(base_folder / kVersionsFolder, ec));
    // The order is relied on: write_version takes back() as the highest number. Files with the
    // same number keep the order the folder gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VersionEntry& a, const VersionEntry& b) { return a.number < b.number; });
    return entries;
}

std::string version_label(std::string_view text) { return core::file_safe_name(text, "version", 80); }

std::string safe_file_name(std::string_view text) { return core::file_safe_name(text, "untitled"); }

std::string utc_date_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    std::int64_t secs = duration_cast<seconds>(time.time_since_epoch()).count();
    // A negative count would also give negative remainders, and so negative hours, minutes and
    // seconds.
    if (secs < 0) secs = 0;
    // For 1709967900 s this is day 19791, 2024-03-09, and the 25500 s left over make 07:05:00.
    const sys_days day{days{secs / 86400}};
    const year_month_day ymd{day};
    const std::int64_t rest = secs % 86400;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), rest / 3600,
                       rest / 60 % 60, rest % 60);
}

namespace {

// Free when nothing is there, not even a dangling link; a failure to look (no permission, not a
// folder) is an error rather than a name taken or free.
AppResult<bool> name_is_free(const fs::path& candidate) {
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(candidate, ec).type();
    // The type is tested before the error because a missing file can set ec as well, and that is
    // the answer "free", not a failure.
    if (type == fs::file_type::not_found) return true;
    if (ec) return std::unexpected(io_error(candidate, ec));
    return false;
}

}  // namespace

AppResult<fs::path> numbered_file_name(const fs::path& folder, const std::string& name) {
    const fs::path first = folder / name;
    auto free = name_is_free(first);
    if (!free) return std::unexpected(free.error());
    if (*free) return first;
    // The number goes before the last dot: "Song.wav" becomes "Song 2.wav" and "a.tar.gz" becomes
    // "a.tar 2.gz". Without a dot it goes at the end.
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // Ends at the first free name or at a failed look. The name is not reserved, so the caller
    // still has to expect that another program creates it first.
    for (std::uint64_t n = 2;; ++n) {
        fs::path candidate = folder / fmt::format("{} {}{}", stem, n, extension);
        free = name_is_free(candidate);
        if (!free) return std::unexpected(free.error());
        if (*free) return candidate;
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    // True when both paths lead to one place once links are resolved. Different sizes settle most
    // cases without that work. A missing file gives false, and so do two copies with equal content
    // or two hard links, since their resolved paths differ.
    std::error_code ec;
    const auto size_a = fs::file_size(a, ec);
    if (ec) return false;
    const auto size_b = fs::file_size(b, ec);
    if (ec || size_a != size_b) return false;
    const fs::path canonical_a = fs::canonical(a, ec);
    if (ec) return false;
    const fs::path canonical_b = fs::canonical(b, ec);
    return !ec && canonical_a.native() == canonical_b.native();
}

std::optional<fs::path> path_below(const fs::path& path, const fs::path& folder) {
    // Compares whole path elements, so "/a/bc" is not below "/a/b". With "/p" as the folder,
    // "/p/media/kick.wav" gives "media/kick.wav"; the folder itself gives an empty path, which is
    // not the same as nullopt. Any ".." is compared as it stands.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p)
        if (!p->empty()) rest /= *p;
    return rest;
}

// ---------------------------------------------------------------- versions

const fs::path& project_home(const ScriptSession& session) {
    // Saving and loading both find the Versions folder through this, so they agree on where the
    // numbers come from. The reference points into the session and lasts no longer than it.
    return session.project_folder.empty() ? session.base_folder : session.project_folder;
}

namespace {

// An exclusive lock on the Versions folder itself, held from the listing that picks a number to
// the rename that takes it. None on a file system without locks: there the no-replace rename
// alone keeps every file, and a clash takes the next number.
class VersionsLock {
public:
    VersionsLock() = default;
    // The source gives up its descriptor, so just one object closes it.
    VersionsLock(VersionsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    VersionsLock& operator=(VersionsLock&&) = delete;
    ~VersionsLock() {
        // Closing the descriptor also releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    // Fails when the folder went (a failed save of another program removed the folder it made).
    static AppResult<std::optional<VersionsLock>> take(const fs::path& folder) {
        // There are three outcomes: an error, an empty optional when the folder could not be
        // opened or was exchanged, which tells the caller to try again, and a VersionsLock.
        VersionsLock lock;
        lock.fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock.fd_ < 0) return std::optional<VersionsLock>();
        int rc;
        // A signal can interrupt the wait for another holder; the wait then starts again.
        while ((rc = ::flock(lock.fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
                ::close(std::exchange(lock.fd_, -1));
                // This lock holds no descriptor, but it is still a value, so the caller goes on
                // instead of trying again.
                return std::optional<VersionsLock>(std::move(lock));
            }
            return std::unexpected(io_error(folder, std::error_code(errno, std::generic_category())));
        }
        // While this call waited, the folder may have been removed and made anew. The lock would
        // then be on a folder that no path reaches, and another program could lock the new one.
        // Comparing inode and device of the open folder with those at the path shows this.
        struct stat held {}, now {};
        if (::fstat(lock.fd_, &held) != 0 || ::stat(folder.c_str(), &now) != 0 || held.st_ino != now.st_ino ||
            held.st_dev != now.st_dev)
            return std::optional<VersionsLock>();
        return std::optional<VersionsLock>(std::move(lock));
    }

private:
    int fd_ = -1;
};

// Creates the Versions folder (remembering whether this call made it) and locks it.
struct HeldVersionsFolder {
    VersionsLock lock;
    bool made = false;
};
AppResult<HeldVersionsFolder> hold_versions_folder(const fs::path& folder) {
    bool made = false;
    // Another program may remove the folder between its creation and the lock, so both are
    // repeated, up to 100 times.
    for (int round = 0; round < 100; ++round) {
        std::error_code ec;
        // The call has to stand before "|| made": the other way round, a true made would skip
        // creating the folder in later rounds.
        made = fs::create_directories(folder, ec) || made;
        if (ec) return std::unexpected(io_error(folder, ec));
        auto lock = VersionsLock::take(folder);
        if (!lock) return std::unexpected(lock.error());
        if (*lock) return HeldVersionsFolder{std::move(**lock), made};
    }
    return std::unexpected(io_error(folder, std::make_error_code(std::errc::no_such_file_or_directory)));
}

AppResult<VersionEntry> write_version(ScriptSession& session, const fs::path& folder, std::string_view label) {
    // The caller must already hold the folder, so that no other program that takes the lock can
    // pick the same number after this listing.
    auto listed = list_versions(folder.parent_path());
    if (!listed) return std::unexpected(listed.error());
    // After 4294967295 this wraps to 0, which the loop below refuses. That cannot happen with an
    // empty list, so back() in its message is valid.
    std::uint32_t number = listed->empty() ? 1 : listed->back().number + 1;
    const std::string safe = version_label(label);
    // The paths are changed in a copy, and the session keeps its own.
    m::Project copy = session.plugin_instances ? sync_plugin_states_before_save(session) : session.project();
    // The file lies one folder below the project: "/p/media/kick.wav" is stored as
    // "../media/kick.wav". Sources outside the project folder keep their paths. load_version turns
    // this round.
    for (m::AudioSource& source : copy.audio_sources.mut())
        if (auto rest = path_below(source.path, folder.parent_path())) source.path = fs::path("..") / *rest;
    auto text = m::write_project_file(copy);
    if (!text) return std::unexpected(model_error(text.error()));
    // Without the lock a program saving at the same time may take the number first: the next one
    // is taken, and its file is never replaced.
    for (int clash = 0;; ++clash) {
        // A number past the largest would wrap round to 000 and could replace the version saved there.
        if (number == 0) return invalid(fmt::format("no version number is left after {}", display_path(listed->back().path.filename())));
        // Three digits are the least, not the most: 7 gives "007" and 1000 gives "1000".
        const fs::path path = folder / fmt::format("{:03} {}.orvo", number, safe);
        // The curves are stored under the path of this version, so a clash stores them again for
        // the next number.
        store_f0_curves(session, path);
        auto written = core::write_file_atomic(path, *text, core::Replace::Never);
        if (written) {
            std::error_code ec;
            const fs::file_time_type time = fs::last_write_time(path, ec);
            if (ec) return std::unexpected(io_error(path, ec));
            return VersionEntry{safe, path, to_system(time), number};
        }
        // Only a name already taken leads to another try, and after 1000 further tries that is
        // reported too. Every other failure, such as a full disk, ends the save at once.
        if (written.error().error_number != EEXIST || clash >= 1000) {
            const std::error_code ec(written.error().error_number, std::generic_category());
            return std::unexpected(model_error(m::ProjectModelError::io(ec, written.error().text)));
        }
        ++number;
    }
}

}  // namespace

AppResult<VersionEntry> save_version(ScriptSession& session, std::string_view label) {
    // Refused before the folder is made, so a refusal leaves nothing on disk.
    if (session.in_batch()) return invalid("save a version after the batch ends");
    const fs::path folder = project_home(session) / kVersionsFolder;
    // held has to live to the end of this function: its lock covers the listing, the write and the
    // removal of the folder after a failure.
    auto held = hold_versions_folder(folder);
    if (!held) return std::unexpected(held.error());
    auto saved = write_version(session, folder, label);
    if (!saved && held->made) {
        std::error_code ec;
        fs::remove(folder, ec);  // only while it is still empty
    }
    return saved;
}

AppResult<LoadedVersion> load_version(const ScriptSession& session, std::uint32_t number) {
    auto listed = list_versions(project_home(session));
    if (!listed) return std::unexpected(listed.error());
    // If several files have the same number, the first in the list is taken.
    auto found = std::find_if(listed->begin(), listed->end(), [&](const VersionEntry& e) { return e.number == number; });
    if (found == listed->end()) return invalid(fmt::format("there is no version {}", number));
    auto project = read_version_project(found->path);
    if (!project) return std::unexpected(project.error());
    const fs::path folder = project_home(session) / kVersionsFolder;
    // "../media/kick.wav" becomes "/p/Versions/../media/kick.wav" and then "/p/media/kick.wav". An
    // absolute path replaces the folder in the join and so stays as it is.
    for (m::AudioSource& source : project->audio_sources.mut()) source.path = normalize_path(folder / source.path);
    return LoadedVersion{*found, std::move(*project)};
}

AppResult<std::vector<ChangeEntry>> compare_version(ScriptSession& session, std::uint32_t number,
                                                    std::optional<std::uint32_t> other) {
    auto first = load_version(session, number);
    if (!first) return std::unexpected(first.error());
    if (other) {
        auto second = load_version(session, *other);
        if (!second) return std::unexpected(second.error());
        return change_list(session, first->project, second->project);
    }
    // Without a second number the version is compared with the session as it is now, plugin states
    // included.
    return change_list(session, first->project, project_with_plugin_states(session));
}

AppResult<void> restore_version(ScriptSession& session, std::uint32_t number, bool keep_current) {
    // Loading comes first, so an unknown number or an unreadable file fails before a further
    // version is saved or the session changes.
    auto loaded = load_version(session, number);
    if (!loaded) return std::unexpected(loaded.error());
    if (keep_current) {
        auto saved = save_version(session, fmt::format("before restoring {:03}", number));
        // The project is not replaced when its copy could not be saved. This is also what stops a
        // restore with keep_current inside a batch.
        if (!saved) return std::unexpected(saved.error());
    }
    // The analyses are looked up by the path of the version's file, the same kind of path that
    // write_version hands to store_f0_curves.
    return replace_session_project(session, std::move(loaded->project), load_stored_analyses(loaded->entry.path));
}

}  // namespace daw::script
