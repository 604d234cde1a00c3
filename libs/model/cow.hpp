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
#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace daw::model {

// A list whose whole array is shared between copies: for lists of small plain elements that are
// read as one array (pitch notes, byte strings).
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

namespace cow_detail {

// A pointer to a block that keeps the count of its holders in itself (the block type has a
// member `holders`, 1 when made): half the width of a std::shared_ptr, which also points at a
// control block, so a node of them spans fewer cache lines, and the last holder frees the block
// with a direct call, not a virtual one. Free::free(block) deletes a block. Counts change like
// std::shared_ptr's: a copy adds one without ordering, a release orders every use before the
// free, and use_count() sees every release made before it.
template <class Block, class Free>
class CountedPtr {
public:
    CountedPtr() = default;
    CountedPtr(std::nullptr_t) noexcept {}  // NOLINT: implicit, as a null pointer is
    explicit CountedPtr(Block* block) noexcept : p_(block) {}  // takes a new block's one holder
    CountedPtr(const CountedPtr& other) noexcept : p_(other.p_) {
        if (p_) p_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    CountedPtr(CountedPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    CountedPtr& operator=(const CountedPtr& other) noexcept {
        CountedPtr(other).swap(*this);
        return *this;
    }
    CountedPtr& operator=(CountedPtr&& other) noexcept {
        CountedPtr(std::move(other)).swap(*this);
        return *this;
    }
    ~CountedPtr() { release(); }

    void swap(CountedPtr& other) noexcept { std::swap(p_, other.p_); }
    void reset() noexcept { CountedPtr().swap(*this); }
    Block* get() const noexcept { return p_; }
    Block& operator*() const noexcept { return *p_; }
    Block* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    std::uint32_t use_count() const noexcept { return p_ ? p_->holders.load(std::memory_order_acquire) : 0; }
    friend bool operator==(const CountedPtr& a, const CountedPtr& b) noexcept { return a.p_ == b.p_; }

private:
    void release() noexcept {
        if (p_ && p_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) Free::free(p_);
    }
    Block* p_ = nullptr;
};

// One record of a list and the count of its holders.
template <class T>
struct Counted {
    std::atomic<std::uint32_t> holders{1};
    T value;

    template <class... Args>
    explicit Counted(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...) {}
    struct Free {
        static void free(Counted* block) noexcept { delete block; }
    };
};
template <class T>
using CountedRecord = CountedPtr<Counted<T>, typename Counted<T>::Free>;
template <class T, class... Args>
CountedRecord<T> make_record(Args&&... args) {
    return CountedRecord<T>(new Counted<T>(std::in_place, std::forward<Args>(args)...));
}

template <class T>
struct is_counted_ptr : std::false_type {};
template <class Block, class Free>
struct is_counted_ptr<CountedPtr<Block, Free>> : std::true_type {};

// Asks for the lines that hold the counts of the blocks the pointers share. Copying or freeing a
// node changes the count of every kid and element it shares, each an atomic step that waits for
// its line before the next may start; lines asked for together arrive together, so a node whose
// kids lie far apart in memory costs about one wait, not one per kid.
template <class Range>
void fetch_counts(const Range& pointers) {
    using Ptr = std::remove_cvref_t<decltype(*std::begin(pointers))>;
    if constexpr (is_counted_ptr<Ptr>::value)
        for (const Ptr& p : pointers)
            if (p) __builtin_prefetch(p.get(), 1);
}

// Up to N values held inside the node that owns them: a node and its parts are one block, made
// with one allocation and read together, where parts of their own would each be a further
// allocation and a further wait on every step down the tree.
template <class T, std::size_t N>
class NodeParts {
public:
    NodeParts() = default;
    NodeParts(const NodeParts& other) {
        for (const T& value : other) push_back(value);
    }
    NodeParts& operator=(const NodeParts&) = delete;
    ~NodeParts() { shrink(0); }

    std::size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + n_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + n_; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    const T& back() const noexcept { return data()[n_ - 1]; }

    void push_back(T value) {
        ::new (static_cast<void*>(data() + n_)) T(std::move(value));
        ++n_;
    }
    // Puts the value in at k; the ones from k on move one place on.
    void insert_at(std::size_t k, T value) {
        push_back(std::move(value));
        std::rotate(begin() + static_cast<std::ptrdiff_t>(k), end() - 1, end());
    }
    void erase_at(std::size_t k) {
        std::move(begin() + static_cast<std::ptrdiff_t>(k) + 1, end(), begin() + static_cast<std::ptrdiff_t>(k));
        shrink(n_ - 1);
    }
    // Keeps the first `count` values.
    void shrink(std::size_t count) noexcept {
        while (n_ > count) std::destroy_at(data() + --n_);
    }

private:
    T* data() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* data() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

    std::size_t n_ = 0;
    alignas(T) std::byte storage_[N * sizeof(T)];
};

// A sequence held in a tree of shared nodes, by position: leaves hold up to LeafWidth items, inner
// nodes up to Fan kids and the running count of the items below them, all leaves at one depth.
// Copying the tree copies one pointer; reading never copies; changing, inserting or removing an
// item anywhere copies only the nodes on its path (and a neighbour when a node is split or two
// small ones are joined). Two trees made from one another share whole subtrees, which the walks
// below skip, so comparing them costs what differs and not the length.
template <class Item, std::size_t LeafWidth, std::size_t Fan = 32>
class Tree {
public:
    static constexpr std::size_t kFan = Fan;
    static constexpr std::size_t kLeaf = LeafWidth;

    // A node is a leaf or an inner node, which its height tells (and its own flag, for freeing
    // it); each holds its parts in itself, with room for one more than its width until it is split.
    struct Node {
        std::atomic<std::uint32_t> holders{1};
        const bool is_leaf;

        explicit Node(bool leaf) noexcept : is_leaf(leaf) {}
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        struct Free {
            static void free(Node* node) noexcept {
                if (node->is_leaf)
                    delete static_cast<Leaf*>(node);
                else
                    delete static_cast<Inner*>(node);
            }
        };
    };
    using NodePtr = CountedPtr<Node, typename Node::Free>;
    struct Leaf : Node {
        NodeParts<Item, kLeaf + 1> items;

        Leaf() noexcept : Node(true) {}
        Leaf(const Leaf& other) : Node(true), items((fetch_counts(other.items), other.items)) {}
        Leaf& operator=(const Leaf&) = delete;
        ~Leaf() { fetch_counts(items); }
    };
    struct Inner : Node {
        NodeParts<NodePtr, kFan + 1> kids;
        NodeParts<std::size_t, kFan + 1> ends;  // items below kids[0..k]

        Inner() noexcept : Node(false) {}
        Inner(const Inner& other)
            : Node(false), kids((fetch_counts(other.kids), other.kids)), ends(other.ends) {}
        Inner& operator=(const Inner&) = delete;
        ~Inner() { fetch_counts(kids); }
    };
    // A new node of the kind, held by the pointer, and the node itself to fill.
    template <class Kind, class... Args>
    static std::pair<NodePtr, Kind&> make(Args&&... args) {
        auto* node = new Kind(std::forward<Args>(args)...);
        return {NodePtr(node), *node};
    }

    std::size_t size() const noexcept { return size_; }
    bool same_tree(const Tree& other) const noexcept { return root_ == other.root_ && size_ == other.size_; }
    void clear() noexcept {
        root_.reset();
        size_ = 0;
        height_ = 0;
    }

    // The leaf holding position i, and the position of its first item.
    const Leaf& leaf(std::size_t i, std::size_t& first) const {
        const Node* node = root_.get();
        first = 0;
        for (unsigned h = height_; h > 0; --h) {
            const Inner& inner = inner_of(*node);
            const std::size_t k = kid_at(inner, i - first);
            if (k > 0) first += inner.ends[k - 1];
            node = inner.kids[k].get();
        }
        return leaf_of(*node);
    }
    const Item& at(std::size_t i) const {
        std::size_t first = 0;
        return leaf(i, first).items[i - first];
    }
    // The item at i, on a path of nodes private to this tree.
    Item& at_mut(std::size_t i) {
        NodePtr* node = &root_;
        for (unsigned h = height_; h > 0; --h) {
            Inner& inner = own_inner(*node);
            const std::size_t k = kid_at(inner, i);
            if (k > 0) i -= inner.ends[k - 1];
            node = &inner.kids[k];
        }
        return own_leaf(*node).items[i];
    }

    void insert(std::size_t i, Item item) {
        if (!root_) height_ = 0;
        NodePtr extra = insert_below(root_, height_, i, std::move(item));
        ++size_;
        if (!extra) return;
        auto [up_ptr, up] = make<Inner>();
        const std::size_t left = count(*root_, height_);
        up.kids.push_back(std::move(root_));
        up.kids.push_back(std::move(extra));
        up.ends.push_back(left);
        up.ends.push_back(size_);
        root_ = std::move(up_ptr);
        ++height_;
    }
    Item erase(std::size_t i) {
        Item out = erase_below(root_, height_, i);
        if (--size_ == 0) {
            clear();
            return out;
        }
        while (height_ > 0 && inner_of(*root_).kids.size() == 1) {
            NodePtr only = inner_of(*root_).kids.front();
            root_ = std::move(only);
            --height_;
        }
        return out;
    }

    // Builds the tree from the bottom up: full nodes, the last one of each level partly full.
    void assign(std::vector<Item> items) {
        clear();
        size_ = items.size();
        if (items.empty()) return;
        std::vector<NodePtr> level;
        for (std::size_t i = 0; i < items.size(); i += kLeaf) {
            auto [leaf_ptr, leaf] = make<Leaf>();
            const std::size_t end = std::min(items.size(), i + kLeaf);
            for (std::size_t k = i; k < end; ++k) leaf.items.push_back(std::move(items[k]));
            level.push_back(std::move(leaf_ptr));
        }
        while (level.size() > 1) {
            std::vector<NodePtr> up;
            for (std::size_t i = 0; i < level.size(); i += kFan) {
                auto [inner_ptr, inner] = make<Inner>();
                const std::size_t end = std::min(level.size(), i + kFan);
                for (std::size_t k = i; k < end; ++k) {
                    const std::size_t below = count(*level[k], height_);
                    inner.ends.push_back(inner.ends.empty() ? below : inner.ends.back() + below);
                    inner.kids.push_back(std::move(level[k]));
                }
                up.push_back(std::move(inner_ptr));
            }
            level = std::move(up);
            ++height_;
        }
        root_ = std::move(level.front());
    }

    // Calls f(item) for every item in order.
    template <class F>
    void for_each(F&& f) const {
        if (root_) visit_all(*root_, height_, f);
    }
    // Makes every node private to this tree and calls f(Item&) for every item.
    template <class F>
    void make_private(F&& f) {
        if (root_) private_below(root_, height_, f);
    }

    // How many items at the front, and then how many of the rest at the back, both trees hold
    // alike: one shared subtree, or items for which same(a, b) holds. Shared subtrees are skipped.
    template <class Same>
    std::pair<std::size_t, std::size_t> shared_ends(const Tree& other, Same same) const {
        const std::size_t n = std::min(size_, other.size_);
        const std::size_t front = common_run<false>(other, n, same);
        return {front, common_run<true>(other, n - front, same)};
    }
    // How many items, at most `limit`, this tree from position `at` on and the other from
    // `other_at` on hold alike: for a list in which one item moved, the run it jumped over.
    template <class Same>
    std::size_t run_from(std::size_t at, const Tree& other, std::size_t other_at, std::size_t limit, Same same) const {
        return run(Walk<false>(*this, at), Walk<false>(other, other_at), limit, same);
    }
    // Calls visit(i) for each position below both sizes whose items differ (!same), in ascending
    // order. Subtrees the two trees share at the same position are skipped whole.
    template <class Same, class Visit>
    void for_each_difference(const Tree& other, Same same, Visit& visit) const {
        Walk<false> a(*this), b(other);
        std::size_t at = 0;
        while (!a.empty() && !b.empty()) {
            const Piece x = a.top(), y = b.top();
            if (x.node && x.node == y.node) {
                at += x.count;
                a.pass();
                b.pass();
            } else if (!x.node && !y.node) {
                if (!same(*x.item, *y.item)) visit(at);
                ++at;
                a.pass();
                b.pass();
            } else if (x.node && (!y.node || x.height >= y.height)) {
                a.open();
            } else {
                b.open();
            }
        }
    }

private:
    // A node of some height, or a single item (no node), met while walking two trees side by side.
    struct Piece {
        const Node* node = nullptr;
        const Item* item = nullptr;
        unsigned height = 0;
        std::size_t count = 1;
    };

    static const Leaf& leaf_of(const Node& n) { return static_cast<const Leaf&>(n); }
    static const Inner& inner_of(const Node& n) { return static_cast<const Inner&>(n); }
    static std::size_t count(const Node& n, unsigned height) {
        if (height == 0) return leaf_of(n).items.size();
        const Inner& inner = inner_of(n);
        return inner.ends.empty() ? 0 : inner.ends.back();
    }
    // The kid holding position i of an inner node.
    static std::size_t kid_at(const Inner& n, std::size_t i) {
        return static_cast<std::size_t>(std::upper_bound(n.ends.begin(), n.ends.end(), i) - n.ends.begin());
    }
    // The node, made private to its holder first.
    template <class Kind>
    static Kind& own(NodePtr& node) {
        if (!node)
            node = make<Kind>().first;
        else if (node.use_count() > 1)
            node = make<Kind>(static_cast<const Kind&>(*node)).first;
        return static_cast<Kind&>(*node);
    }
    static Leaf& own_leaf(NodePtr& node) { return own<Leaf>(node); }
    static Inner& own_inner(NodePtr& node) { return own<Inner>(node); }

    // Splits an overfull node of `width` parts; after an append the left keeps them all but the new one.
    template <class Parts>
    static std::size_t split_point(const Parts& parts, std::size_t width, bool appended) {
        return appended ? width : parts.size() / 2;
    }
    // Inserts below a node it makes private; returns the new right sibling when the node overflowed.
    static NodePtr insert_below(NodePtr& ptr, unsigned height, std::size_t i, Item&& item) {
        if (height == 0) {
            Leaf& node = own_leaf(ptr);
            node.items.insert_at(i, std::move(item));
            if (node.items.size() <= kLeaf) return nullptr;
            const std::size_t keep = split_point(node.items, kLeaf, i + 1 == node.items.size());
            auto [right_ptr, right] = make<Leaf>();
            for (std::size_t j = keep; j < node.items.size(); ++j) right.items.push_back(std::move(node.items[j]));
            node.items.shrink(keep);
            return std::move(right_ptr);
        }
        Inner& node = own_inner(ptr);
        const std::size_t k = i >= node.ends.back() ? node.kids.size() - 1 : kid_at(node, i);
        const std::size_t before = k > 0 ? node.ends[k - 1] : 0;
        NodePtr extra = insert_below(node.kids[k], height - 1, i - before, std::move(item));
        for (std::size_t j = k; j < node.ends.size(); ++j) ++node.ends[j];
        if (!extra) return nullptr;
        node.ends.insert_at(k, node.ends[k] - count(*extra, height - 1));
        node.kids.insert_at(k + 1, std::move(extra));
        if (node.kids.size() <= kFan) return nullptr;
        const std::size_t keep = split_point(node.kids, kFan, k + 2 == node.kids.size());
        auto [right_ptr, right] = make<Inner>();
        const std::size_t base = node.ends[keep - 1];
        for (std::size_t j = keep; j < node.kids.size(); ++j) {
            right.kids.push_back(std::move(node.kids[j]));
            right.ends.push_back(node.ends[j] - base);
        }
        node.kids.shrink(keep);
        node.ends.shrink(keep);
        return std::move(right_ptr);
    }

    static Item erase_below(NodePtr& ptr, unsigned height, std::size_t i) {
        if (height == 0) {
            Leaf& node = own_leaf(ptr);
            Item out = std::move(node.items[i]);
            node.items.erase_at(i);
            return out;
        }
        Inner& node = own_inner(ptr);
        const std::size_t k = kid_at(node, i);
        const std::size_t before = k > 0 ? node.ends[k - 1] : 0;
        Item out = erase_below(node.kids[k], height - 1, i - before);
        for (std::size_t j = k; j < node.ends.size(); ++j) --node.ends[j];
        if (count(*node.kids[k], height - 1) == 0) {
            node.kids.erase_at(k);
            node.ends.erase_at(k);
        } else {
            join_small(node, height - 1, k);
        }
        return out;
    }
    static std::size_t parts(const Node& n, unsigned height) {
        return height == 0 ? leaf_of(n).items.size() : inner_of(n).kids.size();
    }
    // Joins kid k with a neighbour when it has fallen below a quarter of its width and both fit in one.
    static void join_small(Inner& node, unsigned height, std::size_t k) {
        const std::size_t width = height == 0 ? kLeaf : kFan;
        if (node.kids.size() < 2 || parts(*node.kids[k], height) >= width / 4) return;
        const std::size_t left = k + 1 < node.kids.size() ? k : k - 1;
        const Node& right = *node.kids[left + 1];
        if (parts(*node.kids[left], height) + parts(right, height) > width) return;
        if (height == 0) {
            Leaf& joined = own_leaf(node.kids[left]);
            for (const Item& item : leaf_of(right).items) joined.items.push_back(item);
        } else {
            Inner& joined = own_inner(node.kids[left]);
            const Inner& from = inner_of(right);
            const std::size_t base = joined.ends.back();
            for (std::size_t j = 0; j < from.kids.size(); ++j) {
                joined.kids.push_back(from.kids[j]);
                joined.ends.push_back(base + from.ends[j]);
            }
        }
        node.kids.erase_at(left + 1);
        node.ends.erase_at(left);
    }

    template <class F>
    static void visit_all(const Node& n, unsigned height, F& f) {
        if (height == 0) {
            for (const Item& item : leaf_of(n).items) f(item);
            return;
        }
        for (const NodePtr& kid : inner_of(n).kids) visit_all(*kid, height - 1, f);
    }
    template <class F>
    static void private_below(NodePtr& ptr, unsigned height, F& f) {
        if (height == 0) {
            for (Item& item : own_leaf(ptr).items) f(item);
            return;
        }
        for (NodePtr& kid : own_inner(ptr).kids) private_below(kid, height - 1, f);
    }

    // A walk over the pieces of a tree from its front (or its back): one frame per level holds a
    // node taken apart and the next of its parts to meet, so that opening a node costs one step
    // whatever its width, and nothing is allocated. A tree of height h held at least
    // (kFan / 2)^(h - 1) items when it grew to that height, so the frames suffice for any tree.
    template <bool FromBack>
    class Walk {
    public:
        explicit Walk(const Tree& tree) {
            if (tree.root_) whole_ = Piece{tree.root_.get(), nullptr, tree.height_, tree.size_};
        }
        // From position i to the end: the frames of the path to i, each at the kid on it.
        Walk(const Tree& tree, std::size_t i) {
            static_assert(!FromBack);
            if (i >= tree.size_) return;
            const Node* node = tree.root_.get();
            for (unsigned h = tree.height_; h > 0; --h) {
                const Inner& inner = inner_of(*node);
                const std::size_t k = kid_at(inner, i);
                if (k > 0) i -= inner.ends[k - 1];
                push(node, h, k);
                node = inner.kids[k].get();
            }
            push(node, 0, i);
        }
        bool empty() const { return !whole_.node && depth_ == 0; }
        Piece top() const {
            if (whole_.node) return whole_;
            const Frame& f = frames_[depth_ - 1];
            const std::size_t j = FromBack ? f.parts - 1 - f.next : f.next;
            if (f.height == 0) return Piece{nullptr, &leaf_of(*f.node).items[j], 0, 1};
            const Inner& inner = inner_of(*f.node);
            return Piece{inner.kids[j].get(), nullptr, f.height - 1, inner.ends[j] - (j > 0 ? inner.ends[j - 1] : 0)};
        }
        // Goes past the piece on top.
        void pass() {
            if (whole_.node) {
                whole_ = Piece{};
                return;
            }
            ++frames_[depth_ - 1].next;
            settle();
        }
        // Takes the node on top apart: its first part (from the back: its last) comes next.
        void open() {
            const Piece p = top();
            whole_ = Piece{};
            push(p.node, p.height, 0);
            settle();
        }

    private:
        struct Frame {
            const Node* node = nullptr;
            unsigned height = 0;
            std::size_t next = 0;   // parts met so far, counted in the walk's direction
            std::size_t parts = 0;
        };
        void push(const Node* node, unsigned height, std::size_t next) {
            frames_[depth_++] = Frame{node, height, next, parts(*node, height)};
        }
        // Leaves the frames whose parts have all been met, going past the kid each was.
        void settle() {
            while (depth_ > 0 && frames_[depth_ - 1].next >= frames_[depth_ - 1].parts) {
                --depth_;
                if (depth_ > 0) ++frames_[depth_ - 1].next;
            }
        }
        Piece whole_;  // the root, before it is opened
        std::array<Frame, 48> frames_;
        std::size_t depth_ = 0;
    };

    // How many items, at most `limit`, the trees hold alike from their front (or their back).
    template <bool FromBack, class Same>
    std::size_t common_run(const Tree& other, std::size_t limit, Same& same) const {
        return run(Walk<FromBack>(*this), Walk<FromBack>(other), limit, same);
    }
    // How many items, at most `limit`, the two walks meet alike.
    template <class W, class Same>
    static std::size_t run(W a, W b, std::size_t limit, Same& same) {
        std::size_t run = 0;
        while (!a.empty() && !b.empty() && run < limit) {
            const Piece x = a.top(), y = b.top();
            if (x.node && x.node == y.node && run + x.count <= limit) {
                run += x.count;
                a.pass();
                b.pass();
            } else if (!x.node && !y.node) {
                if (!same(*x.item, *y.item)) break;
                ++run;
                a.pass();
                b.pass();
            } else if (x.node && (!y.node || x.height >= y.height)) {
                a.open();
            } else {
                b.open();
            }
        }
        return run;
    }

    NodePtr root_;
    std::size_t size_ = 0;
    unsigned height_ = 0;  // 0: the root is a leaf
};

// A random-access iterator over a tree-backed list; it keeps the leaf of its position, so that
// walking the list looks each leaf up once. Ref(item) gives the element an item holds.
template <class List, class Value, class Reference, class ItemOf>
class TreeIter {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = std::add_pointer_t<std::remove_reference_t<Reference>>;
    using reference = Reference;

    TreeIter() = default;
    TreeIter(List* list, std::size_t index) : list_(list), index_(index) {}
    template <class L, class R, class I>
        requires(!std::is_same_v<L, List> && std::is_convertible_v<L*, List*>)
    TreeIter(const TreeIter<L, Value, R, I>& other)  // NOLINT: mutable to const
        : list_(other.list_), index_(other.index_) {}

    reference operator*() const { return ItemOf::get(item()); }
    pointer operator->() const { return &ItemOf::get(item()); }
    reference operator[](difference_type n) const { return *(*this + n); }
    TreeIter& operator++() { ++index_; return *this; }
    TreeIter operator++(int) { TreeIter t = *this; ++index_; return t; }
    TreeIter& operator--() { --index_; return *this; }
    TreeIter operator--(int) { TreeIter t = *this; --index_; return t; }
    TreeIter& operator+=(difference_type n) { index_ += static_cast<std::size_t>(n); return *this; }
    TreeIter& operator-=(difference_type n) { index_ -= static_cast<std::size_t>(n); return *this; }
    friend TreeIter operator+(TreeIter a, difference_type n) { return a += n; }
    friend TreeIter operator+(difference_type n, TreeIter a) { return a += n; }
    friend TreeIter operator-(TreeIter a, difference_type n) { return a -= n; }
    friend difference_type operator-(const TreeIter& a, const TreeIter& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const TreeIter& a, const TreeIter& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const TreeIter& a, const TreeIter& b) { return a.index_ <=> b.index_; }

private:
    template <class L, class V, class R, class I>
    friend class TreeIter;
    const auto& item() const {
        if (!leaf_ || index_ < first_ || index_ - first_ >= leaf_->items.size())
            leaf_ = &list_->tree_.leaf(index_, first_);
        return leaf_->items[index_ - first_];
    }
    List* list_ = nullptr;
    std::size_t index_ = 0;
    mutable const typename std::remove_const_t<List>::Tree::Leaf* leaf_ = nullptr;
    mutable std::size_t first_ = 0;
};

}  // namespace cow_detail

// A list whose elements are shared one by one between copies: for lists of large records
// (tracks, clips, plug-in inserts), so that changing one element copies only that element.
// The elements hang in a tree of shared nodes (cow_detail::Tree): copying a list copies one
// pointer, and changing, inserting or removing one element copies only the nodes on its path.
// Two lists made from one another share whole subtrees, which shared_ends and
// for_each_difference skip. The nodes are narrow: copying or freeing one changes the use count
// of every element or kid it shares, which in a long list lie far apart in memory.
template <class T>
class CowList {
    using Slot = cow_detail::CountedRecord<T>;
    using Tree = cow_detail::Tree<Slot, 8, 8>;
    struct Deref {
        static T& get(const Slot& slot) { return slot->value; }
    };
    struct ConstDeref {
        static const T& get(const Slot& slot) { return slot->value; }
    };
    template <class L, class V, class R, class I>
    friend class cow_detail::TreeIter;

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = cow_detail::TreeIter<CowList, T, T&, Deref>;
    using const_iterator = cow_detail::TreeIter<const CowList, T, const T&, ConstDeref>;

