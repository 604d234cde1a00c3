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
// The elements hang in a tree of nodes of 32 (a radix tree by position) whose nodes are shared
// too: copying a list copies one pointer, and appending, removing the last element or changing
// one element copies only the nodes on that element's path. Inserting or removing elsewhere
// rebuilds the tree (every position after it moves). Two lists made from one another share
// whole subtrees, which for_each_difference skips.
template <class T>
class CowList {
    using Slot = std::shared_ptr<T>;
    static constexpr unsigned kBits = 5;
    static constexpr std::size_t kWidth = std::size_t{1} << kBits;
    static constexpr std::size_t kMask = kWidth - 1;
    // An inner node holds kids, a leaf holds elements; only the last node of a level is partly full.
    struct Node {
        std::vector<std::shared_ptr<Node>> kids;
        std::vector<Slot> items;
    };
    using NodePtr = std::shared_ptr<Node>;

    template <bool Const>
    class Iter {
        using List = std::conditional_t<Const, const CowList, CowList>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iter() = default;
        Iter(List* list, std::size_t index) : list_(list), index_(index) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : list_(other.list_), index_(other.index_) {}  // NOLINT: mutable to const

        reference operator*() const { return *slot(); }
        pointer operator->() const { return slot().get(); }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iter& operator++() { ++index_; return *this; }
        Iter operator++(int) { Iter t = *this; ++index_; return t; }
        Iter& operator--() { --index_; return *this; }
        Iter operator--(int) { Iter t = *this; --index_; return t; }
        Iter& operator+=(difference_type n) { index_ += static_cast<std::size_t>(n); return *this; }
        Iter& operator-=(difference_type n) { index_ -= static_cast<std::size_t>(n); return *this; }
        friend Iter operator+(Iter a, difference_type n) { return a += n; }
        friend Iter operator+(difference_type n, Iter a) { return a += n; }
        friend Iter operator-(Iter a, difference_type n) { return a -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.index_ <=> b.index_; }

    private:
        friend class Iter<!Const>;
        // The leaf of the current position is kept, so that walking the list looks each leaf up once.
        const Slot& slot() const {
            if (!leaf_ || index_ - first_ >= kWidth) {
                first_ = index_ & ~kMask;
                leaf_ = list_->leaf(index_).items.data();
            }
            return leaf_[index_ - first_];
        }
        List* list_ = nullptr;
        std::size_t index_ = 0;
        mutable const Slot* leaf_ = nullptr;
        mutable std::size_t first_ = 0;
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
        std::vector<Slot> slots;
        slots.reserve(items.size());
        for (T& item : items) slots.push_back(std::make_shared<T>(std::move(item)));
        assign(std::move(slots));
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Read access.
    const T& operator[](size_type i) const { return *slot(i); }
    const T& front() const { return *slot(0); }
    const T& back() const { return *slot(size_ - 1); }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size_); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    // Write access to one element: only that element and its path are copied when shared.
    T& operator[](size_type i) { return detach(slot_mut(i)); }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    // Mutable iteration makes every element private first; prefer index access for one change.
    iterator begin() {
        if (root_) make_private(root_, shift_);
        return iterator(this, 0);
    }
    iterator end() { return iterator(this, size_); }

