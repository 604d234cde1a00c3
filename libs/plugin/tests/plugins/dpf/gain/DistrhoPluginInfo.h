// A stereo gain made with DPF, the framework many Linux plug-ins are built with: the same source
// becomes a CLAP and a VST3 plug-in, so the host meets a third party's reading of both standards.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo Tests"
#define DISTRHO_PLUGIN_NAME "DPF Gain"
#define DISTRHO_PLUGIN_URI "urn:orvo:tests:dpf-gain"
#define DISTRHO_PLUGIN_CLAP_ID "org.orvo.tests.dpf-gain"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Stereo"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
// Without it a CLAP build offers no state at all.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
