#pragma once
// The ordered map of text keys behind object maps. Most maps a script makes hold a handful of
// properties and are read far more often than changed, so up to `flat_limit` entries they are
// kept in one sorted array: a property read looks through a few adjacent entries instead of
// following a node per key. Past that the entries move to a tree, so that a map built up key by
// key stays logarithmic. Either way keys are in byte order, and iteration walks them in it.
//
// Unlike a tree, the array moves its entries when one is put in or taken out: an iterator or
// reference into a map lasts only until the map next gains or loses a key.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace rhai {

template <class V>
class KeyMap {
public:
    using key_type = std::string;
    using mapped_type = V;
    using value_type = std::pair<std::string, V>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    static constexpr size_type flat_limit = 16;

private:
    struct Less {
        using is_transparent = void;
        static std::string_view key(const value_type& e) noexcept { return e.first; }
        static std::string_view key(std::string_view s) noexcept { return s; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return key(a) < key(b);
        }
    };
    using Tree = std::set<value_type, Less>;

public:
    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = KeyMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iter() = default;
        // an iterator gives a const one; being a template, this is no copy constructor
        template <bool C>
            requires(Const && !C)
        Iter(const Iter<C>& o) noexcept : p_(o.p_), t_(o.t_), in_tree_(o.in_tree_) {}

        // A tree keeps its entries const for the sake of their keys; the value beside a key is
        // the map's own to change.
        reference operator*() const noexcept { return in_tree_ ? const_cast<value_type&>(*t_) : *p_; }
        pointer operator->() const noexcept { return &**this; }
        Iter& operator++() noexcept {
            if (in_tree_) ++t_;
            else ++p_;
            return *this;
        }
        Iter& operator--() noexcept {
            if (in_tree_) --t_;
            else --p_;
            return *this;
        }
        Iter operator++(int) noexcept {
            Iter was = *this;
            ++*this;
            return was;
        }
        Iter operator--(int) noexcept {
            Iter was = *this;
            --*this;
            return was;
        }
        friend bool operator==(const Iter& a, const Iter& b) noexcept {
            return a.in_tree_ ? a.t_ == b.t_ : a.p_ == b.p_;
        }

    private:
        friend class KeyMap;
        template <bool>
        friend class Iter;
        explicit Iter(value_type* p) noexcept : p_(p) {}
        explicit Iter(typename Tree::const_iterator t) noexcept : t_(t), in_tree_(true) {}
        value_type* p_ = nullptr;
        typename Tree::const_iterator t_{};
        bool in_tree_ = false;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    KeyMap() = default;
    KeyMap(std::initializer_list<value_type> items) { insert(items.begin(), items.end()); }
    template <class It>
    KeyMap(It first, It last) {
        insert(first, last);
    }
    KeyMap(const KeyMap& o) : flat_(o.flat_), tree_(o.tree_ ? std::make_unique<Tree>(*o.tree_) : nullptr) {}
    KeyMap(KeyMap&&) noexcept = default;
    KeyMap& operator=(const KeyMap& o) {
        if (this != &o) *this = KeyMap(o);
        return *this;
    }
    KeyMap& operator=(KeyMap&&) noexcept = default;
    KeyMap& operator=(std::initializer_list<value_type> items) {
        *this = KeyMap(items);
        return *this;
    }
    ~KeyMap() = default;

    size_type size() const noexcept { return tree_ ? tree_->size() : flat_.size(); }
    bool empty() const noexcept { return size() == 0; }
    void clear() noexcept {
        flat_.clear();
        tree_.reset();
    }
    // Room for `n` entries before the array next grows (nothing, once they are in a tree).
    void reserve(size_type n) {
        if (!tree_ && n <= flat_limit) flat_.reserve(n);
    }

