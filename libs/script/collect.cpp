/*
 * Compares normalised paths to tell which audio files a project refers to, then changes the
 * project or the disk to match. Collecting works on its own copy of the project while files are
 * copied, and hands that copy to the session as one edit at the end, so an early error leaves the
 * session's project as it was, though copies already made stay on disk. The search for unused
 * files first gathers the paths named by the session and its saved versions, then walks the folder
 * tree; moving them builds on that search. Dropping unused sources edits the project alone.
 */
#include "script/collect.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <set>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "graph/audio_range.hpp"
#include "graph/missing_source.hpp"
#include "model/edit.hpp"
#include "model/project_load.hpp"
#include "script/errors.hpp"
#include "script/session_import.hpp"
#include "script/session_edits.hpp"
#include "script/versions.hpp"

namespace daw::script {

namespace m = model;

namespace {

// Judges by the extension alone, without opening the file: `Take.WAV` gives `.WAV`, the dot is cut
// off and `wav` is found in the set.
bool is_audio_file_name(const fs::path& path) {
    static const std::set<std::string> kExtensions{"wav", "wave", "flac", "aiff", "aif", "mp3", "ogg", "m4a", "w64"};
    const std::string ext = path.extension().string();
    // A name without an extension, or one that ends in a bare dot, has nothing after the dot to
    // look up.
    if (ext.size() < 2 || !core::is_valid_utf8(ext)) return false;
    return kExtensions.contains(core::ascii_lower(std::string_view(ext).substr(1)));
}

bool inside(const fs::path& path, const fs::path& folder) { return path_below(path, folder).has_value(); }

// A path that ends in a separator has no file name, so "audio" stands in and callers have a name
// to number.
std::string file_name_or_audio(const fs::path& path) {
    const fs::path name = path.filename();
    return name.empty() ? std::string("audio") : name.string();
}

// Copies through a temporary file beside the destination, so a failed copy never leaves a
// partial file under the destination name; an existing destination is never replaced.
AppResult<std::uint64_t> copy_file_atomically(const fs::path& from, const fs::path& to) {
    auto in = core::open_regular_file(from);
    if (!in) return std::unexpected(AppError::io(in.error().text, in.error().error_number));
    auto file = core::AtomicFile::create(to, {}, core::Replace::Never);
    if (!file) return std::unexpected(AppError::io(file.error().text, file.error().error_number));
    // One buffer of 1 MiB serves each read, so memory use does not grow with the length of the
    // file.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in->fd(), buffer.data(), buffer.size());
        // A signal cut the read short before any data arrived, so trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(io_error(from, std::error_code(errno, std::generic_category())));
        if (n == 0) break;
        if (auto w = file->write(buffer.data(), static_cast<std::size_t>(n)); !w)
            return std::unexpected(AppError::io(w.error().text, w.error().error_number));
    }
    const std::uint64_t size = file->size();
    if (auto c = file->commit(); !c)
        return std::unexpected(AppError::io(c.error().text, c.error().error_number));
    return size;
}

// Why the file a source names is not the one the project recorded (another file, or a damaged
// one), checked as a render checks it without decoding it; nothing when it is its own, or when
// only a limit (not the file) stands in the way.
std::optional<std::string> not_the_sources_own(ScriptSession& session, const m::AudioSource& source) {
    auto checked = graph::check_source_file(source, session_audio_cache(session), session.base_folder);
    if (checked) return std::nullopt;
    const graph::SourceTrouble trouble = graph::trouble_of(checked.error());
    // Only these two troubles lie in the file itself. Any other one returns nothing, and
    // collect_files then goes on to copy the file.
    if (trouble != graph::SourceTrouble::Changed && trouble != graph::SourceTrouble::Unreadable) return std::nullopt;
    return checked.error().text;
}

}  // namespace

AppResult<CollectResult> collect_files(ScriptSession& session, const fs::path& folder) {
    const fs::path base = normalize_path(session.base_folder);
    const fs::path target = normalize_path(session.base_folder / folder);
    // Joining an absolute `folder` discards the base, and `..` can climb out of it, so the joined
    // path is what gets checked: `/tmp/x` stays `/tmp/x` and is refused.
    if (!inside(target, base)) return invalid("files are collected into a folder inside the project folder");

    CollectResult result;
    m::Project copy = session.project();
    std::vector<std::pair<fs::path, fs::path>> handled;  // normalised source path, destination
    bool changed = false;
    for (m::AudioSource& source : copy.audio_sources.mut()) {
        const fs::path path = normalize_path(source.path);
        // Comes before the check that the file exists, so a source that names a lost file inside
        // the project folder is not listed in `missing`.
        if (inside(path, base)) continue;
        std::error_code ec;
        // A folder, a vanished file and a path that cannot be queried all give false here, and so
        // all count as missing.
        if (!fs::is_regular_file(path, ec)) {
            result.missing.push_back(path);
            continue;
        }
        // Runs for each source, even when its path was handled before: two sources can name one
        // path and yet record different content.
        if (auto reason = not_the_sources_own(session, source)) {
            result.unusable.push_back(UncollectedSource{path, std::move(*reason)});
            continue;
        }
        // Two sources that name `/samples/kick.wav` share one copy; the second only has its path
        // changed and adds no entry to `redirected`.
        auto earlier = std::find_if(handled.begin(), handled.end(), [&](const auto& h) { return h.first == path; });
        if (earlier != handled.end()) {
            source.path = earlier->second;
            changed = true;
            continue;
        }
        // Waits until a usable outside file turns up, so a project with nothing to collect gains
        // no empty folder.
        fs::create_directories(target, ec);
        if (ec) return std::unexpected(io_error(target, ec));
        const std::string name = file_name_or_audio(path);
        fs::path destination = target / name;
        bool copied = false;
        if (!same_file(destination, path)) {
            auto numbered = numbered_file_name(target, name);
            if (!numbered) return std::unexpected(numbered.error());
            destination = std::move(*numbered);
            auto bytes = copy_file_atomically(path, destination);
            if (!bytes) return std::unexpected(bytes.error());
            result.bytes += *bytes;
            copied = true;
        }
        result.redirected.push_back(CollectedSource{path, destination, copied});
        handled.emplace_back(path, destination);
        source.path = destination;
        changed = true;
    }
    if (changed) {
        // Runs after the copies are on disk, so the session's project does not point at a file
        // that is still being written.
        if (auto applied = apply_session_edit(session, m::edits::ReplaceProject{std::move(copy)}); !applied)
            return std::unexpected(applied.error());
    }
    return result;
}

