/*
 * Runs one VST3 plug-in behind the HostedPlugin interface and lists the classes of a bundle. The
 * main thread handles the controller and the editor, while an audio thread makes the process calls
 * for blocks taken from shared memory. Parameter values seen by the audio thread return to the
 * controller through a queue that the main thread empties, and editor edits travel the other way.
 * State loads and setup changes use a pause handshake in Shared. Creation must finish buses,
 * activation and parameter lists before the audio thread starts, and shutdown joins that thread
 * before deactivating the component.
 */
#include "orvo_plugin_host/host_vst3.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "core/float_cast.hpp"
#include "core/thread_name.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "orvo_plugin_host/host_block_pieces.hpp"
#include "orvo_plugin_host/host_editor.hpp"
#include "orvo_plugin_host/host_vst3_objects.hpp"
#include "graph/held_notes.hpp"

namespace daw::host {

using namespace vst3host;
using plugin::PluginDescriptor;
namespace responses = plugin::responses;

namespace {

// ---- texts -----------------------------------------------------------------------------------

std::string text8(const char* s, std::size_t size) { return core::lossy_utf8(std::string_view(s, strnlen(s, size))); }

// Converts at most `size` units and stops at a terminator, since a full field may have none. A
// surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// A surrogate without its partner becomes U+FFFD.
std::string text16(const char16_t* s, std::size_t size) {
    std::string out;
    std::size_t n = 0;
    while (n < size && s[n]) ++n;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        core::append_utf8(out, c);
    }
    return out;
}

// The reverse of text16: code points from 0x10000 up are split in two, so 0x1F600 leaves 0xF600,
// whose upper bits give D83D and whose lower ten give DE00. The result carries no terminator;
// param_from_text adds one.
std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    for (std::size_t pos = 0; pos < text.size();) {
        // next_code_point moves `pos` on; the loop has no step of its own.
        const char32_t c = core::next_code_point(text, pos);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Writes the 16 bytes as 32 upper-case hex digits. The case matters, because create compares this
// text with the requested id as a plain string.
std::string cid_text(const char* cid) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // A negative char would give a negative index into the digits, hence the unsigned byte.
        const auto b = static_cast<unsigned char>(cid[i]);
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

// Accepts exactly 32 hex digits of either case and gives the 16 bytes in the same order as
// cid_text writes them; anything else gives nothing.
std::optional<std::array<char, 16>> parse_cid(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    std::array<char, 16> cid{};
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        cid[i] = static_cast<char>(hi * 16 + lo);
    }
    return cid;
}

// Splits at the bars and lowers the case, skipping empty parts: "Fx|Reverb" gives fx, reverb and
// audio-effect. A list that names neither instrument nor fx, an empty one included, counts as an
// effect.
std::vector<std::string> features_of(std::string_view subcategories) {
    std::vector<std::string> features;
    std::size_t start = 0;
    while (start <= subcategories.size()) {
        // Without a further bar the part runs to the end of the text; `start` then lands one past
        // the end and stops the loop.
        const std::size_t bar = std::min(subcategories.find('|', start), subcategories.size());
        if (bar > start) features.push_back(core::to_lower(subcategories.substr(start, bar - start)));
        start = bar + 1;
    }
    const auto has = [&](std::string_view f) { return std::ranges::find(features, f) != features.end(); };
    if (!has("instrument") && !has("fx")) features.emplace_back("fx");
    if (has("fx")) features.emplace_back("audio-effect");
    return features;
}

// ---- module ----------------------------------------------------------------------------------

class Vst3Module {
public:
    // Accepts a bundle directory or the shared library itself. Each failure after dlopen closes
    // the handle again; on success the returned object owns both the handle and the factory.
    static std::expected<std::shared_ptr<Vst3Module>, std::string> load(const std::filesystem::path& bundle) {
        std::error_code ec;
        std::filesystem::path module = bundle;
        if (std::filesystem::is_directory(bundle, ec)) {
            // X.vst3/Contents/x86_64-linux/X.so
            const auto name = bundle.filename().empty() ? bundle.parent_path().filename() : bundle.filename();
            // The library bears the bundle's name with another extension. A path with a trailing
            // slash has an empty file name, so the name is then taken from its parent path.
            module = bundle / "Contents" / "x86_64-linux" / std::filesystem::path(name).replace_extension(".so");
        }
        if (!std::filesystem::is_regular_file(module, ec))
            return std::unexpected(fmt::format("{} has no binary for this system", core::display_path(bundle)));
        // RTLD_NOW makes an unresolved symbol fail here instead of at its first call in the middle
        // of audio, and RTLD_LOCAL keeps the library's symbols from serving libraries loaded
        // later.
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror describes the latest failure and may return null, so it is read at once and
            // checked.
            const char* why = dlerror();
            return std::unexpected(fmt::format("cannot load {}: dlopen failed: {}", core::display_path(module),
                                               why ? why : "unknown error"));
        }
        // A module without ModuleEntry is accepted; one that has it and returns false is not. It
        // runs before the factory is asked for, since the module prepares itself there.
        if (auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry")); entry && !entry(handle)) {
            dlclose(handle);
            return std::unexpected(std::string("the module refused to initialise (ModuleEntry)"));
        }
        auto get_factory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        if (!get_factory) {
            dlclose(handle);
            return std::unexpected(std::string("not a VST3 module (no GetPluginFactory)"));
        }
        IPluginFactory* factory = get_factory();
        if (!factory) {
            dlclose(handle);
            return std::unexpected(std::string("the module has no plugin factory"));
        }
        return std::shared_ptr<Vst3Module>(new Vst3Module(handle, factory));
    }
    // ModuleExit is never called: some modules crash in it, and the process ends right after.
    ~Vst3Module() {
        // Releasing the factory runs code of the module, so it comes before the library is closed.
        factory_.reset();
        dlclose(handle_);
    }
    IPluginFactory* factory() const { return factory_.get(); }

private:
    Vst3Module(void* handle, IPluginFactory* factory) : handle_(handle), factory_(factory) {}
    void* handle_;
    Ref<IPluginFactory> factory_;
};

// Describes each audio effect class of the module. The newest factory interface that answers for a
// class is used, so one class may be described by a richer interface than the next; a class that
// none describes is skipped.
std::vector<PluginDescriptor> list_vst3_classes(const Vst3Module& module, const std::filesystem::path& bundle) {
    IPluginFactory* factory = module.factory();
    PFactoryInfo info{};
    const bool have_info = factory->getFactoryInfo(&info) == kResultOk;
    const std::string factory_vendor = have_info ? text8(info.vendor, sizeof info.vendor) : std::string();
    const auto factory3 = query<IPluginFactory3>(factory);
    const auto factory2 = query<IPluginFactory2>(factory);
    std::vector<PluginDescriptor> out;
    // Bounds the loop whatever count the module reports; a negative count lists nothing.
    const int32 count = std::min(factory->countClasses(), 4096);
    for (int32 i = 0; i < count; ++i) {
        std::string category, name, vendor, version, subcategories;
        char cid[16];
        if (PClassInfoW w{}; factory3 && factory3->getClassInfoUnicode(i, &w) == kResultOk) {
            std::memcpy(cid, w.cid, 16);
            category = text8(w.category, sizeof w.category);
            name = text16(w.name, 64);
            vendor = text16(w.vendor, 64);
            version = text16(w.version, 64);
            subcategories = text8(w.subCategories, sizeof w.subCategories);
        } else if (PClassInfo2 c2{}; factory2 && factory2->getClassInfo2(i, &c2) == kResultOk) {
            std::memcpy(cid, c2.cid, 16);
            category = text8(c2.category, sizeof c2.category);
            name = text8(c2.name, sizeof c2.name);
            vendor = text8(c2.vendor, sizeof c2.vendor);
            version = text8(c2.version, sizeof c2.version);
            subcategories = text8(c2.subCategories, sizeof c2.subCategories);
        } else if (PClassInfo c{}; factory->getClassInfo(i, &c) == kResultOk) {
            std::memcpy(cid, c.cid, 16);
            category = text8(c.category, sizeof c.category);
            // This oldest form has no vendor, version or subcategories, so the factory's vendor
            // stands in below and the features fall back to those of an effect.
            name = text8(c.name, sizeof c.name);
        } else {
            continue;
        }
        // A factory also lists other classes, such as separate edit controllers, which cannot be
        // loaded as a plug-in.
        if (category != kVstAudioEffectClass) continue;
        PluginDescriptor d;
        d.format = plugin::PluginFormat::Vst3;
        d.path = bundle;
        d.id = cid_text(cid);
        d.name = std::move(name);
        d.vendor = vendor.empty() ? factory_vendor : std::move(vendor);
        d.version = std::move(version);
        // The features are derived before the next line moves the text away.
        d.features = features_of(subcategories);
        d.description = std::move(subcategories);
        out.push_back(std::move(d));
    }
    return out;
}

