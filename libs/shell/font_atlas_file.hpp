#pragma once
// A baked font atlas kept as a file between starts: baking every size of every family costs more
// processor time than the window's creation, while reading the result back costs a few
// milliseconds. The file holds a key (what the atlas was baked from: the font files' paths, sizes
// and times, the sizes and ranges, the toolkit and the rasteriser) and a check of its bytes; a file
// whose key differs, or that is short or damaged, is not used.
#include <string>
#include <string_view>

struct ImFontAtlas;

namespace daw::shell {

// The atlas's fonts, glyphs and pixels (one byte a pixel) with the key, as the file's bytes. Empty
// when the atlas holds what the file cannot (coloured glyphs, glyphs drawn by the program).
std::string atlas_file_bytes(const ImFontAtlas& atlas, std::string_view key);

// Fills an empty atlas with the fonts and pixels of `bytes`, as its bake left them; false, with
// the atlas left empty, when the bytes are not a whole atlas file of this key.
bool read_atlas_file_bytes(std::string_view bytes, std::string_view key, ImFontAtlas& atlas);

// The key the bytes of an atlas file begin with (a view into them); empty when they do not begin
// as one. Whether the rest is whole is for read_atlas_file_bytes to find.
std::string_view atlas_file_key(std::string_view bytes);

}  // namespace daw::shell
