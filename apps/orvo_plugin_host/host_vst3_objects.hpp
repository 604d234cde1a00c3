#pragma once
// The objects a VST3 plug-in receives from the host: streams, parameter changes, events, the
// component handler, the host application, messages, the editor's frame and the run loop. Each is
// reference counted; the creator holds the first reference.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "plugin/protocol.hpp"
#include "plugin/shared_block.hpp"
#include "plugin/vst3_abi.hpp"

namespace daw::host::vst3host {

using namespace ::vst3;

// Answers FUnknown and the listed interfaces, counting references for the whole object.
#define VST3_HOST_REFCOUNT                                                                   \
    uint32 addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; } \
    uint32 release() override {                                                            \
        const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;             \
        if (left == 0) delete this;                                                        \
        return left;                                                                       \
    }                                                                                      \
    std::atomic<uint32> refs_{1};

// Holds one reference and releases it when dropped.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->release();
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Asks `object` for interface I; an empty reference when it has none.
template <class I>
Ref<I> query(FUnknown* object) {
    if (!object) return {};
    void* out = nullptr;
    if (object->queryInterface(I::iid.bytes, &out) != kResultOk || !out) return {};
    return Ref<I>(static_cast<I*>(out));
}

// Largest stream a plug-in may write: its state has to fit one protocol frame.
inline constexpr std::size_t kMaxStreamBytes = plugin::kMaxControlFrame / 4;

class MemoryStream final : public IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) override;
    tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    std::vector<std::uint8_t> data;
    int64 position = 0;
};

inline constexpr int32 kMaxQueuePoints = 128;
inline constexpr int32 kMaxQueues = 512;
inline constexpr int32 kMaxEvents = 512;

class ParamQueue final : public IParamValueQueue {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    ParamID getParameterId() override { return param_id; }
    int32 getPointCount() override { return count; }
    tresult getPoint(int32 index, int32& sample_offset, ParamValue& value) override;
    tresult addPoint(int32 sample_offset, ParamValue value, int32& index) override;

    ParamID param_id = 0;
    int32 count = 0;
    std::pair<int32, ParamValue> points[kMaxQueuePoints]{};
};

class ParamChanges final : public IParameterChanges {
public:
    ParamChanges();
    ~ParamChanges();
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    int32 getParameterCount() override { return used; }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

    // Adds a point for `id`, or replaces the value of its last point when that one has the same
    // offset; dropped when the queues or the queue are full. Never allocates.
    void add(ParamID id, int32 offset, ParamValue value) noexcept;
    void clear() noexcept { used = 0; }

    ParamQueue* queues[kMaxQueues];
    int32 used = 0;
};

class EventList final : public IEventList {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    int32 getEventCount() override { return count; }
    tresult getEvent(int32 index, Event& e) override;
    // Events a plug-in emits are not kept.
    tresult addEvent(Event&) override { return kResultOk; }
    bool push(const Event& e) noexcept {
        if (count >= kMaxEvents) return false;
        events[count++] = e;
        return true;
    }
    void clear() noexcept { count = 0; }

    Event events[kMaxEvents]{};
    int32 count = 0;
};

// Single consumer, lock-free to read; writers serialise on a mutex (never the audio thread).
template <class T, std::size_t N>
class HandOff {
public:
    bool push(const T& v) {
        std::lock_guard lock(writers_);
        const auto w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= N) return false;
        slots_[w % N] = v;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Audio thread side when it is the producer: one producer only.
    bool push_single(const T& v) noexcept {
        const auto w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= N) return false;
        slots_[w % N] = v;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& out) noexcept {
        const auto r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        out = slots_[r % N];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    std::mutex writers_;
    std::atomic<std::uint64_t> write_{0}, read_{0};
    T slots_[N]{};
};

struct ParamChange {
    ParamID id = 0;
    ParamValue value = 0.0;
};
using EditChannel = HandOff<ParamChange, 1024>;

// Which parameters the plug-in's own editor changed since the last listing.
struct EditTracker {
    std::mutex mutex;
    std::set<ParamID> gestures;  // begun, not yet ended
    std::set<ParamID> edited;
};

class ComponentHandler final : public IComponentHandler, public IComponentHandler2 {
public:
    ComponentHandler(std::shared_ptr<plugin::HostBlock> block, std::shared_ptr<EditChannel> edits,
                     std::shared_ptr<EditTracker> tracker)
        : block_(std::move(block)), edits_(std::move(edits)), tracker_(std::move(tracker)) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue value) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override {
        pending_restart.fetch_or(flags, std::memory_order_acq_rel);
        return kResultOk;
    }
    tresult setDirty(TBool state) override {
        if (state) block_->mark_state_dirty();
        return kResultOk;
    }
    tresult requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

    std::atomic<int32> pending_restart{0};

private:
    std::shared_ptr<plugin::HostBlock> block_;
    std::shared_ptr<EditChannel> edits_;
    std::shared_ptr<EditTracker> tracker_;
};

// Timers and descriptors an editor registers; serviced from the main thread's idle.
class RunLoop final : public IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override;
    tresult unregisterEventHandler(IEventHandler* handler) override;
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override;
    tresult unregisterTimer(ITimerHandler* handler) override;
    // Runs ready descriptors and due timers.
    void service();

private:
    struct Timer {
        Ref<ITimerHandler> handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    struct Watch {
        Ref<IEventHandler> handler;
        int fd;
    };
    std::vector<Timer> timers_;
    std::vector<Watch> watches_;
};

class HostApplication final : public IHostApplication {
public:
    explicit HostApplication(Ref<RunLoop> run_loop) : run_loop_(std::move(run_loop)) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    tresult getName(String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

private:
    Ref<RunLoop> run_loop_;
};

class AttributeList final : public IAttributeList {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 size_in_bytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 size_in_bytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& size_in_bytes) override;

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<std::uint8_t>>;
    std::map<std::string, Value> values_;
};

class Message final : public IMessage {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    FIDString getMessageID() override { return id_.c_str(); }
    void setMessageID(FIDString id) override {
        if (id) id_ = id;
    }
    IAttributeList* getAttributes() override { return attributes_.get(); }

private:
    std::string id_;
    Ref<AttributeList> attributes_{new AttributeList};
};

class PlugFrame final : public IPlugFrame {
public:
    PlugFrame(unsigned long window, Ref<RunLoop> run_loop) : window_(window), run_loop_(std::move(run_loop)) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_HOST_REFCOUNT
    tresult resizeView(IPlugView* view, ViewRect* new_size) override;
    void set_window(unsigned long window) { window_ = window; }

private:
    unsigned long window_;
    Ref<RunLoop> run_loop_;
};

}  // namespace daw::host::vst3host
