#pragma once
// The window's claim on the project file it has open (platform::ProjectClaim): a second window on
// a file that a window has open shows it read-only and saves over it only once it holds the claim.
// One window a process, so the claim is the process's.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/project_claim.hpp"

namespace daw::gui {

struct ClaimAttempt {
    std::shared_ptr<platform::ProjectClaim> claim;  // none: another window has it, or no claim can be made
    bool elsewhere = false;                         // another window has the file open
};
// The claim on `file`: the window's own when it is on that file, else a new one. Keeps nothing.
ClaimAttempt claim_project_file(const std::filesystem::path& file);
// Makes `claim` the window's, letting go of the one before (none: the window has no file of its own).
void keep_project_claim(std::shared_ptr<platform::ProjectClaim> claim);
// Why a window does not save over a file that another window has open.
std::string open_elsewhere_refusal(const std::filesystem::path& file);

}  // namespace daw::gui
