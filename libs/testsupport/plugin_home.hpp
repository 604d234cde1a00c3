#pragma once
// A test's home folder made ready for a session that loads one plug-in through the real host:
// CLAP bundles are found through CLAP_PATH, VST3 bundles only in the user's own folder.
#include <filesystem>

#include "testsupport/scoped_env.hpp"

namespace daw::testsupport {

// Points HOME, CLAP_PATH and ORVO_PLUGIN_HOST at `home`, `bundle`'s folder and `host`, and gives
// the path a session loads `bundle` by (a VST3 bundle copied into the home's .vst3 folder).
inline std::filesystem::path plugin_home(ScopedEnv& env, const std::filesystem::path& home,
                                         const std::filesystem::path& bundle, bool vst3, const char* host) {
    env.set("HOME", home.string());
    env.set("CLAP_PATH", bundle.parent_path().string());
    env.set("ORVO_PLUGIN_HOST", host);
    if (!vst3) return bundle;
    const std::filesystem::path copied = home / ".vst3" / bundle.filename();
    std::filesystem::create_directories(copied.parent_path());
    std::filesystem::copy(bundle, copied, std::filesystem::copy_options::recursive);
    return copied;
}

}  // namespace daw::testsupport
