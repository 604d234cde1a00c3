#include "shell/fonts.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "core/atomic_file.hpp"
#include "shell/font_atlas_file.hpp"
#include "shell/stand_ins.hpp"

namespace daw::shell {

namespace fs = std::filesystem;

static_assert(std::is_same_v<ImWchar, unsigned short>, "the characters' ranges are kept as the toolkit's characters");

namespace {

const fs::path kSystemFonts = "/usr/share/fonts/truetype";

bool readable(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good() && in.peek() != std::ifstream::traits_type::eof();
}

struct FamilySpec {
    std::vector<std::string> names;     // searched in the font folders
    std::vector<fs::path> fallbacks;    // system fonts
    float scale = 1.0f;
};

const FamilySpec& spec(FontFamily family) {
    static const FamilySpec kSpecs[3] = {
        {{"PTSans-Regular.ttf", "PTS55F.ttf"},
         {kSystemFonts / "paratype/PTS55F.ttf", kSystemFonts / "dejavu/DejaVuSans.ttf"}, 1.1f},
        {{"JetBrainsMono-Medium.ttf", "JetBrainsMono-Regular.ttf"},
         {kSystemFonts / "paratype/PTM55F.ttf", kSystemFonts / "dejavu/DejaVuSansMono.ttf"}, 1.0f},
        {{"Unbounded-SemiBold.ttf", "Unbounded-Medium.ttf"},
         {kSystemFonts / "paratype/PTS75F.ttf", kSystemFonts / "dejavu/DejaVuSans-Bold.ttf"}, 1.0f},
    };
    return kSpecs[static_cast<int>(family)];
}

// Latin with Latin-1 and Extended-A, Cyrillic, the dashes, quotes, ellipsis and bullets, the
// minus sign, and only the few symbols the window draws as text (sigma, numero, arrows, the
// tab sign, the element and infinity signs, the tree corners of the wizard, play and stop shapes, circles, the
// note and sharp signs, check marks): every glyph is baked once per size, and start-up pays for each.
const ImWchar kRanges[] = {0x0020, 0x017F, 0x03C3, 0x03C3, 0x0400, 0x045F, 0x2010, 0x2027, 0x2030, 0x203A,
                           0x20AC, 0x20AC, 0x2116, 0x2116, 0x2190, 0x2195, 0x21BA, 0x21BA, 0x21E5, 0x21E5, 0x2208, 0x2208,
                           0x2212, 0x2212, 0x221E, 0x221E, 0x2500, 0x2502, 0x250C, 0x250C, 0x2510, 0x2510,
                           0x2514, 0x2514, 0x2518, 0x2518, 0x251C, 0x251C, 0x2524, 0x2524, 0x25A0, 0x25A1,
                           0x25B2, 0x25C0, 0x25CB, 0x25CB, 0x25CF, 0x25CF, 0x2605, 0x2605, 0x266A, 0x266B,
                           0x266F, 0x266F, 0x2713, 0x2716, 0};

// What the fallback (DejaVu) is asked for where a family's own font lacks a glyph: besides the
// ranges above, the letters of the scripts beyond them that it holds (Latin Extended-B and
// Additional, Greek, all of Cyrillic with its supplement, the letters of Hebrew and of Arabic, as
// the toolkit draws them: unjoined, left to right), super- and subscripts (H₂O), the signs of
// the Unicode blocks of punctuation, currency, letterlike forms, number forms, arrows,
// mathematical operators, technical signs, geometric shapes, miscellaneous symbols (the flat and
// natural signs, the weather) and dingbats, and the replacement character the toolkit draws for a
// character no font holds (an emoji newer than those baked past U+FFFF, a private-use one): names
// a user types show their own letters rather than boxes.
const ImWchar kFallbackRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x05D0, 0x05EA, 0x0621, 0x064A,
                                   0x0660, 0x066C, 0x1E00, 0x1EFF, 0x2010, 0x205E, 0x2070, 0x209F, 0x20A0, 0x20BF,
                                   0x2100, 0x2122, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x2502, 0x25A0, 0x25FF,
                                   0x2600, 0x26FF, 0x2700, 0x2775, 0xFFFD, 0xFFFD, 0};
// For the families of numbers and titles, which show fewer of them, beside the ranges above: the
// letters, and of the signs those a value or a name is written with (approximately, not equal, at
// most and at least, the flat and natural).
const ImWchar kFewerFallbackRanges[] = {0x0180, 0x024F, 0x0370, 0x03FF, 0x0490, 0x0491, 0x1E00, 0x1EFF, 0x2248, 0x2248,
                                        0x2260, 0x2265, 0x266D, 0x266E, 0xFFFD, 0xFFFD, 0};

// Where neither has a glyph, for the characters the window is found to show (names in other
// scripts), never baked ahead: Chinese and Japanese from a font made to back others up (Debian's
// fonts-droid-fallback), Korean from Nanum Gothic (fonts-nanum), then the scripts of South and
// South-East Asia and others from Noto (fonts-noto-core). The letters are drawn one by one as the toolkit draws every text, not
// shaped: Thai and Devanagari read, though a conjunct shows as its parts.
const fs::path kCjkFallback = kSystemFonts / "droid/DroidSansFallbackFull.ttf";
const fs::path kScriptFallbacks[] = {
    kCjkFallback,                                        kSystemFonts / "nanum/NanumGothic.ttf",
    kSystemFonts / "noto/NotoSansThai-Regular.ttf",      kSystemFonts / "noto/NotoSansDevanagari-Regular.ttf",
    kSystemFonts / "noto/NotoSansBengali-Regular.ttf",   kSystemFonts / "noto/NotoSansTamil-Regular.ttf",
    kSystemFonts / "noto/NotoSansGujarati-Regular.ttf",  kSystemFonts / "noto/NotoSansGurmukhi-Regular.ttf",
    kSystemFonts / "noto/NotoSansTelugu-Regular.ttf",    kSystemFonts / "noto/NotoSansKannada-Regular.ttf",
    kSystemFonts / "noto/NotoSansMalayalam-Regular.ttf", kSystemFonts / "noto/NotoSansSinhala-Regular.ttf",
    kSystemFonts / "noto/NotoSansLao-Regular.ttf",       kSystemFonts / "noto/NotoSansKhmer-Regular.ttf",
    kSystemFonts / "noto/NotoSansMyanmar-Regular.ttf",   kSystemFonts / "noto/NotoSansEthiopic-Regular.ttf",
    kSystemFonts / "noto/NotoSansArmenian-Regular.ttf",  kSystemFonts / "noto/NotoSansGeorgian-Regular.ttf",
    kSystemFonts / "noto/NotoSans-Regular.ttf",
    // Last, the emoji of Unicode 9 and other signs as outlines (fonts-symbola): Debian's colour
    // emoji are pictures the rasteriser does not draw.
    kSystemFonts / "ancient-scripts/Symbola_hint.ttf",
};

// Characters that only join, separate or choose the form of the ones beside them (the joiners
// of emoji sequences, the variation selectors, the marks of direction): they take no room and
// draw nothing, where the toolkit would draw its replacement sign for each.
const ImWchar kInvisible[] = {0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2060, 0x2061, 0x2062, 0x2063, 0x2064,
                              0xFE00, 0xFE01, 0xFE02, 0xFE03, 0xFE04, 0xFE05, 0xFE06, 0xFE07, 0xFE08, 0xFE09,
                              0xFE0A, 0xFE0B, 0xFE0C, 0xFE0D, 0xFE0E, 0xFE0F, 0xFEFF};

// A font file read once for all the sizes baked from it: reading it again for each of them cost
// the start-up more than the window's creation beside which it runs.
struct FontFile {
    void* data = nullptr;
    int size = 0;
    std::string name;  // the file name, which the toolkit gives its fonts for their debug names
};

class FontFiles {
public:
    FontFiles() = default;
    FontFiles(const FontFiles&) = delete;
    FontFiles& operator=(const FontFiles&) = delete;
    ~FontFiles() {
        for (const FontFile& file : files_) IM_FREE(file.data);
    }

