#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <cstring>
#include <fstream>
#include <iterator>

#include <imgui.h>

#include "core/utf8.hpp"
#include "shell/fonts.hpp"
#include "shell/pixel_text.hpp"
#include "shell/stand_ins.hpp"
#include "shell/translation.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::shell {
namespace {

void write(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "font bytes";
}

TEST(Fonts, FirstReadableCandidateByNameThenFolderThenSystemFallback) {
    daw::testsupport::TempFolder temp;
    const auto beside = temp.path / "beside", tree = temp.path / "tree";
    write(tree / "JetBrainsMono-Medium.ttf");
    write(beside / "JetBrainsMono-Regular.ttf");
    write(temp.path / "system.ttf");
    std::filesystem::create_directories(beside / "empty.ttf");  // a folder is not a font
    const std::vector<std::string> names{"JetBrainsMono-Medium.ttf", "JetBrainsMono-Regular.ttf"};
    // The first name wins over a later name in an earlier folder.
    EXPECT_EQ(find_font_file(names, {beside, tree}, {}), tree / "JetBrainsMono-Medium.ttf");
    write(beside / "JetBrainsMono-Medium.ttf");
    EXPECT_EQ(find_font_file(names, {beside, tree}, {}), beside / "JetBrainsMono-Medium.ttf");
    EXPECT_EQ(find_font_file({"empty.ttf", "none.ttf"}, {beside}, {temp.path / "missing.ttf", temp.path / "system.ttf"}),
              temp.path / "system.ttf");
    EXPECT_EQ(find_font_file({"none.ttf"}, {beside}, {}), std::nullopt);
}

TEST(Fonts, SizesBetweenBakedStepsUseTheNearest) {
    EXPECT_EQ(nearest_baked_size(FontFamily::Proportional, 14.0f), 14.0f);
    EXPECT_EQ(nearest_baked_size(FontFamily::Proportional, 13.4f), 13.0f);
    EXPECT_EQ(nearest_baked_size(FontFamily::Proportional, 100.0f), 20.0f);
    EXPECT_EQ(nearest_baked_size(FontFamily::Monospace, 9.5f), 9.0f);  // a tie takes the smaller
    EXPECT_FLOAT_EQ(family_scale(FontFamily::Proportional), 1.1f);
}

TEST(Fonts, TheAtlasBakesEveryFamilyAndSize) {
    auto fonts = Fonts::build();
    ASSERT_TRUE(fonts) << fonts.error();
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Display})
        for (float size : baked_sizes(family)) EXPECT_NE((*fonts)->font(family, size), nullptr);
    EXPECT_FLOAT_EQ((*fonts)->pixel_size(FontFamily::Proportional, 14.0f), 15.4f);
    // The window uploads the atlas's one channel as it leaves the baking thread: no colour copy is made.
    EXPECT_NE((*fonts)->atlas()->TexPixelsAlpha8, nullptr);
    EXPECT_EQ((*fonts)->atlas()->TexPixelsRGBA32, nullptr);
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expect_same_atlas(ImFontAtlas& baked, ImFontAtlas& read) {
    ASSERT_EQ(baked.Fonts.Size, read.Fonts.Size);
    for (int i = 0; i < baked.Fonts.Size; ++i) {
        const ImFont& a = *baked.Fonts[i];
        const ImFont& b = *read.Fonts[i];
        EXPECT_EQ(a.FontSize, b.FontSize);
        EXPECT_EQ(a.Ascent, b.Ascent);
        EXPECT_EQ(a.Descent, b.Descent);
        EXPECT_EQ(a.FallbackChar, b.FallbackChar);
        EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
        EXPECT_EQ(a.DotChar, b.DotChar);
        EXPECT_EQ(a.FallbackAdvanceX, b.FallbackAdvanceX);
        ASSERT_NE(b.FallbackGlyph, nullptr);
        EXPECT_EQ(a.FallbackGlyph->Codepoint, b.FallbackGlyph->Codepoint);
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size) << "font " << i;
        EXPECT_EQ(std::memcmp(a.Glyphs.Data, b.Glyphs.Data, sizeof(ImFontGlyph) * a.Glyphs.Size), 0) << "font " << i;
        ASSERT_EQ(a.IndexLookup.Size, b.IndexLookup.Size);
        EXPECT_EQ(std::memcmp(a.IndexLookup.Data, b.IndexLookup.Data, sizeof(ImWchar) * a.IndexLookup.Size), 0);
        ASSERT_EQ(a.IndexAdvanceX.Size, b.IndexAdvanceX.Size);
        EXPECT_EQ(std::memcmp(a.IndexAdvanceX.Data, b.IndexAdvanceX.Data, sizeof(float) * a.IndexAdvanceX.Size), 0);
        EXPECT_EQ(std::memcmp(a.Used4kPagesMap, b.Used4kPagesMap, sizeof a.Used4kPagesMap), 0);
    }
    EXPECT_EQ(baked.TexUvWhitePixel.x, read.TexUvWhitePixel.x);
    EXPECT_EQ(baked.TexUvWhitePixel.y, read.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(baked.TexUvLines, read.TexUvLines, sizeof baked.TexUvLines), 0);
    ImVec2 offset_a, size_a, border_a[2], fill_a[2], offset_b, size_b, border_b[2], fill_b[2];
    ASSERT_TRUE(baked.GetMouseCursorTexData(ImGuiMouseCursor_Arrow, &offset_a, &size_a, border_a, fill_a));
    ASSERT_TRUE(read.GetMouseCursorTexData(ImGuiMouseCursor_Arrow, &offset_b, &size_b, border_b, fill_b));
    EXPECT_EQ(fill_a[0].x, fill_b[0].x);
    EXPECT_EQ(fill_a[1].y, fill_b[1].y);
    unsigned char *pixels_a = nullptr, *pixels_b = nullptr;
    int wa = 0, ha = 0, wb = 0, hb = 0;
    baked.GetTexDataAsRGBA32(&pixels_a, &wa, &ha);
    read.GetTexDataAsRGBA32(&pixels_b, &wb, &hb);
    ASSERT_EQ(wa, wb);
    ASSERT_EQ(ha, hb);
    EXPECT_EQ(std::memcmp(pixels_a, pixels_b, std::size_t(wa) * ha * 4), 0);
}

