#include "shell/bake_process.hpp"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/number_parse.hpp"

extern char** environ;

namespace daw::shell {

namespace {

// "<parent's process id>": the helper checks it is that process's child, so that the variable
// left in some other environment starts no helper.
constexpr std::string_view kHelperVariable = "SONAVEL_FONT_BAKE_FOR";
constexpr int kHelperFile = 3;  // where the helper finds the memory file

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Mapping {
    void* at;
    std::size_t size;
};

// Set once the program's main has looked for the helper's variable: only such a program can be
// started again as the helper (any other would start as itself, a second window).
bool g_can_be_helper = false;

}  // namespace

std::optional<int> run_bake_helper() {
    g_can_be_helper = true;
    const char* parent = std::getenv(kHelperVariable.data());
    if (!parent) return std::nullopt;
    const auto pid = core::parse_i64(parent);
    ::unsetenv(kHelperVariable.data());
    if (!pid || *pid != static_cast<std::int64_t>(::getppid())) return std::nullopt;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (static_cast<std::int64_t>(::getppid()) != *pid) return 1;
    // One byte saying whether it was baked, then the atlas file. Gone at once after: the window
    // waits for this exit, and the program's own ending has nothing to do here.
    auto built = Fonts::build(1.0f, font_atlas_cache(), nullptr, AtlasRanges::Interface);
    if (!built) ::_exit(1);
    const char baked = (*built)->read_from_cache() ? 0 : 1;
    const std::string bytes = (*built)->file_bytes();
    ::_exit(write_all(kHelperFile, &baked, 1) && write_all(kHelperFile, bytes.data(), bytes.size()) ? 0 : 1);
}

BakeProcess BakeProcess::start(const std::filesystem::path& cache) {
    BakeProcess bake(cache);
    if (!g_can_be_helper) return bake;
    bake.file_ = ::memfd_create("sonavel-font-atlas", MFD_CLOEXEC);
    if (bake.file_ < 0) return bake;
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        if (!std::string_view(*v).starts_with(fmt::format("{}=", kHelperVariable))) variables.emplace_back(*v);
    variables.push_back(fmt::format("{}={}", kHelperVariable, ::getpid()));
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char name[] = "sonavel-fonts";
    char* argv[] = {name, nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return bake;
    pid_t child = -1;
    if (posix_spawn_file_actions_adddup2(&actions, bake.file_, kHelperFile) == 0 &&
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data()) == 0)
        bake.child_ = child;
    posix_spawn_file_actions_destroy(&actions);
    return bake;
}

BakeProcess::BakeProcess(BakeProcess&& other) noexcept
    : cache_(std::move(other.cache_)), child_(std::exchange(other.child_, -1)), file_(std::exchange(other.file_, -1)) {}

BakeProcess::~BakeProcess() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        (void)wait_for_child();
    }
    if (file_ >= 0) ::close(file_);
}

bool BakeProcess::wait_for_child() {
    int status = 0;
    pid_t waited = -1;
    do waited = ::waitpid(child_, &status, 0);
    while (waited < 0 && errno == EINTR);
    child_ = -1;
    return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::expected<std::unique_ptr<Fonts>, std::string> BakeProcess::finish() {
    if (child_ <= 0) return Fonts::build(1.0f, cache_, nullptr, AtlasRanges::Interface);
    const auto baked_here = [this](const char* why) {
        std::fprintf(stderr, "Sonavel: the font helper %s; the fonts are baked here\n", why);
        return Fonts::build(1.0f, cache_, nullptr, AtlasRanges::Interface);
    };
    if (!wait_for_child()) return baked_here("failed");
    struct stat status {};
    if (::fstat(file_, &status) != 0 || status.st_size < 2) return baked_here("handed over nothing");
    const auto size = static_cast<std::size_t>(status.st_size);
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file_, 0);
    ::close(std::exchange(file_, -1));
    if (at == MAP_FAILED) return baked_here("handed over nothing readable");
    // The bytes stay mapped while the atlas may still keep them in its cache file.
    const std::shared_ptr<const void> owner(new Mapping{at, size}, [](const void* p) {
        const auto* mapping = static_cast<const Mapping*>(p);
        ::munmap(mapping->at, mapping->size);
        delete mapping;
    });
    const char* bytes = static_cast<const char*>(at);
    const HandedAtlas handed{std::string_view(bytes + 1, size - 1), bytes[0] == 1, owner};
    auto built = Fonts::build(1.0f, cache_, &handed, AtlasRanges::Interface);
    if (!built) return std::unexpected(std::move(built.error()));
    std::unique_ptr<Fonts> fonts = std::move(*built);
    if (!fonts->handed_over())
        std::fprintf(stderr, "Sonavel: the font helper handed over an atlas of other fonts; the fonts are baked here\n");
    return fonts;
}

}  // namespace daw::shell