// ---- the adapter ------------------------------------------------------------------------------

struct BusSetup {
    // One entry per bus in the plug-in's own order, buses that stay inactive included: the process
    // call has to describe them all.
    std::vector<int32> inputs, outputs;  // channel counts
    bool sidechain = false;
    // Meaningful only while `sidechain` is true; otherwise it is the number of input buses, which
    // is no valid index.
    int32 sidechain_index = 0;
};

// An arrangement has one bit per speaker, so stereo, with two bits set, counts as 2.
int32 channels_of(SpeakerArrangement a) { return std::popcount(a); }

// Asks for a mono or stereo main input and output, leaves the other buses as they were, and then
// reads back what the processor really took. It must run before the component is activated, as
// create does.
std::expected<BusSetup, std::string> configure_buses(IComponent* component, IAudioProcessor* processor, bool sidechain) {
    const int32 ins = std::clamp(component->getBusCount(kAudio, kInput), 0, 64);
    const int32 outs = std::clamp(component->getBusCount(kAudio, kOutput), 0, 64);
    const int32 events = component->getBusCount(kEvent, kInput);
    if (outs <= 0) return std::unexpected(std::string("the plugin has no audio output"));
    if (ins <= 0 && events <= 0)
        return std::unexpected(std::string("the plugin has neither an audio input nor a note input"));
    const auto read = [&](BusDirection dir, int32 n) {
        // The request has to name every bus, so the current arrangements are the starting point; a
        // bus that does not report one is taken as stereo.
        std::vector<SpeakerArrangement> a(static_cast<std::size_t>(n));
        for (int32 i = 0; i < n; ++i)
            if (processor->getBusArrangement(dir, i, a[i]) != kResultOk) a[i] = SpeakerArr::kStereo;
        return a;
    };
    auto in_arr = read(kInput, ins), out_arr = read(kOutput, outs);
    const auto wanted = [&](BusDirection dir) {
        BusInfo info{};
        // A main bus with 6 channels is asked for as stereo; one with a single channel, or without
        // information, as mono.
        return component->getBusInfo(kAudio, dir, 0, info) != kResultOk || info.channelCount < 2 ? SpeakerArr::kMono
                                                                                                 : SpeakerArr::kStereo;
    };
    if (ins > 0) in_arr[0] = wanted(kInput);
    out_arr[0] = wanted(kOutput);
    // The answer is not used, because a processor may refuse and still settle on something usable:
    // the arrangements read next decide.
    processor->setBusArrangements(in_arr.data(), ins, out_arr.data(), outs);
    BusSetup setup;
    for (int32 i = 0; i < ins; ++i) {
        SpeakerArrangement a = 0;
        setup.inputs.push_back(processor->getBusArrangement(kInput, i, a) == kResultOk ? channels_of(a) : 2);
    }
    for (int32 i = 0; i < outs; ++i) {
        SpeakerArrangement a = 0;
        setup.outputs.push_back(processor->getBusArrangement(kOutput, i, a) == kResultOk ? channels_of(a) : 2);
    }
    const int32 in0 = ins > 0 ? setup.inputs[0] : 0, out0 = setup.outputs[0];
    // Only the main buses are checked: a wider secondary output is acceptable, since it stays
    // inactive.
    if ((ins > 0 && (in0 < 1 || in0 > 2)) || out0 < 1 || out0 > 2)
        return std::unexpected(fmt::format("only mono and stereo plugins are supported ({} in, {} out)", in0, out0));
    setup.sidechain_index = ins;
    // Takes the first auxiliary input with one or two channels. If there is none, the plug-in
    // still loads, only without a sidechain.
    if (sidechain && ins >= 2)
        for (int32 k = 1; k < ins; ++k) {
            BusInfo info{};
            if (component->getBusInfo(kAudio, kInput, k, info) == kResultOk && info.busType == kAux &&
                (setup.inputs[k] == 1 || setup.inputs[k] == 2)) {
                setup.sidechain = true;
                setup.sidechain_index = k;
                break;
            }
        }
    // Just the main buses, the chosen sidechain and the first note input are switched on; the rest
    // are switched off explicitly, because some may be active by default.
    for (int32 i = 0; i < ins; ++i)
        component->activateBus(kAudio, kInput, i, i == 0 || (setup.sidechain && i == setup.sidechain_index));
    for (int32 i = 0; i < outs; ++i) component->activateBus(kAudio, kOutput, i, i == 0);
    for (int32 i = 0, n = component->getBusCount(kEvent, kInput); i < n && i < 64; ++i)
        component->activateBus(kEvent, kInput, i, i == 0);
    for (int32 i = 0, n = component->getBusCount(kEvent, kOutput); i < n && i < 64; ++i)
        component->activateBus(kEvent, kOutput, i, false);
    return setup;
}

// One entry for each of 16 channels and 130 controller numbers, at channel * 130 + number: number
// 64 on channel 2 is entry 324.
constexpr std::size_t kMidiMapSize = 16 * 130;
using MidiMap = std::array<std::atomic<int32>, kMidiMapSize>;

// Fills the whole map, with -1 where the plug-in names no parameter or has no mapping interface.
// The main thread may rebuild it while the audio thread reads; relaxed atomics are enough because
// each entry stands alone.
void build_midi_cc_map(MidiMap& map, IEditController* controller) {
    const auto mapping = controller ? query<IMidiMapping>(controller) : Ref<IMidiMapping>();
    for (std::size_t i = 0; i < kMidiMapSize; ++i) {
        ParamID id = 0;
        const bool ok = mapping && mapping->getMidiControllerAssignment(0, static_cast<int16>(i / 130),
                                                                        static_cast<CtrlNumber>(i % 130), id) == kResultOk;
        map[i].store(ok ? static_cast<int32>(id) : -1, std::memory_order_relaxed);
    }
}

// Whether the controller makes an editor view that embeds in an X11 window: many controllers make
// none on this system, and the window offers an editor only where there is one. The view made to
// ask is let go at once; the editor makes its own.
bool makes_x11_view(IEditController* controller) {
    if (!controller) return false;
    const Ref<IPlugView> view(controller->createView(kEditorViewName));
    return view && view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultTrue;
}

// What the main thread and the audio thread share.
struct Shared {
    std::shared_ptr<plugin::HostBlock> block;
    HandOff<ParamChange, 1024> controller_changes;  // audio thread -> main thread
    std::shared_ptr<EditChannel> edits;              // component handler -> audio thread
    MidiMap midi_map;
    // How many ring entries the processor has had in a block with frames (wraps with the ring's
    // own counts), and whether the main thread waits for that to catch up.
    std::atomic<std::uint32_t> ring_heard{0};
    std::atomic<bool> reader_waiting{false};
    // A request that exactly one side clears: the audio thread by taking it, or resume_audio by
    // withdrawing it when it was not taken in time.
    std::atomic<bool> pause{false};
    // The pause is for a state only: processing stays on, since a processor that starts it again
    // may take that for a new start and end what it sounds (an instrument its voices).
    std::atomic<bool> pause_keeps_processing{false};
    std::atomic<bool> reset_pending{false};
    // The render mode the blocks ask for; the main thread sets the processor up for it.
    std::atomic<bool> wanted_offline{false};
    std::mutex mutex;  // only for the pause handshake, while processing is off, and the waker
    std::condition_variable changed;
    // paused is set by the audio thread once it stands still and resume by the main thread when it
    // may go on; both are read and written under the mutex.
    bool paused = false;
    bool resume = false;
    // Ends the wait of an offline block for a setup that will not come any more once shutdown has
    // begun.
    bool quit = false;
    std::function<void()> wake_main;
};

// For a stepped parameter, the highest plain value: 4 steps mean the values 0 to 4. Zero marks a
// continuous one.
struct StepInfo {
    ParamID id;
    int32 steps;
};

// Handed to the audio thread by value, so that thread has its own references and lists and needs
// nothing from the adapter.
struct AudioSetup {
    Ref<IAudioProcessor> processor;
    std::shared_ptr<Shared> shared;
    BusSetup buses;
    double sample_rate = 48000.0;
    std::uint32_t max_frames = 0;
    std::vector<StepInfo> stepped;   // sorted by id
    std::vector<ParamID> read_only;  // sorted
};

// Turns a plain value into the 0 to 1 range the processor takes. With 4 steps, 2.6 rounds to 3 and
// gives 0.75, and 9 is held at 4 and gives 1.0; a continuous value is only clamped, NaN gives 0.
// The list must be sorted by id, and an id not in it counts as continuous.
ParamValue normalise(const std::vector<StepInfo>& stepped, ParamID id, double v) {
    const auto it = std::ranges::lower_bound(stepped, id, {}, &StepInfo::id);
    if (it != stepped.end() && it->id == id && it->steps > 0) {
        const double r = std::isnan(v) ? 0.0 : std::round(v);
        return std::clamp(r, 0.0, static_cast<double>(it->steps)) / it->steps;
    }
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}


