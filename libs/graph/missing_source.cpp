#include "graph/missing_source.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "core/utf8.hpp"
#include "dsp/resample.hpp"

namespace daw::graph {

std::string stored_path_text(const std::filesystem::path& path, const std::filesystem::path& base_folder) {
    if (path.is_absolute() && !base_folder.empty()) {
        const std::filesystem::path inside = path.lexically_relative(base_folder);
        if (!inside.empty() && *inside.begin() != "..") return core::display_path(inside);
    }
    return core::display_path(path);
}

bool file_is_missing(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}


std::optional<SourceTrouble> silent_trouble(const AudioCache& cache, const std::filesystem::path& path) {
    if (!cache.missing_plays_silent) return std::nullopt;
    if (file_is_missing(path)) return SourceTrouble::Missing;
    const auto found = cache.unusable.find(path.lexically_normal().string());
    if (found == cache.unusable.end()) return std::nullopt;
    const std::optional<FileStamp> now = file_stamp_at(path);
    if (!now || !now->same_file_state(found->second.stamp)) return std::nullopt;
    return found->second.trouble;
}

SourceTrouble mark_unusable(AudioCache& cache, const std::filesystem::path& path, const AudioError& error) {
    const SourceTrouble trouble = error.source_changed ? SourceTrouble::Changed : SourceTrouble::Unreadable;
    const std::optional<FileStamp> now = file_stamp_at(path);
    if (now) cache.unusable.insert_or_assign(path.lexically_normal().string(), UnusableFile{*now, trouble});
    return trouble;
}

SharedAudio missing_source_audio(const model::AudioSource& source, std::uint32_t rate, SourceTrouble trouble) {
    auto audio = std::make_shared<DecodedAudio>();
    audio->trouble = trouble;
    audio->channels.resize(std::max<std::size_t>(source.channels, 1));
    audio->sample_rate = rate;
    // A length that cannot be stated at this rate is kept at one frame: still partial, still silent.
    const auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, rate);
    audio->whole_frames = length && *length > 0 ? *length : 1;
    audio->first_frame = audio->whole_frames;
    return audio;
}

bool holds_no_samples(const DecodedAudio& audio) { return audio.partial() && !audio.streamed() && audio.frames() == 0; }

bool is_missing_source_audio(const DecodedAudio& audio) {
    return audio.trouble != SourceTrouble::None && holds_no_samples(audio);
}

}  // namespace daw::graph
