#pragma once
// The stems window's model downloads: each runs on a detached thread of its own and shares one
// locked record with the window; plus the two small outside-program helpers of that window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "separate/store.hpp"

namespace daw::editors {

struct DownloadPending {};
struct DownloadDone {};
struct DownloadFailed {
    separate::SeparationError error;
};
using DownloadOutcome = std::variant<DownloadPending, DownloadDone, DownloadFailed>;

// Every field is read and written under `lock`, held only for a few field copies.
struct DownloadJob {
    std::mutex lock;
    std::string model_id;
    DownloadOutcome outcome = DownloadPending{};
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool cancel = false;
};

using Repaint = std::function<void()>;  // callable from any thread
using CatalogueInstaller = std::function<separate::SeparationResult<separate::InstalledModel>(
    const separate::CatalogueModel&, const separate::DownloadProgress&)>;

// The job for `entry`, pending, with the total of its two listed files.
std::shared_ptr<DownloadJob> new_download_job(const separate::CatalogueModel& entry);

// The model store's progress callback: stores the counts, asks for a repaint; false once the
// window has cancelled.
bool download_progress(DownloadJob& job, const Repaint& repaint, std::uint64_t done, std::uint64_t total);

// The body of the download thread: installs the entry and stores the outcome (the store's error
// on failure, a cancelled one for a cancel).
void model_download_worker(const separate::CatalogueModel& entry, std::shared_ptr<DownloadJob> job, Repaint repaint,
                           const CatalogueInstaller& install = separate::install_catalogue_model);

// Makes a job for `entry` and starts its detached thread; the thread holds its own reference.
std::shared_ptr<DownloadJob> start_model_download(const separate::CatalogueModel& entry, Repaint repaint);

// Whether "orvo-separate" or "orvo-separate.exe" (anything of that name) lies beside `program`, by default the
// running program.
bool separation_program_present(const std::filesystem::path& program = {});

// Creates the folder (with its parents) and shows it in the file manager; failures are silent.
// `opener` is the program started with the folder (the desktop's opener when empty).
void open_in_explorer(const std::filesystem::path& folder, const std::string& opener = {});

}  // namespace daw::editors
