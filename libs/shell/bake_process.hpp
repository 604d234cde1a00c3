#pragma once
// The font atlas baked by a helper process while the window starts. A baking thread made the
// window's creation beside it about a tenth longer, though a core was free for each: while two
// threads of one process run, each mapping the GL driver's loading changes flushes the other core's
// address translations, which on a virtual machine costs an exit from it every time. A process of
// its own shares no mappings. It is the program itself, started anew (a fork would copy the
// window's pages at their next write), and it hands the atlas file back through a memory file.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "shell/fonts.hpp"

namespace daw::shell {

class BakeProcess {
public:
    // Starts the helper; nothing when it cannot be started, or the program did not ask
    // run_bake_helper() first: started() tells.
    static BakeProcess start(const std::filesystem::path& cache);
    BakeProcess(BakeProcess&& other) noexcept;
    BakeProcess& operator=(BakeProcess&&) = delete;
    // A helper still baking is ended and waited for.
    ~BakeProcess();

    bool started() const { return child_ > 0; }
    // Waits for the helper and takes its atlas; built here instead when there was none or it
    // handed over nothing usable (said on the standard error: the start then takes longer).
    std::expected<std::unique_ptr<Fonts>, std::string> finish();

private:
    explicit BakeProcess(std::filesystem::path cache) : cache_(std::move(cache)) {}
    bool wait_for_child();
    std::filesystem::path cache_;
    pid_t child_ = -1;
    int file_ = -1;
};

// Called first in main by a program that opens the window. In the helper the program was started
// as, bakes and hands the atlas over, and ends the process (or gives the exit status). None when
// this process is no such helper: the program goes on as itself.
std::optional<int> run_bake_helper();

}  // namespace daw::shell
