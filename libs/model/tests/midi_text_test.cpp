/*
 * Checks the way of MIDI text between UTF-8 and bytes: transliterate_cyrillic replaces what the
 * target encoding cannot hold, encode_midi_text writes one byte a character, and decode_midi_text
 * works out the encoding on the way back.
 */
#include <gtest/gtest.h>

#include "model/midi_text.hpp"

namespace daw::model {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Transliteration, ByEncoding) {
    using E = MidiTextEncoding;
    struct Case {
        std::string_view text;
        E encoding;
        std::string_view expected;
    };
    for (const Case& c : std::vector<Case>{
             {"Привет Ёлка", E::Utf8, "Привет Ёлка"},
             {"Ёлка", E::Latin, "Yolka"},
             {"ЁЛКА", E::Latin, "YOLKA"},
             {"объём", E::Latin, "obyom"},
             {"Щука", E::Latin, "Shchuka"},
             {"ЩУКА", E::Latin, "SHCHUKA"},
             {"Ж", E::Latin, "Zh"},
             {"ЖЩ", E::Latin, "ZHSHCH"},
             {"жЩ", E::Latin, "zhShch"},
             {"Ж-1", E::Latin, "Zh-1"},
             {"Ђак Їжак Ґанок", E::Latin, "Djak Yizhak Ganok"},
             {"№ 5 — «Тест»", E::Latin, "No 5 - \"Test\""},
             {"Привет", E::Cp1251, "Привет"},
             {"Café", E::Cp1251, "Cafe"},
             {"Café", E::Cp1252, "Café"},
             {"Привет", E::Cp1252, "Privet"},
             {"a\u00adb÷ѐ\u4e2d", E::Latin, "ab???"},
             {"Œuvre™ 5°±", E::Latin, "OEuvre(TM) 5deg+-"},
             {"ÆØß", E::Latin, "AEOss"},
         }) {
        EXPECT_EQ(transliterate_cyrillic(c.text, c.encoding), c.expected) << c.text;
    }
}

TEST(MidiTextEncoding, OneBytePerCharacter) {
    EXPECT_EQ(encode_midi_text("Привет", MidiTextEncoding::Cp1251),
              (std::vector<std::uint8_t>{0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}));
    EXPECT_EQ(encode_midi_text(transliterate_cyrillic("Привет", MidiTextEncoding::Latin), MidiTextEncoding::Latin),
              bytes_of("Privet"));
    // Encoding alone does not transliterate: é becomes ? here, though transliterate_cyrillic would
    // have made it e.
    EXPECT_EQ(encode_midi_text("Ё№€é", MidiTextEncoding::Cp1251), (std::vector<std::uint8_t>{0xA8, 0xB9, 0x88, '?'}));
    EXPECT_EQ(encode_midi_text("é€Ÿж", MidiTextEncoding::Cp1252), (std::vector<std::uint8_t>{0xE9, 0x80, 0x9F, '?'}));
    EXPECT_EQ(encode_midi_text("aé", MidiTextEncoding::Latin), (std::vector<std::uint8_t>{'a', '?'}));
}

TEST(MidiTextDecoding, RecognisesUtf8AndCodePages) {
    // The literal is split because B and a are hex digits and would be read as part of \xBF.
    EXPECT_EQ(decode_midi_text(bytes_of("\xEF\xBB\xBF" "Bass")), "Bass");
    EXPECT_EQ(decode_midi_text(bytes_of("Бас")), "Бас");
    // The first byte will be 0xC1, which cannot occur in UTF-8, so the decoder has to fall back to
    // a code page.
    const auto cp1251 = encode_midi_text("Бас гитара", MidiTextEncoding::Cp1251);
    EXPECT_EQ(decode_midi_text(cp1251), "Бас гитара");
    EXPECT_EQ(decode_midi_text(encode_midi_text("Café", MidiTextEncoding::Cp1252)), "Café");
    // One high letter per word reads as Western; "ёж" (B8 E6) counts as Cyrillic.
    EXPECT_EQ(decode_midi_text(std::vector<std::uint8_t>{0xB8, 0xE6}), "ёж");
    // 0x81 is Ѓ in Windows-1251 but unassigned in Windows-1252. An unassigned byte becomes U+FFFD,
    // so there is still one character a byte.
    EXPECT_EQ(decode_code_page(std::vector<std::uint8_t>{0x98, 0x81, 0x41}, CodePage::Windows1251), "\uFFFDЃA");
    EXPECT_EQ(decode_code_page(std::vector<std::uint8_t>{0x81, 0x80, 0xFF}, CodePage::Windows1252), "\uFFFD€ÿ");
}

}  // namespace
}  // namespace daw::model
