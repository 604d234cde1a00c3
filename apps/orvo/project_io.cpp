#include "orvo/project_io.hpp"

#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "model/project_file.hpp"

#include <cctype>
#include <fmt/format.h>
#include <fstream>

namespace orvo {

using daw::model::ProjectModelError;

namespace {

ProjectModelError io_error(const daw::core::FileError& e) {
    return ProjectModelError::io(std::error_code(e.error_number, std::generic_category()), e.text);
}

}  // namespace

std::string track_not_found(const daw::model::Project& project, std::string_view refusal) {
    if (project.tracks.empty()) return fmt::format("{}; the project has no tracks", refusal);
    constexpr std::size_t kShown = 12;
    std::string list;
    for (std::size_t i = 0; i < project.tracks.size() && i < kShown; ++i) {
        const auto& track = project.tracks[i];
        list += fmt::format("{}{} ({})", i ? ", " : "", track.id.value, track.name);
    }
    if (project.tracks.size() > kShown) list += fmt::format(" and {} more", project.tracks.size() - kShown);
    return fmt::format("{}; the project's tracks: {}", refusal, list);
}

std::optional<std::string> regular_file_head(const std::filesystem::path& path, std::size_t bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.bad()) return std::nullopt;
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

std::string without_spaces(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
    return text;
}

std::expected<std::filesystem::path, std::string> canonical_project_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", daw::core::display_path(path), ec.message()));
    return canonical;
}

daw::model::Result<ProjectForUpdate> load_project_for_update(const std::filesystem::path& path) {
    // A folder or a device in the project's place is named as reading it names it, before a lock
    // or a write can call it something else.
    if (auto readable = daw::core::open_regular_file(path); !readable) return std::unexpected(io_error(readable.error()));
    auto lock = daw::core::FileLock::acquire(path);
    if (!lock) return std::unexpected(io_error(lock.error()));
    auto project = load_project_file(path);
    if (!project) return std::unexpected(project.error());
    return ProjectForUpdate{std::move(*lock), std::move(*project)};
}

daw::model::Result<void> save_project_to(const daw::model::Project& project, const std::filesystem::path& path,
                                         daw::core::Replace replace) {
    auto text = daw::model::write_project_file(project);
    if (!text) return std::unexpected(text.error());
    if (auto written = daw::core::write_file_atomic(path, *text, replace); !written)
        return std::unexpected(io_error(written.error()));
    return {};
}

}  // namespace orvo
