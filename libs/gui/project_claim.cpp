/*
 * Keeps one project claim per process behind a mutex and tells whether a file can be claimed, is
 * claimed here or is claimed elsewhere. A new claim lasts only as long as its shared pointer, so
 * the caller passes it to keep_project_claim to hold on to it.
 */
#include "gui/project_claim.hpp"

#include <mutex>
#include <system_error>

#include "core/utf8.hpp"
#include "gui/text.hpp"

namespace daw::gui {

namespace fs = std::filesystem;

namespace {

struct WindowClaim {
    std::mutex mutex;
    std::shared_ptr<platform::ProjectClaim> claim;
};

WindowClaim& window_claim() {
    static WindowClaim kept;
    return kept;
}

}  // namespace

ClaimAttempt claim_project_file(const fs::path& file) {
    std::error_code ec;
    // Resolving links and dots makes two spellings of one path compare equal; the file itself need
    // not exist yet.
    const fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) return {};
    {
        std::lock_guard lock(window_claim().mutex);
        if (window_claim().claim && window_claim().claim->project() == resolved) return {window_claim().claim, false};
    }
    auto taken = platform::ProjectClaim::take(resolved);
    // Without a private folder windows cannot tell each other what they hold; each saves as before.
    if (!taken) return {};
    // The outer result says whether claiming worked at all, the inner one whether this window got
    // the claim.
    if (!*taken) return {nullptr, true};
    return {std::make_shared<platform::ProjectClaim>(std::move(**taken)), false};
}

void keep_project_claim(std::shared_ptr<platform::ProjectClaim> claim) {
    std::lock_guard lock(window_claim().mutex);
    window_claim().claim = std::move(claim);
}

std::string open_elsewhere_refusal(const fs::path& file) {
    return tr_format("Not saved: {} is open in another window. Save under another name, or close it there first.",
                     core::display_path(file.filename()));
}

}  // namespace daw::gui
