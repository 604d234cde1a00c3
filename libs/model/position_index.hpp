#pragma once
// Positions of the entries of many lists, kept so that the position of any entry, and putting in
// or taking out an entry at a position, cost about the logarithm of its list's length.
// Each list is a B-tree of wide nodes that all live in one array: a leaf holds up to kLeaf
// handles in order, an inner node up to kFan kids and how many entries lie below each, and every
// node knows its parent. An entry's position is its place in its leaf plus, on the way up, the
// entries below the kids before each node: a walk of two or three nodes of four cache lines each
// for a list of ten thousands, where a tree of one node per entry would take a line per level.
// A handle names one entry for as long as it is in its list; 0 names none.
#include <algorithm>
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
        free_nodes_.clear();
        leaf_of_.assign(1, 0);
        free_handles_.clear();
        lists_.clear();
    }

    std::size_t size(std::size_t list) const { return list < lists_.size() ? lists_[list].size : 0; }

    // Empties one list.
    void clear_list(std::size_t list) { erase(list, 0, size(list)); }

    // Puts `count` new entries in at `position` of the list; out(i, handle) hears each new handle
    // and must not change this index.
    template <class Out>
    void insert(std::size_t list, std::size_t position, std::size_t count, Out out) {
        if (count == 0) return;
        if (lists_.size() <= list) lists_.resize(list + 1);
        position = std::min(position, size(list));
        for (std::size_t i = 0; i < count; ++i) out(i, insert_one(list, position + i));
    }

    // Takes the entries [first, end) out of the list; their handles are free again.
    void erase(std::size_t list, std::size_t first, std::size_t end) {
        end = std::min(end, size(list));
        for (std::size_t i = first; i < end; ++i) erase_one(list, first);
    }

    // The position in its list of the entry the handle names, which the caller knows to be in one.
    std::size_t position(Handle h) const {
        std::uint32_t x = leaf_of_[h];
        const Node& leaf = nodes_[x];
        std::size_t at = static_cast<std::size_t>(std::find(leaf.slot, leaf.slot + leaf.n, h) - leaf.slot);
        for (std::uint32_t up = leaf.parent; up != 0; x = up, up = nodes_[up].parent) {
            const Node& node = nodes_[up];
            for (std::size_t k = 0; node.slot[k] != x; ++k) at += node.slot[kFan + k];
        }
        return at;
    }

    // The entry at `position` of the list, which holds it.
    Handle at(std::size_t list, std::size_t position) const {
        const Node* node = &nodes_[lists_[list].root];
        while (!node->leaf) {
            std::size_t k = 0;
            for (; position >= node->slot[kFan + k]; ++k) position -= node->slot[kFan + k];
            node = &nodes_[node->slot[k]];
        }
        return node->slot[position];
    }

    // Whether the handle names an entry of some list.
    bool live(Handle h) const { return h != 0 && h < leaf_of_.size() && leaf_of_[h] != 0; }

