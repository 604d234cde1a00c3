#pragma once
// A window's claim on the project file it has open. One process at a time holds the claim on a
// file, so a second window that opens the same file learns that another window has it. The claim
// is an exclusive lock on a file in the private control-socket folder named after the project's
// path; the system drops it when the process ends, however it ends.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace daw::platform {

class ProjectClaim {
public:
    // Takes the claim on a project file (its path with links resolved). Gives none when another
    // process holds it; an error when the claim cannot be made at all (no private folder).
    static std::expected<std::optional<ProjectClaim>, std::string> take(const std::filesystem::path& project);
    ProjectClaim(ProjectClaim&& other) noexcept;
    ProjectClaim& operator=(ProjectClaim&& other) noexcept;
    ProjectClaim(const ProjectClaim&) = delete;
    ProjectClaim& operator=(const ProjectClaim&) = delete;
    ~ProjectClaim();

    const std::filesystem::path& project() const { return project_; }

private:
    ProjectClaim() = default;
    void release() noexcept;
    int fd_ = -1;
    std::filesystem::path lock_file_;
    std::filesystem::path project_;
};

}  // namespace daw::platform