    CowList() = default;
    CowList(std::initializer_list<T> items) {
        for (const T& item : items) push_back(item);
    }
    CowList(std::vector<T> items) {  // NOLINT: implicit on purpose, lists are built as vectors
        std::vector<Slot> slots;
        slots.reserve(items.size());
        for (T& item : items) slots.push_back(cow_detail::make_record<T>(std::move(item)));
        tree_.assign(std::move(slots));
    }

    size_type size() const noexcept { return tree_.size(); }
    bool empty() const noexcept { return size() == 0; }

    // Read access.
    const T& operator[](size_type i) const { return tree_.at(i)->value; }
    const T& front() const { return tree_.at(0)->value; }
    const T& back() const { return tree_.at(size() - 1)->value; }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    // Write access to one element: only that element and its path are copied when shared.
    T& operator[](size_type i) { return detach(tree_.at_mut(i)); }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[size() - 1]; }
    // Mutable iteration makes every element private first; prefer index access for one change.
    iterator begin() {
        tree_.make_private([](Slot& slot) { detach(slot); });
        return iterator(this, 0);
    }
    iterator end() { return iterator(this, size()); }

    void push_back(T value) { tree_.insert(size(), cow_detail::make_record<T>(std::move(value))); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        tree_.insert(size(), cow_detail::make_record<T>(std::forward<Args>(args)...));
        return tree_.at(size() - 1)->value;
    }
    void insert_at(size_type index, T value) { tree_.insert(index, cow_detail::make_record<T>(std::move(value))); }
    void erase_at(size_type index) { (void)tree_.erase(index); }
    // Takes an element out; moves it when no other copy shares it.
    T take_at(size_type index) {
        Slot slot = tree_.erase(index);
        if (slot.use_count() == 1) return std::move(slot->value);
        return slot->value;
    }
    // Moves the element at `from` to position `to` (counted in the list without it).
    void move_to(size_type from, size_type to) {
        to = std::min(to, size() - 1);
        if (to == from) return;
        Slot moved = tree_.erase(from);
        tree_.insert(to, std::move(moved));
    }
    // Removes every element for which pred(const T&) holds; returns how many went.
    template <class Pred>
    size_type remove_if(Pred pred) {
        if (std::none_of(cbegin(), cend(), pred)) return 0;
        std::vector<Slot> kept;
        kept.reserve(size());
        tree_.for_each([&](const Slot& s) {
            if (!pred(std::as_const(s->value))) kept.push_back(s);
        });
        const size_type gone = size() - kept.size();
        tree_.assign(std::move(kept));
        return gone;
    }
    void clear() noexcept { tree_.clear(); }
    void reserve(size_type) noexcept {}