// The buffers of one side of the plug-in (its inputs or its outputs), one per channel of each bus,
// made before the audio loop starts.
struct BusBuffers {
    std::vector<std::vector<float>> storage;
    std::vector<std::vector<float*>> pointers;
    std::vector<AudioBusBuffers> buses;

    // Each level points into the one before: buses into pointers, pointers into storage. A copy
    // would still point into its source, so the audio loop builds each side in place.
    BusBuffers(const std::vector<int32>& counts, std::uint32_t capacity) {
        storage.reserve(256);
        for (int32 channels : counts) {
            std::vector<float*> ptrs;
            for (int32 c = 0; c < channels; ++c) {
                storage.emplace_back(capacity, 0.0f);
                ptrs.push_back(storage.back().data());
            }
            pointers.push_back(std::move(ptrs));
        }
        for (std::size_t b = 0; b < counts.size(); ++b) {
            AudioBusBuffers bus{};
            bus.numChannels = counts[b];
            // The plug-in reads the channel pointers through this array, so shift_buffers can move
            // what it sees without touching the bus itself.
            bus.channelBuffers32 = pointers[b].data();
            buses.push_back(bus);
        }
    }
};

constexpr uint32 kRunning = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                            ProcessContext::kContTimeValid;
// Musical time is valid only for a block with a transport, so these two bits are set and cleared
// apart from the others.
constexpr uint32 kMusic = ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid;
// Cuts beyond these leave the block's last piece longer.
constexpr std::size_t kMaxPieces = 4096;

// The plug-in's audio thread: it waits for a block from the engine, hands the plug-in the block's
// parameters, notes and controllers with its audio, and writes the plug-in's output back. Between
// blocks it keeps the plug-in running on silence now and then and passes on parameter edits.
//
// A change that arrives between blocks goes out at once in a call without frames, which the
// interfaces allow, and again in the next call that has frames: many processors return early on
// an empty call and would never hear it otherwise.
class Vst3AudioLoop {
public:
    // The later members are initialised from setup_, since the parameter has been moved from by
    // then; setup_ therefore has to stay declared before them.
    explicit Vst3AudioLoop(AudioSetup setup)
        : setup_(std::move(setup)), processor_(setup_.processor.get()), shared_(*setup_.shared),
          block_(*shared_.block), view_(block_.view()), inputs_(setup_.buses.inputs, setup_.max_frames),
          outputs_(setup_.buses.outputs, setup_.max_frames), idle_length_(idle_length(setup_)) {
        context_.sampleRate = setup_.sample_rate;
        // Holds until a block brings a transport with its own tempo. The time signature set below
        // stays as it is, and place computes its bars to match.
        context_.tempo = 120.0;
        context_.timeSigNumerator = 4;
        context_.timeSigDenominator = 4;
    }

    // Each pass settles what comes first: quitting, then a pause, then waiting changes, then a
    // block or an idle call. With neither block nor idle call due it goes back to waiting.
    void run() {
        processor_->setProcessing(true);
        for (;;) {
            // The limit lets the loop come round without a block as well, so pauses, edits and
            // idle calls are not held up by an engine that sends nothing.
            block_.wait_request(std::chrono::milliseconds(10));
            if (block_.quit_requested()) break;
            if (shared_.pause.exchange(false)) pause_for_state_load();
            // Changes that wait now join the next call at offset 0, whether that is a block or an
            // idle call.
            take_changes();
            const auto request = block_.take_request();
            // Unlike parameter changes, notes are not repeated in a later call, so none may be
            // left from the one before.
            events_->clear();
            std::uint32_t frames = 0;
            bool ok = false;
            if (request) {
                follow_render_mode(request->offline, request->frames == 0);
                frames = request->frames;
                take_events(*request);
                start_block(*request);
                ok = process_pieces(*request);
            } else if (const auto idle = idle_frames()) {
                frames = *idle;
                ok = process(request, frames);
                take_output_changes();
            } else {
                continue;
            }
            finish(request, frames, ok);
            // Any call has delivered the changes once, so an empty call is not made again for the
            // same ones.
            fresh_changes_ = false;
            // Only a call with frames counts as heard. After an empty call the changes stay for
            // the next one, and ring_heard does not move, so wait_until_heard goes on waiting.
            if (frames > 0) {
                in_changes_->clear();
                shared_.ring_heard.store(ring_taken_, std::memory_order_release);
            }
        }
        processor_->setProcessing(false);
    }

private:
    // About 10 ms of silence, within the buffers.
    static std::uint32_t idle_length(const AudioSetup& setup) {
        const double l = std::trunc(setup.sample_rate * 0.01);
        // At 48000 Hz this gives 480 frames; with room for only 256 it gives 256. It is at least
        // 1, since a call of zero frames would not count as heard.
        const auto n = static_cast<std::uint32_t>(std::clamp(l, 0.0, static_cast<double>(setup.max_frames)));
        return std::max<std::uint32_t>(n, 1);
    }

    // The controller belongs to the main thread, so the value is queued here and applied by
    // mirror_controller_changes.
    void mirror(ParamID id, ParamValue v) { shared_.controller_changes.push_single({id, v}); }

    void zero_sidechain(std::uint32_t frames) {
        if (!setup_.buses.sidechain) return;
        for (float* ch : inputs_.pointers[setup_.buses.sidechain_index]) std::fill_n(ch, frames, 0.0f);
    }

    // The processor is set up for the render mode the blocks ask for before it processes one: an
    // offline block waits for the main thread to do it (an offline render has time); a real-time
    // one is processed at once and the processor returns to real time right after. A block
    // without frames only carries the mode, and is answered in it, with its latency.
    void follow_render_mode(bool offline, bool mode_only) {
        // Works on the change of mode alone, so a run of blocks in the same mode passes through
        // without touching the lock.
        if (offline == asked_offline_) return;
        asked_offline_ = offline;
        shared_.wanted_offline.store(offline, std::memory_order_release);
        std::unique_lock lock(shared_.mutex);
        // The waker is called under the mutex because set_waker replaces it under the same one. It
        // cuts the serve loop's wait short, so that idle finds the new mode soon.
        if (shared_.wake_main) shared_.wake_main();
        if (!offline && !mode_only) return;
        // Waiting releases the mutex, which pause_audio needs to make its request. After 5 seconds
        // without one, the block is processed with the setup as it stands.
        const bool asked = shared_.changed.wait_for(lock, std::chrono::seconds(5),
                                                    [&] { return shared_.pause.load() || shared_.quit; });
        lock.unlock();
        // The pause may have been withdrawn since the wait ended, so it is claimed by exchange. A
        // new setup replaces no values, so the pending changes are kept.
        if (asked && shared_.pause.exchange(false)) pause_for_state_load(false);
    }

    // A state load or a new processing setup on the main thread: processing stays off until it
    // is done. A state replaces the changes taken before it, which are not given again.
    void pause_for_state_load(bool drop_changes = true) {
        if (drop_changes) {
            in_changes_->clear();
            // Dropped changes count as heard, or a reader would wait for values that no call will
            // carry.
            shared_.ring_heard.store(ring_taken_, std::memory_order_release);
        }
        // Read once, so that stopping and starting again below agree even if the flag changes in
        // between.
        const bool keeps_processing = shared_.pause_keeps_processing.load(std::memory_order_acquire);
        if (!keeps_processing) processor_->setProcessing(false);
        std::unique_lock lock(shared_.mutex);
        shared_.paused = true;
        shared_.changed.notify_all();
        // The main thread works on the plug-in during this wait. The limit lets audio go on if the
        // resume never comes.
        shared_.changed.wait_for(lock, std::chrono::seconds(120), [&] { return shared_.resume; });
        shared_.resume = false;
        shared_.paused = false;
        lock.unlock();
        if (!keeps_processing) processor_->setProcessing(true);
        // The pause must not count as time without a block, or an idle stretch of silence could
        // follow it at once.
        last_block_ = std::chrono::steady_clock::now();
    }

    // The parameter changes waiting between blocks: the engine's ring, then the editor's edits.
    // They join those not yet processed with frames.
    void take_changes() {
        while (const auto ring = block_.next_ring_entry()) {
            // Ring entries carry plain values and are normalised here, while the editor's edits
            // below are added as they come. The ring's values are also mirrored, since the
            // controller has not seen them.
            const ParamValue v = normalise(setup_.stepped, ring->id, ring->value);
            in_changes_->add(ring->id, 0, v);
            mirror(ring->id, v);
            fresh_changes_ = true;
        }
        // Only noted here; it is published as ring_heard once a call with frames has carried these
        // entries.
        ring_taken_ = block_.ring_taken();
        ParamChange edit;
        while (shared_.edits->pop(edit)) {
            in_changes_->add(edit.id, 0, edit.value);
            fresh_changes_ = true;
        }
    }

