#pragma once
// A source whose audio file is not where the project says: how it is named, what a user can do
// about it, and the silent audio that stands in for it where a session plays on without it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "graph/audio_cache.hpp"
#include "graph/decode.hpp"
#include "model/project.hpp"

namespace daw::graph {

// What is wrong with a source's file and what a user can do about it: the words of every
// refusal that names the file (the command line's, a script's) and of the window's notice, which
// shows them translated.
struct TroubleWords {
    std::string_view what;
    std::string_view remedy;
};
TroubleWords trouble_words(SourceTrouble trouble);
// " (what: remedy)", as a refusal naming the file ends; empty for SourceTrouble::None.
std::string trouble_advice(SourceTrouble trouble);
// Why an error of reading a source (import_audio_files' errors) leaves it unusable: its file is
// missing, another file is in its place, or the file is damaged or no audio that imports; None
// when the error says nothing of the file itself (a limit of the cache, a lack of memory).
SourceTrouble trouble_of(const AudioError& error);

// Whether the file at `path` is a WAV file cut short: its header gives more audio than follows it
// (a writer's placeholders for an unknown length are no such promise). Its bytes then differ from
// the file the project recorded because the end is gone, not because another file is there.
std::optional<std::string> cut_short_wav(const std::filesystem::path& path);

// A source's path as the project file holds it: relative to the project's folder when inside it
// (a session keeps its sources' paths absolute).
std::string stored_path_text(const std::filesystem::path& path, const std::filesystem::path& base_folder);

// Whether nothing is at the path (links followed): the file, or a folder on its way, is gone.
bool file_is_missing(const std::filesystem::path& path);

// The stand-in for a source whose file is missing: its channels and its recorded length at
// `rate`, holding no samples (partial audio that starts at the source's end), so that every clip
// of it is placed as before and plays silence.
SharedAudio missing_source_audio(const model::AudioSource& source, std::uint32_t rate,
                                 SourceTrouble trouble = SourceTrouble::Missing);
// A stand-in of either kind: for a file that is missing, or one found unusable.
bool is_missing_source_audio(const DecodedAudio& audio);

// In a session whose sources play silent rather than refuse (AudioCache::missing_plays_silent):
// why the file at `path` plays silent, if it does. A file found unusable stays so while it is as
// it was when it failed; once it changes (the right file put back) it is read again.
std::optional<SourceTrouble> silent_trouble(const AudioCache& cache, const std::filesystem::path& path);
// Keeps the file at `path` silent for the reason of `error`, which reading it gave.
SourceTrouble mark_unusable(AudioCache& cache, const std::filesystem::path& path, const AudioError& error);

// Audio that holds none of its source's samples and reads none from a file (a missing file's
// stand-in, or a source whose range holds nothing to play): a clip of it plays nothing.
bool holds_no_samples(const DecodedAudio& audio);

}  // namespace daw::graph