    // True when element i of both lists is one shared record (no copy has been made yet).
    bool shares_element_with(const CowList& other, size_type i) const noexcept {
        return i < size() && i < other.size() && tree_.at(i) == other.tree_.at(i);
    }
    // True when both lists are one shared tree (neither was changed since one was copied).
    bool shares_with(const CowList& other) const noexcept { return tree_.same_tree(other.tree_); }

    // How many elements at the front, and then how many of the rest at the back, are one shared
    // record in both lists: what lies between is what an edit took out of one and put into the
    // other. Parts the two lists share are skipped whole.
    std::pair<size_type, size_type> shared_ends(const CowList& other) const {
        return tree_.shared_ends(other.tree_, same_slot);
    }
    // How many elements, at most `limit`, from `at` on are one shared record with those of the
    // other list from `other_at` on; shared parts are skipped whole.
    size_type shared_run(size_type at, const CowList& other, size_type other_at, size_type limit) const {
        return tree_.run_from(at, other.tree_, other_at, limit, same_slot);
    }

    // Calls visit(i) for each position below both sizes whose element is not one shared record
    // in both lists, in ascending order. Subtrees the two lists share are skipped whole, so the
    // cost follows the changes, not the length.
    template <class Visit>
    void for_each_difference(const CowList& other, Visit visit) const {
        tree_.for_each_difference(other.tree_, same_slot, visit);
    }