    // The block's notes become events and its controllers (through the plug-in's MIDI mapping)
    // parameter changes at their frames, held for the block's pieces.
    // A block that starts the plug-in afresh first returns every controller it holds moved to rest
    // and ends every note it still holds; the block's own value for such a controller at its
    // first frame (the pedal still down at the new place) follows a frame later.
    void take_events(const plugin::BlockRequest& request) {
        block_changes_->clear();
        block_events_->clear();
        // Zero while the rest values are pushed, so that chases_rest does not compare them with
        // one another.
        rested_ = 0;
        rest_heard_first_ = false;
        if (request.reset) {
            moved_.restore_all([this](std::uint8_t channel, std::uint8_t controller, float value) {
                push_controller(0, channel, controller, value);
            });
            held_.release_all([this](std::uint8_t channel, std::uint8_t key) { push_note(0, channel, key, false, 0.0f); });
            // Moving a value one frame later needs a second frame, so a block of one frame leaves
            // this at 0 and keeps its values where they are.
            if (request.frames > 1) rested_ = block_changes_->used;
        }
        for (std::uint32_t i = 0; i < request.note_count; ++i) {
            const auto n = block_.note_event_at(i);
            push_note(n.frame, n.channel, n.key, n.on, n.velocity);
            // Remembered so that a later fresh start can end the notes still sounding.
            held_.note(n.channel, n.key, n.on);
        }
        for (std::uint32_t i = 0; i < request.controller_count; ++i) {
            const auto c = block_.controller_event_at(i);
            push_controller(c.frame, c.channel, static_cast<std::uint8_t>(std::min<std::uint32_t>(c.number, 255)), c.value);
        }
        for (std::uint32_t i = 0; i < request.param_count; ++i) {
            const auto p = block_.param_event_at(i);
            // Of neighbouring points with the same id only the last is mirrored: the controller
            // needs the value the block ends with, not each step of a ramp.
            if (i + 1 >= request.param_count || block_.param_event_at(i + 1).id != p.id)
                mirror(p.id, normalise(setup_.stepped, p.id, p.value));
        }
    }

    // The parameter points (with their ramps' steps), controllers and notes of the block's frames
    // [from, to) (to its end for the last piece), at offsets from `from`. The points are read from
    // the block for each piece: a piece holds few, the whole block may hold more than a queue.
    void take_piece(const plugin::BlockRequest& request, std::uint32_t from, std::uint32_t to, bool last) {
        // With a cut at 64, a point at 64 belongs to the second piece and gets offset 0 there. The
        // last piece has no upper limit, so a point beyond the block's end is still delivered.
        const auto in_piece = [&](std::int64_t offset) { return offset >= from && (last || offset < to); };
        for (int32 q = 0; q < block_changes_->used; ++q) {
            const ParamQueue& queue = *block_changes_->queues[q];
            for (int32 i = 0; i < queue.count; ++i)
                if (const auto [offset, value] = queue.points[i]; in_piece(offset))
                    in_changes_->add(queue.param_id, offset - static_cast<int32>(from), value);
        }
        each_param_point(block_, request, [&](const ParamPoint& p) {
            if (in_piece(p.frame))
                in_changes_->add(p.id, static_cast<int32>(p.frame - from), normalise(setup_.stepped, p.id, p.value));
        });
        for (int32 i = 0; i < block_events_->count; ++i) {
            // A copy is changed, because the block's list stays in block time for the pieces that
            // follow.
            Event e = block_events_->events[i];
            if (!in_piece(e.sampleOffset)) continue;
            e.sampleOffset -= static_cast<int32>(from);
            events_->push(e);
        }
    }

    // The block in the pieces its parameter changes cut, each call given its frames' changes,
    // events, audio and time; a piece that fails leaves the rest unprocessed.
    bool process_pieces(const plugin::BlockRequest& request) {
        // The starts leave out frame 0, so there is one piece more than cuts: starts at 100 and
        // 300 in 512 frames give 0 to 100, 100 to 300 and 300 to 512.
        const std::size_t cuts = cut_after_rest(piece_starts(block_, request, starts_));
        bool ok = true;
        for (std::size_t k = 0; k <= cuts && ok; ++k) {
            const std::uint32_t from = k == 0 ? 0 : starts_[k - 1];
            const std::uint32_t to = k < cuts ? starts_[k] : request.frames;
            // The first piece keeps the changes taken before the block. Later ones start empty, or
            // the plug-in would hear earlier changes and notes again.
            if (k > 0) {
                in_changes_->clear();
                events_->clear();
            }
            take_piece(request, from, to, k == cuts);
            place(block_position_ + from);
            // The buffers are moved to the piece for the call and back right after it, because
            // finish and the idle call count on them starting at frame 0.
            shift_buffers(from);
            ok = process(request, to - from);
            shift_buffers(-static_cast<std::ptrdiff_t>(from));
            take_output_changes();
        }
        return ok;
    }

    // The first frame of a block that gives a controller its rest value and then its own is a
    // call of its own: in one call, a plug-in that takes one value per call could hear the notes
    // ended there with the later value (held on by the pedal put back down).
    std::size_t cut_after_rest(std::size_t cuts) noexcept {
        // Nothing is added when no value was moved to frame 1, when a cut is already there, or
        // when the list is full.
        if (!rest_heard_first_ || (cuts > 0 && starts_[0] == 1) || cuts >= starts_.size()) return cuts;
        // Moves the cuts one place up, starting from the last because the ranges overlap: 100, 300
        // becomes 1, 100, 300.
        std::copy_backward(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(cuts),
                           starts_.begin() + static_cast<std::ptrdiff_t>(cuts + 1));
        starts_[0] = 1;
        return cuts + 1;
    }

    void shift_buffers(std::ptrdiff_t frames) noexcept {
        for (BusBuffers* side : {&inputs_, &outputs_})
            for (auto& bus : side->pointers)
                for (float*& channel : bus) channel += frames;
    }

    // A controller reaches the plug-in as the parameter its MIDI mapping names, if any.
    void push_controller(std::uint32_t frame, std::uint8_t channel, std::uint8_t controller, float value) {
        // The mask and the cap keep the index inside the map: at most 15 * 130 + 129 = 2079, the
        // last of 2080 entries.
        const int32 id = shared_.midi_map[(channel & 15) * 130 + std::min<std::uint32_t>(controller, 129)].load(
            std::memory_order_relaxed);
        // A controller without a parameter is not recorded in moved_ either, so a fresh start has
        // nothing to return for it.
        if (id == -1) return;
        moved_.control(channel, controller, value);
        const ParamValue v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
        // A pedal given its rest value 0.0 and then 1.0 at frame 0 has the 1.0 moved to frame 1,
        // and cut_after_rest makes frame 0 a call of its own.
        if (frame == 0 && chases_rest(static_cast<ParamID>(id), v)) {
            frame = 1;
            rest_heard_first_ = true;
        }
        block_changes_->add(static_cast<ParamID>(id), static_cast<int32>(frame), v);
        mirror(static_cast<ParamID>(id), v);
    }

    // Whether `v` at a fresh start's first frame would replace the rest value its parameter was
    // just given there: the queue cannot order two points at one offset, and the ended notes
    // must be heard with the rest value (the pedal up), so the new value goes a frame later.
    bool chases_rest(ParamID id, ParamValue v) const noexcept {
        // The rest values were pushed into a cleared list, so they fill its first rested_ queues.
        // An equal value needs no delay, as it changes nothing.
        for (int32 q = 0; q < rested_; ++q)
            if (const ParamQueue& queue = *block_changes_->queues[q]; queue.param_id == id)
                return queue.count > 0 && queue.points[0].first == 0 && !(queue.points[0].second == v);
        return false;
    }

    void push_note(std::uint32_t frame, std::uint8_t channel, std::uint8_t key, bool on, float velocity) {
        Event e{};
        e.busIndex = 0;
        e.sampleOffset = static_cast<int32>(frame);
        if (on) {
            e.type = Event::kNoteOnEvent;
            // The fields are channel, pitch, tuning, velocity, length and note id; a note-off
            // orders them differently. An id of -1 means there is none, so the plug-in matches the
            // two by channel and pitch.
            e.noteOn = {static_cast<int16>(channel), static_cast<int16>(key), 0.0f, velocity, 0, -1};
        } else {
            e.type = Event::kNoteOffEvent;
            e.noteOff = {static_cast<int16>(channel), static_cast<int16>(key), velocity, -1, 0.0f};
        }
        block_events_->push(e);
    }

