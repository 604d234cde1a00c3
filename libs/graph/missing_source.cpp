#include "graph/missing_source.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "dsp/resample.hpp"
#include "graph/wav_header.hpp"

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
    // stat can fail for other reasons, such as a folder that may not be entered; those answer
    // false, so the file is not reported as gone.
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}


TroubleWords trouble_words(SourceTrouble trouble) {
    constexpr std::string_view kOwnFileBack = "put the project's own file back at that path, from a backup or "
                                              "wherever it came from";
    switch (trouble) {
        case SourceTrouble::None: break;
        case SourceTrouble::Missing:
            return {"the audio file is missing",
                    "put it back at that path; \"orvo collect\" copies a project's audio from outside its folder "
                    "into it, so that the audio moves with the project"};
        case SourceTrouble::Changed:
            return {"another file is at its path, not the one the project recorded",
                    "put the project's own file back at that path, from a backup or wherever it came from; to use "
                    "the file that is there now, import it as a new clip"};
        case SourceTrouble::Unreadable: return {"the file is damaged or is not audio that imports", kOwnFileBack};
        case SourceTrouble::Denied:
            return {"the file may not be read by this user",
                    "give this user permission to read it and to enter its folder, then try again"};
    }
    return {};
}

std::string trouble_advice(SourceTrouble trouble) {
    const TroubleWords words = trouble_words(trouble);
    if (words.what.empty()) return {};
    return fmt::format(" ({}: {})", words.what, words.remedy);
}

namespace {

// Refusals of a source that say nothing of its file's bytes: what the cache may hold, the
// machine's memory, a worker that stopped, the file changing while it was read.
bool names_no_fault_of_the_file(std::string_view text) {
    // Matched as parts of the message, so these must stay in step with the texts the errors carry:
    // a reworded limit message would make trouble_of answer Unreadable and blame the file.
    constexpr std::array<std::string_view, 6> kElsewhere{
        "limit", "not enough memory", "the import worker stopped", "unsupported project sample rate",
        "audio left the cache", "the file changed while it was read"};
    for (std::string_view words : kElsewhere)
        if (text.find(words) != std::string_view::npos) return true;
    return false;
}

}  // namespace

SourceTrouble trouble_of(const AudioError& error) {
    // Takes precedence over the kind: a decode error with this flag set is Changed, not
    // Unreadable.
    if (error.source_changed) return SourceTrouble::Changed;
    switch (error.kind) {
        case AudioError::Kind::Io:
            if (error.io_error == std::errc::no_such_file_or_directory) return SourceTrouble::Missing;
            if (error.io_error == std::errc::permission_denied || error.io_error == std::errc::operation_not_permitted)
                return SourceTrouble::Denied;
            return SourceTrouble::None;
        case AudioError::Kind::Decode: return SourceTrouble::Unreadable;
        case AudioError::Kind::Invalid:
            return names_no_fault_of_the_file(error.text) ? SourceTrouble::None : SourceTrouble::Unreadable;
        case AudioError::Kind::Resample:
        case AudioError::Kind::Model: return SourceTrouble::None;
    }
    return SourceTrouble::None;
}

std::optional<std::string> cut_short_wav(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
    // test below then turns away whatever is no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> cut;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const ReadBytes read = [fd](std::uint64_t offset, std::size_t count) {
            std::string bytes(count, '\0');
            const ssize_t n = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
            bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return bytes;
        };
        const auto header = read_wav_header(static_cast<std::uint64_t>(status.st_size), read);
        if (header && *header) {
            const WavHeader& h = **header;
            const bool placeholder = h.declared_bytes == 0 || h.declared_bytes == 0xFFFFFFFFu;
            // 1000 bytes declared with 600 present gives the text; 600 declared with 1000 present
            // does not, since more data than promised is no cut.
            if (!placeholder && h.declared_bytes > h.present_bytes)
                cut = fmt::format("the file is cut short: its WAV header gives {} bytes of audio but the file holds {}",
                                  h.declared_bytes, h.present_bytes);
        }
    }
    ::close(fd);
    return cut;
}

std::optional<SourceTrouble> silent_trouble(const AudioCache& cache, const std::filesystem::path& path) {
    if (!cache.missing_plays_silent) return std::nullopt;
    if (file_is_missing(path)) return SourceTrouble::Missing;
    const auto found = cache.unusable.find(path.lexically_normal().string());
    if (found == cache.unusable.end()) return std::nullopt;
    const std::optional<FileStamp> now = file_stamp_at(path);
    // A stamp that cannot be taken or no longer matches lets the file be tried again. The old
    // entry is left in place, and a new failure overwrites it in mark_unusable.
    if (!now || !now->same_file_state(found->second.stamp)) return std::nullopt;
    return found->second.trouble;
}

SourceTrouble mark_unusable(AudioCache& cache, const std::filesystem::path& path, const AudioError& error) {
    // An error that names no fault of the file (a limit) still keeps it silent: the session plays on.
    const SourceTrouble named = trouble_of(error);
    // Missing and None also become Unreadable. A file that is really gone needs no entry of its
    // own, because silent_trouble tests for that before it looks in the map.
    const SourceTrouble trouble =
        named == SourceTrouble::Changed || named == SourceTrouble::Denied ? named : SourceTrouble::Unreadable;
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
    // Starting at its own end leaves nothing held: 96000 frames at 48000 Hz become 88200 at a rate
    // of 44100, and both fields are then 88200.
    audio->first_frame = audio->whole_frames;
    return audio;
}

bool holds_no_samples(const DecodedAudio& audio) { return audio.partial() && !audio.streamed() && audio.frames() == 0; }

bool is_missing_source_audio(const DecodedAudio& audio) {
    return audio.trouble != SourceTrouble::None && holds_no_samples(audio);
}

}  // namespace daw::graph
