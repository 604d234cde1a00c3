#include "model/project_load.hpp"

#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "model/project_file.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <string_view>

namespace daw::model {
namespace {

// What a file that is no project seems to be, from its first bytes, so that a user who passed an
// audio file or an archive where a project belongs is told so rather than shown a decoder's word.
std::optional<std::string_view> kind_from_head(std::string_view head, const std::filesystem::path& path) {
    const auto at = [&](std::size_t offset, std::string_view tag) {
        return offset <= head.size() && head.substr(offset, tag.size()) == tag;
    };
    if (at(0, "RIFF") && at(8, "WAVE")) return "WAV audio";
    if (at(0, "RIFF") && at(8, "NUND")) return "a Cubase project, which imports (orvo snapshot, load_project)";
    if (at(0, "RF64") || at(0, "BW64")) return "WAV audio (RF64)";
    if (at(0, "riff")) return "Wave64 audio";
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF audio";
    if (at(0, "fLaC")) return "FLAC audio";
    if (at(0, "OggS")) return "Ogg audio";
    if (at(0, "ID3") || (head.size() > 1 && static_cast<unsigned char>(head[0]) == 0xFF &&
                         (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0))
        return "MP3 audio";
    if (at(4, "ftyp")) return "MP4 or M4A media";
    if (at(0, "\x1A\x45\xDF\xA3")) return "Matroska or WebM media";
    if (at(0, "PK\x03\x04")) {
        if (path.extension() == ".dawproject") return "a DAWproject archive, which imports (orvo snapshot, load_project)";
        return "a ZIP archive";
    }
    return std::nullopt;
}

std::optional<std::string_view> other_file_kind(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> head{};
    if (!in.read(head.data(), head.size()) && in.gcount() <= 0) return std::nullopt;
    return kind_from_head(std::string_view(head.data(), static_cast<std::size_t>(in.gcount())), path);
}

std::string not_a_project(std::string_view kind) {
    std::string text = "not an .orvo project but ";
    text += kind;
    if (kind.ends_with("audio") || kind.ends_with("(RF64)")) text += ", which imports into a project (orvo import, import_clip)";
    return text;
}

}  // namespace

Result<Project> load_project_file(const std::filesystem::path& path) {
    const auto naming_file = [&](ProjectModelError error) {
        error.file = core::display_path(path);
        return std::unexpected(std::move(error));
    };
    auto text = core::read_file(path, kMaxProjectFileBytes);
    const auto refuse_other_kind = [&](std::optional<std::string_view> kind) -> std::optional<Result<Project>> {
        if (!kind) return std::nullopt;
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::invalid_argument), not_a_project(*kind)));
    };
    if (!text && text.error().error_number == EFBIG)
        if (auto refused = refuse_other_kind(other_file_kind(path))) return std::move(*refused);
    if (!text)
        return naming_file(ProjectModelError::io(std::error_code(text.error().error_number, std::generic_category()),
                                                 text.error().reason));
    if (auto refused = refuse_other_kind(kind_from_head(std::string_view(*text).substr(0, 16), path)))
        return std::move(*refused);
    if (!core::is_valid_utf8(*text))
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                                                 "stream did not contain valid UTF-8"));
    auto project = read_project_file(*text);
    // A text that fails at its very first character was never a project: a note, a script, a list.
    if (!project && project.error().kind == ProjectModelError::Kind::Decode && project.error().line == 1 &&
        project.error().column == 1 && path.extension() != ".orvo")
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::invalid_argument),
                                                 "not an .orvo project but text (" + project.error().message() + ")"));
    if (!project) return naming_file(std::move(project.error()));
    return project;
}

}  // namespace daw::model