    // Without a block: after 250 ms without one the plug-in gets a stretch of silence, stopped,
    // with the changes not yet heard; sooner when the main thread waits to read them back, and no
    // block came for 50 ms (engines send theirs far more often while they play). New changes alone
    // go out in an empty call. Nothing when none of these is due.
    std::optional<std::uint32_t> idle_frames() {
        // Measured from the last block or pause, not from the last idle call: once 250 ms have
        // passed, each further pass gives another stretch until a block arrives.
        const auto quiet = std::chrono::steady_clock::now() - last_block_;
        const bool waited_for = in_changes_->used > 0 && shared_.reader_waiting.load(std::memory_order_relaxed) &&
                                quiet >= std::chrono::milliseconds(50);
        std::uint32_t frames = 0;
        if (quiet >= std::chrono::milliseconds(250) || waited_for) {
            for (auto& bus : inputs_.pointers)
                for (float* ch : bus) std::fill_n(ch, idle_length_, 0.0f);
            frames = idle_length_;
            context_.state = kRunning & ~ProcessContext::kPlaying;
        } else if (fresh_changes_) {
            context_.state = kRunning;
        } else {
            return std::nullopt;
        }
        zero_sidechain(frames);
        context_.state &= ~kMusic;
        // Without a block the plug-in's own frame count serves as the time, so it goes on evenly
        // over the idle calls.
        context_.projectTimeSamples = context_.continousTimeSamples = static_cast<TSamples>(counter_);
        return frames;
    }

    // A block from the engine: its audio into the main and sidechain inputs, its transport into
    // the context.
    void start_block(const plugin::BlockRequest& request) {
        // Keeps idle_frames quiet while the engine sends blocks.
        last_block_ = std::chrono::steady_clock::now();
        context_.state = kRunning;
        // Done before the first piece is processed, so the notes ended and the controllers
        // returned by take_events reach a processor that has just been restarted.
        if (request.reset) {
            // The plug-in forgets its tails and voices.
            processor_->setProcessing(false);
            processor_->setProcessing(true);
        }
        const std::uint32_t frames = request.frames;
        // A plug-in fed by notes alone may have no audio input.
        if (!setup_.buses.inputs.empty()) copy_in(inputs_.pointers[0], 0, frames);
        if (setup_.buses.sidechain) {
            // An active sidechain is still read by the plug-in when the block has none, so it gets
            // silence instead of the audio of an earlier block.
            if (!block_.sidechain_present()) zero_sidechain(frames);
            else copy_in(inputs_.pointers[setup_.buses.sidechain_index], 4, frames);
        }
        if (const auto t = block_.transport()) {
            context_.state |= kMusic;
            context_.tempo = t->tempo;
            block_position_ = t->position;
        } else {
            context_.state &= ~kMusic;
            // Without a transport the block starts where the last call ended.
            block_position_ = counter_;
        }
    }

    // The context's time at `position`, in music too when the block carries a transport.
    void place(std::uint64_t position) {
        context_.projectTimeSamples = context_.continousTimeSamples = static_cast<TSamples>(position);
        if ((context_.state & kMusic) == 0) return;
        context_.projectTimeMusic = static_cast<double>(position) / setup_.sample_rate * context_.tempo / 60.0;
        context_.barPositionMusic = std::floor(context_.projectTimeMusic * 0.25) * 4.0;
    }

    // The block's stereo pair from `plane` into a bus: as it is, or its mean into a mono bus.
    void copy_in(const std::vector<float*>& bus, int plane, std::uint32_t frames) {
        if (bus.size() == 1) {
            for (std::uint32_t i = 0; i < frames; ++i) bus[0][i] = (view_.plane(plane)[i] + view_.plane(plane + 1)[i]) * 0.5f;
        } else if (bus.size() >= 2) {
            std::copy_n(view_.plane(plane), frames, bus[0]);
            std::copy_n(view_.plane(plane + 1), frames, bus[1]);
        }
    }

    // Makes one call with whatever the change and event lists hold at that moment. The request
    // only decides the mode; without one the call is real time.
    bool process(const std::optional<plugin::BlockRequest>& request, std::uint32_t frames) {
        // Cleared for each call, so take_output_changes sees what this call alone reported.
        out_changes_->clear();
        ProcessData data{};
        data.processMode = request && request->offline ? kOffline : kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = static_cast<int32>(frames);
        data.numInputs = static_cast<int32>(inputs_.buses.size());
        data.numOutputs = static_cast<int32>(outputs_.buses.size());
        data.inputs = inputs_.buses.empty() ? nullptr : inputs_.buses.data();
        data.outputs = outputs_.buses.data();
        data.inputParameterChanges = in_changes_.get();
        data.outputParameterChanges = out_changes_.get();
        data.inputEvents = events_.get();
        data.outputEvents = events_.get();
        data.processContext = &context_;
        return processor_->process(data) == kResultOk;
    }

    // What the plug-in changed itself goes to the main thread; a change to a parameter that is
    // not read-only marks the state as changed.
    void take_output_changes() {
        for (int32 q = 0; q < out_changes_->used; ++q) {
            const ParamQueue& queue = *out_changes_->queues[q];
            if (queue.count == 0) continue;
            // The last point of a queue is the value at the end of the call, which is what the
            // controller should show.
            mirror(queue.param_id, queue.points[queue.count - 1].second);
            // A meter, being read-only, moves without anything to save. The search relies on
            // create having sorted the list.
            if (!std::ranges::binary_search(setup_.read_only, queue.param_id)) block_.mark_state_dirty();
        }
    }

    // The output back into the block (the input as it came when the plug-in failed), and the
    // time moved on.
    void finish(const std::optional<plugin::BlockRequest>& request, std::uint32_t frames, bool ok) {
        if (request) {
            if (!ok) {
                std::copy_n(view_.plane(0), frames, view_.plane(2));
                std::copy_n(view_.plane(1), frames, view_.plane(3));
            } else {
                const auto& main = outputs_.pointers[0];
                std::copy_n(main[0], frames, view_.plane(2));
                std::copy_n(main.size() >= 2 ? main[1] : main[0], frames, view_.plane(3));
            }
            // Comes after the copies, since the engine may read the output planes as soon as the
            // request is complete.
            block_.complete_request(request->sequence, ok);
        }
        counter_ += frames;
    }

    // Keeps the processor and the shared state alive for the pointer and references declared after
    // it.
    AudioSetup setup_;
    IAudioProcessor* processor_;
    Shared& shared_;
    plugin::HostBlock& block_;
    const plugin::block::View view_;
    BusBuffers inputs_, outputs_;
    const std::uint32_t idle_length_;
    Ref<ParamChanges> in_changes_{new ParamChanges}, out_changes_{new ParamChanges};
    Ref<EventList> events_{new EventList};
    // The block's controllers and notes, from which each piece takes its own.
    Ref<ParamChanges> block_changes_{new ParamChanges};
    Ref<EventList> block_events_{new EventList};
    // Allocated at its full size up front, so that cutting a block allocates nothing on the audio
    // thread.
    std::vector<std::uint32_t> starts_ = std::vector<std::uint32_t>(kMaxPieces);
    // The time of the current block's first frame: the transport's position, or counter_ without
    // one.
    std::uint64_t block_position_ = 0;
    // In a block that starts the plug-in afresh: how many of block_changes_' first queues hold
    // the rest values given back, and whether a value chasing one of them goes a frame later.
    int32 rested_ = 0;
    bool rest_heard_first_ = false;
    graph::HeldNotes held_;
    graph::MovedControllers moved_;
    ProcessContext context_{};
    // The frames given to the plug-in so far, idle stretches included.
    std::uint64_t counter_ = 0;
    std::chrono::steady_clock::time_point last_block_ = std::chrono::steady_clock::now();
    bool fresh_changes_ = false;
    bool asked_offline_ = false;  // taken since the last call
    // How far the ring has been emptied; ahead of ring_heard while changes still wait for a call
    // with frames.
    std::uint32_t ring_taken_ = 0;
};

// The loop is built on the audio thread itself, with its buffers and lists made before run starts.
void vst3_audio_thread(AudioSetup setup) {
    core::set_current_thread_name("plugin-audio");
    raise_audio_thread_priority();
    Vst3AudioLoop(std::move(setup)).run();
}

