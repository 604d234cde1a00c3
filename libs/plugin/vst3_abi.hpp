/*
 * Declares the types through which a host and a separately built plug-in call each other, so the
 * order of virtual methods, the order and width of fields and the identifier bytes are the
 * contract; reordering or inserting anything breaks calls silently. A module export yields the
 * factory, the factory creates objects by class identifier, and queryInterface leads from one
 * interface of an object to the next. Audio runs through ProcessData, which gathers the buffers,
 * parameter queues, events and timing of one block. Edits and window requests go the other way,
 * through the handler and frame the host supplies. The assertions at the end pin the structure
 * sizes.
 */
#pragma once
// The VST3 binary interface on Linux, declared from the published interface documentation: the
// FUnknown object model, the factory, component, audio processor, edit controller, editor view
// and the host-side interfaces a plug-in calls back into.
//
// Linux form of the interface (not COM-compatible): interfaces are abstract classes whose virtual
// methods stand in the published order, with no virtual destructor; methods use the default
// calling convention; result codes are the small Linux values below; an interface identifier is
// 16 bytes, its four 32-bit words each stored most significant byte first.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using CtrlNumber = int16;
using AttrID = const char*;
using FileDescriptor = int;
using TimerInterval = uint64;
using Sample32 = float;
using Sample64 = double;

// Result codes (Linux values).
enum : tresult {
    // Success is zero, so a result must be compared with kResultOk or kResultTrue; used directly
    // as a condition it reads the wrong way round.
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    // Also the plain "no" of methods that answer a question, so it need not mean that a call
    // failed.
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// The 16 bytes of an interface or class identifier given as its four published words.
struct Uid {
    char bytes[16];
};
// Shifting by 24, 16, 8 and 0 fixes the byte order whatever the machine's own is: the word
// 0xC3BF6EA2 is stored as C3 BF 6E A2.
constexpr Uid make_uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid u{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) u.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    return u;
}
// Both pointers must lead to 16 readable bytes. Identifiers may contain zero bytes and have no
// terminator, so string functions do not work on them.
inline bool uid_equal(const char* a, const char* b) { return std::memcmp(a, b, 16) == 0; }

// The names are fully qualified so that the macro also works outside this namespace. A derived
// interface without its own declaration would inherit its parent's iid and be confused with it in
// queryInterface.
#define VST3_DECLARE_IID(l1, l2, l3, l4) static constexpr ::vst3::Uid iid = ::vst3::make_uid(l1, l2, l3, l4)

// ---- object model --------------------------------------------------------------------------

