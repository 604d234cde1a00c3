#include "orvo/project_io.hpp"

#include "core/utf8.hpp"
#include "model/project_file.hpp"

namespace orvo {

using daw::model::ProjectModelError;

namespace {

ProjectModelError io_error(const daw::core::FileError& e) {
    return ProjectModelError::io(std::error_code(e.error_number, std::generic_category()), e.text);
}

}  // namespace

daw::model::Result<daw::model::Project> load_project_file(const std::filesystem::path& path) {
    auto text = daw::core::read_file(path);
    if (!text) {
        std::error_code ec(text.error().error_number, std::generic_category());
        return std::unexpected(ProjectModelError::io(ec));
    }
    if (!daw::core::is_valid_utf8(*text))
        return std::unexpected(ProjectModelError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                                                     "stream did not contain valid UTF-8"));
    return daw::model::read_project_file(*text);
}

daw::model::Result<ProjectForUpdate> load_project_for_update(const std::filesystem::path& path) {
    auto lock = daw::core::FileLock::acquire(path);
    if (!lock) return std::unexpected(io_error(lock.error()));
    auto project = load_project_file(path);
    if (!project) return std::unexpected(project.error());
    return ProjectForUpdate{std::move(*lock), std::move(*project)};
}

daw::model::Result<void> save_project_to(const daw::model::Project& project, const std::filesystem::path& path) {
    auto text = daw::model::write_project_file(project);
    if (!text) return std::unexpected(text.error());
    if (auto written = daw::core::write_file_atomic(path, *text); !written)
        return std::unexpected(io_error(written.error()));
    return {};
}

}  // namespace orvo
