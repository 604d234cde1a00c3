#pragma once
// Containers with value semantics whose contents are shared between copies until one copy is
// changed (copy on write). The controller keeps whole projects for undo and redo; with these,
// a copy of a project costs a handful of pointer copies and only the parts an edit touches are
// duplicated, while every copy still behaves as an independent deep copy.
//
// Rules of use:
// - Const access never copies. Non-const access (operator[], front/back, begin/end, mut()) first
//   makes the touched contents private to this container, so read through a const reference
//   (or std::as_const) where nothing is changed.
// - A container may be read and copied from several threads at once, but changed only by the
//   thread that owns it, like a std::vector.
// - Equality compares elements (no identity shortcut): a record holding a NaN equals nothing,
//   not even its own copy.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace daw::model {

// A list whose whole array is shared between copies: for long lists of small plain elements
// (MIDI notes, warp points, pitch notes, automation points, byte strings).
template <class T>
class CowVec {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = typename std::vector<T>::iterator;

    CowVec() = default;
    CowVec(std::initializer_list<T> items) : CowVec(std::vector<T>(items)) {}
    CowVec(std::vector<T> items) {  // NOLINT: implicit on purpose, lists are built as vectors
        if (!items.empty()) data_ = std::make_shared<std::vector<T>>(std::move(items));
    }
    template <std::input_iterator It>
    CowVec(It first, It last) : CowVec(std::vector<T>(first, last)) {}

    size_type size() const noexcept { return data_ ? data_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }

    // Read access.
    const std::vector<T>& vec() const noexcept { return data_ ? *data_ : empty_vector(); }
    const T& operator[](size_type i) const { return (*data_)[i]; }
    const T& front() const { return data_->front(); }
    const T& back() const { return data_->back(); }
    const T* data() const noexcept { return data_ ? data_->data() : nullptr; }
    const_iterator begin() const noexcept { return vec().begin(); }
    const_iterator end() const noexcept { return vec().end(); }
    const_iterator cbegin() const noexcept { return vec().begin(); }
    const_iterator cend() const noexcept { return vec().end(); }

    // Write access: the array becomes private to this container first.
    std::vector<T>& mut() {
        detach();
        return *data_;
    }
    T& operator[](size_type i) { return mut()[i]; }
    T& front() { return mut().front(); }
    T& back() { return mut().back(); }
    iterator begin() { return mut().begin(); }
    iterator end() { return mut().end(); }

    void push_back(T value) { mut().push_back(std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return mut().emplace_back(std::forward<Args>(args)...);
    }
    void insert_at(size_type index, T value) {
        auto& v = mut();
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    }
    void erase_at(size_type index) {
        auto& v = mut();
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(index));
    }
    T take_at(size_type index) {
        auto& v = mut();
        T out = std::move(v[index]);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(index));
        return out;
    }
    // Removes every element for which pred(const T&) holds; returns how many went.
    template <class Pred>
    size_type remove_if(Pred pred) {
        if (std::none_of(cbegin(), cend(), pred)) return 0;
        return std::erase_if(mut(), pred);
    }
    void clear() noexcept { data_.reset(); }
    void reserve(size_type n) { mut().reserve(n); }
    void resize(size_type n) { mut().resize(n); }

    // True when both containers share one array (no copy has been made yet).
    bool shares_with(const CowVec& other) const noexcept { return data_ && data_ == other.data_; }

    friend bool operator==(const CowVec& a, const CowVec& b) { return a.vec() == b.vec(); }

private:
    static const std::vector<T>& empty_vector() {
        static const std::vector<T> empty;
        return empty;
    }
    void detach() {
        if (!data_)
            data_ = std::make_shared<std::vector<T>>();
        else if (data_.use_count() > 1)
            data_ = std::make_shared<std::vector<T>>(*data_);
    }
    std::shared_ptr<std::vector<T>> data_;
};

// A list whose elements are shared one by one between copies: for lists of large records
// (tracks, clips, plug-in inserts), so that changing one element copies only that element.
template <class T>
class CowList {
    using Slot = std::shared_ptr<T>;
    using Slots = std::vector<Slot>;

    template <bool Const>
    class Iter {
        using Base = std::conditional_t<Const, typename Slots::const_iterator, typename Slots::iterator>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iter() = default;
        explicit Iter(Base it) : it_(it) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : it_(other.base()) {}  // NOLINT: mutable to const

        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        reference operator[](difference_type n) const { return *it_[n]; }
        Iter& operator++() { ++it_; return *this; }
        Iter operator++(int) { Iter t = *this; ++it_; return t; }
        Iter& operator--() { --it_; return *this; }
        Iter operator--(int) { Iter t = *this; --it_; return t; }
        Iter& operator+=(difference_type n) { it_ += n; return *this; }
        Iter& operator-=(difference_type n) { it_ -= n; return *this; }
        friend Iter operator+(Iter a, difference_type n) { return a += n; }
        friend Iter operator+(difference_type n, Iter a) { return a += n; }
        friend Iter operator-(Iter a, difference_type n) { return a -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return a.it_ - b.it_; }
        friend bool operator==(const Iter& a, const Iter& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.it_ <=> b.it_; }
        Base base() const { return it_; }