    friend bool operator==(const CowList& a, const CowList& b) {
        if (a.size() != b.size()) return false;
        auto x = a.begin();
        for (auto y = b.begin(); y != b.end(); ++x, ++y)
            if (!(*x == *y)) return false;
        return true;
    }

private:
    static bool same_slot(const Slot& a, const Slot& b) { return a == b; }
    static T& detach(Slot& slot) {
        if (slot.use_count() > 1) slot = cow_detail::make_record<T>(std::as_const(slot->value));
        return slot->value;
    }

    Tree tree_;
};

// A long list of small plain elements kept in shared blocks of 16 (MIDI notes, controller changes,
// automation points and warp points): copying it copies one pointer, and changing, inserting or removing one element copies
// one block and the path to it, so a list grown element by element under an undo history costs
// what each step changed. Unlike CowVec it is not one array. The blocks and the nodes above them
// (of 8 kids) are small so that the copies an undo history keeps of a long list's changed paths
// stay few cache lines each.
template <class T>
class CowSeq {
    using Tree = cow_detail::Tree<T, 16, 8>;
    struct Ref {
        static T& get(const T& item) { return const_cast<T&>(item); }  // nodes made private by begin()
    };
    struct ConstRef {
        static const T& get(const T& item) { return item; }
    };
    template <class L, class V, class R, class I>
    friend class cow_detail::TreeIter;

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = cow_detail::TreeIter<CowSeq, T, T&, Ref>;
    using const_iterator = cow_detail::TreeIter<const CowSeq, T, const T&, ConstRef>;

