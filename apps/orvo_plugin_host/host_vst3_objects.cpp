#include "orvo_plugin_host/host_vst3_objects.hpp"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "orvo_plugin_host/host_editor.hpp"

namespace daw::host::vst3host {
namespace {

bool is(const TUID iid, const Uid& u) { return iid && uid_equal(iid, u.bytes); }

template <class I, class Self>
tresult give(Self* self, I* as, void** obj) {
    self->addRef();
    *obj = as;
    return kResultOk;
}

tresult refuse(void** obj) {
    if (obj) *obj = nullptr;
    return kNoInterface;
}

std::u16string text16(const TChar* s, std::size_t limit) {
    std::u16string out;
    for (std::size_t i = 0; i < limit && s[i]; ++i) out.push_back(s[i]);
    return out;
}

}  // namespace

// ---- MemoryStream ----------------------------------------------------------------------------

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IBStream::iid)) return give<IBStream>(this, this, obj);
    return refuse(obj);
}

tresult MemoryStream::read(void* buffer, int32 num_bytes, int32* num_bytes_read) {
    const auto size = static_cast<int64>(data.size());
    const int64 start = std::min(position, size);
    const int64 n = std::min<int64>(std::max(num_bytes, 0), size - start);
    if (n > 0) {
        if (!buffer) return kInvalidArgument;
        std::memcpy(buffer, data.data() + start, static_cast<std::size_t>(n));
    }
    position = start + n;
    if (num_bytes_read) *num_bytes_read = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 num_bytes, int32* num_bytes_written) {
    const int64 n = std::max(num_bytes, 0);
    if (n > 0 && !buffer) return kInvalidArgument;
    // A far seek followed by a write must not grow the state without bound.
    if (position + n > static_cast<int64>(kMaxStreamBytes)) return kOutOfMemory;
    if (position + n > static_cast<int64>(data.size())) data.resize(static_cast<std::size_t>(position + n), 0);
    if (n > 0) std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(n));
    position += n;
    if (num_bytes_written) *num_bytes_written = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 target = 0;
    switch (mode) {
        case kIBSeekSet: target = pos; break;
        case kIBSeekCur: target = position + pos; break;
        case kIBSeekEnd: target = static_cast<int64>(data.size()) + pos; break;
        default: return kInvalidArgument;
    }
    if (target < 0) return kResultFalse;
    position = target;
    if (result) *result = position;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

// ---- parameter changes and events ----------------------------------------------------------------

tresult ParamQueue::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IParamValueQueue::iid)) return give<IParamValueQueue>(this, this, obj);
    return refuse(obj);
}

tresult ParamQueue::getPoint(int32 index, int32& sample_offset, ParamValue& value) {
    if (index < 0 || index >= count) return kInvalidArgument;
    sample_offset = points[index].first;
    value = points[index].second;
    return kResultOk;
}

tresult ParamQueue::addPoint(int32 sample_offset, ParamValue value, int32& index) {
    if (count >= kMaxQueuePoints) return kResultFalse;
    points[count] = {sample_offset, value};
    index = count++;
    return kResultOk;
}

ParamChanges::ParamChanges() {
    for (auto& q : queues) q = new ParamQueue;
}
ParamChanges::~ParamChanges() {
    for (auto* q : queues) q->release();
}

tresult ParamChanges::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IParameterChanges::iid)) return give<IParameterChanges>(this, this, obj);
    return refuse(obj);
}

IParamValueQueue* ParamChanges::getParameterData(int32 index) {
    return index >= 0 && index < used ? queues[index] : nullptr;
}

IParamValueQueue* ParamChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < used; ++i)
        if (queues[i]->param_id == id) {
            index = i;
            return queues[i];
        }
    if (used >= kMaxQueues) return nullptr;
    ParamQueue* q = queues[used];
    q->param_id = id;
    q->count = 0;
    index = used++;
    return q;
}

void ParamChanges::add(ParamID id, int32 offset, ParamValue value) noexcept {
    int32 index = 0;
    auto* q = static_cast<ParamQueue*>(addParameterData(id, index));
    if (!q) return;
    // A later value for the same frame replaces the earlier one: plug-ins differ in which of two
    // points at one offset they take.
    if (q->count > 0 && q->points[q->count - 1].first == offset) q->points[q->count - 1].second = value;
    else q->addPoint(offset, value, index);
}

tresult EventList::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IEventList::iid)) return give<IEventList>(this, this, obj);
    return refuse(obj);
}

tresult EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count) return kInvalidArgument;
    e = events[index];
    return kResultOk;
}

// ---- component handler -----------------------------------------------------------------------

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IComponentHandler::iid))
        return give<IComponentHandler>(this, static_cast<IComponentHandler*>(this), obj);
    if (is(iid, IComponentHandler2::iid)) return give<IComponentHandler2>(this, static_cast<IComponentHandler2*>(this), obj);
    return refuse(obj);
}

tresult ComponentHandler::beginEdit(ParamID id) {
    std::lock_guard lock(tracker_->mutex);
    tracker_->gestures.insert(id);
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
    {
        std::lock_guard lock(tracker_->mutex);
        tracker_->edited.insert(id);
    }
    edits_->push({id, value});
    block_->mark_state_dirty();
    block_->wake_audio_thread();
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
    std::lock_guard lock(tracker_->mutex);
    tracker_->gestures.erase(id);
    tracker_->edited.insert(id);
    return kResultOk;
}

// ---- run loop --------------------------------------------------------------------------------

tresult RunLoop::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IRunLoop::iid)) return give<IRunLoop>(this, this, obj);
    return refuse(obj);
}