// The atlas kept between starts draws what its bake drew, and a kept file that is damaged, cut
// short or baked for another scale is baked again rather than used.
TEST(Fonts, SmallTextIsDrawnWithABakedFontAtItsOwnSize) {
    auto fonts = Fonts::build();
    ASSERT_TRUE(fonts) << fonts.error();
    // A clip's label, a status, a caption, an insert's name: each within a pixel of a baked size,
    // so drawn unscaled, where a scaled glyph loses its one-pixel strokes.
    for (float pixels : {12.0f, 11.0f, 9.5f, 10.5f, 12.5f}) {
        const PixelText text = pixel_text(fonts->get(), pixels);
        EXPECT_EQ(text.size, text.font->FontSize) << pixels;
        EXPECT_LE(std::fabs(text.size - pixels), 1.0f) << pixels;
    }
    // Below the smallest bake the size holds, scaled from the nearest font.
    const PixelText tiny = pixel_text(fonts->get(), 7.5f);
    EXPECT_EQ(tiny.size, 7.5f);
    EXPECT_EQ(tiny.font, (*fonts)->font(FontFamily::Proportional, baked_sizes(FontFamily::Proportional).front()));
}

TEST(Fonts, AKeptAtlasIsTheBakedOneAndADamagedOrForeignOneIsBakedAgain) {
    daw::testsupport::TempFolder temp;
    const auto cache = temp.path / "cache" / "font-atlas";
    auto baked = Fonts::build(1.0f, cache);
    ASSERT_TRUE(baked) << baked.error();
    EXPECT_FALSE((*baked)->read_from_cache());
    ASSERT_TRUE((*baked)->keep_in_cache());
    const std::string kept = file_bytes(cache);
    ASSERT_FALSE(kept.empty());

    auto read = Fonts::build(1.0f, cache);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE((*read)->read_from_cache());
    ASSERT_TRUE((*read)->keep_in_cache());  // nothing to write: the file stays as it was
    EXPECT_EQ(file_bytes(cache), kept);
    expect_same_atlas(*(*baked)->atlas(), *(*read)->atlas());
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Display})
        for (float size : baked_sizes(family))
            EXPECT_EQ((*read)->font(family, size)->FontSize, (*baked)->font(family, size)->FontSize);

    struct Case {
        const char* what;
        std::string bytes;
        float scale;
    };
    std::string flipped = kept;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const Case cases[] = {{"a changed byte", flipped, 1.0f},
                          {"cut short", kept.substr(0, kept.size() - 100), 1.0f},
                          {"empty", "", 1.0f},
                          {"another scale", kept, 2.0f}};
    for (const Case& c : cases) {
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << c.bytes;
        auto again = Fonts::build(c.scale, cache);
        ASSERT_TRUE(again) << c.what << ": " << again.error();
        EXPECT_FALSE((*again)->read_from_cache()) << c.what;
        if (c.scale == 1.0f) expect_same_atlas(*(*baked)->atlas(), *(*again)->atlas());
    }
}

