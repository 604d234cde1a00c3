#pragma once
// Lock-free hand-over between exactly two threads: the single-producer single-consumer ring that
// carries commands to the audio callback and retired processors back from it, and the triple
// buffer through which the callback publishes its newest state. Neither end allocates, blocks or
// spins once the ring exists; positions and the reference count sit on their own cache lines so
// the two threads never write the same line.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace daw::engine {

inline constexpr std::size_t kCacheLine = 128;

namespace detail {

template <class T>
struct alignas(kCacheLine) RingShared {
    explicit RingShared(std::size_t n) : slots(new std::optional<T>[n]), capacity(n) {}

    alignas(kCacheLine) std::atomic<std::size_t> refs{2};
    alignas(kCacheLine) std::atomic<std::uint64_t> head{0};  // consumer's position, 0 .. 2N-1
    alignas(kCacheLine) std::atomic<std::uint64_t> tail{0};  // producer's position, 0 .. 2N-1
    alignas(kCacheLine) std::unique_ptr<std::optional<T>[]> slots;
    std::size_t capacity;

    std::uint64_t distance(std::uint64_t from_head, std::uint64_t to_tail) const {
        return to_tail >= from_head ? to_tail - from_head : to_tail + 2 * capacity - from_head;
    }
    std::uint64_t advance(std::uint64_t p) const { return p + 1 == 2 * capacity ? 0 : p + 1; }
    std::optional<T>& slot(std::uint64_t p) { return slots[p < capacity ? p : p - capacity]; }
};

template <class T>
void release_share(RingShared<T>* shared) {
    if (shared && shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
}

}  // namespace detail

template <class T>
class RingProducer {
public:
    RingProducer() = default;
    explicit RingProducer(detail::RingShared<T>* shared) : shared_(shared) {}
    RingProducer(RingProducer&& o) noexcept
        : shared_(std::exchange(o.shared_, nullptr)), tail_(o.tail_), cached_head_(o.cached_head_) {}
    RingProducer& operator=(RingProducer&& o) noexcept {
        if (this != &o) {
            detail::release_share(shared_);
            shared_ = std::exchange(o.shared_, nullptr);
            tail_ = o.tail_;
            cached_head_ = o.cached_head_;
        }
        return *this;
    }
    ~RingProducer() { detail::release_share(shared_); }

    // Moves the value in, or hands it back unchanged when the ring is full.
    std::optional<T> push(T&& value) {
        if (is_full()) return std::optional<T>(std::move(value));
        shared_->slot(tail_).emplace(std::move(value));
        tail_ = shared_->advance(tail_);
        shared_->tail.store(tail_, std::memory_order_release);
        return std::nullopt;
    }
    // Full even after looking at the consumer's newest position.
    bool is_full() {
        if (!shared_) return true;
        if (shared_->distance(cached_head_, tail_) < shared_->capacity) return false;
        cached_head_ = shared_->head.load(std::memory_order_acquire);
        return shared_->distance(cached_head_, tail_) >= shared_->capacity;
    }
    // How many values a push could take now, after looking at the consumer's newest position.
    std::size_t free_slots() {
        if (!shared_) return 0;
        cached_head_ = shared_->head.load(std::memory_order_acquire);
        return shared_->capacity - static_cast<std::size_t>(shared_->distance(cached_head_, tail_));
    }
    // The consumer has taken every value pushed so far (a consumer that uses the front value
    // before dropping it has also finished with it). Never waits; poll it to wait.
    bool is_emptied() {
        if (!shared_) return true;
        cached_head_ = shared_->head.load(std::memory_order_acquire);
        return cached_head_ == tail_;
    }
    // The consumer end still exists.
    bool peer_connected() const { return shared_ && shared_->refs.load(std::memory_order_acquire) > 1; }
    std::size_t capacity() const { return shared_ ? shared_->capacity : 0; }

private:
    detail::RingShared<T>* shared_ = nullptr;
    std::uint64_t tail_ = 0;
    std::uint64_t cached_head_ = 0;
};

template <class T>
class RingConsumer {
public:
    RingConsumer() = default;
    explicit RingConsumer(detail::RingShared<T>* shared) : shared_(shared) {}
    RingConsumer(RingConsumer&& o) noexcept
        : shared_(std::exchange(o.shared_, nullptr)), head_(o.head_), cached_tail_(o.cached_tail_) {}
    RingConsumer& operator=(RingConsumer&& o) noexcept {
        if (this != &o) {
            detail::release_share(shared_);
            shared_ = std::exchange(o.shared_, nullptr);
            head_ = o.head_;
            cached_tail_ = o.cached_tail_;
        }
        return *this;
    }
    ~RingConsumer() { detail::release_share(shared_); }

