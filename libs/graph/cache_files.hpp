#pragma once
// The files this program keeps in the user's cache folder to spare later sessions work (the
// content keys of files hashed, the packets of long MP3 files): in a folder of this user's that no
// other user may write to, read only when they are this user's and no one else may write them,
// and never written over when they are of another form than ours.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace daw::graph {

// The folder "sonavel" of the user's cache folder ($XDG_CACHE_HOME when it is an absolute path,
// else ~/.cache); none when neither names a place.
std::optional<std::filesystem::path> user_cache_folder();

// Whether `folder` is there (made private to this user with its missing parents, where it is not
// yet) and is this user's, with no one else allowed to write to it.
bool make_private_folder(const std::filesystem::path& folder);

// What a cache file holds: none when it is missing, unreadable or larger than it may be, or not to
// be trusted; `foreign` tells a file this program did not write (one in a folder or of an owner
// or mode not ours, or whose text does not start with `heading`), which is never replaced.
struct CacheFileRead {
    std::optional<std::string> text;
    bool foreign = false;
};
CacheFileRead read_cache_file(const std::filesystem::path& file, std::uint64_t max_bytes, std::string_view heading);

// The next space-separated field of a line of a cache file, taken off its front.
std::string_view take_field(std::string_view& line);

// The next field as a decimal number, the whole field; false when it is not one.
template <typename Number>
bool take_decimal(std::string_view& line, Number& out) {
    const std::string_view field = take_field(line);
    if (field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    return error == std::errc() && end == field.data() + field.size();
}

}  // namespace daw::graph