// An atlas a helper process hands over is taken as it is, and kept in the cache file when the
// helper baked it rather than read it from there; one of other fonts, or a damaged one, is baked here.
TEST(Fonts, AHandedAtlasIsTakenWhenItIsOneOfTheseFonts) {
    daw::testsupport::TempFolder temp;
    auto baked = Fonts::build();
    ASSERT_TRUE(baked) << baked.error();
    const std::string file = (*baked)->file_bytes();
    auto other = Fonts::build(2.0f);
    ASSERT_TRUE(other) << other.error();
    std::string damaged = file;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    struct Case {
        const char* what;
        std::string bytes;
        bool baked_there;
        bool taken;
    };
    const Case cases[] = {{"baked there", file, true, true},
                          {"read from the cache there", file, false, true},
                          {"of another scale", (*other)->file_bytes(), true, false},
                          {"damaged", damaged, true, false}};
    for (const Case& c : cases) {
        const auto cache = temp.path / c.what / "font-atlas";
        const HandedAtlas handed{c.bytes, c.baked_there, nullptr};
        auto built = Fonts::build(1.0f, cache, &handed);
        ASSERT_TRUE(built) << c.what << ": " << built.error();
        EXPECT_EQ((*built)->handed_over(), c.taken) << c.what;
        expect_same_atlas(*(*baked)->atlas(), *(*built)->atlas());
        ASSERT_TRUE((*built)->keep_in_cache()) << c.what;
        const bool kept = !(c.taken && !c.baked_there);  // a file read from the cache is there already
        EXPECT_EQ(std::filesystem::exists(cache), kept) << c.what;
        if (kept) {
            EXPECT_EQ(file_bytes(cache), file) << c.what;
        }
    }
}

std::set<char32_t> characters_of(const std::vector<std::string_view>& texts) {
    std::set<char32_t> characters;
    for (std::string_view text : texts)
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t c = daw::core::next_code_point(text, pos);
            if (c >= 0x20) characters.insert(c);  // line breaks are laid out, not drawn
        }
    return characters;
}