    void push_back(T value) { push_slot(std::make_shared<T>(std::move(value))); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        push_slot(std::make_shared<T>(std::forward<Args>(args)...));
        return *slot(size_ - 1);
    }
    void insert_at(size_type index, T value) {
        if (index == size_) return push_back(std::move(value));
        std::vector<Slot> slots = all_slots();
        slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(index), std::make_shared<T>(std::move(value)));
        assign(std::move(slots));
    }
    void erase_at(size_type index) { (void)take_slot(index); }
    // Takes an element out; moves it when no other copy shares it.
    T take_at(size_type index) {
        Slot slot = take_slot(index);
        if (slot.use_count() == 1) return std::move(*slot);
        return *slot;
    }
    // Moves the element at `from` to position `to` (counted in the list without it).
    void move_to(size_type from, size_type to) {
        to = std::min(to, size_ - 1);
        if (to == from) return;
        std::vector<Slot> slots = all_slots();
        Slot moved = std::move(slots[from]);
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(from));
        slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
        assign(std::move(slots));
    }
    // Removes every element for which pred(const T&) holds; returns how many went.
    template <class Pred>
    size_type remove_if(Pred pred) {
        if (std::none_of(cbegin(), cend(), pred)) return 0;
        std::vector<Slot> slots = all_slots();
        const size_type gone = std::erase_if(slots, [&](const Slot& s) { return pred(std::as_const(*s)); });
        assign(std::move(slots));
        return gone;
    }
    void clear() noexcept {
        root_.reset();
        size_ = 0;
        shift_ = 0;
    }
    void reserve(size_type) noexcept {}

    // True when element i of both lists is one shared record (no copy has been made yet).
    bool shares_element_with(const CowList& other, size_type i) const noexcept {
        return i < size() && i < other.size() && slot(i) == other.slot(i);
    }
    // True when both lists are one shared tree (neither was changed since one was copied).
    bool shares_with(const CowList& other) const noexcept { return root_ == other.root_ && size_ == other.size_; }

    // How many elements at the front, and then how many of the rest at the back, are one shared
    // record in both lists: what lies between is what an edit took out of one and put into the
    // other. Leaves the two lists share are skipped whole.
    std::pair<size_type, size_type> shared_ends(const CowList& other) const noexcept {
        const size_type n = std::min(size_, other.size_);
        size_type front = 0;
        while (front < n) {
            if ((front & kMask) == 0 && front + kWidth <= n && &leaf(front) == &other.leaf(front)) {
                front += kWidth;
                continue;
            }
            if (slot(front) != other.slot(front)) break;
            ++front;
        }
        size_type back = 0;
        while (back < n - front && slot(size_ - 1 - back) == other.slot(other.size_ - 1 - back)) ++back;
        return {front, back};
    }

    // Calls visit(i) for each position below both sizes whose element is not one shared record
    // in both lists, in ascending order. Subtrees the two lists share are skipped whole, so the
    // cost follows the changes, not the length.
    template <class Visit>
    void for_each_difference(const CowList& other, Visit visit) const {
        if (!root_ || !other.root_) return;
        const Node* a = root_.get();
        const Node* b = other.root_.get();
        unsigned shift = shift_;
        // Only the first subtree of the taller tree lies below the shorter one's size.
        for (unsigned s = other.shift_; shift > s; shift -= kBits) a = a->kids.front().get();
        for (unsigned s = shift_; other.shift_ > s; s += kBits) b = b->kids.front().get();
        differences(a, b, std::min(shift, other.shift_), 0, visit);
    }

    friend bool operator==(const CowList& a, const CowList& b) {
        if (a.size() != b.size()) return false;
        auto x = a.begin();
        for (auto y = b.begin(); y != b.end(); ++x, ++y)
            if (!(*x == *y)) return false;
        return true;
    }

