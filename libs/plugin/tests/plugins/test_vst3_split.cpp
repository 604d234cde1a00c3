// A VST3 gain whose edit controller is a class of its own, as most real VST3 plug-ins are built:
// the host must create the controller from the component's controller class id, connect the two,
// hand the component's state to the controller, and pass messages between them. The controller
// reports the connection and the messages it received as read-only parameters.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin/vst3_abi.hpp"

using namespace vst3;

namespace {

// Factory::getClassInfo lists these two ids and Factory::createInstance matches them.
// Component::getControllerClassId also hands out kControllerId, so all three places have to use
// the same constants or the host could not get from the component to its controller.
constexpr Uid kComponentId = make_uid(0x0A1B2C3D, 0x00000010, 0x4F525654, 0x53504C43);
constexpr Uid kControllerId = make_uid(0x0A1B2C3D, 0x00000011, 0x4F525654, 0x53504C45);
// The state is 12 bytes: these four characters, with no terminating zero, then the gain as the 8
// raw bytes of a double. Component::getState writes this layout and read_gain takes it apart, so
// change both together.
constexpr char kStateMagic[4] = {'T', 'S', 'P', '1'};
// Component::setActive puts this text on the message and Controller::notify compares it in full.
constexpr char kActiveMessage[] = "orvo.split.active";

// A null id counts as no match, so the query methods end in kNoInterface for it.
bool same(const char* a, const Uid& b) { return a && uid_equal(a, b.bytes); }

// Widens one char at a time, which suits ASCII text. The limit of 127 keeps the last of the 128
// elements for the terminator: a text of 200 characters is cut to 127 and out[127] becomes 0.
void put16(String128 out, const char* text) {
    std::size_t i = 0;
    for (; text[i] && i < 127; ++i) out[i] = static_cast<char16_t>(text[i]);
    out[i] = 0;
}

// Reference counting shared by both objects.
template <class Self>
struct Counted {
    // An object is born with one reference, held by whoever called new. Factory::createInstance
    // gives that one up once the caller has its own.
    std::atomic<uint32> refs{1};
    uint32 add() { return ++refs; }
    // The counter is a member of the object it deletes, so it dies with it. That is why the owner
    // comes in as an argument, and why the result is kept in a local: refs may not be read after
    // the delete.
    uint32 drop(Self* self) {
        const uint32 n = --refs;
        if (n == 0) delete self;
        return n;
    }
};

// Accepts a stream that yields exactly 12 bytes starting with the magic. The gain is written last,
// so a null stream, a short read or a foreign state leaves the caller's value as it was.
bool read_gain(IBStream* state, double& gain) {
    char bytes[12];
    int32 got = 0;
    if (!state || state->read(bytes, sizeof bytes, &got) != kResultOk || got != 12 ||
        std::memcmp(bytes, kStateMagic, 4) != 0)
        return false;
    // Copied bytewise because bytes + 4 need not be aligned for a double.
    std::memcpy(&gain, bytes + 4, 8);
    return true;
}

// The processing half. It is reached through three interfaces but has one reference count, and
// gain_ is shared by the state methods, the activation message and process.
class Component final : public IComponent, public IAudioProcessor, public IConnectionPoint {
public:
    // Each base sits at its own place in the object, so the pointer has to be cast to the
    // requested interface before it becomes a void*. FUnknown is always answered through
    // IComponent, which gives the object a single identity whichever interface was asked.
    tresult queryInterface(const TUID iid, void** obj) override {
        void* out = nullptr;
        if (same(iid, FUnknown::iid) || same(iid, IComponent::iid) || same(iid, IPluginBase::iid))
            out = static_cast<IComponent*>(this);
        else if (same(iid, IAudioProcessor::iid)) out = static_cast<IAudioProcessor*>(this);
        else if (same(iid, IConnectionPoint::iid)) out = static_cast<IConnectionPoint*>(this);
        *obj = out;
        if (!out) return kNoInterface;
        // The pointer handed out carries a reference of its own, which the caller has to release.
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return refs_.add(); }
    uint32 release() override { return refs_.drop(this); }

    // A successful query leaves host_ holding a reference, given back in terminate. A context
    // without IHostApplication is no failure: the component then works but sends no message.
    tresult initialize(FUnknown* context) override {
        void* app = nullptr;
        if (context && context->queryInterface(IHostApplication::iid.bytes, &app) == kResultOk)
            host_ = static_cast<IHostApplication*>(app);
        return kResultOk;
    }
    tresult terminate() override {
        if (host_) host_->release();
        // Cleared so that a second terminate releases nothing and a later setActive sees that
        // there is no host.
        host_ = nullptr;
        return kResultOk;
    }

