// Preloaded into a GLFW program (LD_PRELOAD), counts the buffer swaps of all its windows into an
// 8-byte file named by SWAP_COUNTER_FILE, which a benchmark reads while the program runs. The
// same count serves every program alike, whether or not it keeps a frame counter of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

struct GLFWwindow;

namespace {

std::atomic<std::uint64_t>* g_count = nullptr;

__attribute__((constructor)) void map_counter() {
    const char* path = std::getenv("SWAP_COUNTER_FILE");
    if (!path || !*path) return;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    if (::ftruncate(fd, sizeof(std::uint64_t)) == 0) {
        void* at = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) g_count = static_cast<std::atomic<std::uint64_t>*>(at);
    }
    ::close(fd);
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    using Swap = void (*)(GLFWwindow*);
    static const Swap real = reinterpret_cast<Swap>(::dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    if (real) real(window);
    if (g_count) g_count->fetch_add(1, std::memory_order_relaxed);
}
