#include "engine/audio_host.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "engine/null_backend.hpp"

namespace daw::engine {
namespace {

std::mutex host_mutex;
SharedHost installed_host;
SharedHost environment_host;

bool env_is(const char* name, std::string_view value) {
    const char* text = std::getenv(name);
    return text != nullptr && std::string_view(text) == value;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return "u8";
        case SampleFormat::I16: return "i16";
        case SampleFormat::U16: return "u16";
        case SampleFormat::I24: return "i24";
        case SampleFormat::I32: return "i32";
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
    }
    return "?";
}

std::size_t sample_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::I24:  // held in 32-bit cells
        case SampleFormat::I32:
        case SampleFormat::F32: return 4;
        case SampleFormat::F64: return 8;
    }
    return 4;
}

std::expected<StreamBox, std::string> Device::build_loopback_stream(const StreamParams&, InputCallback, ErrorCallback) {
    return std::unexpected(std::string("this output cannot be recorded"));
}

SharedHost default_host() {
    std::lock_guard lock(host_mutex);
    if (installed_host) return installed_host;
    if (!environment_host) {
        if (env_is("DAW_AUDIO_HOST", "null")) {
            const char* file = std::getenv("DAW_AUDIO_NULL_FILE");
            environment_host = make_null_host(env_is("DAW_AUDIO_NULL_PACE", "fast") ? NullPace::Fast : NullPace::RealTime,
                                              file != nullptr && *file != '\0'
                                                  ? std::optional<std::filesystem::path>(file)
                                                  : std::nullopt);
        } else {
            environment_host = make_alsa_host();
        }
    }
    return environment_host;
}

void set_default_host(SharedHost host) {
    std::lock_guard lock(host_mutex);
    installed_host = std::move(host);
}

std::expected<void, std::string> start_stream_thread(std::thread& thread, std::move_only_function<void()> run) {
    if (thread.joinable()) return {};
    try {
        thread = std::thread(std::move(run));
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

}  // namespace daw::engine
