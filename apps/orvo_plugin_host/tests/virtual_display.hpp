#pragma once
// The host tests' own display: the shared one of the test support.
#include "orvo_plugin_host/tests/host_process.hpp"
#include "testsupport/virtual_display.hpp"

namespace daw::host::test {
using testsupport::VirtualDisplay;
}  // namespace daw::host::test