class FUnknown {
public:
    // A successful call hands over a counted reference, which the caller must release. The array
    // parameter is really a pointer, so its length is not checked.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    // Drops one reference, and the object may be gone afterwards. As there is no virtual
    // destructor, an object is let go through this call and not with delete.
    virtual uint32 release() = 0;
    VST3_DECLARE_IID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// A byte stream for saved state, with one position shared by reading and writing; after writing,
// seek back before handing it on to be read.
class IBStream : public FUnknown {
public:
    enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // The count may be smaller than requested at the end of the data. Callers may pass null for
    // it, so an implementation tests the pointer before writing through it.
    virtual tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
    // The buffer is not const although it is the source, so const data needs a cast.
    virtual tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    VST3_DECLARE_IID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class IPluginBase : public FUnknown {
public:
    // Comes before other use of the object and is paired with terminate, which precedes the last
    // release.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    VST3_DECLARE_IID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// ---- factory ---------------------------------------------------------------------------------

struct PFactoryInfo {
    // A bit set; bit 2 is unassigned here.
    enum : int32 { kNoFlags = 0, kClassesDiscardable = 1 << 0, kLicenseCheck = 1 << 1, kComponentNonDiscardable = 1 << 3, kUnicode = 1 << 4 };
    // Fixed arrays including the terminator. 64 + 256 + 128 bytes put flags at 448, already
    // aligned, which gives 452 without padding.
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

inline constexpr int32 kManyInstances = 0x7FFFFFFF;
// Classes are sorted by comparing their category field with these strings by content, not by
// address.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

// 16 + 4 + 32 + 64 bytes make 116.
struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// Repeats the fields of PClassInfo in the same places and adds the rest behind them: 116 + 4 + 128
// + 3 * 64 = 440.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Name, vendor and version texts are UTF-16 here, while category and subCategories remain 8-bit.
// The name takes 128 bytes instead of 64, so everything behind it lies elsewhere than in
// PClassInfo2.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    // Valid indices for the class queries run from 0 to this count minus 1.
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Despite the string type, cid and iid point to 16 raw identifier bytes. The object returned
    // through obj carries a reference for the caller.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    VST3_DECLARE_IID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Extends the method table of its base at the end, so base calls keep their slots. A factory may
// lack the extension, so ask through queryInterface instead of casting.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    VST3_DECLARE_IID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    // Fills the UTF-16 form; the 8-bit queries of the bases stay callable on the same object.
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
    VST3_DECLARE_IID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// Exports of a module: GetPluginFactory always; ModuleEntry and ModuleExit on Linux.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* shared_library_handle);
using ModuleExitProc = bool (*)();

// ---- component -------------------------------------------------------------------------------

enum : MediaType { kAudio = 0, kEvent = 1 };
// Media types, directions and bus types are all plain int32 to the compiler, and the constants
// overlap (kAudio and kInput are both 0), so swapped arguments compile without a warning.
enum : BusDirection { kInput = 0, kOutput = 1 };
enum : BusType { kMain = 0, kAux = 1 };

namespace SpeakerArr {
// An arrangement is a set of speaker bits, and the number of set bits is the channel count: 0x3
// has two, kMono has one, kEmpty none.
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = 1ull << 19;  // the centre speaker
inline constexpr SpeakerArrangement kStereo = 0x3;       // left and right
}  // namespace SpeakerArr

// Three int32 fields, 256 bytes of UTF-16 name and two more 4-byte fields make 276 bytes.
struct BusInfo {
    enum : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// The processing half of a plug-in. Its controller half may be a separate object, found through
// the class identifier reported here.
class IComponent : public IPluginBase {
public:
    // Writes 16 bytes through class_id, so the caller must supply a full TUID.
    virtual tresult getControllerClassId(TUID class_id) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
    // TBool is one byte, so pass 0 or 1. Buses are switched one by one, by media type, direction
    // and index.
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // A new sample rate or block size is agreed while inactive: setActive(0), setupProcessing,
    // then setActive(1).
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    // Writes to the stream at its current position; the same bytes later go to setState, and to
    // the controller's setComponentState.
    virtual tresult getState(IBStream* state) = 0;
    VST3_DECLARE_IID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// ---- processing ------------------------------------------------------------------------------

enum : int32 { kSample32 = 0, kSample64 = 1 };
// Tells the plug-in whether the block has a deadline; an offline render may take longer than real
// time.
enum : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// Three int32 fields are followed by 4 bytes of padding so that the double is aligned, which makes
// 24 bytes.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, bit n for channel n: 0x3 marks the first two channels as silent.
    uint64 silenceFlags;
    // Which pointer is valid follows from symbolicSampleSize in ProcessData, not from anything in
    // this structure. It leads to numChannels channel pointers.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    // The first bits describe the transport, while the Valid bits say which optional fields below
    // were filled in. A field whose bit is clear must not be read as a position or tempo.
    enum : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };
    uint32 state;
    double sampleRate;
    // Has no Valid bit of its own, in contrast to the musical positions.
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at byte 108; the 8-byte alignment of the doubles pads the structure to 112.
    int32 samplesToNextClock;
};

// The automation of one parameter within one block, as points in time order.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // The offset counts samples from the start of the block, and the value is normalised to 0 to
    // 1.
    virtual tresult getPoint(int32 index, int32& sample_offset, ParamValue& value) = 0;
    // Reports through index where the point was placed, which need not be the end if offsets do
    // not arrive in order.
    virtual tresult addPoint(int32 sample_offset, ParamValue value, int32& index) = 0;
    VST3_DECLARE_IID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

// One queue for each parameter that changes in the block. The returned queues belong to this list
// and are borrowed, so the caller does not release them.
class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // Takes the identifier by reference but hands the position back through index; the returned
    // queue is then filled with addPoint.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    VST3_DECLARE_IID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    // Detuning in cents; velocity below is a fraction from 0 to 1 and not a 7-bit MIDI number.
    float tuning;
    float velocity;
    int32 length;
    // Ties later note-off, pressure and expression events to this note; -1 means none was given,
    // and channel and pitch then identify it.
    int32 noteId;
};
// The fields stand in a different order from NoteOnEvent, with tuning last, so the two cannot be
// copied as raw memory.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
struct DataEvent {
    uint32 size;
    uint32 type;
    // Borrowed memory of size bytes; a receiver that needs it after the process call must copy it.
    const uint8* bytes;
};
struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};
// typeId selects what is expressed, and noteId addresses a single sounding note instead of a whole
// channel.
struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};
// Three 4-byte fields, 4 bytes of padding and a pointer make 24 bytes, the largest member of the
// union in Event.
struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
struct LegacyMIDICCOutEvent {
    // Unsigned so that the numbers above 127 fit, such as kPitchBend with 129; the other three
    // fields are signed.
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        // The largest uint16 value, far from the consecutive numbers, so a table indexed by type
        // needs separate handling for it.
        kLegacyMIDICCOutEvent = 65535,
    };
    int32 busIndex;
    // Samples from the start of the current block, as in the parameter queues.
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    // Selects the valid union member, so test it before reading any of them; the union itself
    // holds no trace of which one was written.
    uint16 type;
    // Starts at byte 24, because the members with pointers or doubles need 8-byte alignment after
    // the two uint16 fields. With 24 bytes of its own it brings the event to 48.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    // Fills the caller's event by copying, but pointers inside it still lead to memory held
    // elsewhere.
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    VST3_DECLARE_IID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be 0 when a call only delivers parameter changes; the buffers then hold nothing to
    // process.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // An array of numInputs bus entries, one per bus and not one per channel; outputs works the
    // same way with numOutputs.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // This pointer and the ones that follow may be null when the host has nothing to pass or
    // collect, so test each before use.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// Implemented by the same object as IComponent and reached from it through queryInterface.
class IAudioProcessor : public FUnknown {
public:
    // A proposal for all buses at once. A plug-in may refuse or adapt it, so read the outcome back
    // with getBusArrangement.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                       int32 num_outs) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // "Yes" is kResultTrue, which is 0.
    virtual tresult canProcessSampleSize(int32 symbolic_sample_size) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    // Brackets the process calls while the component is active; it is a lighter switch than
    // setActive.
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    // 0 means no tail; the largest uint32 means one that does not end, so do not add the number to
    // a length unchecked.
    virtual uint32 getTailSamples() = 0;
    VST3_DECLARE_IID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// ---- edit controller -------------------------------------------------------------------------

struct ParameterInfo {
    // A bit set with a gap between bit 4 and bit 15.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps, not values: 0 is continuous, 1 is a switch, and 2 has three values at
    // normalised 0, 0.5 and 1.
    int32 stepCount;
    // Lies at byte 776, after 4 + 3 * 256 + 4 bytes, and so needs no padding; the whole structure
    // takes 792.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Bits that can be combined in one restartComponent call, so test them with & instead of comparing
// for equality.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
};

class IComponentHandler : public FUnknown {
public:
    // Opens a gesture on one parameter. performEdit calls follow and endEdit closes it, which lets
    // a host record the whole movement as one change.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value_normalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    VST3_DECLARE_IID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

// A separate interface, not an extension of IComponentHandler; a plug-in asks the handler it was
// given for it and must cope without it.
class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
    VST3_DECLARE_IID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
    // Right and bottom lie just outside the area, so no 1 is added: left 10 and right 110 give a
    // width of 100. These methods are not virtual and leave the size at four int32.
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// Passed as text to the view's platform check and to attached, where it is compared by content.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kEditorViewName = "editor";

// Declared ahead because the frame and the view refer to each other.
class IPlugView;

class IPlugFrame : public FUnknown {
public:
    // Called by the plug-in to ask for a new size. The host resizes its window and then confirms
    // with onSize on the view.
    virtual tresult resizeView(IPlugView* view, ViewRect* new_size) = 0;
    VST3_DECLARE_IID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For an X11 parent the window identifier itself is carried in the pointer value; it is not an
    // address to read from.
    virtual tresult attached(void* parent, FIDString type) = 0;
    // Must come before the parent window goes away, since the view still has its own window inside
    // it.
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* new_size) = 0;
    virtual tresult onFocus(TBool state) = 0;
    // Set before attached, so that the view can already reach the frame, and the run loop behind
    // it, while it opens.
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // Adjusts the rectangle in place to the nearest size the view accepts.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
    VST3_DECLARE_IID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    // The factor is relative to a normal-density screen: 2.0 asks for doubled size.
    virtual tresult setContentScaleFactor(float factor) = 0;
    VST3_DECLARE_IID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

class IEditController : public IPluginBase {
public:
    // Receives the state written by the component, so the controller shows the same values; the
    // controller's own data travels through setState and getState below. Each needs a stream
    // positioned at its start.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
    // The array parameter is a pointer, so the caller must provide room for 128 UTF-16 units,
    // whatever the text's length.
    virtual tresult getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) = 0;
    // The text is not const although it is input, so a const string needs a cast or a copy.
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) = 0;
    // Converts between the 0 to 1 scale used by the interface and the plug-in's own scale;
    // plainParamToNormalized is the reverse.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // Updates what the controller shows, while the processor learns of the change through the
    // parameter queues of the next block.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Returns null if there is no editor. Otherwise the caller owns one reference and releases it
    // after removed.
    virtual IPlugView* createView(FIDString name) = 0;
    VST3_DECLARE_IID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IMidiMapping : public FUnknown {
public:
    // id is meaningful only when the result is kResultTrue; other results mean that the controller
    // is not assigned.
    virtual tresult getMidiControllerAssignment(int32 bus_index, int16 channel, CtrlNumber midi_controller_number,
                                                ParamID& id) = 0;
    VST3_DECLARE_IID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
};

// MIDI controller numbers beyond the 128 controllers.
enum ControllerNumbers : CtrlNumber { kAfterTouch = 128, kPitchBend = 129 };

// ---- messages and host application -------------------------------------------------------------

class IAttributeList : public FUnknown {
public:
    // Values are stored under a text identifier and a type, so read one back with the getter that
    // matches its setter.
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: a buffer of 128 TChar is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, uint32 size_in_bytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 size_in_bytes) = 0;
    // Returns a pointer into the list's own storage, so copy the data before the attribute or the
    // list changes.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& size_in_bytes) = 0;
    VST3_DECLARE_IID(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    // Borrowed from the message and valid as long as it is, so it is not released separately.
    virtual IAttributeList* getAttributes() = 0;
    VST3_DECLARE_IID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

class IConnectionPoint : public FUnknown {
public:
    // Links one direction only; the host connects component and controller each to the other, and
    // disconnects both before terminating them.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
    VST3_DECLARE_IID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    // Used by a plug-in to obtain host objects such as IMessage. The identifiers are not const, so
    // the constexpr iid has to be copied or cast first.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
    VST3_DECLARE_IID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

// ---- the Linux run loop an editor registers its descriptors and timers with ---------------------

class IEventHandler : public FUnknown {
public:
    // Called by the host's loop when the descriptor is ready; the descriptor is passed so that one
    // handler can serve several.
    virtual void onFDIsSet(FileDescriptor fd) = 0;
    VST3_DECLARE_IID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
    VST3_DECLARE_IID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// Obtained by the editor from its IPlugFrame through queryInterface. An editor shares the host's
// loop in this way instead of running one that would block it.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes no descriptor, so the registration is identified by the handler alone.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    // Unregister before the handler is destroyed, or the loop would call into freed memory.
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
    VST3_DECLARE_IID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

// Layouts both sides of the interface depend on (LP64).
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
// If an assertion from this group fails, a field's type, order or padding has changed, and the
// declaration is what must be corrected, not the number.
static_assert(sizeof(ProcessContext) == 112);
static_assert(sizeof(ProcessData) == 80);
static_assert(sizeof(Event) == 48);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(sizeof(ViewRect) == 16);
// An interface holds just its method table pointer; a data member added to FUnknown would shift
// every derived object.
static_assert(sizeof(FUnknown) == sizeof(void*));

}  // namespace vst3
