#pragma once
// What a file seems to be from its first bytes, for errors that tell a user who passed the wrong
// kind of file what they passed instead of a reader's verdict on bytes it never expected.
#include <optional>
#include <string_view>

namespace daw::core {

// The bytes file_kind reads.
inline constexpr std::size_t kFileKindHeadBytes = 16;

enum class FileKind { Wav, Rf64, Wave64, Aiff, Flac, Ogg, Mp3, Aac, Mp4, Matroska, Zip, Cubase };

// The kind the file's first bytes name, if they name one.
std::optional<FileKind> file_kind(std::string_view head) noexcept;

// "WAV audio", "AIFF audio", "MP4 or M4A media", "a ZIP archive", ...
std::string_view file_kind_text(FileKind kind) noexcept;

// True for the kinds the audio import reads (WAV, FLAC, Ogg, MP3, Matroska/WebM).
bool file_kind_imports(FileKind kind) noexcept;

// The list a refusal ends with.
inline constexpr std::string_view kImportedAudioKinds = "WAV, MP3, FLAC, Ogg Vorbis and Matroska/WebM, mono or stereo";

}  // namespace daw::core
