#include "shell/fonts.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <fstream>
#include <iterator>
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

namespace daw::shell {

namespace fs = std::filesystem;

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
// character past the Basic Multilingual Plane (an emoji): names a user types show their own
// letters rather than boxes.
const ImWchar kFallbackRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x05D0, 0x05EA, 0x0621, 0x064A,
                                   0x0660, 0x066C, 0x1E00, 0x1EFF, 0x2010, 0x205E, 0x2070, 0x209F, 0x20A0, 0x20BF,
                                   0x2100, 0x2122, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x2502, 0x25A0, 0x25FF,
                                   0x2600, 0x26FF, 0x2700, 0x2775, 0xFFFD, 0xFFFD, 0};
// For the families of numbers and titles, which show fewer of them, beside the ranges above: the
// letters, and of the signs those a value or a name is written with (approximately, not equal, at
// most and at least, the flat and natural).
const ImWchar kFewerFallbackRanges[] = {0x0180, 0x024F, 0x0370, 0x03FF, 0x0490, 0x0491, 0x1E00, 0x1EFF, 0x2248, 0x2248,
                                        0x2260, 0x2265, 0x266D, 0x266E, 0xFFFD, 0xFFFD, 0};

// Where neither has a glyph: Chinese, Japanese and Korean from a font made to back others up
// (Debian's fonts-droid-fallback). Not the twenty thousand ideographs, whose glyphs would be baked
// for every size at each start: the kana, the punctuation and full-width forms and the 2500
// ideographs of everyday use, the toolkit's own common set.
const fs::path kCjkFallback = kSystemFonts / "droid/DroidSansFallbackFull.ttf";
const ImWchar kKanaRanges[] = {0x3000, 0x30FF, 0x31F0, 0x31FF, 0xFF00, 0xFFEF, 0};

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

std::string atlas_key(const std::optional<fs::path>& fallback, const std::optional<fs::path> (&files)[3], float pixel_scale) {
    std::string key = fmt::format("toolkit {} glyph {} flags {} scale {}\n", IMGUI_VERSION, sizeof(ImFontGlyph),
                                  unsigned(ImGuiFreeTypeBuilderFlags_LightHinting), pixel_scale);
    key += library_stamp(reinterpret_cast<const void*>(&ImGui::GetVersion));
    key += library_stamp(reinterpret_cast<const void*>(&FT_Init_FreeType));
    key += "ranges";
    for (const ImWchar* c = kRanges; *c; ++c) key += fmt::format(" {:x}", unsigned(*c));
    key += " fallback";
    for (const ImWchar* c = kFallbackRanges; *c; ++c) key += fmt::format(" {:x}", unsigned(*c));
    for (const ImWchar* c = kFewerFallbackRanges; *c; ++c) key += fmt::format(" {:x}", unsigned(*c));
    key += "\nfallback " + (fallback ? file_stamp(*fallback) : std::string("none\n"));
    key += "cjk " + file_stamp(kCjkFallback);
    for (int f = 0; f < 3; ++f) {
        const auto family = static_cast<FontFamily>(f);
        key += fmt::format("family {}", f);
        for (float size : baked_sizes(family)) key += fmt::format(" {}", baked_pixels(family, size, pixel_scale));
        key += " " + (files[f] ? file_stamp(*files[f]) : std::string("none\n"));
    }
    return key;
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

bool Fonts::take_handed(const HandedAtlas& handed, const fs::path& cache) {
    if (read_atlas_file_bytes(handed.bytes, key_, *atlas_) && take_fonts_of_atlas() && has_texture()) {
        handed_over_ = true;
        read_from_cache_ = !handed.baked;
        if (handed.baked && !cache.empty()) {
            cache_ = cache;
            cache_bytes_ = handed.bytes;
            cache_owner_ = handed.owner;
        }
        return true;
    }
    for (auto& baked : baked_) baked.clear();
    atlas_->Clear();
    return false;
}

std::expected<std::unique_ptr<Fonts>, std::string> Fonts::build(float pixel_scale, const fs::path& cache,
                                                                const HandedAtlas* handed) {
    std::unique_ptr<Fonts> fonts(new Fonts());
    fonts->pixel_scale_ = pixel_scale;
    fonts->atlas_ = std::make_unique<ImFontAtlas>();
    ImFontAtlas& atlas = *fonts->atlas_;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const std::vector<fs::path> folders = font_folders();
    const std::optional<fs::path> fallback =
        find_font_file({"DejaVuSans.ttf"}, folders, {kSystemFonts / "dejavu/DejaVuSans.ttf"});
    std::optional<fs::path> family_files[3];
    for (int f = 0; f < 3; ++f) {
        const FamilySpec& s = spec(static_cast<FontFamily>(f));
        family_files[f] = find_font_file(s.names, folders, s.fallbacks);
        if (family_files[f]) fonts->sources_[f] = *family_files[f];
    }
    fonts->key_ = atlas_key(fallback, family_files, pixel_scale);
    if (handed && fonts->take_handed(*handed, cache)) return fonts;
    if (!cache.empty()) {
        if (read_atlas_file_bytes(read_whole(cache), fonts->key_, atlas)) {
            if (fonts->take_fonts_of_atlas()) {
                fonts->read_from_cache_ = fonts->has_texture();
                if (fonts->read_from_cache_) return fonts;
            }
            for (auto& baked : fonts->baked_) baked.clear();
            atlas.Clear();
        }
    }
    if (auto baked = fonts->bake(fallback, family_files); !baked) return std::unexpected(baked.error());
    if (!cache.empty()) {
        auto bytes = std::make_shared<const std::string>(atlas_file_bytes(atlas, fonts->key_));
        fonts->cache_ = cache;
        fonts->cache_bytes_ = *bytes;
        fonts->cache_owner_ = std::move(bytes);
    }
    return fonts;
}

std::expected<void, std::string> Fonts::bake(const std::optional<fs::path>& fallback,
                                             const std::optional<fs::path> (&family_files)[3]) {
    ImFontAtlas& atlas = *atlas_;
    FontFiles files;
    const FontFile fallback_file = fallback ? files.read(*fallback) : FontFile{};
    const std::optional<fs::path> cjk = readable(kCjkFallback) ? std::optional(kCjkFallback) : std::nullopt;
    const FontFile cjk_file = cjk ? files.read(*cjk) : FontFile{};
    for (int f = 0; f < 3; ++f) {
        const auto family = static_cast<FontFamily>(f);
        const std::optional<fs::path>& file = family_files[f];
        const FontFile family_file = file && file != fallback ? files.read(*file) : fallback_file;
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
            if (fallback) (void)add_shared_font(atlas, fallback_file, pixels, merge, names ? kFallbackRanges : kFewerFallbackRanges);
            // The ideographs at the sizes names are drawn in (lists, rows, track and clip names):
            // every other size holds the kana and the punctuation.
            const bool name_size = names && size >= 11.0f && size <= 14.0f;
            if (cjk && names)
                (void)add_shared_font(atlas, cjk_file, pixels, merge,
                                      name_size ? atlas.GetGlyphRangesChineseSimplifiedCommon() : kKanaRanges);
            baked_[f].push_back(font);
        }
    }
    files.hand_to(atlas);
    if (!atlas.Build()) return std::unexpected(std::string("the font atlas could not be built"));
    if (!has_texture()) return std::unexpected(std::string("the font atlas could not be built"));
    return {};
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
