// Half the input, less by the side-chain's level: out = in * 0.5 * (1 - min(1, |side|)).
#include <algorithm>
#include <cmath>

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class DpfDuck final : public Plugin {
public:
    DpfDuck() : Plugin(0, 0, 0) {}

protected:
    const char* getLabel() const override { return "orvo_dpf_duck"; }
    const char* getMaker() const override { return "Orvo Tests"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('O', 'd', 'D', 'k'); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
        if (input && index >= 2) {
            port.hints = kAudioPortIsSidechain;
            port.name = index == 2 ? "Side Left" : "Side Right";
            port.symbol = index == 2 ? "side_l" : "side_r";
            return;
        }
        Plugin::initAudioPort(input, index, port);
    }

    void run(const float** inputs, float** outputs, uint32_t frames) override {
        for (uint32_t i = 0; i < frames; ++i) {
            const float side = std::max(std::abs(inputs[2][i]), std::abs(inputs[3][i]));
            const float gain = 0.5f * (1.0f - std::min(1.0f, side));
            for (uint32_t c = 0; c < 2; ++c) outputs[c][i] = inputs[c][i] * gain;
        }
    }
};

Plugin* createPlugin() { return new DpfDuck(); }

END_NAMESPACE_DISTRHO
