#pragma once
// A null audio host installed for the length of a test.
#include <memory>

#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"

namespace daw::testsupport {

// For its lifetime the default audio host is a null host of one plain device at the given pace.
struct PlainNullHost {
    explicit PlainNullHost(engine::NullPace pace) {
        engine::NullHostSpec spec;
        spec.devices.push_back(engine::plain_null_device("Null audio device"));
        spec.default_output = 0;
        spec.pace = pace;
        host = std::make_shared<engine::NullHost>(std::move(spec));
        engine::set_default_host(host);
    }
    ~PlainNullHost() { engine::set_default_host(nullptr); }
    PlainNullHost(const PlainNullHost&) = delete;
    PlainNullHost& operator=(const PlainNullHost&) = delete;
    std::shared_ptr<engine::NullProbe> probe() const { return host->probe(0); }
    std::shared_ptr<engine::NullHost> host;
};

}  // namespace daw::testsupport
