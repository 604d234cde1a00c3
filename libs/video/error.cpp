#include "video/error.hpp"

#include <cstring>
#include <fmt/format.h>

namespace daw::video {

VideoError VideoError::io_errno(std::string_view what, const std::filesystem::path& path, int error_number) {
    return io(fmt::format("{} {}: {}", what, path.string(), std::strerror(error_number)));
}

std::string VideoError::message() const {
    switch (kind) {
        case Kind::Message:
        case Kind::Io: return text;
        case Kind::File:
            // A file layer's reason often names the file itself ("cannot create file: {path}: ..."):
            // the path is said once.
            if (!path.empty() && text.find(path.string()) != std::string::npos) return text;
            return fmt::format("{}: {}", path.string(), text);
        case Kind::Cancelled: return "cancelled";
        case Kind::Unsupported: return video_not_supported_text();
    }
    return text;
}

std::string video_not_supported_text() { return "video is not supported on this system"; }

}  // namespace daw::video