    CowSeq() = default;
    CowSeq(std::initializer_list<T> items) : CowSeq(std::vector<T>(items)) {}
    CowSeq(std::vector<T> items) { tree_.assign(std::move(items)); }  // NOLINT: implicit on purpose
    template <std::input_iterator It>
    CowSeq(It first, It last) : CowSeq(std::vector<T>(first, last)) {}

    size_type size() const noexcept { return tree_.size(); }
    bool empty() const noexcept { return size() == 0; }

    const T& operator[](size_type i) const { return tree_.at(i); }
    const T& front() const { return tree_.at(0); }
    const T& back() const { return tree_.at(size() - 1); }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    T& operator[](size_type i) { return tree_.at_mut(i); }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[size() - 1]; }
    // Mutable iteration makes every block private first; prefer index access for one change.
    iterator begin() {
        tree_.make_private([](T&) {});
        return iterator(this, 0);
    }
    iterator end() { return iterator(this, size()); }

    void push_back(T value) { tree_.insert(size(), std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        tree_.insert(size(), T(std::forward<Args>(args)...));
        return tree_.at_mut(size() - 1);
    }
    void insert_at(size_type index, T value) { tree_.insert(index, std::move(value)); }
    void erase_at(size_type index) { (void)tree_.erase(index); }
    T take_at(size_type index) { return tree_.erase(index); }
    template <class Pred>
    size_type remove_if(Pred pred) {
        if (std::none_of(cbegin(), cend(), pred)) return 0;
        std::vector<T> kept;
        kept.reserve(size());
        tree_.for_each([&](const T& item) {
            if (!pred(item)) kept.push_back(item);
        });
        const size_type gone = size() - kept.size();
        tree_.assign(std::move(kept));
        return gone;
    }
    void clear() noexcept { tree_.clear(); }
    void reserve(size_type) noexcept {}

    // True when both lists are one shared tree (no copy has been changed yet).
    bool shares_with(const CowSeq& other) const noexcept { return size() > 0 && tree_.same_tree(other.tree_); }
    // How many elements at the front, and then of the rest at the back, lie in blocks both lists
    // share or are equal: what lies between is what an edit changed.
    std::pair<size_type, size_type> shared_ends(const CowSeq& other) const {
        return tree_.shared_ends(other.tree_, [](const T& a, const T& b) { return a == b; });
    }

    friend bool operator==(const CowSeq& a, const CowSeq& b) {
        if (a.size() != b.size()) return false;
        if (a.tree_.same_tree(b.tree_)) return true;
        return std::equal(a.begin(), a.end(), b.begin());
    }

private:
    Tree tree_;
};

// An ordered map whose entries are shared one by one between copies: for maps that may grow with
// the project (the per-clip colours and roles). The entries stand in key order in a CowList, so
// that setting or taking out one entry copies only its path and finding one is a binary search,
// where a map shared whole was copied whole at the first change of every undo step.
template <class K, class V>
class CowMap {
public:
    using map_type = std::map<K, V>;
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using size_type = std::size_t;
    using list_type = CowList<value_type>;
    using const_iterator = typename list_type::const_iterator;

