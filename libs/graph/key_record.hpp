#pragma once
// The content keys this program computed, kept on disk with the window's other caches so that a
// later session (the window, a command, a script) need not read a file whole again to check it
// while the file stays in the state it was hashed in: the same size, modification and status-change
// times (to the nanosecond), device and inode. A file written over, touched or put in another's
// place changes at least its status-change time, so it is read again. The one change this cannot
// see is one that leaves all of those as they were: the bytes written behind the file system's
// back (on the raw device) or with the clock set back.
//
// The record is a line of text a file, summed, in a folder of this user's that no other user may
// write to. A record that is damaged, too large, owned by another user or writable by others is
// ignored whole; a file of that name that this program did not write is never replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "graph/audio_cache.hpp"

namespace daw::graph {

// "content-keys" in the folder "sonavel" of the user's cache folder ($XDG_CACHE_HOME when it is
// an absolute path, else ~/.cache); none when neither names a place.
std::optional<std::filesystem::path> key_record_path();

// At most this many files are recorded; the ones hashed longest ago go first.
inline constexpr std::size_t kMaxRecordedFiles = 8192;

// What a record file holds, by canonical path; none when it is missing, damaged or not to be
// trusted (`foreign` tells a file this program did not write, which is never replaced).
struct KeyRecordRead {
    std::unordered_map<std::string, FileStamp> files;
    bool foreign = false;
};
KeyRecordRead read_key_record(const std::filesystem::path& file);

// The record's text for these files, and the files read back from such a text (none when it is
// not a whole record of this form).
std::string key_record_text(const std::unordered_map<std::string, FileStamp>& files);
std::optional<std::unordered_map<std::string, FileStamp>> parse_key_record(std::string_view text);

// Gives the cache the record at `file` (or key_record_path()) to read from and add to.
void attach_key_record(AudioCache& cache, std::optional<std::filesystem::path> file = std::nullopt);

// Adds what the cache learnt since (files hashed in a state that had settled: see
// FileStamp::settled) to its record, merged with what other sessions added meanwhile, through a
// temporary file and a rename. Nothing happens when the cache has no record or nothing new;
// a record that cannot be written is left as it was (it is a cache: the files are hashed again).
void keep_learnt_keys(AudioCache& cache);

}  // namespace daw::graph