// Adapts a plug-in view to what the window code expects. It borrows both pointers, so open_editor
// and idle can make one on the spot; the view and frame have to outlive it.
class Vst3EditorView final : public EditorView {
public:
    Vst3EditorView(IPlugView* view, PlugFrame* frame) : view_(view), frame_(frame) {}
    void set_scale(double scale) override {
        if (auto s = query<IPlugViewContentScaleSupport>(view_)) s->setContentScaleFactor(static_cast<float>(scale));
    }
    bool can_resize() override { return view_->canResize() == kResultTrue; }
    std::optional<EditorSize> get_size() override {
        ViewRect r{};
        // An empty or failed size counts as unknown, and create_editor_window then uses its
        // default size.
        if (view_->getSize(&r) != kResultOk || r.getWidth() <= 0 || r.getHeight() <= 0) return std::nullopt;
        return EditorSize{static_cast<std::uint32_t>(r.getWidth()), static_cast<std::uint32_t>(r.getHeight())};
    }
    std::expected<void, std::string> attach(unsigned long window) override {
        frame_->set_window(window);
        // The frame is set before attaching, because a plug-in may ask for another size while it
        // attaches. It is taken back if the view refuses, as the frame is released after that.
        view_->setFrame(frame_);
        if (view_->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) == kResultOk) return {};
        view_->setFrame(nullptr);
        return std::unexpected(std::string("the plugin refused the editor window"));
    }
    EditorSize check_size(std::uint32_t width, std::uint32_t height) override {
        // The cap keeps each side within the range of int32, so a huge request cannot turn
        // negative in the cast.
        ViewRect r{0, 0, static_cast<int32>(std::min(width, 1u << 20)), static_cast<int32>(std::min(height, 1u << 20))};
        // A view that does not answer leaves the wanted size as it is; an answer is raised to at
        // least 1 by 1.
        if (view_->checkSizeConstraint(&r) != kResultOk) return {width, height};
        return {static_cast<std::uint32_t>(std::max(1, r.getWidth())), static_cast<std::uint32_t>(std::max(1, r.getHeight()))};
    }
    void set_size(std::uint32_t width, std::uint32_t height) override {
        ViewRect r{0, 0, static_cast<int32>(std::min(width, 1u << 20)), static_cast<int32>(std::min(height, 1u << 20))};
        view_->onSize(&r);
    }

private:
    IPlugView* view_;
    PlugFrame* frame_;
};

class Vst3Adapter final : public HostedPlugin {
public:
    ~Vst3Adapter() override {
        if (audio_thread_.joinable()) {
            // shutdown never ran (the serve loop ended on a failed write) and the process ends right
            // after: the running audio thread keeps everything it may still touch.
            audio_thread_.detach();
            (void)processor_.detach();
            (void)component_.detach();
            (void)controller_.detach();
            (void)handler_.detach();
            (void)host_app_.detach();
            (void)new std::shared_ptr<Vst3Module>(std::move(module_));
            (void)new std::shared_ptr<Shared>(std::move(shared_));
            return;
        }
        // After a normal shutdown, or when creation failed before the thread started, the objects
        // are released while the module that holds their code is still loaded.
        close_editor();
        connection_.first.reset();
        connection_.second.reset();
        controller_.reset();
        processor_.reset();
        component_.reset();
        handler_.reset();
        host_app_.reset();
        run_loop_.reset();
        // The module goes last, after every object made from it.
    }

    std::expected<void, std::string> create(const std::filesystem::path& bundle, const std::string& plugin_id,
                                            std::uint32_t sample_rate, std::uint32_t max_frames,
                                            std::shared_ptr<plugin::HostBlock> block, bool sidechain);

    const LoadedPlugin& loaded_info() const override { return info_; }

    // Reads the values after the processor has heard the client's changes and the controller has
    // been given the waiting ones, so a value just set is already in the answer. Without a
    // controller the list is empty.
    std::vector<ParamInfo> params(const std::optional<std::vector<std::uint32_t>>& filter) override {
        std::vector<ParamInfo> list;
        if (!controller_) return list;
        wait_until_heard();
        mirror_controller_changes();
        std::lock_guard lock(tracker_->mutex);
        const int32 count = std::min(controller_->getParameterCount(), static_cast<int32>(kMaxParams));
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo pi{};
            if (controller_->getParameterInfo(i, pi) != kResultOk) continue;
            if (filter && std::ranges::find(*filter, pi.id) == filter->end()) continue;
            const int32 n = pi.stepCount;
            ParamInfo p;
            p.id = pi.id;
            p.name = text16(pi.title, 128);
            p.min = 0.0;
            p.max = n > 0 ? n : 1.0;
            // The reverse of normalise for n steps. With 4 steps, 0.75 * 5 = 3.75 gives 3; 1.0
            // would give 5 and is held at 4.
            const auto steps = [n](double v) { return std::min(std::floor(v * (n + 1)), static_cast<double>(n)); };
            p.default_value = n > 0 ? steps(pi.defaultNormalizedValue) : pi.defaultNormalizedValue;
            const double v = controller_->getParamNormalized(pi.id);
            p.value = n > 0 ? steps(v) : v;
            p.stepped = n > 0;
            p.automatable = (pi.flags & ParameterInfo::kCanAutomate) != 0;
            p.hidden = (pi.flags & ParameterInfo::kIsHidden) != 0;
            p.read_only = (pi.flags & ParameterInfo::kIsReadOnly) != 0;
            p.text = value_text(pi.id, text16(pi.units, 128), v);
            // Erasing reports an edit once and then forgets it; a parameter still in a gesture is
            // reported in each answer.
            p.edited = tracker_->edited.erase(pi.id) > 0 || tracker_->gestures.contains(pi.id);
            list.push_back(std::move(p));
        }
        return list;
    }

    // Asks for the texts directly and checks whether the plug-in really answered for the values
    // given. If each text equals the current one although the values differ, each value is set in
    // the controller for a moment and asked for again.
    std::vector<std::optional<std::string>> param_texts(std::uint32_t id, const std::vector<double>& values) override {
        if (!controller_) return std::vector<std::optional<std::string>>(values.size());
        const int32 n = steps_of(id);
        const std::string units = units_of(id);
        std::vector<double> normalised;
        for (double v : values) normalised.push_back(n >= 1 ? normalise({{id, n}}, id, v) : normalise({}, id, v));
        std::vector<std::optional<std::string>> first;
        for (double v : normalised) first.push_back(value_text(id, units, v));
        const double current = controller_->getParamNormalized(id);
        const auto current_text = value_text(id, units, current);
        // Equal texts prove nothing when the values are all the current one, so the first answers
        // are kept then, as they are when one is missing or different.
        const bool all_current = std::ranges::all_of(normalised, [&](double v) { return v == current; });
        const bool differs = std::ranges::any_of(first, [&](const auto& t) { return !t || t != current_text; });
        if (all_current || !current_text || differs) return first;
        // Every text equals the current one: a plug-in that answers for its current value only.
        std::vector<std::optional<std::string>> second;
        for (double v : normalised) {
            controller_->setParamNormalized(id, v);
            second.push_back(value_text(id, units, v));
        }
        // The second round has moved the controller, so the value it had before is put back.
        controller_->setParamNormalized(id, current);
        return second;
    }

    std::optional<double> param_from_text(std::uint32_t id, const std::string& text) override {
        if (!controller_) return std::nullopt;
        const int32 n = steps_of(id);
        std::u16string wide = to_utf16(text);
        // The plug-in gets only a pointer, so the text needs a terminator.
        wide.push_back(u'\0');
        ParamValue value = 0.0;
        // A number that is not finite is refused here, since clamping would let NaN through.
        if (controller_->getParamValueByString(id, wide.data(), value) != kResultOk || !std::isfinite(value))
            return std::nullopt;
        const double v = std::clamp(value, 0.0, 1.0);
        return n > 0 ? std::min(std::floor(v * (n + 1)), static_cast<double>(n)) : v;
    }

    // Stores the component's and the controller's state in one blob. A component that cannot save
    // fails the request; a controller that writes nothing leaves an empty second part.
    Response save_state() override {
        wait_until_heard();
        mirror_controller_changes();
        Ref<MemoryStream> component_state(new MemoryStream), controller_state(new MemoryStream);
        if (component_->getState(component_state.get()) != kResultOk)
            return responses::Error{"the plugin could not save its state"};
        if (controller_) controller_->getState(controller_state.get());
        const auto& a = component_state->data;
        const auto& b = controller_state->data;
        // The layout is a four-byte tag, a length, the component's bytes, a length and the
        // controller's bytes, 12 bytes more than the two parts. Lengths are little-endian: 300 is
        // written as 2C 01 00 00.
        std::vector<std::uint8_t> blob{'P', 'V', '3', 'S'};
        const auto put = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put(static_cast<std::uint32_t>(a.size()));
        blob.insert(blob.end(), a.begin(), a.end());
        put(static_cast<std::uint32_t>(b.size()));
        blob.insert(blob.end(), b.begin(), b.end());
        return responses::State{std::move(blob)};
    }

    Response load_state(const std::vector<std::uint8_t>& bytes) override {
        const auto u32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
            // The length is returned in 64 bits, so that adding offsets to it below cannot wrap
            // round.
            return std::uint64_t{v};
        };
        // Each test makes the next read valid: 8 bytes before the first length, 12 plus that
        // length before the second. With parts of 300 and 20 bytes the second length lies at 308,
        // and at least 332 bytes are needed.
        if (bytes.size() < 8 || std::memcmp(bytes.data(), "PV3S", 4) != 0 || bytes.size() < 12 + u32(4) ||
            bytes.size() < 12 + u32(4) + u32(8 + u32(4)))
            return responses::Error{"not a VST3 state saved by Sonavel"};
        const std::uint64_t l1 = u32(4), l2 = u32(8 + l1);
        Ref<MemoryStream> first(new MemoryStream({bytes.begin() + 8, bytes.begin() + 8 + static_cast<std::ptrdiff_t>(l1)}));
        Ref<MemoryStream> second(new MemoryStream({bytes.begin() + 12 + static_cast<std::ptrdiff_t>(l1),
                                                   bytes.begin() + 12 + static_cast<std::ptrdiff_t>(l1 + l2)}));
        // The processor stands still while its state is replaced, but stays in processing, for the
        // reason given in Shared.
        pause_audio(true);
        const tresult r = component_->setState(first.get());
        if (r == kResultOk && controller_) {
            // The component has read the stream to some point, so it is rewound before the
            // controller reads the same bytes.
            first->position = 0;
            controller_->setComponentState(first.get());
            if (l2 > 0) controller_->setState(second.get());
        }
        // Runs before the result is looked at, so a rejected state does not leave the audio thread
        // waiting.
        resume_audio();
        if (r != kResultOk) return responses::Error{"the plugin rejected the state"};
        // A different state can mean a different latency.
        shared_->block->set_latency(processor_->getLatencySamples());
        return responses::Done{};
    }

    Response open_editor(const std::string& title, std::optional<std::uint64_t> owner, bool hidden) override {
        // There is at most one editor window. A second request shows a hidden one, and a hidden
        // request leaves an open one as it is.
        if (window_) {
            if (!hidden) show_editor_window(*window_);
            return responses::Done{};
        }
        if (!controller_ || !info_.has_editor) return responses::Error{"the plugin has no editor the host can show"};
        Ref<IPlugView> view(controller_->createView(kEditorViewName));
        if (!view) return responses::Error{"the plugin has no editor"};
        if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return responses::Error{"the plugin's editor does not support X11"};
        Ref<PlugFrame> frame(new PlugFrame(0, run_loop_));
        Vst3EditorView editor(view.get(), frame.get());
        auto window = create_editor_window(editor, title, owner, hidden);
        if (!window) return responses::Error{window.error()};
        // Stored only once the window stands, so after a failure the adapter holds no editor and
        // the locals release theirs.
        view_ = std::move(view);
        frame_ = std::move(frame);
        window_ = *window;
        return responses::Done{};
    }

    void close_editor() override {
        if (!window_) return;
        if (view_) {
            // The view leaves the window before the window is destroyed, and lets go of the frame
            // before that is released.
            view_->removed();
            view_->setFrame(nullptr);
        }
        view_.reset();
        frame_.reset();
        destroy_editor_window(*window_);
        window_.reset();
    }

    responses::Editor editor_state() override {
        if (!window_) return {false, 0, 0};
        const EditorSize size = client_size(*window_);
        return {true, size.width, size.height};
    }

    void set_waker(std::function<void()> wake) override {
        std::lock_guard lock(shared_->mutex);
        shared_->wake_main = std::move(wake);
    }

    // One round of main-thread work between requests. It returns 5 ms while an editor is open, so
    // its events are handled promptly, and 50 ms otherwise.
    std::chrono::nanoseconds idle() override {
        mirror_controller_changes();
        if (const bool offline = shared_->wanted_offline.load(std::memory_order_acquire); offline != offline_applied_)
            set_up_processing(offline);
        // Taken by exchange, so a flag raised meanwhile by another call is kept for the next round
        // instead of being lost.
        const int32 flags = handler_ ? handler_->pending_restart.exchange(0) : 0;
        if (flags & kMidiCCAssignmentChanged) build_midi_cc_map(shared_->midi_map, controller_.get());
        // The latency is read in this round and the three after it, so a value that settles a
        // little later is still picked up.
        if (flags & kLatencyChanged) latency_recheck_ = 4;
        if (latency_recheck_ > 0) {
            --latency_recheck_;
            shared_->block->set_latency(processor_->getLatencySamples());
        }
        if (run_loop_) run_loop_->service();
        if (window_ && view_) {
            Vst3EditorView editor(view_.get(), frame_.get());
            // False means that the user closed the window or that it is gone; either way the view
            // and frame have to go too.
            if (!pump_editor_events(*window_, editor)) close_editor();
        }
        return window_ ? std::chrono::nanoseconds(kIdleWithEditor) : std::chrono::nanoseconds(kIdleWithoutEditor);
    }

    // Undoes create in reverse. The audio thread is joined before the component is deactivated,
    // because it ends processing itself as the last step of run.
    void shutdown() override {
        close_editor();
        {
            std::lock_guard lock(shared_->mutex);
            // Frees an audio thread that waits in follow_render_mode, which would otherwise delay
            // the join by up to 5 seconds.
            shared_->quit = true;
            shared_->changed.notify_all();
        }
        shared_->block->request_quit();
        if (audio_thread_.joinable()) audio_thread_.join();
        component_->setActive(false);
        if (connection_.first && connection_.second) {
            connection_.first->disconnect(connection_.second.get());
            connection_.second->disconnect(connection_.first.get());
        }
        connection_.second.reset();
        connection_.first.reset();
        if (controller_) {
            controller_->setComponentHandler(nullptr);
            // A controller that is the component itself is terminated along with the component
            // below; terminating it here too would do it twice.
            if (controller_separate_) controller_->terminate();
            controller_.reset();
        }
        component_->terminate();
    }

