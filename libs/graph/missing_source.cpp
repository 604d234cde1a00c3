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

SharedAudio missing_source_audio(const model::AudioSource& source, std::uint32_t rate) {
    auto audio = std::make_shared<DecodedAudio>();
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
    return holds_no_samples(audio) && audio.first_frame == audio.whole_frames;
}

}  // namespace daw::graph
