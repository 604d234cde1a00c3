#pragma once
// Null audio hosts for the device tests: installed for the life of a scope, with helpers to wait
// for what the stream threads do and to look at the process's threads.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices.hpp"
#include "engine/null_backend.hpp"
#include "testsupport/wait.hpp"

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

using testsupport::eventually;
using testsupport::no_thread_named;
using testsupport::thread_named;

}  // namespace daw::engine::testing