    CowMap() = default;
    CowMap(std::initializer_list<typename map_type::value_type> items) : CowMap(map_type(items)) {}
    CowMap(const map_type& items)  // NOLINT: implicit on purpose
        : entries_(std::vector<value_type>(items.begin(), items.end())) {}

    size_type size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // The entries as a plain map (a copy: for writing them out).
    map_type map() const { return map_type(begin(), end()); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    const_iterator find(const K& key) const {
        const size_type at = lower_bound(key);
        return at < size() && entries_[at].first == key ? begin() + static_cast<std::ptrdiff_t>(at) : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }
    size_type count(const K& key) const { return contains(key) ? 1 : 0; }
    const V& at(const K& key) const {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("CowMap::at");
        return found->second;
    }

    V& operator[](const K& key) {
        const size_type at = lower_bound(key);
        if (at == size() || !(entries_[at].first == key)) entries_.insert_at(at, value_type{key, V{}});
        return entries_[at].second;
    }
    void insert_or_assign(const K& key, V value) { (*this)[key] = std::move(value); }
    size_type erase(const K& key) {
        const size_type at = lower_bound(key);
        if (at == size() || !(entries_[at].first == key)) return 0;
        entries_.erase_at(at);
        return 1;
    }
    void clear() noexcept { entries_.clear(); }

    // True when both maps share their entries (no copy has been made yet).
    bool shares_with(const CowMap& other) const noexcept { return !empty() && entries_.shares_with(other.entries_); }

    friend bool operator==(const CowMap& a, const CowMap& b) { return a.entries_ == b.entries_; }

private:
    // The position of the first entry whose key is not below `key`.
    size_type lower_bound(const K& key) const {
        return static_cast<size_type>(
            std::lower_bound(begin(), end(), key, [](const value_type& e, const K& k) { return e.first < k; }) - begin());
    }
    list_type entries_;
};

}  // namespace daw::model
