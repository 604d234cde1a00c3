#include "shell/font_atlas_file.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include <imgui.h>

namespace daw::shell {

namespace {

constexpr std::string_view kMagic = "SNVATLAS";

static_assert(std::is_trivially_copyable_v<ImFontGlyph>);

// A check against damage, not against intent: a word at a time, so that reading a few megabytes
// back costs well under a millisecond.
std::uint64_t check_of(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
    return h;
}

class Writer {
public:
    void reserve(std::size_t size) { out_.reserve(size); }
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void raw(const void* data, std::size_t size) { out_.append(static_cast<const char*>(data), size); }
    std::string& bytes() { return out_; }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}
    template <class T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return raw(&value, sizeof value);
    }
    bool raw(void* data, std::size_t size) {
        if (in_.size() - at_ < size) return false;
        std::memcpy(data, in_.data() + at_, size);
        at_ += size;
        return true;
    }
    bool done() const { return at_ == in_.size(); }

private:
    std::string_view in_;
    std::size_t at_ = 0;
};

void put_rect(Writer& w, const ImFontAtlasCustomRect& rect) {
    w.put(rect.Width);
    w.put(rect.Height);
    w.put(rect.X);
    w.put(rect.Y);
    w.put(rect.GlyphID);
    w.put(rect.GlyphAdvanceX);
    w.put(rect.GlyphOffset);
}

bool get_rect(Reader& r, ImFontAtlasCustomRect& rect) {
    return r.get(rect.Width) && r.get(rect.Height) && r.get(rect.X) && r.get(rect.Y) && r.get(rect.GlyphID) &&
           r.get(rect.GlyphAdvanceX) && r.get(rect.GlyphOffset);
}

void put_font(Writer& w, const ImFont& font) {
    w.put(font.FontSize);
    w.put(font.Scale);
    w.put(font.Ascent);
    w.put(font.Descent);
    w.put(font.MetricsTotalSurface);
    w.put(font.FallbackChar);
    w.put(font.EllipsisChar);
    w.put(font.DotChar);
    w.put(static_cast<std::uint32_t>(font.Glyphs.Size));
    w.raw(font.Glyphs.Data, sizeof(ImFontGlyph) * static_cast<std::size_t>(font.Glyphs.Size));
}

bool get_font(Reader& r, ImFont& font) {
    std::uint32_t glyphs = 0;
    if (!(r.get(font.FontSize) && r.get(font.Scale) && r.get(font.Ascent) && r.get(font.Descent) &&
          r.get(font.MetricsTotalSurface) && r.get(font.FallbackChar) && r.get(font.EllipsisChar) &&
          r.get(font.DotChar) && r.get(glyphs)))
        return false;
    if (glyphs == 0 || glyphs >= 0xFFFF) return false;  // the toolkit's lookup holds 16-bit indices
    font.Glyphs.resize(static_cast<int>(glyphs));
    return r.raw(font.Glyphs.Data, sizeof(ImFontGlyph) * glyphs);
}

bool read_body(Reader& r, ImFontAtlas& atlas) {
    if (!(r.get(atlas.TexWidth) && r.get(atlas.TexHeight) && r.get(atlas.TexUvScale) && r.get(atlas.TexUvWhitePixel) &&
          r.get(atlas.TexUvLines) && r.get(atlas.Flags) && r.get(atlas.TexGlyphPadding) &&
          r.get(atlas.PackIdMouseCursors) && r.get(atlas.PackIdLines)))
        return false;
    if (atlas.TexWidth <= 0 || atlas.TexHeight <= 0 || atlas.TexWidth > 16384 || atlas.TexHeight > 16384) return false;
    std::uint32_t rects = 0, fonts = 0;
    if (!r.get(rects) || rects > 64) return false;
    // The toolkit's vector does not construct what it grows by: a rectangle read names no font
    // only once made anew (else the atlas, read, could not be written again).
    atlas.CustomRects.resize(static_cast<int>(rects));
    for (ImFontAtlasCustomRect& rect : atlas.CustomRects) {
        rect = ImFontAtlasCustomRect();
        if (!get_rect(r, rect)) return false;
    }
    if (!r.get(fonts) || fonts == 0 || fonts > 256) return false;
    for (std::uint32_t i = 0; i < fonts; ++i) {
        ImFont* font = IM_NEW(ImFont);
        atlas.Fonts.push_back(font);
        font->ContainerAtlas = &atlas;
        if (!get_font(r, *font)) return false;
    }
    const auto pixels = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
    return r.raw(atlas.TexPixelsAlpha8, pixels) && r.done();
}

}  // namespace

