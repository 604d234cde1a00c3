#pragma once
// What the probe CLAP plug-in of the host tests reports, in parameter order: the parameter id is the value + 1.
#include <cstdint>

namespace orvo_probe {

enum Seen : std::uint32_t {
    MainThreadCalls,
    TimerFires,
    FirstTimerId,
    SecondTimerId,
    UnknownTimerAnswer,
    RenderSets,
    RenderMode,
    HostOffersRender,
    HostOffersAudioPorts,
    EditorShows,
    TitleSuggested,
    TransientSet,
    SetWidth,
    SetHeight,
    SeenCount
};

}  // namespace orvo_probe
