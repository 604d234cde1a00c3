#pragma once
// Small open-addressing tables keyed by 64-bit identifiers for validation, which runs on every
// edit over every track and clip of the project. A table is emptied with reset(), which keeps its
// storage, so a validation that reuses its tables allocates nothing once they have grown.
#include <cstdint>
#include <utility>
#include <vector>

namespace daw::model {

// Identifier -> value; the first value stored under an identifier stays.
template <class V>
class IdMap {
public:
    // Empties the table and sizes it for `expected` entries.
    void reset(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        keys_.assign(capacity, 0);
        values_.resize(capacity);
        size_ = 0;
        has_zero_ = false;
    }

    // False, and nothing stored, when the identifier is present already.
    bool try_emplace(std::uint64_t id, V value) {
        if (id == 0) {
            if (has_zero_) return false;
            has_zero_ = true;
            zero_value_ = std::move(value);
            return true;
        }
        if (keys_.empty() || (size_ + 1) * 2 > keys_.size()) grow();
        const std::size_t mask = keys_.size() - 1;
        for (std::size_t i = mix(id) & mask;; i = (i + 1) & mask) {
            if (keys_[i] == id) return false;
            if (keys_[i] == 0) {
                keys_[i] = id;
                values_[i] = std::move(value);
                ++size_;
                return true;
            }
        }
    }

    const V* find(std::uint64_t id) const {
        if (id == 0) return has_zero_ ? &zero_value_ : nullptr;
        if (keys_.empty()) return nullptr;
        const std::size_t mask = keys_.size() - 1;
        for (std::size_t i = mix(id) & mask;; i = (i + 1) & mask) {
            if (keys_[i] == id) return &values_[i];
            if (keys_[i] == 0) return nullptr;
        }
    }

    V* find(std::uint64_t id) { return const_cast<V*>(std::as_const(*this).find(id)); }

    // Stores the value under the identifier, replacing one stored before.
    void assign(std::uint64_t id, V value) {
        if (V* found = find(id))
            *found = std::move(value);
        else
            try_emplace(id, std::move(value));
    }

    // Removes the identifier; false when it was not present. The entries after it in its run
    // move back, so that every lookup still finds its key without marks of removal.
    bool erase(std::uint64_t id) {
        if (id == 0) return std::exchange(has_zero_, false);
        if (keys_.empty()) return false;
        const std::size_t mask = keys_.size() - 1;
        std::size_t hole = mix(id) & mask;
        while (keys_[hole] != id) {
            if (keys_[hole] == 0) return false;
            hole = (hole + 1) & mask;
        }
        for (std::size_t i = (hole + 1) & mask; keys_[i] != 0; i = (i + 1) & mask) {
            const std::size_t home = mix(keys_[i]) & mask;
            // The entry may fill the hole when its home does not lie in the cyclic range (hole, i].
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                keys_[hole] = keys_[i];
                values_[hole] = std::move(values_[i]);
                hole = i;
            }
        }
        keys_[hole] = 0;
        values_[hole] = V{};
        --size_;
        return true;
    }

    std::size_t size() const { return size_ + (has_zero_ ? 1 : 0); }

private:
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }
    void grow() {
        std::vector<std::uint64_t> keys = std::move(keys_);
        std::vector<V> values = std::move(values_);
        const bool has_zero = has_zero_;
        V zero_value = std::move(zero_value_);
        reset(keys.size());  // twice the entries the old table could hold
        has_zero_ = has_zero;
        zero_value_ = std::move(zero_value);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != 0) try_emplace(keys[i], std::move(values[i]));
    }

    std::vector<std::uint64_t> keys_;
    std::vector<V> values_;
    V zero_value_{};
    std::size_t size_ = 0;
    bool has_zero_ = false;
};

// A set of identifiers for the duplicate checks.
class IdSet {
public:
    void reset(std::size_t expected) { map_.reset(expected); }
    // False when the identifier was already present.
    bool insert(std::uint64_t id) { return map_.try_emplace(id, Empty{}); }

private:
    struct Empty {};
    IdMap<Empty> map_;
};

}  // namespace daw::model
