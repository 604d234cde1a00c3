#pragma once
// Loading only what rendering a range of a project reads: a source heard in a short stretch of a
// long file is decoded over that stretch alone (with the context its rate conversion needs),
// giving the samples decoding the whole file would give there.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "graph/audio_cache.hpp"
#include "graph/source_prep.hpp"
#include "model/project.hpp"

namespace daw::graph {

// Frames [first, end) of a source, counted at the project's rate.
struct SourceSpan {
    std::uint64_t first = 0, end = 0;
    bool operator==(const SourceSpan&) const = default;
};

// What rendering the project's frames [from, to) reads of each source its heard clips play: one
// span covering every read, empty when no read falls in the range, or nothing when the source is
// read whole (by a clip rendered ahead of playback, or one that cannot be placed and fails the
// graph later). A transposed clip reads its whole span: its pitch shifter looks around the range.
std::map<model::AudioSourceId, std::optional<SourceSpan>> source_spans(const model::Project& project, std::uint64_t from,
                                                                       std::uint64_t to);

// Sources of at least this many decoded bytes (at the project rate, over all channels) are
// played from their files by renders of a range: about 22 s of stereo at 48 kHz. Shorter ones
// (loops, one-shots) are loaded whole, which costs little and decodes them once.
inline constexpr std::uint64_t kStreamSourceBytes = 8388608;

// One source checked against its file as a render checks a source it does not play (content
// key, rate, channels, the length its header states), with none of its audio decoded. Errors are
// those of import_audio_files; the content key learnt goes into the cache's index.
AudioResult<void> check_source_file(const model::AudioSource& source, AudioCache& cache,
                                    const std::filesystem::path& base_folder);

// import_audio_files for rendering the project's frames [from, to) only. A source read in less
// than half of its length, whose content key the project recorded, is checked against its file
// (content key, rate, channels and the length its header states) and decoded over its span
// alone, into partial audio that knows its place in the source. A source of at least
// `stream_from_bytes` whose heard clips all play it straight (not rendered ahead, not
// transposed), whose content key the project recorded, is checked the same way and left to be
// streamed by the render (DecodedAudio::stream), unless its format cannot seek directly and its
// pieces would decode much of it more than twice. A source the cache holds decoded whole in its
// file's present state is played from there. A source no heard clip reads in the range is
// checked against its file as the others are (content key, rate, channels, header length) but
// none of it is decoded; it has no audio in the map when no heard clip plays it at all. Every
// other source is loaded whole through the cache, as import_audio_files does. Errors are those
// of import_audio_files.
AudioResult<AudioMap> import_audio_range(const model::Project& project, AudioCache& cache,
                                         const std::filesystem::path& base_folder, std::uint64_t from, std::uint64_t to,
                                         std::uint64_t stream_from_bytes = kStreamSourceBytes);

// import_audio_files for a session that keeps its decoded audio within the cache's
// max_decoded_bytes: in the project's order, sources are loaded whole while their decoded sizes
// (at the project rate) fit in it together; a source past it whose heard clips all play it
// straight and whose content key the project recorded is checked against its file as
// import_audio_range checks it and left to be streamed (by the feeding thread in playback, by
// the render offline); the rest are loaded whole all the same. A streamed source is kept in the
// cache and handed out again while its file and record are unchanged; entries nobody holds are
// then evicted down to the target. A source no clip plays is checked against its file as
// import_audio_range checks one, without decoding, and has no audio in the map. With `only`,
// just the listed sources of the project (each loaded, streamed or checked as it would be with
// all of them). Errors are those of import_audio_files.
AudioResult<AudioMap> import_audio_within(const model::Project& project, AudioCache& cache,
                                          const std::filesystem::path& base_folder,
                                          const std::vector<const model::AudioSource*>* only = nullptr);

}  // namespace daw::graph
