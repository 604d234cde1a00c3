#pragma once
// The files the server hands out before pairing: the phone page, its manifest, logo and font.
// Nothing else is reachable without the code.
#include <string_view>

namespace daw::remote {

struct BuiltInFile {
    std::string_view path;
    std::string_view content_type;
    std::string_view body;
};

// The file of an exact, case-sensitive path ("/" and "/index.html" are the page), or none.
const BuiltInFile* find_built_in_file(std::string_view path);

}  // namespace daw::remote
