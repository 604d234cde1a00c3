// Gain in decibels, -60 to +12 (0 dB at 5/6 of the normalised range).
#include <cmath>

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class DpfGain final : public Plugin {
public:
    DpfGain() : Plugin(1, 0, 0) {}

protected:
    const char* getLabel() const override { return "orvo_dpf_gain"; }
    const char* getMaker() const override { return "Orvo Tests"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('O', 'd', 'G', 'n'); }

    void initParameter(uint32_t, Parameter& parameter) override {
        parameter.hints = kParameterIsAutomatable;
        parameter.name = "Gain";
        parameter.symbol = "gain";
        parameter.unit = "dB";
        parameter.ranges.min = -60.0f;
        parameter.ranges.max = 12.0f;
        parameter.ranges.def = 0.0f;
    }
    float getParameterValue(uint32_t) const override { return gain_db_; }
    void setParameterValue(uint32_t, float value) override { gain_db_ = value; }

    void run(const float** inputs, float** outputs, uint32_t frames) override {
        const float gain = std::pow(10.0f, gain_db_ / 20.0f);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * gain;
    }

private:
    float gain_db_ = 0.0f;
};

Plugin* createPlugin() { return new DpfGain(); }

END_NAMESPACE_DISTRHO