private:
    const Node& leaf(size_type i) const {
        const Node* node = root_.get();
        for (unsigned s = shift_; s > 0; s -= kBits) node = node->kids[(i >> s) & kMask].get();
        return *node;
    }
    const Slot& slot(size_type i) const { return leaf(i).items[i & kMask]; }

    static Node& own(NodePtr& node) {
        if (!node)
            node = std::make_shared<Node>();
        else if (node.use_count() > 1)
            node = std::make_shared<Node>(std::as_const(*node));
        return *node;
    }
    // The slot at i, on a path of nodes private to this list.
    Slot& slot_mut(size_type i) {
        Node* node = &own(root_);
        for (unsigned s = shift_; s > 0; s -= kBits) node = &own(node->kids[(i >> s) & kMask]);
        return node->items[i & kMask];
    }
    static T& detach(Slot& slot) {
        if (slot.use_count() > 1) slot = std::make_shared<T>(std::as_const(*slot));
        return *slot;
    }
    static void make_private(NodePtr& node, unsigned shift) {
        Node& n = own(node);
        if (shift == 0) {
            for (Slot& s : n.items) detach(s);
            return;
        }
        for (NodePtr& kid : n.kids) make_private(kid, shift - kBits);
    }

    void push_slot(Slot slot) {
        if (root_ && size_ == (kWidth << shift_)) {
            auto grown = std::make_shared<Node>();
            grown->kids.push_back(std::move(root_));
            root_ = std::move(grown);
            shift_ += kBits;
        }
        Node* node = &own(root_);
        for (unsigned s = shift_; s > 0; s -= kBits) {
            const size_type k = (size_ >> s) & kMask;
            if (k == node->kids.size()) node->kids.emplace_back();
            node = &own(node->kids[k]);
        }
        node->items.push_back(std::move(slot));
        ++size_;
    }
    Slot take_slot(size_type index) {
        if (index + 1 != size_) {
            std::vector<Slot> slots = all_slots();
            Slot out = std::move(slots[index]);
            slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(index));
            assign(std::move(slots));
            return out;
        }
        Slot out = std::move(slot_mut(index));
        pop_last(root_, shift_);
        if (--size_ == 0) {
            clear();
            return out;
        }
        while (shift_ > 0 && root_->kids.size() == 1) {
            NodePtr only = root_->kids.front();
            root_ = std::move(only);
            shift_ -= kBits;
        }
        return out;
    }
    // Drops the last slot below a private path; true when the node is left empty.
    static bool pop_last(NodePtr& node, unsigned shift) {
        if (shift == 0) {
            node->items.pop_back();
            return node->items.empty();
        }
        if (pop_last(node->kids.back(), shift - kBits)) node->kids.pop_back();
        return node->kids.empty();
    }
    std::vector<Slot> all_slots() const {
        std::vector<Slot> slots;
        slots.reserve(size_);
        for (size_type i = 0; i < size_; i += kWidth) {
            const auto& items = leaf(i).items;
            slots.insert(slots.end(), items.begin(), items.end());
        }
        return slots;
    }
    // Builds the tree from the bottom up: full nodes of 32, the last one of each level partly full.
    void assign(std::vector<Slot> slots) {
        clear();
        size_ = slots.size();
        if (slots.empty()) return;
        std::vector<NodePtr> level;
        for (size_type i = 0; i < slots.size(); i += kWidth) {
            auto leaf = std::make_shared<Node>();
            const size_type end = std::min(slots.size(), i + kWidth);
            leaf->items.assign(std::make_move_iterator(slots.begin() + static_cast<std::ptrdiff_t>(i)),
                               std::make_move_iterator(slots.begin() + static_cast<std::ptrdiff_t>(end)));
            level.push_back(std::move(leaf));
        }
        while (level.size() > 1) {
            std::vector<NodePtr> up;
            for (size_type i = 0; i < level.size(); i += kWidth) {
                auto inner = std::make_shared<Node>();
                const size_type end = std::min(level.size(), i + kWidth);
                inner->kids.assign(std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(i)),
                                   std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(end)));
                up.push_back(std::move(inner));
            }
            level = std::move(up);
            shift_ += kBits;
        }
        root_ = std::move(level.front());
    }
    template <class Visit>
    static void differences(const Node* a, const Node* b, unsigned shift, size_type first, Visit& visit) {
        if (a == b) return;
        if (shift == 0) {
            const size_type n = std::min(a->items.size(), b->items.size());
            for (size_type k = 0; k < n; ++k)
                if (a->items[k] != b->items[k]) visit(first + k);
            return;
        }
        const size_type n = std::min(a->kids.size(), b->kids.size());
        for (size_type k = 0; k < n; ++k)
            differences(a->kids[k].get(), b->kids[k].get(), shift - kBits, first + (k << shift), visit);
    }

    NodePtr root_;
    size_type size_ = 0;
    unsigned shift_ = 0;  // 0: the root is a leaf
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

    // True when both maps share one tree (no copy has been made yet).
    bool shares_with(const CowMap& other) const noexcept { return data_ && data_ == other.data_; }

    friend bool operator==(const CowMap& a, const CowMap& b) { return a.map() == b.map(); }

private:
    static const map_type& empty_map() {
        static const map_type empty;
        return empty;
    }
    std::shared_ptr<map_type> data_;
};

}  // namespace daw::model
