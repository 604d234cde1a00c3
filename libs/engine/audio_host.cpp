#include "engine/audio_host.hpp"

#include <cctype>
#include <cstdlib>
#include <fmt/format.h>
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

// What a host setting no host answers to offers instead of devices: its own words, so that the
// command names the setting the user made rather than telling them to make one.
class UnknownHost final : public Host {
public:
    explicit UnknownHost(std::string problem) : problem_(std::move(problem)) {}
    std::string_view name() const override { return "unknown"; }
    std::expected<std::vector<SharedDevice>, std::string> devices() override { return std::unexpected(problem_); }
    SharedDevice default_output_device() override { return nullptr; }
    SharedDevice default_input_device() override { return nullptr; }

private:
    std::string problem_;
};

}  // namespace

std::expected<HostChoice, std::string> host_choice(std::string_view setting) {
    std::string word;
    for (char c : setting)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word.empty() || word == "alsa") return HostChoice::Alsa;
    if (word == "null") return HostChoice::Null;
    return std::unexpected(fmt::format("DAW_AUDIO_HOST is \"{}\", which names no audio host; the values are null (plays "
                                       "without a sound device) and alsa (the sound devices, as when it is not set)",
                                       setting));
}

std::optional<std::string> host_setting_problem() {
    const char* text = std::getenv("DAW_AUDIO_HOST");
    if (text == nullptr) return std::nullopt;
    auto choice = host_choice(text);
    if (choice) return std::nullopt;
    return choice.error();
}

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
        const char* setting = std::getenv("DAW_AUDIO_HOST");
        const auto choice = host_choice(setting != nullptr ? setting : "");
        if (!choice) {
            environment_host = std::make_shared<UnknownHost>(choice.error());
        } else if (*choice == HostChoice::Null) {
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