private:
    // Values the client set before its request are read back, and saved, as the processor has
    // them: some plug-ins answer for the processor, which takes a change only in a block with
    // frames. The audio thread runs one soon; a plug-in that hangs costs the wait, not the answer.
    void wait_until_heard() {
        // Read once: changes written after this point do not prolong the wait.
        const std::uint32_t written = shared_->block->ring_written();
        const auto heard = [&] {
            // The counts wrap, so the difference is read as signed. Heard 5 of 7 gives -2 and
            // waits; heard 2 with 0xFFFFFFFE written gives 4 and is done.
            return static_cast<std::int32_t>(shared_->ring_heard.load(std::memory_order_acquire) - written) >= 0;
        };
        if (heard()) return;
        shared_->reader_waiting.store(true, std::memory_order_relaxed);
        shared_->block->wake_audio_thread();
        // Far past the 50 ms the audio thread takes at most, also on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!heard() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        shared_->reader_waiting.store(false, std::memory_order_relaxed);
    }
    // A processor is set up for offline or real-time processing while it is inactive.
    void set_up_processing(bool offline) {
        pause_audio();
        bool paused = false;
        {
            std::lock_guard lock(shared_->mutex);
            paused = shared_->paused;
        }
        // If the audio thread did not stop in time, nothing is changed and offline_applied_ keeps
        // its value, so the next idle tries again.
        if (paused) {
            component_->setActive(false);
            ProcessSetup setup{offline ? kOffline : kRealtime, kSample32, static_cast<int32>(max_frames_), sample_rate_};
            if (processor_->setupProcessing(setup) != kResultOk)
                std::fputs("the plugin rejected the processing setup\n", stderr);
            component_->setActive(true);
            shared_->block->set_latency(processor_->getLatencySamples());
            // Set even after a rejected setup, so that idle does not stop the audio again in each
            // round for the same mode.
            offline_applied_ = offline;
        }
        resume_audio();
    }
    void mirror_controller_changes() {
        ParamChange c;
        // Emptied even without a controller, so that the queue cannot fill up with values nobody
        // takes.
        while (shared_->controller_changes.pop(c))
            if (controller_) controller_->setParamNormalized(c.id, c.value);
    }
    // A unit is added after a space, so "3.0" with dB becomes "3.0 dB". The callers make sure that
    // there is a controller.
    std::optional<std::string> value_text(ParamID id, const std::string& units, double v) {
        String128 text{};
        if (controller_->getParamStringByValue(id, v, text) != kResultOk) return std::nullopt;
        std::string out = text16(text, 128);
        if (!units.empty()) out += " " + units;
        return out;
    }
    // Uses the list made at load time, in which the maximum of a stepped parameter is its number
    // of steps; 0 stands for a continuous or unknown one.
    int32 steps_of(ParamID id) const {
        const auto it = std::ranges::find_if(info_.params, [id](const ParamInfo& p) { return p.id == id && p.stepped; });
        return it == info_.params.end() ? 0 : core::saturating_cast<int32>(it->max);
    }
    // The interface finds parameters by index, not by id, so they are searched in turn; an unknown
    // id has no unit.
    std::string units_of(ParamID id) {
        const int32 count = std::min(controller_->getParameterCount(), static_cast<int32>(kMaxParams));
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo pi{};
            if (controller_->getParameterInfo(i, pi) == kResultOk && pi.id == id) return text16(pi.units, 128);
        }
        return {};
    }
    // Asks the audio thread to stop and waits up to 2 seconds for it to say so. Each call needs a
    // resume_audio after it, even when that time ran out.
    void pause_audio(bool keep_processing = false) {
        std::unique_lock lock(shared_->mutex);
        // Clears what an earlier pause may have left, which would end this one at once.
        shared_->resume = false;
        // Stored before the request itself, so that the audio thread finds the right value when it
        // takes the pause.
        shared_->pause_keeps_processing.store(keep_processing, std::memory_order_release);
        shared_->pause = true;
        shared_->changed.notify_all();
        shared_->block->wake_audio_thread();
        shared_->changed.wait_for(lock, std::chrono::seconds(2), [&] { return shared_->paused; });
    }
    void resume_audio() {
        std::lock_guard lock(shared_->mutex);
        // Still set means the audio thread never took the request, so it is simply withdrawn.
        // Otherwise that thread is waiting or about to wait, and needs resume.
        if (!shared_->pause.exchange(false)) {
            shared_->resume = true;
            shared_->changed.notify_all();
        }
    }

    static constexpr std::uint32_t kMaxParams = 1u << 16;

    std::shared_ptr<Vst3Module> module_;  // declared first: unloaded last
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<EditTracker> tracker_ = std::make_shared<EditTracker>();
    Ref<RunLoop> run_loop_;
    Ref<HostApplication> host_app_;
    Ref<ComponentHandler> handler_;
    Ref<IComponent> component_;
    Ref<IAudioProcessor> processor_;
    Ref<IEditController> controller_;
    // True when the controller is an object of its own, with its own initialise, connect and
    // terminate.
    bool controller_separate_ = false;
    std::pair<Ref<IConnectionPoint>, Ref<IConnectionPoint>> connection_;
    LoadedPlugin info_;
    std::thread audio_thread_;
    int latency_recheck_ = 0;
    double sample_rate_ = 48000.0;
    std::uint32_t max_frames_ = 0;
    bool offline_applied_ = false;
    // These three are set together by open_editor and cleared together by close_editor.
    Ref<IPlugView> view_;
    Ref<PlugFrame> frame_;
    std::optional<EditorWindow> window_;
};

