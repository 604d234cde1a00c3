#pragma once
// The window's three font families, baked once into one font atlas that every native window's
// toolkit context shares: proportional body text (PT Sans, drawn at 1.1 times the nominal size),
// display (large titles) and monospace (numbers in controls). Each family is backed by DejaVu for glyphs it lacks
// (arrows, the note sign, check marks). Sizes are baked in steps; a request between steps uses
// the nearest baked size, scaled by the toolkit when drawing. The start bakes the characters of
// the interface's languages and signs; the characters of names in other scripts are baked into
// a new atlas once the window shows them (fonts_growth.hpp).
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/themes.hpp"

struct ImFont;
struct ImFontAtlas;

namespace daw::shell {

// The first readable file: each candidate name in each folder in order, then each fallback path.
std::optional<std::filesystem::path> find_font_file(const std::vector<std::string>& names,
                                                    const std::vector<std::filesystem::path>& folders,
                                                    const std::vector<std::filesystem::path>& fallbacks);
// Where the families are searched: "assets/fonts" beside the running program.
std::vector<std::filesystem::path> font_folders();

// The nominal sizes baked per family (points before the family's scale).
const std::vector<float>& baked_sizes(FontFamily family);
// The baked size nearest to `size` (the smaller on a tie).
float nearest_baked_size(FontFamily family, float size);

// Where the window keeps its baked atlas between starts: "sonavel/font-atlas" in the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache); empty when there is neither.
std::filesystem::path font_atlas_cache();

// The bytes of an atlas file (font_atlas_file.hpp) made elsewhere, by a helper process, for the
// same fonts, sizes and scale.
struct HandedAtlas {
    std::string_view bytes;
    bool baked = false;                 // baked there rather than read from the cache file
    std::shared_ptr<const void> owner;  // keeps the bytes
};

// What an atlas is baked with: every fixed range, or only the characters of the interface's
// languages and signs (the start's, the rest baked once the first frame is up).
enum class AtlasRanges { All, Interface };

class Fonts {
public:
    // Bakes the atlas (needs no toolkit context), or, given a cache file that holds the atlas the
    // same font files, sizes and scale bake to (or one of every range grown by the characters of
    // names an earlier start showed, with_characters), reads it from there. Fails only when not even the
    // toolkit's own font can be baked. A handed atlas is taken first, when it is one of these fonts.
    static std::expected<std::unique_ptr<Fonts>, std::string> build(float pixel_scale = 1.0f,
                                                                    const std::filesystem::path& cache = {},
                                                                    const HandedAtlas* handed = nullptr,
                                                                    AtlasRanges ranges = AtlasRanges::All);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    ImFontAtlas* atlas() { return atlas_.get(); }
    // The font for a family at a nominal size, and the pixel size to draw it at (already scaled).
    ImFont* font(FontFamily family, float size) const;
    float pixel_size(FontFamily family, float size) const;
    // The family's font baked nearest a size in pixels, to be drawn at its own size.
    ImFont* font_at_pixels(FontFamily family, float pixels) const;
    // The file each family came from (empty: the toolkit's own font).
    const std::filesystem::path& source(FontFamily family) const { return sources_[static_cast<int>(family)]; }

    // Pushes the family at the size as the toolkit's current font; pop with pop().
    void push(FontFamily family, float size) const;
    void push(TextStyle style) const { push(style.family, style.size); }
    void pop() const;
    // Makes body text the default font of the current toolkit context.
    void make_default() const;

    // Writes an atlas baked by build() or with_characters() to its cache file for the next start
    // (a file write and its sync, so off the window's thread); nothing when it was read from
    // there or given no cache. Its bytes were taken at the bake, so the atlas may be in use.
    std::expected<void, std::string> keep_in_cache();
    // Whether build() read the atlas from its cache file rather than baking it.
    bool read_from_cache() const { return read_from_cache_; }
    // Whether build() took the handed atlas.
    bool handed_over() const { return handed_over_; }
    // The atlas as the bytes of its file, to be handed on.
    std::string file_bytes() const;

    // An atlas of the same fonts, sizes and scale that also draws `characters` beyond the fixed
    // ranges (the names of a project in scripts the interface does not use, emoji), each from the
    // first of the family's font and the fallbacks that holds it; a character past U+FFFF under
    // its stand-in (stand_ins.hpp). Needs no toolkit context, so it is baked off the window's
    // thread and taken in with take_atlas_of.
    // Given a cache file, keep_in_cache writes it there, for the next start to read in place of
    // the interface's atlas (build) so that the names it first shows draw as letters.
    static std::expected<std::unique_ptr<Fonts>, std::string> with_characters(float pixel_scale,
                                                                              std::vector<char32_t> characters,
                                                                              const std::filesystem::path& cache = {});
    // Takes the other's atlas in place of this one's, at this one's address, and hands this one's
    // over; between frames only, and every window then uploads the texture again and makes its
    // default font anew (the fonts are others).
    void take_atlas_of(Fonts& other);
    // Whether body text has a glyph of its own for the character, past U+FFFF under its stand-in
    // (else the toolkit draws its replacement sign).
    bool draws(char32_t c) const;
    // The characters beyond the fixed ranges this atlas was baked with.
    const std::vector<char32_t>& characters() const { return characters_; }
    float pixel_scale() const { return pixel_scale_; }
    // Whether the atlas holds the interface's characters only (AtlasRanges::Interface).
    bool interface_only() const { return interface_only_; }

private:
    Fonts() = default;
    static std::unique_ptr<Fonts> unbaked(float pixel_scale, AtlasRanges ranges,
                                          std::optional<std::filesystem::path>& fallback,
                                          std::optional<std::filesystem::path> (&family_files)[3]);
    std::expected<void, std::string> bake(const std::optional<std::filesystem::path>& fallback,
                                          const std::optional<std::filesystem::path> (&family_files)[3]);
    bool take_fonts_of_atlas();
    bool read_bytes(std::string_view bytes);
    // Whether this atlas is to be kept in `cache` (to_cache and keep_in_cache write it).
    bool kept_in(const std::filesystem::path& cache) const;
    void to_cache(const std::filesystem::path& cache);
    bool has_texture();
    bool take_handed(const HandedAtlas& handed, const std::filesystem::path& cache);
    std::filesystem::path cache_;
    std::string key_;
    std::string grown_key_;  // how the key of an atlas of every range, grown by characters, starts
    std::string_view cache_bytes_;             // what keep_in_cache writes
    std::shared_ptr<const void> cache_owner_;  // and what holds those bytes
    bool read_from_cache_ = false;
    bool handed_over_ = false;
    std::unique_ptr<ImFontAtlas> atlas_;
    std::vector<ImFont*> baked_[3];
    std::filesystem::path sources_[3];
    float pixel_scale_ = 1.0f;
    bool interface_only_ = false;
    std::vector<char32_t> characters_;
    std::vector<std::vector<unsigned short>> extra_ranges_;  // the glyph ranges of the characters' sources
};

// The family's scale over its nominal size (1.1 for proportional body text).
float family_scale(FontFamily family);

}  // namespace daw::shell
