#include "model/project_load.hpp"

#include "core/file_kind.hpp"
#include "core/file_version.hpp"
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
std::optional<std::string> kind_from_head(std::string_view head, const std::filesystem::path& path) {
    const auto kind = core::file_kind(head);
    if (!kind) return std::nullopt;
    if (*kind == core::FileKind::Zip && path.extension() == ".dawproject")
        return "a DAWproject archive, which imports (orvo snapshot, load_project)";
    if (*kind == core::FileKind::Cubase) return "a Cubase project, which imports (orvo snapshot, load_project)";
    std::string text(core::file_kind_text(*kind));
    if (core::file_kind_imports(*kind)) return text + ", which imports into a project (orvo import, import_clip)";
    if (*kind != core::FileKind::Zip)
        text += ", which does not import (audio that imports: " + std::string(core::kImportedAudioKinds) + ")";
    return text;
}

std::optional<std::string> other_file_kind(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, core::kFileKindHeadBytes> head{};
    if (!in.read(head.data(), head.size()) && in.gcount() <= 0) return std::nullopt;
    return kind_from_head(std::string_view(head.data(), static_cast<std::size_t>(in.gcount())), path);
}

std::string not_a_project(std::string_view kind) { return "not an .orvo project but " + std::string(kind); }

}  // namespace

Result<Project> load_project_file(const std::filesystem::path& path, core::FileVersion* version) {
    const auto naming_file = [&](ProjectModelError error) {
        error.file = core::display_path(path);
        return std::unexpected(std::move(error));
    };
    auto text = core::read_file(path, kMaxProjectFileBytes);
    const auto refuse_other_kind = [&](std::optional<std::string> kind) -> std::optional<Result<Project>> {
        if (!kind) return std::nullopt;
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::invalid_argument), not_a_project(*kind)));
    };
    if (!text && text.error().error_number == EFBIG)
        if (auto refused = refuse_other_kind(other_file_kind(path))) return std::move(*refused);
    if (!text)
        return naming_file(ProjectModelError::io(std::error_code(text.error().error_number, std::generic_category()),
                                                 text.error().reason));
    if (auto refused = refuse_other_kind(kind_from_head(std::string_view(*text).substr(0, core::kFileKindHeadBytes), path)))
        return std::move(*refused);
    if (!core::is_valid_utf8(*text)) {
        // Bytes that do not even open with a record are no project damaged by a stray byte.
        const std::size_t first = text->find_first_not_of(" \t\r\n");
        const bool opens_record = first != std::string::npos && (*text)[first] == '(';
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                                                 opens_record ? "stream did not contain valid UTF-8"
                                                              : "not a project file (stream did not contain valid UTF-8)"));
    }
    auto project = read_project_file(*text);
    // A text that fails at its very first character was never a project (every project file starts
    // with its record): a note, a script, a list, a file cut to nothing. Said first, with the
    // reader's detail after it.
    if (!project && project.error().kind == ProjectModelError::Kind::Decode && project.error().line == 1 &&
        project.error().column == 1) {
        const std::string lead = path.extension() == ".orvo" ? "not a project file" : "not an .orvo project but text";
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::invalid_argument),
                                                 lead + " (" + project.error().message() + ")"));
    }
    if (!project) return naming_file(std::move(project.error()));
    if (version) *version = core::file_version_of(*text);
    return project;
}

}  // namespace daw::model
