/*
 * Pins down the preset file format from three sides: which JSON texts parse_preset_file accepts,
 * the exact wording and position of its errors, and the exact text preset_file_text writes. The
 * last test goes through files on disk, where read_preset_file adds checks for UTF-8 and the
 * format tag and puts the path in front of its messages. One sample record serves as the expected
 * value for parsing and as the starting point for writing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/preset_file.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw::tools;
using daw::script::AppError;

// The order is format tag, plugin (format, id, name), state, note. The array form in the tests
// below lists its elements in the same order.
const PresetFile kLead{"plovatek.preset/1", {"VST3", "ABCDEF", "Lead Synth"}, "AAEC", ""};

// Gives "ok" for a text that parses, so a row that is wrongly accepted shows up as a mismatch with
// its expected error.
std::string error_text(std::string_view text) {
    auto parsed = parse_preset_file(text);
    return parsed ? std::string("ok") : parsed.error().text();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller reads them. Binary mode keeps them unchanged on every platform.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PresetFile, ObjectAndArrayFormsReadToTheSameRecord) {
    for (std::string_view text : {
             std::string_view(R"({"format":"plovatek.preset/1","plugin":{"format":"VST3","id":"ABCDEF","name":"Lead Synth"},"state":"AAEC"})"),
             std::string_view(R"( ["plovatek.preset/1", ["VST3", "ABCDEF", "Lead Synth"], "AAEC"] )"),
             // Members in any order; other members, however nested, are read over.
             std::string_view("{\n  \"state\": \"AAEC\",\r\n\t\"comment\": {\"a\": [1, -2.5e3, true, null, {}]},\n"
                              "  \"plugin\": {\"name\": \"Lead Synth\", \"x\": 0, \"id\": \"ABCDEF\", \"format\": \"VST3\"},\n"
                              "  \"format\": \"plovatek.preset/1\"\n}\n"),
         }) {
        auto parsed = parse_preset_file(text);
        ASSERT_TRUE(parsed) << parsed.error().text();
        EXPECT_EQ(*parsed, kLead) << text;
    }
    auto with_note = parse_preset_file(R"(["f", {"format":"CLAP","id":"i","name":"n"}, "", "Note \u00e9\ud83d\ude00 \"q\""])");
    ASSERT_TRUE(with_note) << with_note.error().text();
    EXPECT_EQ(with_note->note, "Note \xC3\xA9\xF0\x9F\x98\x80 \"q\"");
}

TEST(PresetFile, RefusalsNameTheMemberOrShapeAndWhereReadingStopped) {
    // 37 bytes long, which counts towards the columns of the rows that embed it.
    const std::string plugin = R"({"format":"VST3","id":"i","name":"n"})";
    // The object and 126 arrays make 127 levels, the deepest accepted. Reading then reaches the
    // end, at column 5 + 252 + 1 = 258, and only there finds format missing.
    const std::string nested_ok = "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
    // One array more makes 128 levels and is refused at the bracket that opens the last of them,
    // column 5 + 127 = 132.
    const std::string nested_deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
    struct Case {
        std::string text;
        std::string error;
    };
    // Columns count the bytes read on the current line, so empty text stops at column 0 and a line
    // break starts the count again. Where reading stops depends on the error: a wrong scalar is
    // reported after it has been read (true ends at column 14), a wrong object before its brace
    // (column 10), a duplicate right after the second key, and a missing member at the closing
    // brace. For the missing state that is 23 bytes up to the plugin, 37 for it and 1 for the
    // brace, 61.
    for (const Case& c : std::vector<Case>{
             {"", "EOF while parsing a value at line 1 column 0"},
             {"  \n ", "EOF while parsing a value at line 2 column 1"},
             {R"("abc")", "invalid type: string \"abc\", expected struct PresetFile at line 1 column 5"},
             {"12", "invalid type: integer `12`, expected struct PresetFile at line 1 column 2"},
             {"-1.5", "invalid type: floating point `-1.5`, expected struct PresetFile at line 1 column 4"},
             {R"({"format":"f","plugin":)" + plugin + R"(,"state":"s","note":null})",
              "invalid type: null, expected a string at line 1 column 84"},
             {R"({"format":true})", "invalid type: boolean `true`, expected a string at line 1 column 14"},
             {R"({"format":{}})", "invalid type: map, expected a string at line 1 column 10"},
             {R"({"format":"f","plugin":"p"})", "invalid type: string \"p\", expected struct PresetPlugin at line 1 column 26"},
             {R"({"state":"a","state":"b"})", "duplicate field `state` at line 1 column 20"},
             {R"({"format":"f"})", "missing field `plugin` at line 1 column 14"},
             {R"({"format":"f","plugin":)" + plugin + "}", "missing field `state` at line 1 column 61"},
             {R"({"format":"f","plugin":["VST3","i"],"state":"s"})",
              "invalid length 2, expected struct PresetPlugin with 3 elements at line 1 column 35"},
             {R"(["f"])", "invalid length 1, expected struct PresetFile with 4 elements at line 1 column 5"},
             {R"(["f",)" + plugin + R"(,"s","n","extra"])", "trailing characters at line 1 column 52"},
             {R"(["f",)" + plugin + R"(,"s",])", "trailing comma at line 1 column 48"},
             {R"(["f",)" + plugin + R"(,"s"] {})", "trailing characters at line 1 column 49"},
             {R"({"format":"f",})", "trailing comma at line 1 column 15"},
             {R"({"format" "f"})", "expected `:` at line 1 column 11"},
             {R"({format:"f"})", "key must be a string at line 1 column 2"},
             {R"({"format":"f" "x"})", "expected `,` or `}` at line 1 column 15"},
             {R"({"format":"f)", "EOF while parsing a string at line 1 column 12"},
             {R"({"format":"\q"})", "invalid escape at line 1 column 13"},
             {R"({"format":"\ud800x"})", "unexpected end of hex escape at line 1 column 18"},
             {"{\"format\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
             {R"({"x":01})", "invalid number at line 1 column 7"},
             {R"({"x":1.})", "invalid number at line 1 column 8"},
             {R"({"x":nul})", "expected ident at line 1 column 9"},
             {R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
             {R"({"x":1)", "EOF while parsing an object at line 1 column 6"},
             {nested_ok, "missing field `format` at line 1 column 258"},
             {nested_deep, "recursion limit exceeded at line 1 column 132"},
         }) {
        EXPECT_EQ(error_text(c.text), c.error) << c.text;
    }
}

// An empty note is left out of the text altogether, and no line break follows the last brace.
TEST(PresetFile, WrittenTextAndItsRoundTrip) {
    PresetFile preset = kLead;
    EXPECT_EQ(preset_file_text(preset),
              "{\n"
              "  \"format\": \"plovatek.preset/1\",\n"
              "  \"plugin\": {\n"
              "    \"format\": \"VST3\",\n"
              "    \"id\": \"ABCDEF\",\n"
              "    \"name\": \"Lead Synth\"\n"
              "  },\n"
              "  \"state\": \"AAEC\"\n"
              "}");
    preset.note = "Bright \"pad\" \\ \xC3\xA9\n";
    const std::string text = preset_file_text(preset);
    // Quotes, backslashes and line breaks are escaped, while the two bytes of the accented letter
    // are written as they are. The closing brace in the searched text shows that note comes last.
    EXPECT_NE(text.find("  \"note\": \"Bright \\\"pad\\\" \\\\ \xC3\xA9\\n\"\n}"), std::string::npos) << text;
    EXPECT_EQ(parse_preset_file(text), preset);
}

TEST(PresetFile, ReadingAFileChecksTextAndFormatTag) {
    daw::script::testing::TempFolder dir;
    const auto path = dir.path / "Lead.qzpreset";
    // Messages from read_preset_file begin with the path in this form.
    const std::string shown = path.string();

    write_bytes(path, preset_file_text(kLead));
    EXPECT_EQ(read_preset_file(path), kLead);

    PresetFile other = kLead;
    // Still a well-formed preset, so the refusal comes from the tag check and not from the parser.
    other.format = "plovatek.preset/2";
    write_bytes(path, preset_file_text(other));
    EXPECT_EQ(read_preset_file(path).error().message(), shown + ": unknown preset format plovatek.preset/2");

    // The parser's own message is kept, with its position, behind "not a preset".
    write_bytes(path, R"({"format":"plovatek.preset/1","state":""})");
    EXPECT_EQ(read_preset_file(path).error().message(),
              shown + ": not a preset: missing field `plugin` at line 1 column 41");

    // The byte FF never occurs in UTF-8. The refusal is of kind Io and lacks the "not a preset"
    // wording, unlike a parse error.
    write_bytes(path, "{\"format\":\"\xFF\"}");
    auto not_utf8 = read_preset_file(path);
    EXPECT_EQ(not_utf8.error().kind, AppError::Kind::Io);
    EXPECT_EQ(not_utf8.error().message(), shown + ": stream did not contain valid UTF-8");

    EXPECT_EQ(read_preset_file(dir.path / "missing.qzpreset").error().kind, AppError::Kind::Io);
}

}  // namespace