    iterator begin() noexcept { return tree_ ? iterator(tree_->cbegin()) : iterator(flat_.data()); }
    iterator end() noexcept { return tree_ ? iterator(tree_->cend()) : iterator(flat_.data() + flat_.size()); }
    const_iterator begin() const noexcept { return const_cast<KeyMap*>(this)->begin(); }
    const_iterator end() const noexcept { return const_cast<KeyMap*>(this)->end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    iterator find(std::string_view k) noexcept {
        if (tree_) return iterator(tree_->find(k));
        // a few entries: comparing lengths first rules out most keys without reading them
        for (value_type& e : flat_)
            if (e.first.size() == k.size() && std::memcmp(e.first.data(), k.data(), k.size()) == 0)
                return iterator(&e);
        return end();
    }
    const_iterator find(std::string_view k) const noexcept { return const_cast<KeyMap*>(this)->find(k); }
    // The value of a key, or null: the read of a property, without an iterator's two forms. A
    // key's first byte rules out the rest of the few keys of its length before they are read.
    const V* get(std::string_view k) const noexcept {
        if (tree_) {
            auto it = tree_->find(k);
            return it == tree_->end() ? nullptr : &it->second;
        }
        for (const value_type& e : flat_)
            if (e.first.size() == k.size() && (k.empty() || (e.first[0] == k[0] && std::memcmp(e.first.data(), k.data(), k.size()) == 0)))
                return &e.second;
        return nullptr;
    }
    size_type count(std::string_view k) const noexcept { return find(k) == end() ? 0 : 1; }
    bool contains(std::string_view k) const noexcept { return find(k) != end(); }
    iterator lower_bound(std::string_view k) noexcept {
        if (tree_) return iterator(tree_->lower_bound(k));
        return iterator(flat_.data() + (std::lower_bound(flat_.begin(), flat_.end(), k, Less{}) - flat_.begin()));
    }
    const_iterator lower_bound(std::string_view k) const noexcept { return const_cast<KeyMap*>(this)->lower_bound(k); }
    iterator upper_bound(std::string_view k) noexcept {
        if (tree_) return iterator(tree_->upper_bound(k));
        return iterator(flat_.data() + (std::upper_bound(flat_.begin(), flat_.end(), k, Less{}) - flat_.begin()));
    }
    const_iterator upper_bound(std::string_view k) const noexcept { return const_cast<KeyMap*>(this)->upper_bound(k); }

    V& at(std::string_view k) {
        auto it = find(k);
        if (it == end()) throw std::out_of_range("KeyMap::at");
        return it->second;
    }
    const V& at(std::string_view k) const { return const_cast<KeyMap*>(this)->at(k); }
    V& operator[](std::string_view k) { return try_emplace(k).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(std::string_view k, Args&&... args) {
        if (auto it = find(k); it != end()) return {it, false};
        return {put(value_type(std::piecewise_construct, std::forward_as_tuple(k),
                               std::forward_as_tuple(std::forward<Args>(args)...))),
                true};
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args) {
        return insert(value_type(std::forward<Args>(args)...));
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(std::string_view k, M&& v) {
        if (auto it = find(k); it != end()) {
            it->second = std::forward<M>(v);
            return {it, false};
        }
        return {put(value_type(std::string(k), V(std::forward<M>(v)))), true};
    }
    std::pair<iterator, bool> insert(value_type e) {
        if (auto it = find(e.first); it != end()) return {it, false};
        return {put(std::move(e)), true};
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(value_type(*first));
    }
    void insert(std::initializer_list<value_type> items) { insert(items.begin(), items.end()); }

    iterator erase(const_iterator at) {
        if (tree_) return iterator(tree_->erase(at.t_));
        const auto i = at.p_ - flat_.data();
        flat_.erase(flat_.begin() + i);
        return iterator(flat_.data() + i);
    }
    iterator erase(iterator at) { return erase(const_iterator(at)); }
    iterator erase(const_iterator first, const_iterator last) {
        if (tree_) return iterator(tree_->erase(first.t_, last.t_));
        const auto i = first.p_ - flat_.data();
        flat_.erase(flat_.begin() + i, flat_.begin() + (last.p_ - flat_.data()));
        return iterator(flat_.data() + i);
    }
    size_type erase(std::string_view k) {
        auto it = find(k);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }
    void swap(KeyMap& o) noexcept {
        flat_.swap(o.flat_);
        tree_.swap(o.tree_);
    }

    friend bool operator==(const KeyMap& a, const KeyMap& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // Puts in an entry whose key is not there yet.
    iterator put(value_type e) {
        if (!tree_ && flat_.size() == flat_limit) {
            tree_ = std::make_unique<Tree>();
            for (value_type& x : flat_) tree_->emplace_hint(tree_->end(), std::move(x));
            flat_ = {};
        }
        if (tree_) return iterator(tree_->insert(std::move(e)).first);
        auto at = std::lower_bound(flat_.begin(), flat_.end(), std::string_view(e.first), Less{});
        return iterator(&*flat_.insert(at, std::move(e)));
    }

    std::vector<value_type> flat_;
    std::unique_ptr<Tree> tree_;
};

}  // namespace rhai
