// Test VST3 plug-ins (one object each: component, processor and edit controller): a gain with one
// parameter, state and an X11 editor; an instrument playing a sine per note; one that crashes and
// one that hangs when their parameter is switched on.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/vst3_abi.hpp"

using namespace vst3;

namespace {

// Serves four small plug-ins from one class, TestPlugin, whose kind_ selects the buses, the
// parameter and the sound. The factory maps a class id to a kind and returns a new
// reference-counted object, which answers for component, processor and controller alike. Parameter
// points and notes reach process and are applied at their sample offsets, while the controller
// calls and the saved state go straight to the same atomic value_. The order of the enumerators is
// also the index into the tables of ids, names and subcategories, so all of them must change
// together.
enum class Kind { Gain, Sine, Crash, Hang };
constexpr int kKinds = 4;
// Hosts find a class by these ids, so each must be unique and stay the same for as long as
// anything saved refers to it.
constexpr Uid kClassIds[kKinds] = {
    make_uid(0x0A1B2C3D, 0x00000001, 0x4F525654, 0x47414E31),
    make_uid(0x0A1B2C3D, 0x00000002, 0x4F525654, 0x53494E31),
    make_uid(0x0A1B2C3D, 0x00000003, 0x4F525654, 0x43525348),
    make_uid(0x0A1B2C3D, 0x00000004, 0x4F525654, 0x48414E47),
};
const char* const kNames[kKinds] = {"Test Gain", "Test Sine", "Test Crash", "Test Hang"};
const char* const kSubcategories[kKinds] = {"Fx", "Instrument|Synth", "Fx", "Fx"};

// A null id matches nothing instead of being compared.
bool same(const char* a, const Uid& b) { return a && uid_equal(a, b.bytes); }

// Copies at most 127 characters, which leaves room for the terminator in a String128. Each char is
// widened as it stands, so the text has to be ASCII.
void put16(String128 out, const char* text) {
    std::size_t i = 0;
    for (; text[i] && i < 127; ++i) out[i] = static_cast<char16_t>(text[i]);
    out[i] = 0;
}

// An editor window without controls. A view starts with one reference, which createView passes to
// the caller, and the private destructor means it can end only through release.
class TestView final : public IPlugView {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same(iid, FUnknown::iid) || same(iid, IPlugView::iid)) {
            // The caller receives a reference of its own and has to release it.
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++refs_; }
    uint32 release() override {
        // Kept in a local because refs_ is gone once the object has deleted itself.
        const uint32 n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    tresult isPlatformTypeSupported(FIDString type) override {
        return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }
    tresult attached(void* parent, FIDString type) override {
        // display_ doubles as the mark for being attached, so a second attach is refused until
        // removed has run.
        if (isPlatformTypeSupported(type) != kResultTrue || display_) return kResultFalse;
        display_ = XOpenDisplay(nullptr);
        if (!display_) return kResultFalse;
        // The pointer is not an address here: it carries the X window id itself, as the X11
        // embedding type prescribes.
        child_ = XCreateSimpleWindow(display_, reinterpret_cast<Window>(parent), 0, 0, 300, 150, 0, 0, 0x40A060);
        XStoreName(display_, child_, "orvo test vst3 editor");
        XMapWindow(display_, child_);
        // Waits for the server, so the window exists and is mapped when the host gets its answer.
        XSync(display_, False);
        return kResultOk;
    }
    // Harmless to repeat, since display_ is cleared at the end; the destructor relies on this when
    // the host has already called it. The stale child_ does no harm, because it is used only while
    // display_ is set.
    tresult removed() override {
        if (display_) {
            XDestroyWindow(display_, child_);
            XCloseDisplay(display_);
        }
        display_ = nullptr;
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override {
        *size = {0, 0, 300, 150};
        return kResultOk;
    }
    tresult onSize(ViewRect*) override { return kResultOk; }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame*) override { return kResultOk; }
    tresult canResize() override { return kResultFalse; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

private:
    ~TestView() { removed(); }
    std::atomic<uint32> refs_{1};
    Display* display_ = nullptr;
    Window child_ = 0;
};

// All three interfaces live in one object with one reference count, so a host that asks for the
// controller gets the processor's own value and lifetime.
class TestPlugin final : public IComponent, public IAudioProcessor, public IEditController {
public:
    // 0.5 is a gain of 1.0, so a fresh Test Gain leaves the sound unchanged. The other kinds start
    // at 0, which keeps Crash and Hang switched off.
    explicit TestPlugin(Kind kind) : kind_(kind), value_(kind == Kind::Gain ? 0.5 : 0.0) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        void* out = nullptr;
        // FUnknown and IPluginBase can be reached through more than one base, so both are answered
        // through IComponent. Asking for FUnknown then gives the same pointer each time, which
        // COM-style identity depends on.
        if (same(iid, FUnknown::iid) || same(iid, IComponent::iid) || same(iid, IPluginBase::iid))
            out = static_cast<IComponent*>(this);
        else if (same(iid, IAudioProcessor::iid)) out = static_cast<IAudioProcessor*>(this);
        else if (same(iid, IEditController::iid)) out = static_cast<IEditController*>(this);
        *obj = out;
        if (!out) return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++refs_; }
    uint32 release() override {
        const uint32 n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }

    // IComponent
    tresult getControllerClassId(TUID) override { return kResultFalse; }
    tresult setIoMode(IoMode) override { return kResultOk; }
    // Every kind has one audio output, and all but Sine have one audio input. Sine has one event
    // input in its place, and no kind has an event output.
    int32 getBusCount(MediaType type, BusDirection dir) override {
        if (type == kAudio) return dir == kOutput || kind_ != Kind::Sine ? 1 : 0;
        return dir == kInput && kind_ == Kind::Sine ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        // Testing against the count as well refuses bus 0 where the kind has none, such as the
        // audio input of Sine.
        if (index != 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
        bus = {};
        bus.mediaType = type;
        bus.direction = dir;
        // For an event bus this is the number of note channels, not of audio channels.
        bus.channelCount = type == kAudio ? 2 : 16;
        put16(bus.name, dir == kInput ? "in" : "out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    // The state is 12 bytes: the four-byte tag, then the value as the raw bytes of a double. A
    // short read or a wrong tag is refused before value_ is touched. The value is stored directly
    // and not through set_value, so restoring a state cannot set off Crash or Hang.
    tresult setState(IBStream* state) override {
        char bytes[12];
        int32 got = 0;
        if (!state || state->read(bytes, sizeof bytes, &got) != kResultOk || got != 12 || std::memcmp(bytes, "TGV1", 4) != 0)
            return kResultFalse;
        double value = 0.0;
        std::memcpy(&value, bytes + 4, 8);
        value_.store(value, std::memory_order_relaxed);
        return kResultOk;
    }
    // Must write the layout that setState reads. A null stream or a partial write is reported as a
    // failure.
    tresult getState(IBStream* state) override {
        char bytes[12];
        std::memcpy(bytes, "TGV1", 4);
        const double value = value_.load(std::memory_order_relaxed);
        std::memcpy(bytes + 4, &value, 8);
        int32 written = 0;
        return state && state->write(bytes, sizeof bytes, &written) == kResultOk && written == 12 ? kResultOk : kResultFalse;
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* ins, int32 num_ins, SpeakerArrangement* outs, int32 num_outs) override {
        // Any layout other than stereo is refused, since process works on exactly two channels. A
        // side without buses passes, which fits the missing audio input of Sine.
        for (int32 i = 0; i < num_ins; ++i)
            if (ins[i] != SpeakerArr::kStereo) return kResultFalse;
        for (int32 i = 0; i < num_outs; ++i)
            if (outs[i] != SpeakerArr::kStereo) return kResultFalse;
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
        if (index != 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
        arr = SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override {
        // Sets the pitch of the sine: process divides by it to get the phase step.
        sample_rate_ = setup.sampleRate;
        // Tells the tests which processing the host set it up for.
        if (setup.processMode == kOffline) std::fputs("set up for offline processing\n", stderr);
        return kResultOk;
    }
    tresult setProcessing(TBool) override { return kResultOk; }
    // Renders sample by sample and calls take_due before each one, so a change takes effect
    // exactly at its offset: a point at offset 64 leaves samples 0 to 63 at the old value.
    tresult process(ProcessData& data) override {
        IParamValueQueue* queue = nullptr;
        if (auto* changes = data.inputParameterChanges)
            for (int32 i = 0; i < changes->getParameterCount(); ++i)
                if (auto* q = changes->getParameterData(i); q && q->getParameterId() == 1) queue = q;
        // Without a queue or an event list the count is 0, so take_due does not touch the null
        // pointer.
        const int32 points = queue ? queue->getPointCount() : 0;
        const int32 events = data.inputEvents ? data.inputEvents->getEventCount() : 0;
        // Both positions only move forward during a block, so each point and each event is applied
        // once.
        int32 next_point = 0, next_event = 0;
        // Applies everything due up to and including sample at. It stops at the first later entry,
        // so it relies on points and events being sorted by offset. Points go before notes at the
        // same offset.
        const auto take_due = [&](int32 at) {
            for (; next_point < points; ++next_point) {
                int32 offset = 0;
                ParamValue v = 0.0;
                queue->getPoint(next_point, offset, v);
                if (offset > at) break;
                set_value(v);
            }
            for (; next_event < events; ++next_event) {
                Event e{};
                data.inputEvents->getEvent(next_event, e);
                if (e.sampleOffset > at) break;
                if (e.type == Event::kNoteOnEvent) {
                    // One voice: a new note replaces the one that sounds, and its phase starts at
                    // 0 so that the sine begins at zero.
                    key_ = e.noteOn.pitch;
                    velocity_ = e.noteOn.velocity;
                    phase_ = 0.0;
                } else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch == key_) {
                    key_ = -1;
                }
            }
        };
        // A host may call with no samples just to deliver parameter changes, and may then pass no
        // audio buffers, so this must return before data.outputs is read.
        if (data.numSamples == 0) {
            take_due(0);
            return kResultOk;
        }
        float* out_l = data.outputs[0].channelBuffers32[0];
        float* out_r = data.outputs[0].channelBuffers32[1];
        for (int32 i = 0; i < data.numSamples; ++i) {
            take_due(i);
            if (kind_ == Kind::Sine) {
                float s = 0.0f;
                if (key_ >= 0) {
                    s = static_cast<float>(velocity_ * std::sin(phase_));
                    // Equal temperament around key 69 at 440 Hz: key 81 gives 2 to the power of 1,
                    // so 880 Hz. At 48000 Hz key 69 advances the phase by about 0.0576 radians per
                    // sample.
                    phase_ += 2.0 * M_PI * 440.0 * std::pow(2.0, (key_ - 69) / 12.0) / sample_rate_;
                }
                out_l[i] = out_r[i] = s;
            } else {
                // Read anew for each sample, because take_due may just have changed it and the
                // controller may store to it at any time.
                const double value = value_.load(std::memory_order_relaxed);
                // Normalised 0 to 1 maps to a factor of 0 to 2, so 0.25 halves the level. Crash
                // and Hang pass their input through unchanged.
                const float gain = kind_ == Kind::Gain ? static_cast<float>(2.0 * value) : 1.0f;
                out_l[i] = data.inputs[0].channelBuffers32[0][i] * gain;
                out_r[i] = data.inputs[0].channelBuffers32[1][i] * gain;
            }
        }
        // Picks up entries placed exactly at the end of the block, which the loop does not reach.
        take_due(data.numSamples);
        return kResultOk;
    }
    uint32 getTailSamples() override { return 0; }

    // IEditController
    tresult setComponentState(IBStream* state) override { return setState(state); }
    tresult getParameterCount() override { return kind_ == Kind::Sine ? 0 : 1; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index != 0 || kind_ == Kind::Sine) return kInvalidArgument;
        info = {};
        info.id = 1;
        put16(info.title, kind_ == Kind::Gain ? "Gain" : kind_ == Kind::Crash ? "Crash" : "Hang");
        put16(info.units, kind_ == Kind::Gain ? "x" : "");
        // 0 steps means a continuous parameter and 1 step means an on/off switch, which is how
        // Crash and Hang appear.
        info.stepCount = kind_ == Kind::Gain ? 0 : 1;
        // Has to agree with the starting value in the constructor.
        info.defaultNormalizedValue = kind_ == Kind::Gain ? 0.5 : 0.0;
        info.flags = ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue v, String128 string) override {
        if (id != 1 || kind_ == Kind::Sine) return kResultFalse;
        char text[32];
        // Shows the gain as a factor, so normalised 0.5 reads "1.00".
        std::snprintf(text, sizeof text, "%.2f", kind_ == Kind::Gain ? 2.0 * v : v);
        put16(string, text);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& v) override {
        if (id != 1 || kind_ == Kind::Sine || !string) return kResultFalse;
        std::string text;
        // Takes at most 64 characters and narrows each to a char, which is enough for the digits,
        // sign and point of a number.
        for (int i = 0; string[i] && i < 64; ++i) text.push_back(static_cast<char>(string[i]));
        char* end = nullptr;
        const double plain = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start when it finds no number, so empty or non-numeric text is
        // refused. Text after a number is ignored.
        if (end == text.c_str()) return kResultFalse;
        // The inverse of getParamStringByValue: "1.5" gives 0.75 for the gain.
        v = kind_ == Kind::Gain ? plain / 2.0 : plain;
        return kResultOk;
    }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID id) override {
        return id == 1 ? value_.load(std::memory_order_relaxed) : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue v) override {
        if (id != 1) return kResultFalse;
        // Controller and processor share one value in this single-object plug-in: the host sets it
        // on its main thread while the processor sets it on the audio thread.
        value_.store(v, std::memory_order_relaxed);
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString name) override {
        if (kind_ != Kind::Gain || !name || std::strcmp(name, kEditorViewName) != 0) return nullptr;
        // The view's first reference goes to the caller, so no addRef is needed here.
        return new TestView;
    }

private:
    ~TestPlugin() = default;
    // Called only from process, so Crash and Hang strike in the thread that renders, while the
    // same value set through setParamNormalized is merely stored. A switch counts as on from 0.5
    // upwards.
    void set_value(ParamValue v) {
        value_.store(v, std::memory_order_relaxed);
        if (kind_ == Kind::Crash && v >= 0.5) raise(SIGSEGV);
        // Never returns, and sleeps in the loop so the hung thread uses hardly any processor time.
        if (kind_ == Kind::Hang && v >= 0.5)
            for (;;) sleep(1);
    }

    // Starts at 1 for whoever called new; createInstance gives that reference up again.
    std::atomic<uint32> refs_{1};
    Kind kind_;
    // The normalised value from 0 to 1. Relaxed order is enough because no other data is published
    // along with it.
    std::atomic<double> value_;
    double sample_rate_ = 48000.0;
    // The key that sounds, or -1 for silence.
    int key_ = -1;
    double velocity_ = 0.0;
    double phase_ = 0.0;
};

// Stateless, so the one static instance can serve any number of callers.
class Factory final : public IPluginFactory2 {
public:
    // Takes no reference, since the object is static and does not count them.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same(iid, FUnknown::iid) || same(iid, IPluginFactory::iid) || same(iid, IPluginFactory2::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // One static factory for the life of the module.
    uint32 addRef() override { return 1; }
    // Answers 1 and not 0, as 0 would tell the caller that the factory is gone.
    uint32 release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        *info = {};
        std::snprintf(info->vendor, sizeof info->vendor, "Orvo Tests");
        return kResultOk;
    }
    int32 countClasses() override { return kKinds; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        if (index < 0 || index >= kKinds) return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, kClassIds[index].bytes, 16);
        info->cardinality = kManyInstances;
        std::snprintf(info->category, sizeof info->category, "%s", kVstAudioEffectClass);
        std::snprintf(info->name, sizeof info->name, "%s", kNames[index]);
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index < 0 || index >= kKinds) return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, kClassIds[index].bytes, 16);
        info->cardinality = kManyInstances;
        std::snprintf(info->category, sizeof info->category, "%s", kVstAudioEffectClass);
        std::snprintf(info->name, sizeof info->name, "%s", kNames[index]);
        std::snprintf(info->subCategories, sizeof info->subCategories, "%s", kSubcategories[index]);
        std::snprintf(info->version, sizeof info->version, "1.0.0");
        return kResultOk;
    }
    // Ids that match no class leave *obj null.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        for (int i = 0; i < kKinds; ++i)
            if (same(cid, kClassIds[i])) {
                auto* p = new TestPlugin(static_cast<Kind>(i));
                // The object starts with one reference and a successful query adds the caller's.
                // The release then drops the first, leaving the caller as sole owner. If the
                // interface is unknown, that release deletes the object and *obj stays null.
                // Releasing before the query would destroy the object too early.
                const tresult r = p->queryInterface(iid, obj);
                p->release();
                return r;
            }
        return kNoInterface;
    }
};

Factory factory;

}  // namespace

extern "C" {
// Hosts look these three functions up by name in the loaded module, so they need C linkage and
// default visibility.
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return &factory; }
// The module keeps nothing that needs setting up or tearing down, so both calls simply succeed.
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
