#include "shell/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>

#include <imgui.h>
#include <imgui_freetype.h>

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
// element and infinity signs, the tree corners of the wizard, play and stop shapes, circles, the
// note and sharp signs, check marks): every glyph is baked once per size, and start-up pays for each.
const ImWchar kRanges[] = {0x0020, 0x017F, 0x03C3, 0x03C3, 0x0400, 0x045F, 0x2010, 0x2027, 0x2030, 0x203A,
                           0x20AC, 0x20AC, 0x2116, 0x2116, 0x2190, 0x2195, 0x21BA, 0x21BA, 0x2208, 0x2208,
                           0x2212, 0x2212, 0x221E, 0x221E, 0x2500, 0x2502, 0x250C, 0x250C, 0x2510, 0x2510,
                           0x2514, 0x2514, 0x2518, 0x2518, 0x251C, 0x251C, 0x2524, 0x2524, 0x25A0, 0x25A1,
                           0x25B2, 0x25C0, 0x25CB, 0x25CB, 0x25CF, 0x25CF, 0x2605, 0x2605, 0x266A, 0x266B,
                           0x266F, 0x266F, 0x2713, 0x2716, 0};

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

std::expected<std::unique_ptr<Fonts>, std::string> Fonts::build(float pixel_scale) {
    std::unique_ptr<Fonts> fonts(new Fonts());
    fonts->pixel_scale_ = pixel_scale;
    fonts->atlas_ = std::make_unique<ImFontAtlas>();
    ImFontAtlas& atlas = *fonts->atlas_;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const std::vector<fs::path> folders = font_folders();
    const std::optional<fs::path> fallback =
        find_font_file({"DejaVuSans.ttf"}, folders, {kSystemFonts / "dejavu/DejaVuSans.ttf"});
    for (int f = 0; f < 3; ++f) {
        const auto family = static_cast<FontFamily>(f);
        const FamilySpec& s = spec(family);
        std::optional<fs::path> file = find_font_file(s.names, folders, s.fallbacks);
        if (file) fonts->sources_[f] = *file;
        for (float size : baked_sizes(family)) {
            const float pixels = std::round(size * s.scale * pixel_scale * 2.0f) / 2.0f;
            ImFontConfig config;
            config.OversampleH = 1;
            config.PixelSnapH = false;
            ImFont* font = nullptr;
            if (file) font = atlas.AddFontFromFileTTF(file->c_str(), pixels, &config, kRanges);
            if (!font) {
                ImFontConfig own;
                own.SizePixels = pixels;
                font = atlas.AddFontDefault(&own);
            }
            if (fallback && file != fallback) {
                ImFontConfig merge;
                merge.MergeMode = true;
                merge.OversampleH = 1;
                (void)atlas.AddFontFromFileTTF(fallback->c_str(), pixels, &merge, kRanges);
            }
            fonts->baked_[f].push_back(font);
        }
    }
    if (!atlas.Build()) return std::unexpected(std::string("the font atlas could not be built"));
    // The renderer uploads the atlas as colour: converted here, on the baking thread, the first
    // frame only copies it.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels) return std::unexpected(std::string("the font atlas could not be built"));
    return fonts;
}

ImFont* Fonts::font(FontFamily family, float size) const {
    const std::vector<float>& sizes = baked_sizes(family);
    const float near = nearest_baked_size(family, size);
    const auto at = std::find(sizes.begin(), sizes.end(), near) - sizes.begin();
    return baked_[static_cast<int>(family)][static_cast<std::size_t>(at)];
}

float Fonts::pixel_size(FontFamily family, float size) const { return size * family_scale(family) * pixel_scale_; }

void Fonts::push(FontFamily family, float size) const { ImGui::PushFont(font(family, size)); }
void Fonts::pop() const { ImGui::PopFont(); }

void Fonts::make_default() const { ImGui::GetIO().FontDefault = font(kBodyText.family, kBodyText.size); }

}  // namespace daw::shell