// Brings the plug-in up in the order VST3 asks for: initialise, connect, arrange buses, set up,
// activate. An error can leave the adapter half built; it is then good only for being destroyed.
std::expected<void, std::string> Vst3Adapter::create(const std::filesystem::path& bundle, const std::string& plugin_id,
                                                     std::uint32_t sample_rate, std::uint32_t max_frames,
                                                     std::shared_ptr<plugin::HostBlock> block, bool sidechain) {
    const auto cid = parse_cid(plugin_id);
    if (!cid) return std::unexpected(std::string("not a VST3 class ID"));
    auto module = Vst3Module::load(bundle);
    if (!module) return std::unexpected(module.error());
    module_ = *module;
    auto classes = list_vst3_classes(*module_, bundle);
    // The class must be among the listed audio effects, so an id that belongs to another kind of
    // class is refused here.
    const auto match = std::ranges::find(classes, plugin_id, &PluginDescriptor::id);
    if (match == classes.end())
        return std::unexpected(fmt::format("{} has no plugin {}", core::display_path(bundle), plugin_id));

    run_loop_ = Ref<RunLoop>(new RunLoop);
    host_app_ = Ref<HostApplication>(new HostApplication(run_loop_));
    void* made = nullptr;
    const tresult created = module_->factory()->createInstance(cid->data(), IComponent::iid.bytes, &made);
    if (created != kResultOk || !made) return std::unexpected(fmt::format("the plugin could not create its object ({})", created));
    component_ = Ref<IComponent>(static_cast<IComponent*>(made));
    if (component_->initialize(host_app_.get()) != kResultOk) {
        component_.reset();
        return std::unexpected(std::string("the plugin failed to initialise"));
    }

    // A component may also be its own controller, so it is asked first; only without that answer
    // is a separate object made from the class it names.
    controller_ = query<IEditController>(component_.get());
    if (!controller_) {
        controller_separate_ = true;
        TUID controller_cid{};
        void* c = nullptr;
        if (component_->getControllerClassId(controller_cid) == kResultOk &&
            module_->factory()->createInstance(controller_cid, IEditController::iid.bytes, &c) == kResultOk && c) {
            controller_ = Ref<IEditController>(static_cast<IEditController*>(c));
            // A controller that fails to initialise is let go and loading goes on: the plug-in
            // still processes, without parameters or an editor.
            if (controller_->initialize(host_app_.get()) != kResultOk) controller_.reset();
        }
    }

    shared_ = std::make_shared<Shared>();
    shared_->block = block;
    shared_->edits = std::make_shared<EditChannel>();
    handler_ = Ref<ComponentHandler>(new ComponentHandler(block, shared_->edits, tracker_));
    if (controller_) {
        controller_->setComponentHandler(handler_.get());
        if (controller_separate_) {
            auto a = query<IConnectionPoint>(component_.get());
            auto b = query<IConnectionPoint>(controller_.get());
            // Both halves must offer a connection point, and each is told about the other;
            // shutdown undoes both.
            if (a && b) {
                a->connect(b.get());
                b->connect(a.get());
                connection_ = {std::move(a), std::move(b)};
            }
        }
        // A new controller knows nothing of the component's values, so it gets the component's
        // state, rewound to the start after writing.
        Ref<MemoryStream> state(new MemoryStream);
        if (component_->getState(state.get()) == kResultOk) {
            state->position = 0;
            controller_->setComponentState(state.get());
        }
    }

    processor_ = query<IAudioProcessor>(component_.get());
    if (!processor_) return std::unexpected(std::string("the plugin is not an audio processor"));
    auto buses = configure_buses(component_.get(), processor_.get(), sidechain);
    if (!buses) return std::unexpected(buses.error());
    if (processor_->canProcessSampleSize(kSample32) != kResultTrue)
        return std::unexpected(std::string("the plugin cannot process 32-bit samples"));
    sample_rate_ = static_cast<double>(sample_rate);
    max_frames_ = max_frames;
    ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(max_frames), sample_rate_};
    if (processor_->setupProcessing(setup) != kResultOk)
        return std::unexpected(std::string("the plugin rejected the processing setup"));
    if (component_->setActive(true) != kResultOk) return std::unexpected(std::string("the plugin could not be activated"));
    const uint32 latency = processor_->getLatencySamples();

    info_.descriptor = *match;
    info_.input_channels = buses->inputs.empty() ? 0 : static_cast<std::uint32_t>(buses->inputs[0]);
    info_.output_channels = static_cast<std::uint32_t>(buses->outputs[0]);
    info_.latency = latency;
    info_.sidechain_channels = buses->sidechain ? static_cast<std::uint32_t>(buses->inputs[buses->sidechain_index]) : 0;
    info_.has_editor = makes_x11_view(controller_.get());
    build_midi_cc_map(shared_->midi_map, controller_.get());
    block->set_latency(latency);
    // Comes after the controller has the component's state, so the defaults and values listed are
    // the real ones, and before the audio lists that are built from it.
    info_.params = params(std::nullopt);

    AudioSetup audio{processor_, shared_, *buses, static_cast<double>(sample_rate), max_frames, {}, {}};
    for (const ParamInfo& p : info_.params) {
        // A stepped parameter's maximum is its step count, which normalise needs; continuous ones
        // are listed with 0.
        audio.stepped.push_back({p.id, p.stepped ? core::saturating_cast<int32>(p.max) : 0});
        if (p.read_only) audio.read_only.push_back(p.id);
    }
    // normalise finds ids by binary search, and take_output_changes does the same in the read-only
    // list, so both must be sorted before the thread gets them.
    std::ranges::sort(audio.stepped, {}, &StepInfo::id);
    std::ranges::sort(audio.read_only);
    // Started last, when everything it reads is complete. If the system has no thread to give, the
    // load fails with the system's message.
    try {
        audio_thread_ = std::thread(vst3_audio_thread, std::move(audio));
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

}  // namespace

// The module is unloaded again on return; the descriptors hold their own copies of the texts.
std::expected<std::vector<PluginDescriptor>, std::string> scan_vst3_bundle(const std::filesystem::path& bundle) {
    auto module = Vst3Module::load(bundle);
    if (!module) return std::unexpected(module.error());
    return list_vst3_classes(**module, bundle);
}

std::expected<std::unique_ptr<HostedPlugin>, std::string> create_vst3_plugin(const std::filesystem::path& path,
                                                                            const std::string& plugin_id,
                                                                            std::uint32_t sample_rate, std::uint32_t max_frames,
                                                                            std::shared_ptr<plugin::HostBlock> block,
                                                                            bool sidechain) {
    auto adapter = std::make_unique<Vst3Adapter>();
    // On failure the adapter goes out of scope here, which releases what had been made and then
    // unloads the module.
    if (auto created = adapter->create(path, plugin_id, sample_rate, max_frames, std::move(block), sidechain); !created)
        return std::unexpected(created.error());
    return adapter;
}

}  // namespace daw::host