AppResult<std::vector<fs::path>> unused_files(const ScriptSession& session) {
    const fs::path base = normalize_path(session.base_folder);
    std::set<fs::path> used;
    for (const m::AudioSource& source : session.project().audio_sources) used.insert(normalize_path(source.path));
    auto versions = list_versions(session.base_folder);
    if (!versions) return std::unexpected(versions.error());
    for (const VersionEntry& version : *versions) {
        auto project = m::load_project_file(version.path);
        // One unreadable version fails the whole search. Skipping it would leave its sources out
        // of `used`, and move_unused_files would then take files which that version needs.
        if (!project) return std::unexpected(model_error(project.error()));
        // A version's relative paths start at the versions folder, so `../Audio/a.wav` there means
        // `Audio/a.wav` under the base. An absolute path survives the join unchanged.
        for (const m::AudioSource& source : project->audio_sources)
            used.insert(normalize_path(base / kVersionsFolder / source.path));
    }

    std::vector<fs::path> found;
    std::vector<fs::path> stack{base};
    while (!stack.empty()) {
        const fs::path folder = stack.back();
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return std::unexpected(io_error(folder, ec));
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return std::unexpected(io_error(folder, ec));
            const fs::path& path = it->path();
            // is_directory follows links, so the second test is what keeps the walk out of linked
            // folders, which could lead elsewhere or back into a loop.
            const bool is_folder = it->is_directory(ec) && !it->is_symlink(ec);
            if (is_folder) {
                const fs::path name = path.filename();
                // Only direct children of the base are skipped by name; a folder such as
                // `Takes/Unused` is still searched.
                if (folder == base && (name == kUnusedFolder || name == kVersionsFolder)) continue;
                if (path.extension() == ".analysis") continue;
                stack.push_back(path);
                continue;
            }
            if (is_audio_file_name(path) && !used.contains(normalize_path(path))) found.push_back(normalize_path(path));
        }
        // A failed increment turns the iterator into the end iterator, which ends the loop before
        // the check inside it can run.
        if (ec) return std::unexpected(io_error(folder, ec));
    }
    // Directory order is unspecified, so sorting gives callers the same list for the same files.
    std::sort(found.begin(), found.end());
    return found;
}

AppResult<std::vector<std::pair<fs::path, fs::path>>> move_unused_files(const ScriptSession& session) {
    auto files = unused_files(session);
    if (!files) return std::unexpected(files.error());
    const fs::path base = normalize_path(session.base_folder);
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (const fs::path& file : *files) {
        const fs::path relative = path_below(file, base).value_or(file);
        // `Takes/a.wav` goes to `Takes/a.wav` under the unused folder, and a file at the top of
        // the project lands directly in it.
        const fs::path folder = base / kUnusedFolder / relative.parent_path();
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(io_error(folder, ec));
        auto numbered = numbered_file_name(folder, file_name_or_audio(file));
        if (!numbered) return std::unexpected(numbered.error());
        const fs::path destination = std::move(*numbered);
        // A rename can replace an existing file, which is why the destination comes from
        // numbered_file_name and not straight from the old name.
        fs::rename(file, destination, ec);
        if (ec) return std::unexpected(io_error(file, ec));
        moves.emplace_back(file, destination);
    }
    return moves;
}

AppResult<std::vector<fs::path>> remove_unused_sources(ScriptSession& session) {
    std::set<m::AudioSourceId> used;
    for (const m::Track& track : session.project().tracks)
        for (const m::Clip& clip : track.clips) used.insert(clip.source_id);
    std::vector<m::Edit> edits;
    std::vector<fs::path> removed;
    for (const m::AudioSource& source : session.project().audio_sources) {
        if (used.contains(source.id)) continue;
        edits.push_back(m::edits::RemoveSource{source.id});
        removed.push_back(source.path);
    }
    // With nothing to remove no edit is applied, so the undo history gains no empty step.
    if (edits.empty()) return removed;
    if (auto applied = apply_session_edit(session, m::edits::Batch{std::move(edits)}); !applied)
        return std::unexpected(applied.error());
    return removed;
}

}  // namespace daw::script
