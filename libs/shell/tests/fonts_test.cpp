#include <gtest/gtest.h>

#include <fstream>

#include <imgui.h>

#include "core/utf8.hpp"
#include "shell/fonts.hpp"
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
    // Ready for the renderer's upload when it leaves the baking thread, so the first frame only copies it.
    EXPECT_NE((*fonts)->atlas()->TexPixelsRGBA32, nullptr);
}

// A glyph missing from the atlas draws as a question mark: every text of the translation table, in
// both languages, and the symbols the views draw outside it must be baked in every family.
TEST(Fonts, EveryTextTheWindowShowsHasItsGlyphs) {
    auto fonts = Fonts::build();
    ASSERT_TRUE(fonts) << fonts.error();
    std::vector<std::string_view> texts{"C♯4", "    └ ", "↺", "EQ ○ ●", " ▾", "◀ Left", "Right ▶", "{} ∈ {}",
                                        "1.0σ", "№ 5 — «Тест»", "−∞ dB", "✓ ✕", "♪"};
    for (const TranslationPair& pair : translation_table()) {
        texts.push_back(pair.english);
        texts.push_back(pair.russian);
    }
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Display}) {
        const ImFont* font = (*fonts)->font(family, baked_sizes(family).front());
        for (std::string_view text : texts)
            for (std::size_t pos = 0; pos < text.size();) {
                const char32_t c = daw::core::next_code_point(text, pos);
                if (c < 0x20) continue;  // line breaks are laid out, not drawn
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << "U+" << std::hex << static_cast<unsigned>(c) << " of \"" << text << "\" in family "
                    << static_cast<int>(family);
            }
    }
}

}  // namespace
}  // namespace daw::shell
