# cmake -DOUT=<file.cpp> -DINPUTS="name=path;..." -P embed.cmake
# Writes each file as a byte array `daw::remote::assets::<name>` with its size; a missing file
# becomes an empty array. Written to a temporary name and renamed, so a stopped build leaves no
# half file.
set(text "// Generated from the remote control's assets; do not edit.\n#include <cstddef>\nnamespace daw::remote::assets {\n")
foreach(pair ${INPUTS})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    if(EXISTS "${path}")
        file(READ "${path}" hex HEX)
    else()
        set(hex "")
    endif()
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    string(APPEND text "extern const unsigned char ${name}[] = {${bytes}0};\nextern const std::size_t ${name}_size = ${size};\n")
endforeach()
string(APPEND text "}  // namespace daw::remote::assets\n")
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