    // IConnectionPoint
    tresult connect(IConnectionPoint* other) override {
        // Kept without addRef, so the host has to keep the other side alive until it calls
        // disconnect.
        peer_ = other;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override {
        peer_ = nullptr;
        return kResultOk;
    }
    // Messages flow from component to controller; nothing the controller does sends one back, so
    // there is nothing to read here.
    tresult notify(IMessage*) override { return kResultOk; }

    // IComponent
    tresult getControllerClassId(TUID cid) override {
        std::memcpy(cid, kControllerId.bytes, 16);
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kResultOk; }
    // One audio bus in each direction and no event bus. getBusInfo refuses every other type and
    // index to match.
    int32 getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        if (type != kAudio || index != 0) return kInvalidArgument;
        bus = {};
        bus.mediaType = type;
        bus.direction = dir;
        bus.channelCount = 2;
        put16(bus.name, dir == kInput ? "in" : "out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    // Activation tells the controller through a message made by the host.
    tresult setActive(TBool state) override {
        // Deactivation sends nothing. A missing peer or host is still a success, since the plug-in
        // can process without its controller knowing.
        if (!state || !peer_ || !host_) return kResultOk;
        void* made = nullptr;
        // The message class belongs to the host, so it is asked for by the interface id, given
        // both as class and as interface. The casts are there because the parameters are not
        // const.
        if (host_->createInstance(const_cast<char*>(IMessage::iid.bytes), const_cast<char*>(IMessage::iid.bytes), &made) !=
                kResultOk ||
            !made)
            return kResultOk;
        auto* message = static_cast<IMessage*>(made);
        message->setMessageID(kActiveMessage);
        // The key must equal the one Controller::notify reads. Without an attribute list the
        // message still goes out, but the controller does not count it.
        if (IAttributeList* attributes = message->getAttributes()) attributes->setFloat("gain", gain_);
        peer_->notify(message);
        // Gives back the reference that came with createInstance. The controller has read what it
        // needs by the time notify returns.
        message->release();
        return kResultOk;
    }
    tresult setState(IBStream* state) override { return read_gain(state, gain_) ? kResultOk : kResultFalse; }
    tresult getState(IBStream* state) override {
        char bytes[12];
        std::memcpy(bytes, kStateMagic, 4);
        std::memcpy(bytes + 4, &gain_, 8);
        int32 written = 0;
        // A stream that takes fewer than 12 bytes counts as failure, because read_gain would
        // refuse such a state.
        return state && state->write(bytes, sizeof bytes, &written) == kResultOk && written == 12 ? kResultOk : kResultFalse;
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* ins, int32 num_ins, SpeakerArrangement* outs, int32 num_outs) override {
        // Every arrangement offered has to be stereo, because process handles exactly two
        // channels.
        for (int32 i = 0; i < num_ins; ++i)
            if (ins[i] != SpeakerArr::kStereo) return kResultFalse;
        for (int32 i = 0; i < num_outs; ++i)
            if (outs[i] != SpeakerArr::kStereo) return kResultFalse;
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr) override {
        if (index != 0) return kInvalidArgument;
        arr = SpeakerArr::kStereo;
        return kResultOk;
    }
    // process reads and writes channelBuffers32, so no other sample size may be accepted.
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool) override { return kResultOk; }
    // The gain changes at the block's first point of parameter 1 (enough for these tests).
    tresult process(ProcessData& data) override {
        // The host may pass no changes at all. A value found here stays in gain_, so it holds for
        // later blocks and is what getState saves.
        if (auto* changes = data.inputParameterChanges)
            for (int32 i = 0; i < changes->getParameterCount(); ++i)
                if (auto* q = changes->getParameterData(i); q && q->getParameterId() == 1 && q->getPointCount() > 0) {
                    int32 offset = 0;
                    ParamValue v = 0.0;
                    q->getPoint(0, offset, v);
                    gain_ = v;
                }
        // A call with no frames may still carry parameter changes, so this return has to come
        // after they are applied and before the buffers are touched.
        if (data.numSamples == 0) return kResultOk;
        // The normalised range 0 to 1 maps to a factor of 0 to 2: 0.5, the default, leaves the
        // signal unchanged and 1.0 doubles it.
        const float gain = static_cast<float>(2.0 * gain_);
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < data.numSamples; ++i)
                data.outputs[0].channelBuffers32[c][i] = data.inputs[0].channelBuffers32[c][i] * gain;
        return kResultOk;
    }
    uint32 getTailSamples() override { return 0; }

private:
    // The destructor is private so that outside code cannot delete the object past its count; drop
    // needs this friendship to do so.
    friend struct Counted<Component>;
    ~Component() = default;
    Counted<Component> refs_;
    IHostApplication* host_ = nullptr;
    IConnectionPoint* peer_ = nullptr;
    double gain_ = 0.5;
};

// The controlling half. It holds its own copy of the gain, set through setComponentState or
// setParamNormalized, and never touches the Component directly.
class Controller final : public IEditController, public IConnectionPoint {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        void* out = nullptr;
        if (same(iid, FUnknown::iid) || same(iid, IEditController::iid) || same(iid, IPluginBase::iid))
            out = static_cast<IEditController*>(this);
        else if (same(iid, IConnectionPoint::iid)) out = static_cast<IConnectionPoint*>(this);
        *obj = out;
        if (!out) return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return refs_.add(); }
    uint32 release() override { return refs_.drop(this); }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }

    // IConnectionPoint
    tresult connect(IConnectionPoint* other) override {
        // Just the fact is kept, not the pointer, since the controller sends nothing. It shows as
        // parameter 2.
        connected_ = other != nullptr;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override {
        connected_ = false;
        return kResultOk;
    }
    tresult notify(IMessage* message) override {
        if (!message || !message->getMessageID() || std::strcmp(message->getMessageID(), kActiveMessage) != 0)
            return kResultFalse;
        // A message counts when its "gain" attribute can be read, so parameter 3 proves that the
        // payload arrived and not just the id. The controller's own gain_ stays as it is.
        double gain = -1.0;
        if (IAttributeList* attributes = message->getAttributes(); attributes && attributes->getFloat("gain", gain) == kResultOk)
            messages_ += 1;
        return kResultOk;
    }

    // IEditController: 1 the gain, 2 whether connected, 3 the messages received.
    tresult setComponentState(IBStream* state) override { return read_gain(state, gain_) ? kResultOk : kResultFalse; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return 3; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index < 0 || index > 2) return kInvalidArgument;
        info = {};
        // Indexes run from 0 to 2 and ids from 1 to 3; the other methods here go by id.
        info.id = static_cast<ParamID>(index + 1);
        put16(info.title, index == 0 ? "Split Gain" : index == 1 ? "Connected" : "Messages");
        info.defaultNormalizedValue = index == 0 ? 0.5 : 0.0;
        // The two reports are read-only, in line with setParamNormalized, which refuses every id
        // but 1.
        info.flags = index == 0 ? ParameterInfo::kCanAutomate : ParameterInfo::kIsReadOnly;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue v, String128 string) override {
        char text[32];
        // The same two decimals serve all three parameters: a gain of 0.5 reads "0.50" and one
        // message, reported as 0.01, reads "0.01".
        std::snprintf(text, sizeof text, "%.2f", v);
        put16(string, text);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    // Counts are reported as hundredths so they fit the normalised range.
    ParamValue getParamNormalized(ParamID id) override {
        // Three messages read as 0.03, and an unknown id reads as 0.
        return id == 1 ? gain_ : id == 2 ? (connected_ ? 1.0 : 0.0) : id == 3 ? messages_ / 100.0 : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue v) override {
        if (id != 1) return kResultFalse;
        gain_ = v;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

private:
    friend struct Counted<Controller>;
    ~Controller() = default;
    Counted<Controller> refs_;
    double gain_ = 0.5;
    bool connected_ = false;
    int messages_ = 0;
};

class Factory final : public IPluginFactory2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same(iid, FUnknown::iid) || same(iid, IPluginFactory::iid) || same(iid, IPluginFactory2::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory is a global that no release may destroy, so references are not counted and the
    // answer is a constant 1.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        *info = {};
        std::snprintf(info->vendor, sizeof info->vendor, "Orvo Tests");
        return kResultOk;
    }
    int32 countClasses() override { return 2; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        if (index < 0 || index > 1) return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, (index == 0 ? kComponentId : kControllerId).bytes, 16);
        info->cardinality = kManyInstances;
        std::snprintf(info->category, sizeof info->category, "%s",
                      index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass);
        std::snprintf(info->name, sizeof info->name, "%s", index == 0 ? "Test Split Gain" : "Test Split Gain Controller");
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        PClassInfo base{};
        // Takes the shared fields from getClassInfo, so both versions describe a class alike and
        // refuse the same indexes.
        if (getClassInfo(index, &base) != kResultOk) return kInvalidArgument;
        *info = {};
        std::memcpy(info->cid, base.cid, 16);
        info->cardinality = base.cardinality;
        std::memcpy(info->category, base.category, sizeof info->category);
        std::memcpy(info->name, base.name, sizeof info->name);
        std::snprintf(info->subCategories, sizeof info->subCategories, "%s", "Fx");
        std::snprintf(info->version, sizeof info->version, "1.0.0");
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        FUnknown* made = nullptr;
        // The cast names one base because a Component contains FUnknown once per interface, and a
        // direct conversion would be ambiguous.
        if (same(cid, kComponentId)) made = static_cast<IComponent*>(new Component);
        else if (same(cid, kControllerId)) made = static_cast<IEditController*>(new Controller);
        else return kNoInterface;
        const tresult r = made->queryInterface(iid, obj);
        // new gave one reference and a successful query made it two, so this leaves the caller's
        // one. If the query failed, the count goes from 1 to 0 and the object is deleted here.
        made->release();
        return r;
    }
};

Factory factory;

}  // namespace

extern "C" {
// C linkage and default visibility let the host look these functions up by their plain names in
// the loaded module.
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return &factory; }
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