// Each glyph is baked at each size on its own: a stroke as thin as a dash can be hinted away at a
// small one, leaving a gap where it stands. A drawn glyph has ink in the atlas.
void expect_drawn(Fonts& fonts, const std::set<char32_t>& characters, const std::vector<FontFamily>& families,
                  bool name_sizes_only = false) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    fonts.atlas()->GetTexDataAsAlpha8(&pixels, &width, &height);
    ASSERT_NE(pixels, nullptr);
    const auto inked = [&](const ImFontGlyph& g) {
        int ink = 0;
        for (int y = static_cast<int>(g.V0 * height); y < static_cast<int>(std::ceil(g.V1 * height)); ++y)
            for (int x = static_cast<int>(g.U0 * width); x < static_cast<int>(std::ceil(g.U1 * width)); ++x)
                ink = std::max<int>(ink, pixels[y * width + x]);
        return ink > 64;
    };
    for (FontFamily family : families)
        for (float size : baked_sizes(family)) {
            if (name_sizes_only && (size < 11 || size > 14)) continue;
            const ImFont* font = fonts.font(family, size);
            for (char32_t c : characters) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                const bool blank = c == U' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F;
                EXPECT_TRUE(glyph && (blank || (glyph->X1 > glyph->X0 && glyph->Y1 > glyph->Y0 && inked(*glyph))))
                    << "U+" << std::hex << static_cast<unsigned>(c) << std::dec << " in family " << static_cast<int>(family)
                    << " at " << size << (glyph ? ": drawn blank" : ": missing");
            }
        }
}

const std::vector<FontFamily> kFamilies{FontFamily::Proportional, FontFamily::Monospace, FontFamily::Display};

// Names in the scripts the interface does not use, as files, tracks and clips are named: Chinese
// and Japanese, Korean, Thai, Hindi, and ideographs outside the everyday set.
const std::vector<std::string_view> kNamesOfOtherScripts{"ピアノ 东京的歌「声」 你好、世界", "서울의 밤 — 노래 한 곡",
                                                         "เพลงรักภาษาไทย", "हिन्दी गीत नया", "龘 齉 鬱 爨 灩"};

// A glyph missing from the atlas draws as a question mark: every text of the translation table, in
// both languages, and the symbols the views draw outside it must be baked in every family.
TEST(Fonts, EveryTextTheWindowShowsHasItsGlyphs) {
    auto fonts = Fonts::build();
    ASSERT_TRUE(fonts) << fonts.error();
    std::vector<std::string_view> texts{"C♯4", "    └ ", "↺", "EQ ○ ●", " ▾", "◀ Left", "Right ▶", "{} ∈ {}",
                                        "1.0σ", "№ 5 — «Тест»", "−∞ dB", "✓ ✕", "♪", "language⇥en",
                                        // typical names of files, tracks and clips
                                        "Голос — дубль 2 (final) [v3] & mix_01 #2 'ёЁ' ~+=@;,!% Jürgen Müßig – café’s",
                                        // names in other scripts, and signs of music and measure
                                        "Αθήνα — λ ≈ 440 Hz, B♭ ♮ ± ° µ ½ Ґ ầ ș"};
    texts.push_back("\xEF\xBF\xBD");  // an emoji, past what the toolkit's characters reach, as it draws it
    for (const TranslationPair& pair : translation_table()) {
        texts.push_back(pair.english);
        texts.push_back(pair.russian);
    }
    expect_drawn(**fonts, characters_of(texts), kFamilies);
    // The start's atlas, of the interface's characters alone, draws every text of the interface.
    std::vector<std::string_view> interface_texts(texts.begin(), texts.begin() + 15);  // not the other scripts
    interface_texts.insert(interface_texts.end(), texts.begin() + 17, texts.end());
    auto start = Fonts::build(1.0f, {}, nullptr, AtlasRanges::Interface);
    ASSERT_TRUE(start) << start.error();
    EXPECT_TRUE((*start)->interface_only());
    expect_drawn(**start, characters_of(interface_texts), kFamilies);
    // The signs of symbol blocks and the letters of the scripts DejaVu holds, in body text.
    expect_drawn(**fonts, characters_of({"☀ ❤ ✓ ⇄ ∑ ≤", "שלום مرحبا Қазақ әні ңӘ Ѣ H₂O x₁₀ m²"}),
                 {FontFamily::Proportional});
    // Names in scripts past those are baked when the window shows them: not at the start.
    for (char32_t c : characters_of(kNamesOfOtherScripts))
        if (c != U' ' && c != U'—') {
            EXPECT_FALSE((*fonts)->draws(c)) << "U+" << std::hex << static_cast<unsigned>(c);
        }
    const std::set<char32_t> names = characters_of(kNamesOfOtherScripts);
    auto shown = Fonts::with_characters(1.0f, std::vector<char32_t>(names.begin(), names.end()));
    ASSERT_TRUE(shown) << shown.error();
    expect_drawn(**shown, names, kFamilies);
    expect_drawn(**shown, characters_of(texts), kFamilies);
}