private:
    static constexpr std::size_t kFan = 31;
    static constexpr std::size_t kLeaf = 2 * kFan;

    // A leaf's slots are its handles; an inner node's are its kids, then from kFan on the number of
    // entries below each kid.
    struct alignas(64) Node {
        std::uint32_t parent = 0;  // 0: a root, or the unused node 0
        std::uint16_t n = 0;       // handles or kids held
        bool leaf = true;
        std::uint32_t slot[kLeaf] = {};
    };
    struct List {
        std::uint32_t root = 0;  // 0: empty
        std::uint32_t size = 0;
    };

    static std::size_t width(const Node& node) { return node.leaf ? kLeaf : kFan; }

    std::uint32_t make_node(bool leaf, std::uint32_t parent) {
        std::uint32_t x;
        if (!free_nodes_.empty()) {
            x = free_nodes_.back();
            free_nodes_.pop_back();
        } else {
            x = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
        }
        nodes_[x].parent = parent;
        nodes_[x].n = 0;
        nodes_[x].leaf = leaf;
        return x;
    }

    Handle make_handle() {
        if (free_handles_.empty()) {
            leaf_of_.push_back(0);
            return static_cast<Handle>(leaf_of_.size() - 1);
        }
        const Handle h = free_handles_.back();
        free_handles_.pop_back();
        return h;
    }

    // Moves `count` slots (and an inner node's counts) of one node to another, which learn their new owner.
    void move_slots(std::uint32_t from, std::size_t first, std::uint32_t to, std::size_t at, std::size_t count) {
        Node& a = nodes_[from];
        Node& b = nodes_[to];
        std::copy(a.slot + first, a.slot + first + count, b.slot + at);
        if (!a.leaf) std::copy(a.slot + kFan + first, a.slot + kFan + first + count, b.slot + kFan + at);
        for (std::size_t i = at; i < at + count; ++i) {
            if (b.leaf)
                leaf_of_[b.slot[i]] = to;
            else
                nodes_[b.slot[i]].parent = to;
        }
    }

    // Opens slot k of a node by moving the ones from k on one place on.
    void open_slot(Node& node, std::size_t k) {
        std::copy_backward(node.slot + k, node.slot + node.n, node.slot + node.n + 1);
        if (!node.leaf) std::copy_backward(node.slot + kFan + k, node.slot + kFan + node.n, node.slot + kFan + node.n + 1);
        ++node.n;
    }
    void close_slot(Node& node, std::size_t k) {
        std::copy(node.slot + k + 1, node.slot + node.n, node.slot + k);
        if (!node.leaf) std::copy(node.slot + kFan + k + 1, node.slot + kFan + node.n, node.slot + kFan + k);
        --node.n;
    }

    // Splits the full kid k of a node that has room, for an entry to go in at `at` of the kid: in
    // halves, or after all but the last slot when the entry goes at the kid's end, so that a list
    // filled from the front to the back keeps its nodes full.
    void split_kid(std::uint32_t parent, std::size_t k, std::size_t at) {
        const std::uint32_t kid = nodes_[parent].slot[k];
        const std::uint32_t right = make_node(nodes_[kid].leaf, parent);
        const std::size_t n = nodes_[kid].n;
        const std::size_t keep = at >= nodes_[parent].slot[kFan + k] ? n - 1 : n / 2;
        move_slots(kid, keep, right, 0, n - keep);
        Node& left = nodes_[kid];
        Node& r = nodes_[right];
        left.n = static_cast<std::uint16_t>(keep);
        r.n = static_cast<std::uint16_t>(n - keep);
        std::size_t moved = r.n;
        if (!r.leaf) {
            moved = 0;
            for (std::size_t i = 0; i < r.n; ++i) moved += r.slot[kFan + i];
        }
        Node& p = nodes_[parent];
        open_slot(p, k + 1);
        p.slot[k + 1] = right;
        p.slot[kFan + k + 1] = static_cast<std::uint32_t>(moved);
        p.slot[kFan + k] -= static_cast<std::uint32_t>(moved);
    }

    Handle insert_one(std::size_t list, std::size_t position) {
        const Handle h = make_handle();
        if (lists_[list].root == 0) lists_[list].root = make_node(true, 0);
        std::uint32_t x = lists_[list].root;
        if (nodes_[x].n == width(nodes_[x])) {  // a full root: the tree grows a level
            const std::uint32_t up = make_node(false, 0);
            nodes_[up].n = 1;
            nodes_[up].slot[0] = x;
            nodes_[up].slot[kFan] = lists_[list].size;
            nodes_[x].parent = up;
            lists_[list].root = x = up;
            split_kid(up, 0, position);
        }
        while (!nodes_[x].leaf) {
            std::size_t k = 0;
            for (; k + 1 < nodes_[x].n && position > nodes_[x].slot[kFan + k]; ++k) position -= nodes_[x].slot[kFan + k];
            const std::uint32_t kid = nodes_[x].slot[k];
            if (nodes_[kid].n == width(nodes_[kid])) {
                split_kid(x, k, position);
                if (position > nodes_[x].slot[kFan + k]) position -= nodes_[x].slot[kFan + k++];
            }
            ++nodes_[x].slot[kFan + k];
            x = nodes_[x].slot[k];
        }
        Node& leaf = nodes_[x];
        open_slot(leaf, position);
        leaf.slot[position] = h;
        leaf_of_[h] = x;
        ++lists_[list].size;
        return h;
    }

    void erase_one(std::size_t list, std::size_t position) {
        std::uint32_t x = lists_[list].root;
        while (!nodes_[x].leaf) {
            Node& node = nodes_[x];
            std::size_t k = 0;
            for (; position >= node.slot[kFan + k]; ++k) position -= node.slot[kFan + k];
            --node.slot[kFan + k];
            x = node.slot[k];
        }
        const Handle h = nodes_[x].slot[position];
        close_slot(nodes_[x], position);
        leaf_of_[h] = 0;
        free_handles_.push_back(h);
        --lists_[list].size;
        rebalance(list, x);
    }

    // After a node lost a slot: an empty node goes, and one below a quarter of its width joins a
    // neighbour that it fits in with; the parent, when it lost a kid, is looked at in turn.
    void rebalance(std::size_t list, std::uint32_t x) {
        for (std::uint32_t up = nodes_[x].parent; up != 0; x = up, up = nodes_[x].parent) {
            Node& p = nodes_[up];
            const std::size_t k = static_cast<std::size_t>(std::find(p.slot, p.slot + p.n, x) - p.slot);
            if (nodes_[x].n == 0) {
                close_slot(p, k);
                free_nodes_.push_back(x);
                continue;
            }
            if (nodes_[x].n >= width(nodes_[x]) / 4 || p.n < 2) return;
            const std::size_t left = k + 1 < p.n ? k : k - 1;
            const std::uint32_t a = p.slot[left], b = p.slot[left + 1];
            if (nodes_[a].n + nodes_[b].n > width(nodes_[a])) return;
            move_slots(b, 0, a, nodes_[a].n, nodes_[b].n);
            nodes_[a].n = static_cast<std::uint16_t>(nodes_[a].n + nodes_[b].n);
            p.slot[kFan + left] += p.slot[kFan + left + 1];
            close_slot(p, left + 1);
            free_nodes_.push_back(b);
        }
        // At the root: a root of one kid gives way to it, an empty one leaves the list empty.
        std::uint32_t& root = lists_[list].root;
        while (!nodes_[root].leaf && nodes_[root].n == 1) {
            free_nodes_.push_back(root);
            root = nodes_[root].slot[0];
            nodes_[root].parent = 0;
        }
        if (nodes_[root].n == 0) {
            free_nodes_.push_back(root);
            root = 0;
        }
    }

    std::vector<Node> nodes_;  // node 0 is unused
    std::vector<std::uint32_t> free_nodes_;
    std::vector<std::uint32_t> leaf_of_;  // per handle: its leaf, 0 when free
    std::vector<Handle> free_handles_;
    std::vector<List> lists_;
};

}  // namespace daw::model::detail
