#pragma once
// Whether a file's first bytes can begin an audio file of a container the decoder reads. Used
// before bytes from outside (an archive entry) are written to disk: a file that cannot be audio
// is never written, whatever its name says.
#include <cstddef>
#include <string_view>

namespace daw::graph {

// Enough of a file's start for looks_like_audio.
inline constexpr std::size_t kAudioSignatureBytes = 16;

// The containers the decoder opens: WAVE (RIFF, RF64, BW64), FLAC, Ogg, Matroska and WebM (EBML),
// and MPEG audio with or without an ID3 tag in front.
bool looks_like_audio(std::string_view head);

}  // namespace daw::graph
