/*
 * Compares a file's first bytes with fixed signatures and names the kind of the first one that
 * fits. The order of the tests is part of the result, since an earlier hit hides the later ones.
 * The kind then serves as a key for the other two functions: one gives the wording for a message,
 * the other tells whether the import reads it.
 */
#include "core/file_kind.hpp"

namespace daw::core {

std::optional<FileKind> file_kind(std::string_view head) noexcept {
    // The offset check comes first because substr throws past the end, which would terminate a
    // noexcept function. A head that ends inside a tag simply fails: with ten bytes, at(8, "WAVE")
    // compares two bytes with four.
    const auto at = [&](std::size_t offset, std::string_view tag) {
        return offset <= head.size() && head.substr(offset, tag.size()) == tag;
    };
    // RIFF is only a container; the form type follows the four size bytes, hence offset 8.
    if (at(0, "RIFF") && at(8, "WAVE")) return FileKind::Wav;
    if (at(0, "RIFF") && at(8, "NUND")) return FileKind::Cubase;
    if ((at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE")) return FileKind::Rf64;
    if (at(0, "riff")) return FileKind::Wave64;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return FileKind::Aiff;
    if (at(0, "fLaC")) return FileKind::Flac;
    if (at(0, "OggS")) return FileKind::Ogg;
    if (at(0, "ID3")) return FileKind::Mp3;
    // AAC in ADTS frames shares the MPEG audio sync word but names layer 0, which MPEG audio
    // leaves reserved: without this it reads as a damaged MP3.
    if (head.size() > 1 && static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xF6) == 0xF0)
        return FileKind::Aac;
    // An MPEG audio frame's sync word: eleven bits set.
    if (head.size() > 1 && static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)
        return FileKind::Mp3;
    // The first four bytes hold the box's size, so the tag starts at offset 4.
    if (at(4, "ftyp")) return FileKind::Mp4;
    if (at(0, "\x1A\x45\xDF\xA3")) return FileKind::Matroska;
    if (at(0, "PK\x03\x04")) return FileKind::Zip;
    return std::nullopt;
}

std::string_view file_kind_text(FileKind kind) noexcept {
    switch (kind) {
        case FileKind::Wav: return "WAV audio";
        case FileKind::Rf64: return "RF64 audio";
        case FileKind::Wave64: return "Wave64 audio";
        case FileKind::Aiff: return "AIFF audio";
        case FileKind::Flac: return "FLAC audio";
        case FileKind::Ogg: return "Ogg audio";
        case FileKind::Mp3: return "MP3 audio";
        case FileKind::Mp4: return "MP4 or M4A media";
        case FileKind::Aac: return "AAC audio";
        case FileKind::Matroska: return "Matroska or WebM media";
        case FileKind::Zip: return "a ZIP archive";
        case FileKind::Cubase: return "a Cubase project";
    }
    // Reached only by a value outside the enumerators, as each of them has a case above.
    return {};
}

bool file_kind_imports(FileKind kind) noexcept {
    switch (kind) {
        case FileKind::Wav: case FileKind::Rf64: case FileKind::Flac: case FileKind::Ogg: case FileKind::Mp3:
        case FileKind::Matroska:
            return true;
        // Kinds that are recognised but not read, such as Aiff and Mp4, end here, and so does a
        // new enumerator until it is listed above.
        default:
            return false;
    }
}

}  // namespace daw::core