std::string atlas_file_bytes(const ImFontAtlas& atlas, std::string_view key) {
    if (!atlas.TexPixelsAlpha8 || atlas.TexPixelsUseColors || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return {};
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        if (rect.Font) return {};
    // Written in place in one buffer of its final size: grown and copied as it went, a few
    // megabytes cost the baking thread more than the rest of the file's making.
    const std::size_t pixels = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    std::size_t glyphs = 0;
    for (const ImFont* font : atlas.Fonts) glyphs += sizeof(ImFontGlyph) * static_cast<std::size_t>(font->Glyphs.Size);
    Writer file;
    const std::size_t records = std::size_t(atlas.Fonts.Size) + std::size_t(atlas.CustomRects.Size);
    file.reserve(kMagic.size() + key.size() + pixels + glyphs + 64 * records + 256);
    file.raw(kMagic.data(), kMagic.size());
    file.put(static_cast<std::uint32_t>(key.size()));
    file.raw(key.data(), key.size());
    const std::size_t size_at = file.bytes().size();
    file.put(std::uint64_t{0});  // the body's size, known at its end
    const std::size_t body_at = file.bytes().size();
    file.put(atlas.TexWidth);
    file.put(atlas.TexHeight);
    file.put(atlas.TexUvScale);
    file.put(atlas.TexUvWhitePixel);
    file.put(atlas.TexUvLines);
    file.put(atlas.Flags);
    file.put(atlas.TexGlyphPadding);
    file.put(atlas.PackIdMouseCursors);
    file.put(atlas.PackIdLines);
    file.put(static_cast<std::uint32_t>(atlas.CustomRects.Size));
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) put_rect(file, rect);
    file.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Colored) return {};
        put_font(file, *font);
    }
    file.raw(atlas.TexPixelsAlpha8, pixels);
    const auto body_size = static_cast<std::uint64_t>(file.bytes().size() - body_at);
    std::memcpy(file.bytes().data() + size_at, &body_size, sizeof body_size);
    file.put(check_of(file.bytes()));
    return std::move(file.bytes());
}

std::string_view atlas_file_key(std::string_view bytes) {
    std::uint32_t size = 0;
    if (bytes.size() < kMagic.size() + sizeof size || bytes.substr(0, kMagic.size()) != kMagic) return {};
    std::memcpy(&size, bytes.data() + kMagic.size(), sizeof size);
    if (bytes.size() - kMagic.size() - sizeof size < size) return {};
    return bytes.substr(kMagic.size() + sizeof size, size);
}

bool read_atlas_file_bytes(std::string_view bytes, std::string_view key, ImFontAtlas& atlas) {
    const std::size_t head = kMagic.size() + sizeof(std::uint32_t) + key.size() + sizeof(std::uint64_t);
    if (bytes.size() < head + sizeof(std::uint64_t) || bytes.substr(0, kMagic.size()) != kMagic) return false;
    Reader r(bytes.substr(kMagic.size()));
    std::uint32_t key_size = 0;
    std::uint64_t body_size = 0, check = 0;
    if (!r.get(key_size) || key_size != key.size() || bytes.substr(kMagic.size() + sizeof key_size, key.size()) != key)
        return false;
    std::memcpy(&body_size, bytes.data() + head - sizeof body_size, sizeof body_size);
    if (body_size != bytes.size() - head - sizeof check) return false;
    std::memcpy(&check, bytes.data() + bytes.size() - sizeof check, sizeof check);
    if (check != check_of(bytes.substr(0, bytes.size() - sizeof check))) return false;
    Reader body(bytes.substr(head, body_size));
    if (!read_body(body, atlas)) {
        atlas.Clear();
        return false;
    }
    for (ImFont* font : atlas.Fonts) font->BuildLookupTable();
    atlas.TexPixelsUseColors = false;
    atlas.TexReady = true;
    return true;
}

}  // namespace daw::shell
