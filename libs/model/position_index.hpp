#pragma once
// Positions of the entries of many lists, kept so that the position of any entry, and putting in
// or taking out a run of entries at a position, cost about the logarithm of its list's length.
// Each list is a treap ordered by position: every node counts the nodes below it and knows its
// parent, so an entry's position is summed on the way from its node up to the root. A handle
// names one entry for as long as it is in its list; 0 names none.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace daw::model::detail {

class PositionIndex {
public:
    using Handle = std::uint32_t;

    PositionIndex() { clear(); }

    // Forgets every list.
    void clear() {
        nodes_.assign(1, Node{});
        free_.clear();
        roots_.clear();
    }

    std::size_t size(std::size_t list) const { return list < roots_.size() ? nodes_[roots_[list]].size : 0; }

    // Empties one list.
    void clear_list(std::size_t list) {
        if (list >= roots_.size()) return;
        release(roots_[list]);
        roots_[list] = 0;
    }

    // Puts `count` new entries in at `position` of the list; out(i, handle) hears each new handle.
    template <class Out>
    void insert(std::size_t list, std::size_t position, std::size_t count, Out out) {
        if (count == 0) return;
        Handle run = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Handle h = make();
            out(i, h);
            run = merge(run, h);
        }
        Handle& root = root_of(list);
        auto [left, right] = split(root, position);
        root = merge(merge(left, run), right);
        nodes_[root].parent = 0;
    }

    // Takes the entries [first, end) out of the list; their handles are free again.
    void erase(std::size_t list, std::size_t first, std::size_t end) {
        if (first >= end || list >= roots_.size()) return;
        Handle& root = roots_[list];
        auto [left, rest] = split(root, first);
        auto [middle, right] = split(rest, end - first);
        release(middle);
        root = merge(left, right);
        nodes_[root].parent = 0;
    }

    // The position in its list of the entry the handle names, which the caller knows to be in one.
    std::size_t position(Handle h) const {
        std::size_t at = nodes_[nodes_[h].left].size;
        for (Handle up = nodes_[h].parent; up != 0; h = up, up = nodes_[up].parent)
            if (nodes_[up].right == h) at += nodes_[nodes_[up].left].size + 1;
        return at;
    }

    // The entry at `position` of the list, which holds it.
    Handle at(std::size_t list, std::size_t position) const {
        Handle h = roots_[list];
        for (;;) {
            const std::size_t left = nodes_[nodes_[h].left].size;
            if (position == left) return h;
            if (position < left) {
                h = nodes_[h].left;
            } else {
                position -= left + 1;
                h = nodes_[h].right;
            }
        }
    }

    // Whether the handle names an entry of some list.
    bool live(Handle h) const { return h != 0 && h < nodes_.size() && nodes_[h].size != 0; }

private:
    struct Node {
        Handle left = 0, right = 0, parent = 0;
        std::uint32_t size = 0;  // 0: the empty node 0, or a free one
        std::uint32_t priority = 0;
    };

    Handle& root_of(std::size_t list) {
        if (roots_.size() <= list) roots_.resize(list + 1, 0);
        return roots_[list];
    }

    Handle make() {
        Handle h;
        if (!free_.empty()) {
            h = free_.back();
            free_.pop_back();
        } else {
            h = static_cast<Handle>(nodes_.size());
            nodes_.emplace_back();
        }
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        nodes_[h] = Node{0, 0, 0, 1, seed_};
        return h;
    }

    // Frees a whole subtree, without recursion.
    void release(Handle h) {
        if (h == 0) return;
        std::vector<Handle> todo{h};
        while (!todo.empty()) {
            const Handle n = todo.back();
            todo.pop_back();
            if (nodes_[n].left) todo.push_back(nodes_[n].left);
            if (nodes_[n].right) todo.push_back(nodes_[n].right);
            nodes_[n] = Node{};
            free_.push_back(n);
        }
    }

    void pull(Handle h) {
        Node& n = nodes_[h];
        n.size = 1 + nodes_[n.left].size + nodes_[n.right].size;
        if (n.left) nodes_[n.left].parent = h;
        if (n.right) nodes_[n.right].parent = h;
    }

    // The first `count` entries of the tree, and the rest; both roots lose their parent.
    std::pair<Handle, Handle> split(Handle h, std::size_t count) {
        if (h == 0) return {0, 0};
        Node& n = nodes_[h];
        std::pair<Handle, Handle> out;
        if (nodes_[n.left].size >= count) {
            auto [a, b] = split(n.left, count);
            nodes_[h].left = b;
            pull(h);
            out = {a, h};
        } else {
            auto [a, b] = split(n.right, count - nodes_[n.left].size - 1);
            nodes_[h].right = a;
            pull(h);
            out = {h, b};
        }
        nodes_[out.first].parent = 0;
        nodes_[out.second].parent = 0;
        nodes_[0] = Node{};
        return out;
    }

    // The entries of `a` followed by those of `b`.
    Handle merge(Handle a, Handle b) {
        if (a == 0) return b;
        if (b == 0) return a;
        if (nodes_[a].priority > nodes_[b].priority) {
            nodes_[a].right = merge(nodes_[a].right, b);
            pull(a);
            return a;
        }
        nodes_[b].left = merge(a, nodes_[b].left);
        pull(b);
        return b;
    }

    std::vector<Node> nodes_;  // node 0 is the empty tree
    std::vector<Handle> free_;
    std::vector<Handle> roots_;  // per list
    std::uint32_t seed_ = 2463534242u;
};

}  // namespace daw::model::detail
