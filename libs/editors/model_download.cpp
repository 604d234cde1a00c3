#include "editors/model_download.hpp"

#include "tools/separation_step.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace daw::editors {

std::shared_ptr<DownloadJob> new_download_job(const separate::CatalogueModel& entry) {
    auto job = std::make_shared<DownloadJob>();
    job->model_id = entry.id;
    job->total = entry.weights.size + entry.config.size;
    return job;
}

bool download_progress(DownloadJob& job, const Repaint& repaint, std::uint64_t done, std::uint64_t total) {
    bool cancel = false;
    {
        std::lock_guard hold(job.lock);
        job.done = done;
        job.total = total;
        cancel = job.cancel;
    }
    if (repaint) repaint();
    return !cancel;
}

void model_download_worker(const separate::CatalogueModel& entry, std::shared_ptr<DownloadJob> job, Repaint repaint,
                           const CatalogueInstaller& install) {
    auto result = install(entry, [&](std::uint64_t done, std::uint64_t total) {
        return download_progress(*job, repaint, done, total);
    });
    {
        std::lock_guard hold(job->lock);
        if (result) job->outcome = DownloadDone{};
        else job->outcome = DownloadFailed{result.error()};
    }
    if (repaint) repaint();
}

std::shared_ptr<DownloadJob> start_model_download(const separate::CatalogueModel& entry, Repaint repaint) {
    auto job = new_download_job(entry);
    std::thread([entry, job, repaint = std::move(repaint)]() mutable {
        model_download_worker(entry, std::move(job), std::move(repaint));
    }).detach();
    return job;
}

bool separation_program_present(const std::filesystem::path& program) {
    return tools::find_outside_separator(program).has_value();
}

void open_in_explorer(const std::filesystem::path& folder, const std::string& opener) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string program = opener.empty() ? "xdg-open" : opener;
    const std::string path = folder.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
    // Let go of the file manager at once; only its exit status is collected, off this thread.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace daw::editors
