#pragma once
// A small open-addressing set of 64-bit identifiers for the duplicate checks of validation,
// which runs on every edit over every clip of the project.
#include <cstdint>
#include <vector>

namespace daw::model {

class IdSet {
public:
    explicit IdSet(std::size_t expected = 0) { rehash(capacity_for(expected)); }

    // Inserts the identifier; false when it was already present.
    bool insert(std::uint64_t id) {
        if (id == 0) {
            if (has_zero_) return false;
            has_zero_ = true;
            return true;
        }
        if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        if (!place(id)) return false;
        ++size_;
        return true;
    }

private:
    static std::size_t capacity_for(std::size_t n) {
        std::size_t c = 16;
        while (c < n * 2) c *= 2;
        return c;
    }
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }
    bool place(std::uint64_t id) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = mix(id) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                slots_[i] = id;
                return true;
            }
            if (slots_[i] == id) return false;
        }
    }
    void rehash(std::size_t capacity) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(capacity, 0);
        for (std::uint64_t id : old)
            if (id != 0) place(id);
    }

    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
    bool has_zero_ = false;
};

}  // namespace daw::model
