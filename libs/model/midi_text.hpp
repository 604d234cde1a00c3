#pragma once
// Names inside Standard MIDI Files: the encodings a name is written in, the Cyrillic (and
// typographic) transliteration for players that cannot show such characters, the single-byte
// encoder, and the decoder that tells UTF-8, Windows-1251 and Windows-1252 names apart.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace daw::model {

enum class MidiTextEncoding : std::uint8_t {
    Utf8,    // names unchanged
    Cp1251,  // Windows-1251; characters it lacks are transliterated
    Cp1252,  // Windows-1252; characters it lacks are transliterated
    Latin,   // ASCII; every other character is transliterated
};

enum class CodePage : std::uint8_t { Windows1251, Windows1252 };

// Replaces the characters that `encoding` cannot hold by Latin text ("Щука" -> "Shchuka").
// With Utf8 the text is returned unchanged.
std::string transliterate_cyrillic(std::string_view text, MidiTextEncoding encoding);

// One byte per character for Cp1251, Cp1252 and Latin; characters the encoding lacks give "?".
std::vector<std::uint8_t> encode_midi_text(std::string_view text, MidiTextEncoding encoding);

// A name read from a MIDI file: UTF-8 when the bytes are valid UTF-8 (less a leading byte-order
// mark), else Windows-1251 or Windows-1252 chosen by counting words.
std::string decode_midi_text(std::span<const std::uint8_t> bytes);

// Single-byte text; undefined bytes give U+FFFD.
std::string decode_code_page(std::span<const std::uint8_t> bytes, CodePage code_page);

}  // namespace daw::model