// The characters that join emoji into one or choose their form (the joiner of a family, the
// variation selector of a red heart) take no room and draw nothing, where each would be one more
// replacement sign; an emoji no atlas has baked yet is the one replacement sign.
TEST(Fonts, JoinersAndSelectorsOfEmojiDrawNothing) {
    auto fonts = Fonts::build();
    ASSERT_TRUE(fonts) << fonts.error();
    for (FontFamily family : kFamilies)
        for (float size : baked_sizes(family)) {
            const ImFont* font = (*fonts)->font(family, size);
            EXPECT_EQ(font->FallbackChar, 0xFFFD);
            for (char32_t c : {U'\u200D', U'\uFE0F', U'\uFE0E', U'\u200C', U'\uFEFF', U'\u200B'}) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(glyph, nullptr) << std::hex << static_cast<unsigned>(c);
                EXPECT_EQ(glyph->AdvanceX, 0.0f);
                EXPECT_FALSE(glyph->Visible);
            }
            // "❤️" is the heart alone; "😐" not baked into this atlas is one sign.
            EXPECT_EQ(font->CalcTextSizeA(size, 1e9f, 0, "\xE2\x9D\xA4\xEF\xB8\x8F").x,
                      font->CalcTextSizeA(size, 1e9f, 0, "\xE2\x9D\xA4").x);
            EXPECT_EQ(font->CalcTextSizeA(size, 1e9f, 0, "\xF0\x9F\x98\x90").x,
                      font->CalcTextSizeA(size, 1e9f, 0, "\xEF\xBF\xBD").x);
        }
}

// The points the toolkit draws a text as, through the reader its font code is routed to: a
// character past U+FFFF as its stand-in. Those that take no room are left out.
std::vector<char32_t> drawn_points(std::string_view text, const ImFont& font) {
    std::vector<char32_t> points;
    for (const char* at = text.data(); at < text.data() + text.size();) {
        unsigned int c = 0;
        at += drawn_character(&c, at, text.data() + text.size());
        const ImFontGlyph* glyph = font.FindGlyph(static_cast<ImWchar>(c));
        if (glyph && glyph->AdvanceX == 0.0f && !glyph->Visible) continue;
        points.push_back(glyph ? glyph->Codepoint : 0);
    }
    return points;
}