tresult RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    handler->addRef();
    watches_.push_back({Ref<IEventHandler>(handler), fd});
    return kResultOk;
}

tresult RunLoop::unregisterEventHandler(IEventHandler* handler) {
    const auto n = std::erase_if(watches_, [handler](const Watch& w) { return w.handler.get() == handler; });
    return n > 0 ? kResultOk : kInvalidArgument;
}

tresult RunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    handler->addRef();
    const std::chrono::milliseconds period(std::max<TimerInterval>(milliseconds, 1));
    timers_.push_back({Ref<ITimerHandler>(handler), period, std::chrono::steady_clock::now() + period});
    return kResultOk;
}

tresult RunLoop::unregisterTimer(ITimerHandler* handler) {
    const auto n = std::erase_if(timers_, [handler](const Timer& t) { return t.handler.get() == handler; });
    return n > 0 ? kResultOk : kInvalidArgument;
}

void RunLoop::service() {
    if (!watches_.empty()) {
        std::vector<pollfd> fds;
        for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 0) > 0) {
            // Copies: a handler may unregister itself.
            const std::vector<Watch> ready = watches_;
            for (std::size_t i = 0; i < fds.size() && i < ready.size(); ++i)
                if (fds[i].revents != 0) ready[i].handler->onFDIsSet(ready[i].fd);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<Ref<ITimerHandler>> due;
    for (Timer& t : timers_)
        if (t.due <= now) {
            due.push_back(t.handler);
            t.due = now + t.period;
        }
    for (auto& h : due) h->onTimer();
}

// ---- host application, messages, attributes ------------------------------------------------

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IHostApplication::iid)) return give<IHostApplication>(this, this, obj);
    // Linux editors find the run loop through the host context as well as the frame.
    if (is(iid, IRunLoop::iid) && run_loop_) return run_loop_->queryInterface(iid, obj);
    return refuse(obj);
}

tresult HostApplication::getName(String128 name) {
    const std::u16string text = u"Plovatek Sonavel";
    std::fill_n(name, 128, u'\0');
    std::copy(text.begin(), text.end(), name);
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    FUnknown* made = nullptr;
    if (is(cid, IMessage::iid)) made = new Message;
    else if (is(cid, IAttributeList::iid)) made = new AttributeList;
    else return kNoInterface;
    const tresult r = made->queryInterface(iid, obj);
    made->release();
    return r;
}

tresult Message::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IMessage::iid)) return give<IMessage>(this, this, obj);
    return refuse(obj);
}

tresult AttributeList::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IAttributeList::iid)) return give<IAttributeList>(this, this, obj);
    return refuse(obj);
}

tresult AttributeList::setInt(AttrID id, int64 value) {
    if (!id) return kInvalidArgument;
    values_[id] = value;
    return kResultOk;
}
tresult AttributeList::getInt(AttrID id, int64& value) {
    const auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<int64>(it->second)) return kResultFalse;
    value = std::get<int64>(it->second);
    return kResultOk;
}
tresult AttributeList::setFloat(AttrID id, double value) {
    if (!id) return kInvalidArgument;
    values_[id] = value;
    return kResultOk;
}
tresult AttributeList::getFloat(AttrID id, double& value) {
    const auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<double>(it->second)) return kResultFalse;
    value = std::get<double>(it->second);
    return kResultOk;
}
tresult AttributeList::setString(AttrID id, const TChar* string) {
    if (!id || !string) return kInvalidArgument;
    values_[id] = text16(string, kMaxStreamBytes / 2);
    return kResultOk;
}
tresult AttributeList::getString(AttrID id, TChar* string, uint32 size_in_bytes) {
    const auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<std::u16string>(it->second)) return kResultFalse;
    if (!string || size_in_bytes < 2) return kInvalidArgument;
    const auto& text = std::get<std::u16string>(it->second);
    const std::size_t n = std::min<std::size_t>(text.size(), size_in_bytes / 2 - 1);
    std::copy_n(text.data(), n, string);
    string[n] = u'\0';
    return kResultOk;
}
tresult AttributeList::setBinary(AttrID id, const void* data, uint32 size_in_bytes) {
    if (!id) return kInvalidArgument;
    const auto* p = static_cast<const std::uint8_t*>(data);
    values_[id] = data ? std::vector<std::uint8_t>(p, p + size_in_bytes) : std::vector<std::uint8_t>{};
    return kResultOk;
}
tresult AttributeList::getBinary(AttrID id, const void*& data, uint32& size_in_bytes) {
    const auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<std::vector<std::uint8_t>>(it->second)) return kResultFalse;
    const auto& bytes = std::get<std::vector<std::uint8_t>>(it->second);
    data = bytes.data();
    size_in_bytes = static_cast<uint32>(bytes.size());
    return kResultOk;
}

// ---- the editor's frame ----------------------------------------------------------------------

tresult PlugFrame::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (is(iid, FUnknown::iid) || is(iid, IPlugFrame::iid)) return give<IPlugFrame>(this, this, obj);
    if (is(iid, IRunLoop::iid) && run_loop_) return run_loop_->queryInterface(iid, obj);
    return refuse(obj);
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* new_size) {
    if (!new_size) return kInvalidArgument;
    set_client_size(window_, static_cast<std::uint32_t>(std::max(1, new_size->right - new_size->left)),
                    static_cast<std::uint32_t>(std::max(1, new_size->bottom - new_size->top)));
    if (view) view->onSize(new_size);
    return kResultOk;
}

}  // namespace daw::host::vst3host