    std::optional<T> pop() {
        if (is_empty()) return std::nullopt;
        std::optional<T>& slot = shared_->slot(head_);
        std::optional<T> value;
        value.emplace(std::move(*slot));
        slot.reset();
        head_ = shared_->advance(head_);
        shared_->head.store(head_, std::memory_order_release);
        return value;
    }
    // Destroys the front value (after it was used through `peek`); nothing when empty.
    void drop_front() {
        if (is_empty()) return;
        shared_->slot(head_).reset();
        head_ = shared_->advance(head_);
        shared_->head.store(head_, std::memory_order_release);
    }
    // The front value, left in the ring; null when empty.
    T* peek() {
        if (is_empty()) return nullptr;
        return &*shared_->slot(head_);
    }
    // Whether another value waits behind the front one.
    bool holds_more_than_one() {
        if (is_empty()) return false;
        const std::uint64_t second = shared_->advance(head_);
        if (second != cached_tail_) return true;
        cached_tail_ = shared_->tail.load(std::memory_order_acquire);
        return second != cached_tail_;
    }
    bool is_empty() {
        if (!shared_) return true;
        if (head_ != cached_tail_) return false;
        cached_tail_ = shared_->tail.load(std::memory_order_acquire);
        return head_ == cached_tail_;
    }
    bool peer_connected() const { return shared_ && shared_->refs.load(std::memory_order_acquire) > 1; }
    std::size_t capacity() const { return shared_ ? shared_->capacity : 0; }

private:
    detail::RingShared<T>* shared_ = nullptr;
    std::uint64_t head_ = 0;
    std::uint64_t cached_tail_ = 0;
};

template <class T>
struct RingEnds {
    RingProducer<T> producer;
    RingConsumer<T> consumer;
};

// A ring of `capacity` slots (at least 1; 0 is taken as 1). Allocates; call outside the callback.
template <class T>
RingEnds<T> new_spsc_ring(std::size_t capacity) {
    auto* shared = new detail::RingShared<T>(capacity == 0 ? 1 : capacity);
    return RingEnds<T>{RingProducer<T>(shared), RingConsumer<T>(shared)};
}

// Publication of the newest value from one writer to one reader. The writer fills its private
// buffer and swaps it with the shared back buffer; the reader swaps the back buffer for its own
// only when something new was published. Neither side ever waits for the other.
namespace detail {

template <class T>
struct alignas(kCacheLine) TripleShared {
    explicit TripleShared(const T& initial) : buffers{Slot{initial}, Slot{initial}, Slot{initial}} {}
    static constexpr std::uint8_t kFresh = 4;

    struct alignas(kCacheLine) Slot {
        T value;
    };
    std::array<Slot, 3> buffers;  // one writer's, one reader's, one in between
    alignas(kCacheLine) std::atomic<std::uint8_t> back{1};  // index of the back buffer | kFresh
    alignas(kCacheLine) std::atomic<std::size_t> refs{2};
};

template <class T>
void release_share(TripleShared<T>* shared) {
    if (shared && shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
}

}  // namespace detail

template <class T>
class TripleWriter {
public:
    TripleWriter() = default;
    explicit TripleWriter(detail::TripleShared<T>* shared) : shared_(shared) {}
    TripleWriter(TripleWriter&& o) noexcept : shared_(std::exchange(o.shared_, nullptr)), input_(o.input_) {}
    TripleWriter& operator=(TripleWriter&& o) noexcept {
        if (this != &o) {
            detail::release_share(shared_);
            shared_ = std::exchange(o.shared_, nullptr);
            input_ = o.input_;
        }
        return *this;
    }
    ~TripleWriter() { detail::release_share(shared_); }

    void publish(const T& value) {
        if (!shared_) return;
        shared_->buffers[input_].value = value;
        const std::uint8_t old = shared_->back.exchange(static_cast<std::uint8_t>(input_ | detail::TripleShared<T>::kFresh),
                                                        std::memory_order_acq_rel);
        input_ = old & 3u;
    }

private:
    detail::TripleShared<T>* shared_ = nullptr;
    std::uint8_t input_ = 0;
};

template <class T>
class TripleReader {
public:
    TripleReader() = default;
    explicit TripleReader(detail::TripleShared<T>* shared) : shared_(shared) {}
    TripleReader(TripleReader&& o) noexcept : shared_(std::exchange(o.shared_, nullptr)), output_(o.output_) {}
    TripleReader& operator=(TripleReader&& o) noexcept {
        if (this != &o) {
            detail::release_share(shared_);
            shared_ = std::exchange(o.shared_, nullptr);
            output_ = o.output_;
        }
        return *this;
    }
    ~TripleReader() { detail::release_share(shared_); }

    // The newest published value, or the one read last when nothing new was published.
    const T& read() {
        if (!shared_) {
            static const T nothing{};
            return nothing;
        }
        if (shared_->back.load(std::memory_order_relaxed) & detail::TripleShared<T>::kFresh) {
            const std::uint8_t old = shared_->back.exchange(output_, std::memory_order_acq_rel);
            output_ = old & 3u;
        }
        return shared_->buffers[output_].value;
    }

private:
    detail::TripleShared<T>* shared_ = nullptr;
    std::uint8_t output_ = 2;
};

template <class T>
struct TripleEnds {
    TripleWriter<T> writer;
    TripleReader<T> reader;
};

template <class T>
TripleEnds<T> new_triple_buffer(const T& initial) {
    auto* shared = new detail::TripleShared<T>(initial);
    return TripleEnds<T>{TripleWriter<T>(shared), TripleReader<T>(shared)};
}

}  // namespace daw::engine
