#include "model/project_load.hpp"

#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "model/project_file.hpp"

namespace daw::model {

Result<Project> load_project_file(const std::filesystem::path& path) {
    const auto naming_file = [&](ProjectModelError error) {
        error.file = core::display_path(path);
        return std::unexpected(std::move(error));
    };
    auto text = core::read_file(path, kMaxProjectFileBytes);
    if (!text)
        return naming_file(ProjectModelError::io(std::error_code(text.error().error_number, std::generic_category()),
                                                 text.error().reason));
    if (!core::is_valid_utf8(*text))
        return naming_file(ProjectModelError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                                                 "stream did not contain valid UTF-8"));
    auto project = read_project_file(*text);
    if (!project) return naming_file(std::move(project.error()));
    return project;
}

}  // namespace daw::model
