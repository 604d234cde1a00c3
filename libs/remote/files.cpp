#include "remote/files.hpp"

#include <array>
#include <cstddef>

namespace daw::remote {

namespace assets {
extern const unsigned char page_html[], logo_png[], font_ttf[];
extern const std::size_t page_html_size, logo_png_size, font_ttf_size;
}  // namespace assets

namespace {

std::string_view bytes(const unsigned char* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

constexpr std::string_view kManifest =
    R"({"name":"Sonavel Remote","short_name":"Sonavel","start_url":"/","display":"fullscreen","orientation":"any",)"
    R"("background_color":"#0d0f13","theme_color":"#0d0f13","icons":[{"src":"/logo.png","sizes":"192x192",)"
    R"("type":"image/png","purpose":"any"}]})";

}  // namespace

const BuiltInFile* find_built_in_file(std::string_view path) {
    static const std::array<BuiltInFile, 5> files{{
        {"/", "text/html; charset=utf-8", bytes(assets::page_html, assets::page_html_size)},
        {"/index.html", "text/html; charset=utf-8", bytes(assets::page_html, assets::page_html_size)},
        {"/manifest.json", "application/manifest+json", kManifest},
        {"/logo.png", "image/png", bytes(assets::logo_png, assets::logo_png_size)},
        {"/font.ttf", "font/ttf", bytes(assets::font_ttf, assets::font_ttf_size)},
    }};
    for (const BuiltInFile& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

}  // namespace daw::remote