// Emoji and the other characters past U+FFFF are baked under private-use stand-ins, each from the
// first font that holds it (Symbola for most emoji), and drawn through them: a sequence joined
// by the joiner as its parts, a flag as its two letters, a keycap as the digit in its frame, the
// skin tone of a hand as the hand alone. A character no font holds stays the replacement sign, and
// a private-use character of a text draws as that sign, never as the emoji its point stands for.
TEST(Fonts, CharactersPastTheToolkitsReachDrawThroughStandIns) {
    struct Case {
        const char* what;
        std::string_view text;
        std::vector<char32_t> drawn;  // U+FFFD: the replacement sign
    };
    const Case cases[] = {
        {"an emoji", "\xF0\x9F\x8E\xB8 Bass", {0x1F3B8, U' ', U'B', U'a', U's', U's'}},
        {"a family joined by the joiner", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         {0x1F468, 0x1F469, 0x1F467}},
        {"a flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {0x1F1E9, 0x1F1EA}},
        {"a keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", {U'1', 0x20E3}},
        {"a variation selector", "\xF0\x9F\x8E\xB9\xEF\xB8\x8F", {0x1F3B9}},
        {"a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0x1F44D}},
        {"a clef", "\xF0\x9D\x84\x9E", {0x1D11E}},
        {"a character no font holds", "\xF0\x9F\xAB\xA0", {0xFFFD}},
        {"a private-use character", "\xEE\x80\x80\xEF\xA3\xBF", {0xFFFD, 0xFFFD}},
    };
    std::vector<std::string_view> texts;
    for (const Case& c : cases) texts.push_back(c.text);
    const std::set<char32_t> characters = characters_of(texts);
    auto fonts = Fonts::with_characters(1.0f, std::vector<char32_t>(characters.begin(), characters.end()));
    ASSERT_TRUE(fonts) << fonts.error();
    std::set<char32_t> baked;
    for (const Case& c : cases)
        for (char32_t d : c.drawn)
            if (d > 0x7F && d != 0xFFFD) baked.insert(d > 0xFFFF ? StandIns::shared().point_for(d) : d);
    expect_drawn(**fonts, baked, kFamilies);
    EXPECT_FALSE((*fonts)->draws(0x1FAE0));
    for (FontFamily family : kFamilies)
        for (float size : baked_sizes(family)) {
            const ImFont& font = *(*fonts)->font(family, size);
            for (const Case& c : cases) {
                std::vector<char32_t> expected;
                float width = 0;
                for (char32_t d : c.drawn) {
                    const char32_t point = d > 0xFFFF ? StandIns::shared().point_for(d) : d;
                    expected.push_back(point);
                    width += font.FindGlyph(static_cast<ImWchar>(point))->AdvanceX;
                }
                EXPECT_EQ(drawn_points(c.text, font), expected) << c.what << " at " << size;
                // The toolkit measures the text as drawn: its own reading goes through the stand-ins.
                EXPECT_FLOAT_EQ(font.CalcTextSizeA(font.FontSize, 1e9f, 0, c.text.data(), c.text.data() + c.text.size()).x,
                                width)
                    << c.what << " at " << size;
            }
        }
    // The stand-in of a character past U+FFFF is the first font's that holds it: a wider glyph
    // than the replacement sign's for the guitar in body text.
    const ImFont& body = *(*fonts)->font(FontFamily::Proportional, 14);
    EXPECT_NE(body.FindGlyphNoFallback(static_cast<ImWchar>(StandIns::shared().point_for(0x1F3B8)))->AdvanceX,
              body.FindGlyph(0xFFFD)->AdvanceX);
}

// An atlas baked with more characters is taken in at the address the windows' contexts hold, its
// fonts naming it; the one handed over holds the old fonts. A character no font holds is left out.
TEST(Fonts, AnAtlasWithMoreCharactersIsTakenInPlace) {
    auto fonts = Fonts::build();
    ASSERT_TRUE(fonts) << fonts.error();
    ImFontAtlas* const atlas = (*fonts)->atlas();
    auto more = Fonts::with_characters(1.0f, {U'한', U'ก', U'\u0378', U'a', U'한'});
    ASSERT_TRUE(more) << more.error();
    EXPECT_EQ((*more)->characters(), (std::vector<char32_t>{U'\u0378', U'ก', U'한'}));  // U+0378 is unassigned
    EXPECT_FALSE((*more)->draws(U'\u0378'));
    ImFontAtlas* const other = (*more)->atlas();
    (*fonts)->take_atlas_of(**more);
    EXPECT_EQ((*fonts)->atlas(), atlas);
    EXPECT_TRUE((*fonts)->draws(U'한') && (*fonts)->draws(U'ก'));
    EXPECT_FALSE((*more)->draws(U'한'));
    for (ImFont* font : atlas->Fonts) EXPECT_EQ(font->ContainerAtlas, atlas);
    for (ImFont* font : other->Fonts) EXPECT_EQ(font->ContainerAtlas, other);
    for (FontFamily family : kFamilies)
        for (float size : baked_sizes(family)) EXPECT_EQ((*fonts)->font(family, size)->ContainerAtlas, atlas);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    EXPECT_NE(pixels, nullptr);
}

}  // namespace
}  // namespace daw::shell
