// A stereo effect made with DPF with a stereo side-chain input, as compressors have.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo Tests"
#define DISTRHO_PLUGIN_NAME "DPF Duck"
#define DISTRHO_PLUGIN_URI "urn:orvo:tests:dpf-duck"
#define DISTRHO_PLUGIN_CLAP_ID "org.orvo.tests.dpf-duck"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics|Stereo"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 4
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