    // The file's bytes as the toolkit reads them; none when it cannot be read.
    FontFile read(const fs::path& path) {
        std::size_t size = 0;
        void* data = ImFileLoadToMemory(path.c_str(), "rb", &size, 0);
        if (!data || size > std::size_t(INT_MAX)) {
            IM_FREE(data);
            return {};
        }
        files_.push_back({data, static_cast<int>(size), path.filename().string()});
        return files_.back();
    }

    // The atlas frees each file with the first of its fonts that uses it.
    void hand_to(ImFontAtlas& atlas) {
        std::vector<FontFile> kept;
        for (const FontFile& file : files_) {
            ImFontConfig* owner = nullptr;
            for (ImFontConfig& config : atlas.ConfigData)
                if (config.FontData == file.data) {
                    owner = &config;
                    break;
                }
            if (owner) owner->FontDataOwnedByAtlas = true;
            else kept.push_back(file);
        }
        files_ = std::move(kept);
    }

private:
    std::vector<FontFile> files_;
};

ImFont* add_shared_font(ImFontAtlas& atlas, const FontFile& file, float pixels, ImFontConfig config,
                        const ImWchar* ranges = kRanges) {
    if (!file.data) return nullptr;
    // The toolkit copies the bytes of a font it is not to own, a whole file for each size: handed
    // over as its own it takes them as they are, and is told at once that they stay the files'
    // (until hand_to), so that a failure between the two frees them once.
    config.FontDataOwnedByAtlas = true;
    if (config.Name[0] == '\0') ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s, %.0fpx", file.name.c_str(), pixels);
    ImFont* font = atlas.AddFontFromMemoryTTF(file.data, file.size, pixels, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

// A glyph rasterised by FreeType: one byte of coverage a pixel, placed from the pen on the
// baseline as the rasteriser places it.
struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;  // the bitmap's left edge right of the pen, its top edge above the baseline
    float advance = 0;
    std::vector<unsigned char> pixels;
};

// Which font files hold a glyph for a character, asked of FreeType by their bytes.
class GlyphFinder {
public:
    GlyphFinder() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    GlyphFinder(const GlyphFinder&) = delete;
    GlyphFinder& operator=(const GlyphFinder&) = delete;
    ~GlyphFinder() {
        for (const auto& [data, face] : faces_)
            if (face) FT_Done_Face(face);
        if (library_) FT_Done_FreeType(library_);
    }

    bool holds(const FontFile& file, char32_t c) {
        FT_Face f = face(file);
        return f && FT_Get_Char_Index(f, c) != 0;
    }

    // The character's glyph drawn as the toolkit's rasteriser draws those of the atlas: sized
    // so that the font's ascent and descent span `pixels`, lightly hinted, with grey levels.
    std::optional<GlyphBitmap> render(const FontFile& file, char32_t c, float pixels) {
        FT_Face f = face(file);
        if (!f) return std::nullopt;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = static_cast<FT_Long>(pixels) * 64;
        const FT_UInt index = FT_Get_Char_Index(f, c);
        if (index == 0 || FT_Request_Size(f, &request) != 0 ||
            FT_Load_Glyph(f, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0 ||
            FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return std::nullopt;
        const FT_Bitmap& bitmap = f->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;
        GlyphBitmap glyph;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.left = f->glyph->bitmap_left;
        glyph.top = f->glyph->bitmap_top;
        glyph.advance = std::ceil(static_cast<float>(f->glyph->advance.x) / 64.0f);
        glyph.pixels.resize(std::size_t(glyph.width) * std::size_t(glyph.height));
        for (int y = 0; y < glyph.height; ++y)
            std::memcpy(glyph.pixels.data() + std::size_t(y) * std::size_t(glyph.width),
                        bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch, std::size_t(glyph.width));
        return glyph;
    }

private:
    FT_Face face(const FontFile& file) {
        if (!library_ || !file.data) return nullptr;
        auto [at, fresh] = faces_.try_emplace(file.data, nullptr);
        if (fresh && FT_New_Memory_Face(library_, static_cast<const FT_Byte*>(file.data), file.size, 0, &at->second) != 0)
            at->second = nullptr;
        return at->second;
    }

    FT_Library library_ = nullptr;
    std::map<const void*, FT_Face> faces_;
};

// Where each of `characters` comes from: the first font of the chain that holds it, the chain's
// later files read only while characters are left. A character none holds is left out.
struct CharacterSource {
    FontFile file;
    std::vector<char32_t> characters;
};
std::vector<CharacterSource> character_sources(const std::vector<char32_t>& characters, const std::vector<FontFile>& chain,
                                               const std::vector<fs::path>& more, FontFiles& files,
                                               std::map<fs::path, FontFile>& read, GlyphFinder& finder) {
    std::vector<CharacterSource> sources;
    std::vector<char32_t> left = characters;
    const auto take = [&](const FontFile& file) {
        CharacterSource source{file, {}};
        std::vector<char32_t> rest;
        for (char32_t c : left) (finder.holds(file, c) ? source.characters : rest).push_back(c);
        left = std::move(rest);
        if (!source.characters.empty()) sources.push_back(std::move(source));
    };
    for (const FontFile& file : chain)
        if (!left.empty() && file.data) take(file);
    for (const fs::path& path : more) {
        if (left.empty()) break;
        auto [at, fresh] = read.try_emplace(path);
        if (fresh && readable(path)) at->second = files.read(path);
        if (at->second.data) take(at->second);
    }
    return sources;
}

// The toolkit's glyph ranges of a source's characters of 16 bits: pairs of one character each,
// then the 0 that ends them; none when it has only characters past those.
std::vector<ImWchar> toolkit_ranges(const CharacterSource& source) {
    std::vector<ImWchar> ranges;
    for (char32_t c : source.characters)
        if (c <= 0xFFFF) ranges.insert(ranges.end(), {ImWchar(c), ImWchar(c)});
    if (!ranges.empty()) ranges.push_back(0);
    return ranges;
}

// A character past the toolkit's reach baked at one size of one font, under its stand-in: its
// rasterised pixels wait for the atlas's bake to give them a rectangle of its texture.
struct FarGlyph {
    ImFont* font = nullptr;
    ImWchar point = 0;
    int rect = -1;
    GlyphBitmap bitmap;
};

// Rasterises the source's characters past U+FFFF at the font's size, each to be baked under its
// stand-in into a rectangle of its own that the atlas's bake places (place_far_glyphs).
void add_far_glyphs(ImFontAtlas& atlas, ImFont* font, const CharacterSource& source, float pixels, GlyphFinder& finder,
                    std::vector<FarGlyph>& far) {
    for (char32_t c : source.characters) {
        if (c <= 0xFFFF) continue;
        const char32_t point = StandIns::shared().point_for(c);
        if (!is_stand_in_point(point)) continue;
        std::optional<GlyphBitmap> bitmap = finder.render(source.file, c, pixels);
        if (!bitmap) continue;
        FarGlyph glyph{font, ImWchar(point), -1, std::move(*bitmap)};
        // A pixel of space right and below, as the toolkit leaves between its glyphs.
        if (glyph.bitmap.width > 0 && glyph.bitmap.height > 0)
            glyph.rect = atlas.AddCustomRectRegular(glyph.bitmap.width + 1, glyph.bitmap.height + 1);
        far.push_back(std::move(glyph));
    }
}

// Copies the rasterised glyphs into the rectangles the bake gave them and makes each its font's
// glyph of its stand-in, placed from the baseline as the bake places the font's own; the
// rectangles are then let go (the atlas file keeps only the toolkit's own).
void place_far_glyphs(ImFontAtlas& atlas, const std::vector<FarGlyph>& far, int first_rect) {
    for (const FarGlyph& glyph : far) {
        const GlyphBitmap& b = glyph.bitmap;
        const float x0 = static_cast<float>(b.left);
        const float y0 = std::round(glyph.font->Ascent) - static_cast<float>(b.top);
        if (glyph.rect < 0) {
            const ImVec2 white = atlas.TexUvWhitePixel;
            glyph.font->AddGlyph(nullptr, glyph.point, 0, 0, 0, 0, white.x, white.y, white.x, white.y, b.advance);
            continue;
        }
        const ImFontAtlasCustomRect& rect = atlas.CustomRects[glyph.rect];
        for (int y = 0; y < b.height; ++y)
            std::memcpy(atlas.TexPixelsAlpha8 + std::size_t(rect.Y + y) * std::size_t(atlas.TexWidth) + rect.X,
                        b.pixels.data() + std::size_t(y) * std::size_t(b.width), std::size_t(b.width));
        const float u0 = rect.X * atlas.TexUvScale.x, v0 = rect.Y * atlas.TexUvScale.y;
        const float u1 = (rect.X + b.width) * atlas.TexUvScale.x, v1 = (rect.Y + b.height) * atlas.TexUvScale.y;
        glyph.font->AddGlyph(nullptr, glyph.point, x0, y0, x0 + static_cast<float>(b.width), y0 + static_cast<float>(b.height),
                             u0, v0, u1, v1, b.advance);
    }
    // Those of the toolkit's own glyphs (the pointer's shapes, the lines) were added by the bake,
    // after these.
    int ours = 0;
    for (const FarGlyph& glyph : far) ours += glyph.rect >= 0 ? 1 : 0;
    if (ours == 0) return;
    atlas.CustomRects.erase(atlas.CustomRects.begin() + first_rect, atlas.CustomRects.begin() + first_rect + ours);
    for (int* id : {&atlas.PackIdMouseCursors, &atlas.PackIdLines})
        if (*id >= first_rect + ours) *id -= ours;
}

// Gives every font a glyph that takes no room for each invisible character it lacks.
void add_invisible_glyphs(ImFontAtlas& atlas) {
    const ImVec2 white = atlas.TexUvWhitePixel;
    for (ImFont* font : atlas.Fonts) {
        for (ImWchar c : kInvisible)
            if (!font->FindGlyphNoFallback(c)) font->AddGlyph(nullptr, c, 0, 0, 0, 0, white.x, white.y, white.x, white.y, 0.0f);
        font->BuildLookupTable();
    }
}

// The contents of two atlases exchanged, each left at its address, whose fonts then name it.
void swap_atlases(ImFontAtlas& a, ImFontAtlas& b) {
    using std::swap;
    swap(a.Flags, b.Flags);
    swap(a.TexID, b.TexID);
    swap(a.TexDesiredWidth, b.TexDesiredWidth);
    swap(a.TexGlyphPadding, b.TexGlyphPadding);
    swap(a.Locked, b.Locked);
    swap(a.TexReady, b.TexReady);
    swap(a.TexPixelsUseColors, b.TexPixelsUseColors);
    swap(a.TexPixelsAlpha8, b.TexPixelsAlpha8);
    swap(a.TexPixelsRGBA32, b.TexPixelsRGBA32);
    swap(a.TexWidth, b.TexWidth);
    swap(a.TexHeight, b.TexHeight);
    swap(a.TexUvScale, b.TexUvScale);
    swap(a.TexUvWhitePixel, b.TexUvWhitePixel);
    a.Fonts.swap(b.Fonts);
    a.CustomRects.swap(b.CustomRects);
    a.ConfigData.swap(b.ConfigData);
    swap(a.TexUvLines, b.TexUvLines);
    swap(a.FontBuilderIO, b.FontBuilderIO);
    swap(a.FontBuilderFlags, b.FontBuilderFlags);
    swap(a.PackIdMouseCursors, b.PackIdMouseCursors);
    swap(a.PackIdLines, b.PackIdLines);
    for (ImFont* font : a.Fonts) font->ContainerAtlas = &a;
    for (ImFont* font : b.Fonts) font->ContainerAtlas = &b;
}

}  // namespace

std::optional<fs::path> find_font_file(const std::vector<std::string>& names, const std::vector<fs::path>& folders,
                                       const std::vector<fs::path>& fallbacks) {
    for (const std::string& name : names)
        for (const fs::path& folder : folders)
            if (readable(folder / name)) return folder / name;
    for (const fs::path& path : fallbacks)
        if (readable(path)) return path;
    return std::nullopt;
}

std::vector<fs::path> font_folders() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return {self.parent_path() / "assets" / "fonts"};
}

const std::vector<float>& baked_sizes(FontFamily family) {
    // The sizes the views use most; the others are drawn from the nearest, scaled.
    static const std::vector<float> kBody{9, 10, 10.5f, 11, 12, 13, 14, 16, 20};
    static const std::vector<float> kDisplay{18, 24, 32};
    static const std::vector<float> kMono{9, 10, 12};
    switch (family) {
        case FontFamily::Proportional: return kBody;
        case FontFamily::Display: return kDisplay;
        case FontFamily::Monospace: return kMono;
    }
    return kBody;
}

float nearest_baked_size(FontFamily family, float size) {
    const std::vector<float>& sizes = baked_sizes(family);
    float best = sizes.front();
    for (float s : sizes)
        if (std::fabs(s - size) < std::fabs(best - size)) best = s;
    return best;
}

float family_scale(FontFamily family) { return spec(family).scale; }

Fonts::~Fonts() = default;

namespace {

// The pixel height a family's nominal size is baked at.
float baked_pixels(FontFamily family, float size, float pixel_scale) {
    return std::round(size * spec(family).scale * pixel_scale * 2.0f) / 2.0f;
}

// What a file is known by in the atlas file's key: its path, length and time of change.
std::string file_stamp(const fs::path& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return fmt::format("{}: none\n", path.string());
    return fmt::format("{}: {} {}.{}\n", path.string(), status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

// The shared library (or program) that holds `symbol`: an updated toolkit or rasteriser may bake
// other pixels from the same fonts. The program is named by the file it runs from, not by the name
// it was started under (which its font helper's differs from).
std::string library_stamp(const void* symbol) {
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(symbol, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || !info.dli_fname)
        return "unknown library\n";
    if (object && object->l_name && *object->l_name == '\0') {
        std::error_code ec;
        const fs::path program = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) return file_stamp(program);
    }
    return file_stamp(info.dli_fname);
}

std::string atlas_key(const std::optional<fs::path>& fallback, const std::optional<fs::path> (&files)[3], float pixel_scale,
                      AtlasRanges ranges) {
    std::string key = fmt::format("toolkit {} glyph {} flags {} scale {}\n", IMGUI_VERSION, sizeof(ImFontGlyph),
                                  unsigned(ImGuiFreeTypeBuilderFlags_LightHinting), pixel_scale);
    key += library_stamp(reinterpret_cast<const void*>(&ImGui::GetVersion));
    key += library_stamp(reinterpret_cast<const void*>(&FT_Init_FreeType));
    key += "ranges";
    for (const ImWchar* c = kRanges; *c; ++c) key += fmt::format(" {:x}", unsigned(*c));
    if (ranges == AtlasRanges::All) {
        key += " fallback";
        for (const ImWchar* c = kFallbackRanges; *c; ++c) key += fmt::format(" {:x}", unsigned(*c));
        for (const ImWchar* c = kFewerFallbackRanges; *c; ++c) key += fmt::format(" {:x}", unsigned(*c));
    } else {
        key += " interface only";
    }
    key += " invisible";
    for (ImWchar c : kInvisible) key += fmt::format(" {:x}", unsigned(c));
    key += "\nfallback " + (fallback ? file_stamp(*fallback) : std::string("none\n"));
    for (int f = 0; f < 3; ++f) {
        const auto family = static_cast<FontFamily>(f);
        key += fmt::format("family {}", f);
        for (float size : baked_sizes(family)) key += fmt::format(" {}", baked_pixels(family, size, pixel_scale));
        key += " " + (files[f] ? file_stamp(*files[f]) : std::string("none\n"));
    }
    return key;
}

// The characters a grown atlas holds beyond its ranges, as its key ends: each in hexadecimal, one
// past U+FFFF with the stand-in its glyph is baked under ("1f3b8=e000").
std::string characters_line(const std::vector<char32_t>& characters) {
    std::string line = "characters";
    for (char32_t c : characters) {
        line += fmt::format(" {:x}", unsigned(c));
        if (c > 0xFFFF)
            if (const std::optional<char32_t> point = StandIns::shared().known_point(c)) line += fmt::format("={:x}", unsigned(*point));
    }
    return line + "\n";
}

bool read_characters_line(std::string_view line, std::vector<char32_t>& characters,
                          std::vector<std::pair<char32_t, char32_t>>& stand_ins) {
    if (!line.starts_with("characters") || !line.ends_with('\n')) return false;
    line = line.substr(10, line.size() - 11);
    const auto hex = [](std::string_view text, char32_t& value) {
        unsigned v = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
        value = v;
        return error == std::errc{} && end == text.data() + text.size() && v <= 0x10FFFF;
    };
    while (!line.empty()) {
        if (line.front() != ' ') return false;
        line.remove_prefix(1);
        const std::string_view item = line.substr(0, line.find(' '));
        line.remove_prefix(item.size());
        const std::size_t equals = item.find('=');
        char32_t c = 0, point = 0;
        if (!hex(item.substr(0, equals), c)) return false;
        if (equals != std::string_view::npos) {
            if (!hex(item.substr(equals + 1), point) || c <= 0xFFFF) return false;
            stand_ins.emplace_back(c, point);
        }
        characters.push_back(c);
    }
    return true;
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

fs::path font_atlas_cache() {
    // Private to this user, as every cache of the window is.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return fs::path(cache) / "sonavel" / "font-atlas";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".cache" / "sonavel" / "font-atlas";
    return {};
}

bool Fonts::take_fonts_of_atlas() {
    ImFontAtlas& atlas = *atlas_;
    int at = 0;
    for (int f = 0; f < 3; ++f)
        for (std::size_t i = 0; i < baked_sizes(static_cast<FontFamily>(f)).size(); ++i) {
            if (at >= atlas.Fonts.Size) return false;
            baked_[f].push_back(atlas.Fonts[at++]);
        }
    return at == atlas.Fonts.Size;
}

bool Fonts::read_bytes(std::string_view bytes) {
    const std::string key(atlas_file_key(bytes));
    std::vector<char32_t> characters;
    std::vector<std::pair<char32_t, char32_t>> stand_ins;
    const bool grown = key != key_ && key.starts_with(grown_key_) &&
                       read_characters_line(std::string_view(key).substr(grown_key_.size()), characters, stand_ins);
    if (key != key_ && !grown) return false;
    if (read_atlas_file_bytes(bytes, key, *atlas_) && take_fonts_of_atlas() && has_texture() &&
        std::all_of(stand_ins.begin(), stand_ins.end(),
                    [](const auto& pair) { return StandIns::shared().take(pair.first, pair.second); })) {
        if (grown) {
            interface_only_ = false;
            characters_ = std::move(characters);
            key_ = key;
        }
        return true;
    }
    for (auto& baked : baked_) baked.clear();
    atlas_->Clear();
    return false;
}

bool Fonts::take_handed(const HandedAtlas& handed, const fs::path& cache) {
    if (read_bytes(handed.bytes)) {
        handed_over_ = true;
        read_from_cache_ = !handed.baked;
        if (handed.baked && kept_in(cache)) {
            cache_ = cache;
            cache_bytes_ = handed.bytes;
            cache_owner_ = handed.owner;
        }
        return true;
    }
    return false;
}

std::unique_ptr<Fonts> Fonts::unbaked(float pixel_scale, AtlasRanges ranges, std::optional<fs::path>& fallback,
                                      std::optional<fs::path> (&family_files)[3]) {
    std::unique_ptr<Fonts> fonts(new Fonts());
    fonts->pixel_scale_ = pixel_scale;
    fonts->interface_only_ = ranges == AtlasRanges::Interface;
    fonts->atlas_ = std::make_unique<ImFontAtlas>();
    ImFontAtlas& atlas = *fonts->atlas_;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const std::vector<fs::path> folders = font_folders();
    fallback = find_font_file({"DejaVuSans.ttf"}, folders, {kSystemFonts / "dejavu/DejaVuSans.ttf"});
    for (int f = 0; f < 3; ++f) {
        const FamilySpec& s = spec(static_cast<FontFamily>(f));
        family_files[f] = find_font_file(s.names, folders, s.fallbacks);
        if (family_files[f]) fonts->sources_[f] = *family_files[f];
    }
    fonts->key_ = atlas_key(fallback, family_files, pixel_scale, ranges);
    fonts->grown_key_ = atlas_key(fallback, family_files, pixel_scale, AtlasRanges::All);
    return fonts;
}

std::expected<std::unique_ptr<Fonts>, std::string> Fonts::build(float pixel_scale, const fs::path& cache,
                                                                const HandedAtlas* handed, AtlasRanges ranges) {
    std::optional<fs::path> fallback;
    std::optional<fs::path> family_files[3];
    std::unique_ptr<Fonts> fonts = unbaked(pixel_scale, ranges, fallback, family_files);
    if (handed && fonts->take_handed(*handed, cache)) return fonts;
    if (!cache.empty() && fonts->read_bytes(read_whole(cache))) {
        fonts->read_from_cache_ = true;
        return fonts;
    }
    if (auto baked = fonts->bake(fallback, family_files); !baked) return std::unexpected(baked.error());
    fonts->to_cache(cache);
    return fonts;
}

bool Fonts::kept_in(const fs::path& cache) const {
    // The start's atlas of the interface's characters alone is not kept: the growth's atlas of
    // every range, baked once the first frame is up, is kept in its place (AtlasGrowth).
    return !cache.empty() && !interface_only_;
}

void Fonts::to_cache(const fs::path& cache) {
    if (!kept_in(cache)) return;
    auto bytes = std::make_shared<const std::string>(atlas_file_bytes(*atlas_, key_));
    cache_ = cache;
    cache_bytes_ = *bytes;
    cache_owner_ = std::move(bytes);
}

std::expected<std::unique_ptr<Fonts>, std::string> Fonts::with_characters(float pixel_scale,
                                                                          std::vector<char32_t> characters,
                                                                          const fs::path& cache) {
    // The private-use block is the stand-ins' (stand_ins.hpp): a private-use character of a text
    // draws as the replacement sign, never as a font's glyph that one of them might hide.
    std::erase_if(characters, [](char32_t c) { return c < 0x80 || c > 0x10FFFF || is_stand_in_point(c) || draws_as_nothing(c); });
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    std::optional<fs::path> fallback;
    std::optional<fs::path> family_files[3];
    std::unique_ptr<Fonts> fonts = unbaked(pixel_scale, AtlasRanges::All, fallback, family_files);
    fonts->characters_ = std::move(characters);
    if (auto baked = fonts->bake(fallback, family_files); !baked) return std::unexpected(baked.error());
    fonts->key_ = fonts->grown_key_ + characters_line(fonts->characters_);
    fonts->to_cache(cache);
    return fonts;
}

std::expected<void, std::string> Fonts::bake(const std::optional<fs::path>& fallback,
                                             const std::optional<fs::path> (&family_files)[3]) {
    ImFontAtlas& atlas = *atlas_;
    FontFiles files;
    const FontFile fallback_file = fallback ? files.read(*fallback) : FontFile{};
    GlyphFinder finder;
    std::map<fs::path, FontFile> script_files;
    const std::vector<fs::path> scripts(std::begin(kScriptFallbacks), std::end(kScriptFallbacks));
    std::vector<FarGlyph> far;
    const int first_rect = atlas.CustomRects.Size;
    for (int f = 0; f < 3; ++f) {
        const auto family = static_cast<FontFamily>(f);
        const std::optional<fs::path>& file = family_files[f];
        const FontFile family_file = file && file != fallback ? files.read(*file) : fallback_file;
        std::vector<CharacterSource> extra;
        if (!characters_.empty())
            extra = character_sources(characters_, {file ? family_file : FontFile{}, fallback_file}, scripts, files,
                                      script_files, finder);
        const std::size_t first_range = extra_ranges_.size();
        for (const CharacterSource& source : extra) extra_ranges_.push_back(toolkit_ranges(source));
        for (float size : baked_sizes(family)) {
            const float pixels = baked_pixels(family, size, pixel_scale_);
            ImFontConfig config;
            config.OversampleH = 1;
            config.PixelSnapH = false;
            ImFont* font = file ? add_shared_font(atlas, family_file, pixels, config) : nullptr;
            if (!font) {
                ImFontConfig own;
                own.SizePixels = pixels;
                font = atlas.AddFontDefault(&own);
            }
            ImFontConfig merge;
            merge.MergeMode = true;
            merge.OversampleH = 1;
            const bool names = family == FontFamily::Proportional;
            if (fallback && file != fallback) (void)add_shared_font(atlas, fallback_file, pixels, merge);
            // The scripts and signs past the interface's, a few thousand glyphs at each size, kept
            // the first frame waiting for its atlas: the start bakes them after that frame.
            if (fallback && !interface_only_)
                (void)add_shared_font(atlas, fallback_file, pixels, merge, names ? kFallbackRanges : kFewerFallbackRanges);
            for (std::size_t i = 0; i < extra.size(); ++i) {
                if (!extra_ranges_[first_range + i].empty())
                    (void)add_shared_font(atlas, extra[i].file, pixels, merge, extra_ranges_[first_range + i].data());
                add_far_glyphs(atlas, font, extra[i], pixels, finder, far);
            }
            baked_[f].push_back(font);
        }
    }
    files.hand_to(atlas);
    if (!atlas.Build()) return std::unexpected(std::string("the font atlas could not be built"));
    if (!has_texture()) return std::unexpected(std::string("the font atlas could not be built"));
    place_far_glyphs(atlas, far, first_rect);
    add_invisible_glyphs(atlas);
    return {};
}

void Fonts::take_atlas_of(Fonts& other) {
    swap_atlases(*atlas_, *other.atlas_);
    for (int f = 0; f < 3; ++f) baked_[f].swap(other.baked_[f]);
    characters_.swap(other.characters_);
    extra_ranges_.swap(other.extra_ranges_);
    std::swap(interface_only_, other.interface_only_);
}

bool Fonts::draws(char32_t c) const {
    if (c > 0xFFFF) {
        const std::optional<char32_t> point = StandIns::shared().known_point(c);
        if (!point) return false;
        c = *point;
    }
    return font(kBodyText.family, kBodyText.size)->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

// The window uploads the atlas's one channel as it is (native_window.cpp), so nothing is converted.
bool Fonts::has_texture() {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas_->GetTexDataAsAlpha8(&pixels, &width, &height);
    return pixels != nullptr;
}

std::string Fonts::file_bytes() const {
    return cache_bytes_.empty() ? atlas_file_bytes(*atlas_, key_) : std::string(cache_bytes_);
}

std::expected<void, std::string> Fonts::keep_in_cache() {
    if (cache_bytes_.empty()) return {};
    const std::shared_ptr<const void> owner = std::move(cache_owner_);
    const std::string_view bytes = std::exchange(cache_bytes_, {});
    std::error_code ec;
    fs::create_directories(cache_.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", cache_.parent_path().string(), ec.message()));
    if (auto written = core::write_file_atomic(cache_, bytes); !written) return std::unexpected(written.error().text);
    return {};
}

ImFont* Fonts::font(FontFamily family, float size) const {
    const std::vector<float>& sizes = baked_sizes(family);
    const float near = nearest_baked_size(family, size);
    const auto at = std::find(sizes.begin(), sizes.end(), near) - sizes.begin();
    return baked_[static_cast<int>(family)][static_cast<std::size_t>(at)];
}

float Fonts::pixel_size(FontFamily family, float size) const { return size * family_scale(family) * pixel_scale_; }

ImFont* Fonts::font_at_pixels(FontFamily family, float pixels) const {
    return font(family, pixels / (family_scale(family) * pixel_scale_));
}

void Fonts::push(FontFamily family, float size) const { ImGui::PushFont(font(family, size)); }
void Fonts::pop() const { ImGui::PopFont(); }

void Fonts::make_default() const { ImGui::GetIO().FontDefault = font(kBodyText.family, kBodyText.size); }

}  // namespace daw::shell
