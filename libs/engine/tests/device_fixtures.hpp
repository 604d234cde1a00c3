#pragma once
// Null audio hosts for the device tests: installed for the life of a scope, with helpers to wait
// for what the stream threads do and to look at the process's threads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/devices.hpp"
#include "engine/null_backend.hpp"

namespace daw::engine::testing {

class ScopedHost {
public:
    explicit ScopedHost(NullHostSpec spec) : host(std::make_shared<NullHost>(std::move(spec))) { set_default_host(host); }
    ~ScopedHost() {
        set_default_host(nullptr);
        set_driver_host(nullptr);
    }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;
    std::shared_ptr<NullHost> host;
};

inline NullHostSpec one_device_host(NullDeviceSpec device, NullPace pace = NullPace::Fast) {
    NullHostSpec spec;
    spec.devices.push_back(std::move(device));
    spec.default_output = 0;
    spec.default_input = 0;
    spec.pace = pace;
    return spec;
}

inline NullDeviceSpec device_with(std::string name, std::optional<StreamConfig> default_output,
                                  std::vector<ConfigRange> output_ranges) {
    NullDeviceSpec d;
    d.name = std::move(name);
    d.default_output = default_output;
    d.output_ranges = std::move(output_ranges);
    return d;
}

// Polls until `done` holds or about five seconds passed.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Whether a thread of this process carries the (kernel's, at most 15 bytes) name.
inline bool thread_named(const std::string& name) {
    const std::string wanted = name.substr(0, 15);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == wanted) return true;
    }
    return false;
}

}  // namespace daw::engine::testing
