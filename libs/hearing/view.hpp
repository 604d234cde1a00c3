#pragma once
// The hearing side of the desktop window: the spoken lists drawn as a floating window, the key
// bindings run in the normal editing state, the announcements published as a live status node,
// and the window's accessibility tree exported to screen readers.
#include "shell/view_host.hpp"

namespace daw::hearing {

void register_hearing(shell::ViewHost& host);

}  // namespace daw::hearing