    private:
        Base it_{};
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    CowList() = default;
    CowList(std::initializer_list<T> items) {
        for (const T& item : items) push_back(item);
    }
    CowList(std::vector<T> items) {  // NOLINT: implicit on purpose, lists are built as vectors
        slots_.reserve(items.size());
        for (T& item : items) push_back(std::move(item));
    }

    size_type size() const noexcept { return slots_.size(); }
    bool empty() const noexcept { return slots_.empty(); }

    // Read access.
    const T& operator[](size_type i) const { return *slots_[i]; }
    const T& front() const { return *slots_.front(); }
    const T& back() const { return *slots_.back(); }
    const_iterator begin() const noexcept { return const_iterator(slots_.cbegin()); }
    const_iterator end() const noexcept { return const_iterator(slots_.cend()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    // Write access to one element: only that element is copied when shared.
    T& operator[](size_type i) { return detach(slots_[i]); }
    T& front() { return detach(slots_.front()); }
    T& back() { return detach(slots_.back()); }
    // Mutable iteration makes every element private first; prefer index access for one change.
    iterator begin() {
        for (Slot& s : slots_) detach(s);
        return iterator(slots_.begin());
    }
    iterator end() { return iterator(slots_.end()); }

    void push_back(T value) { slots_.push_back(std::make_shared<T>(std::move(value))); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return *slots_.emplace_back(std::make_shared<T>(std::forward<Args>(args)...));
    }
    void insert_at(size_type index, T value) {
        slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(index),
                      std::make_shared<T>(std::move(value)));
    }
    void erase_at(size_type index) { slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index)); }
    // Takes an element out; moves it when no other copy shares it.
    T take_at(size_type index) {
        Slot slot = std::move(slots_[index]);
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index));
        if (slot.use_count() == 1) return std::move(*slot);
        return *slot;
    }
    // Moves the element at `from` to position `to` (counted in the list without it).
    void move_to(size_type from, size_type to) {
        Slot slot = std::move(slots_[from]);
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(from));
        slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(std::min(to, slots_.size())), std::move(slot));
    }
    // Removes every element for which pred(const T&) holds; returns how many went.
    template <class Pred>
    size_type remove_if(Pred pred) {
        return std::erase_if(slots_, [&](const Slot& s) { return pred(std::as_const(*s)); });
    }
    void clear() noexcept { slots_.clear(); }
    void reserve(size_type n) { slots_.reserve(n); }

    // True when element i of both lists is one shared record (no copy has been made yet).
    bool shares_element_with(const CowList& other, size_type i) const noexcept {
        return i < size() && i < other.size() && slots_[i] == other.slots_[i];
    }

    friend bool operator==(const CowList& a, const CowList& b) {
        if (a.size() != b.size()) return false;
        for (size_type i = 0; i < a.size(); ++i)
            if (!(*a.slots_[i] == *b.slots_[i])) return false;
        return true;
    }

private:
    static T& detach(Slot& slot) {
        if (slot.use_count() > 1) slot = std::make_shared<T>(std::as_const(*slot));
        return *slot;
    }
    Slots slots_;
};

// An ordered map shared whole between copies: for maps that may grow with the project
// (the per-clip colours and roles).
template <class K, class V>
class CowMap {
public:
    using map_type = std::map<K, V>;
    using key_type = K;
    using mapped_type = V;
    using value_type = typename map_type::value_type;
    using size_type = std::size_t;
    using const_iterator = typename map_type::const_iterator;

    CowMap() = default;
    CowMap(std::initializer_list<value_type> items) : CowMap(map_type(items)) {}
    CowMap(map_type items) {  // NOLINT: implicit on purpose
        if (!items.empty()) data_ = std::make_shared<map_type>(std::move(items));
    }

    size_type size() const noexcept { return data_ ? data_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const map_type& map() const noexcept { return data_ ? *data_ : empty_map(); }
    const_iterator begin() const noexcept { return map().begin(); }
    const_iterator end() const noexcept { return map().end(); }
    const_iterator find(const K& key) const { return map().find(key); }
    bool contains(const K& key) const { return map().contains(key); }
    size_type count(const K& key) const { return map().count(key); }
    const V& at(const K& key) const { return map().at(key); }

    map_type& mut() {
        if (!data_)
            data_ = std::make_shared<map_type>();
        else if (data_.use_count() > 1)
            data_ = std::make_shared<map_type>(*data_);
        return *data_;
    }
    V& operator[](const K& key) { return mut()[key]; }
    void insert_or_assign(const K& key, V value) { mut().insert_or_assign(key, std::move(value)); }
    size_type erase(const K& key) {
        if (!contains(key)) return 0;
        return mut().erase(key);
    }
    void clear() noexcept { data_.reset(); }

    friend bool operator==(const CowMap& a, const CowMap& b) { return a.map() == b.map(); }

private:
    static const map_type& empty_map() {
        static const map_type empty;
        return empty;
    }
    std::shared_ptr<map_type> data_;
};

}  // namespace daw::model
