// The stable sort of the language's own interpreter, comparison for comparison: a comparer that
// counts, prints or runs out of operations must see the same calls in the same order, so the
// algorithm is not ours to choose. It is the host language's standard stable sort (a merge of
// natural runs, with a stable quicksort and sorting networks below them) as it is built for a
// value of 16 bytes without interior mutability, which is how the interpreter stores its values.
//
// It sorts handles (indices of the items, say) with `less(a, b)`, true when a must come before
// b. A comparer that is not a consistent order is found out where the small sort's merge ends
// with its halves not met; the sort then stops with the handles in the order they had reached,
// as the interpreter's does, and says so.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace rhai::ordering {

template <class T, class Less>
class StableSort {
public:
    explicit StableSort(Less& less) : less_(less) {}

    // False when the comparer was found inconsistent; `v` holds every handle once either way.
    bool sort(T* v, std::size_t len) {
        if (len < 2) return true;
        if (len <= kAlwaysInsertion) {
            insertion_sort(v, len, 1);
            return true;
        }
        // the interpreter's scratch: on its stack up to 4 KiB of 16-byte values, else on the
        // heap; its length decides which runs may stay unsorted until they are merged
        const std::size_t alloc = std::max({len - len / 2, std::min(len, kMaxFullAlloc), kSmallScratch});
        scratch_.resize(alloc <= kStackItems ? kStackItems : alloc);
        try {
            drift(v, len, len <= 2 * kSmallSort);
        } catch (Violation) {
            return false;
        }
        return true;
    }

private:
    struct Violation {};
    struct Run {
        std::size_t len = 0;
        bool sorted = true;
    };

    static constexpr std::size_t kAlwaysInsertion = 20;
    static constexpr std::size_t kSmallSort = 32;
    static constexpr std::size_t kSmallScratch = kSmallSort + 16;
    static constexpr std::size_t kStackItems = 4096 / 16;
    static constexpr std::size_t kMaxFullAlloc = 8'000'000 / 16;
    static constexpr std::size_t kMinSqrtRun = 64;
    static constexpr std::size_t kPseudoMedianRec = 64;

    Less& less_;
    std::vector<T> scratch_;

    // --- insertion and the small sort's networks

    void insert_tail(T* begin, T* tail) {
        T* sift = tail - 1;
        if (!less_(*tail, *sift)) return;
        const T tmp = *tail;
        T* gap = tail;
        for (;;) {
            *gap = *sift;
            gap = sift;
            if (sift == begin) break;
            --sift;
            if (!less_(tmp, *sift)) break;
        }
        *gap = tmp;
    }

    void insertion_sort(T* v, std::size_t len, std::size_t offset) {
        for (std::size_t i = offset; i < len; ++i) insert_tail(v, v + i);
    }

    void sort4(const T* s, T* dst) {
        const bool c1 = less_(s[1], s[0]);
        const bool c2 = less_(s[3], s[2]);
        const T* a = s + c1;
        const T* b = s + !c1;
        const T* c = s + 2 + c2;
        const T* d = s + 2 + !c2;
        const bool c3 = less_(*c, *a);
        const bool c4 = less_(*d, *b);
        const T* min = c3 ? c : a;
        const T* max = c4 ? b : d;
        const T* left = c3 ? a : (c4 ? c : b);
        const T* right = c4 ? d : (c3 ? b : c);
        const bool c5 = less_(*right, *left);
        dst[0] = *min;
        dst[1] = c5 ? *right : *left;
        dst[2] = c5 ? *left : *right;
        dst[3] = *max;
    }

    // Merges the sorted halves of src[0, len) into dst from both ends at once; for a consistent
    // comparer the two fronts meet exactly.
    void bidirectional_merge(const T* src, std::size_t len, T* dst) {
        const std::ptrdiff_t half = static_cast<std::ptrdiff_t>(len / 2);
        std::ptrdiff_t left = 0, right = half, out = 0;
        std::ptrdiff_t left_rev = half - 1, right_rev = static_cast<std::ptrdiff_t>(len) - 1, out_rev = right_rev;
        for (std::ptrdiff_t i = 0; i < half; ++i) {
            const bool take_left = !less_(src[right], src[left]);
            dst[out++] = take_left ? src[left] : src[right];
            (take_left ? left : right) += 1;
            const bool take_right = !less_(src[right_rev], src[left_rev]);
            dst[out_rev--] = take_right ? src[right_rev] : src[left_rev];
            (take_right ? right_rev : left_rev) -= 1;
        }
        const std::ptrdiff_t left_end = left_rev + 1, right_end = right_rev + 1;
        if (len % 2 != 0) {
            const bool from_left = left < left_end;
            dst[out] = from_left ? src[left++] : src[right++];
        }
        if (left != left_end || right != right_end) throw Violation{};
    }

    void sort8(const T* s, T* dst, T* tmp) {
        sort4(s, tmp);
        sort4(s + 4, tmp + 4);
        bidirectional_merge(tmp, 8, dst);
    }

    // Up to kSmallSort handles, through scratch[0, len + 16).
    void small_sort(T* v, std::size_t len) {
        if (len < 2) return;
        T* s = scratch_.data();
        const std::size_t half = len / 2;
        std::size_t presorted = 1;
        if (len >= 16) {
            sort8(v, s, s + len);
            sort8(v + half, s + half, s + len + 8);
            presorted = 8;
        } else if (len >= 8) {
            sort4(v, s);
            sort4(v + half, s + half);
            presorted = 4;
        } else {
            s[0] = v[0];
            s[half] = v[half];
        }
        for (std::size_t offset : {std::size_t{0}, half}) {
            const std::size_t want = offset == 0 ? half : len - half;
            for (std::size_t i = presorted; i < want; ++i) {
                s[offset + i] = v[offset + i];
                insert_tail(s + offset, s + offset + i);
            }
        }
        try {
            bidirectional_merge(s, len, v);
        } catch (Violation) {
            std::copy(s, s + len, v);  // the sorted halves, not the half-written merge
            throw;
        }
    }

    // --- stable quicksort

    std::size_t median3(const T* v, std::size_t a, std::size_t b, std::size_t c) {
        const bool x = less_(v[a], v[b]);
        const bool y = less_(v[a], v[c]);
        if (x != y) return a;
        const bool z = less_(v[b], v[c]);
        return z != x ? c : b;
    }

    std::size_t median3_rec(const T* v, std::size_t a, std::size_t b, std::size_t c, std::size_t n) {
        if (n * 8 >= kPseudoMedianRec) {
            const std::size_t n8 = n / 8;
            a = median3_rec(v, a, a + n8 * 4, a + n8 * 7, n8);
            b = median3_rec(v, b, b + n8 * 4, b + n8 * 7, n8);
            c = median3_rec(v, c, c + n8 * 4, c + n8 * 7, n8);
        }
        return median3(v, a, b, c);
    }

    std::size_t choose_pivot(const T* v, std::size_t len) {
        const std::size_t n8 = len / 8;
        if (len < kPseudoMedianRec) return median3(v, 0, n8 * 4, n8 * 7);
        return median3_rec(v, 0, n8 * 4, n8 * 7, n8);
    }

    // Those before the pivot (by `goes_left(item, pivot)`) first, each side in its order; the
    // pivot goes left when `pivot_left`. Returns the left side's length.
    template <class GoesLeft>
    std::size_t partition(T* v, std::size_t len, std::size_t pivot_at, bool pivot_left, GoesLeft&& goes_left) {
        if (scratch_.size() < len) scratch_.resize(len);  // never so, but memory is not the place to find out
        T* s = scratch_.data();
        const T pivot = v[pivot_at];
        std::size_t left = 0, right = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const bool to_left = i == pivot_at ? pivot_left : goes_left(v[i], pivot);
            if (to_left) s[left++] = v[i];
            else s[len - 1 - right++] = v[i];
        }
        std::copy(s, s + left, v);
        for (std::size_t i = 0; i < right; ++i) v[left + i] = s[len - 1 - i];
        return left;
    }

    void quicksort(T* v, std::size_t len, std::uint32_t limit, const T* ancestor_pivot) {
        for (;;) {
            if (len <= kSmallSort) {
                small_sort(v, len);
                return;
            }
            if (limit == 0) {
                drift(v, len, true);
                return;
            }
            --limit;
            const std::size_t pivot_at = choose_pivot(v, len);
            const T pivot = v[pivot_at];
            // a pivot no greater than the one its left side was split by: all equal to it go
            // left and are done, so that many equal items take few rounds
            bool equal = ancestor_pivot && !less_(*ancestor_pivot, v[pivot_at]);
            std::size_t left_len = 0;
            if (!equal) {
                left_len = partition(v, len, pivot_at, false, [&](const T& a, const T& b) { return less_(a, b); });
                equal = left_len == 0;
            }
            if (equal) {
                const std::size_t mid = partition(v, len, pivot_at, true, [&](const T& a, const T& b) { return !less_(b, a); });
                v += mid;
                len -= mid;
                ancestor_pivot = nullptr;
                continue;
            }
            quicksort(v + left_len, len - left_len, limit, &pivot);
            len = left_len;
        }
    }

    void stable_quicksort(T* v, std::size_t len) {
        const auto limit = static_cast<std::uint32_t>(2 * (std::bit_width(len | 1) - 1));
        quicksort(v, len, limit, nullptr);
    }

    // --- merging runs

    void merge(T* v, std::size_t len, std::size_t mid) {
        if (mid == 0 || mid >= len) return;
        T* buf = scratch_.data();
        if (mid <= len - mid) {
            std::copy(v, v + mid, buf);
            T *left = buf, *left_end = buf + mid, *right = v + mid, *right_end = v + len, *out = v;
            while (left != left_end && right != right_end) {
                const bool take_left = !less_(*right, *left);
                *out++ = take_left ? *left++ : *right++;
            }
            std::copy(left, left_end, out);
        } else {
            std::copy(v + mid, v + len, buf);
            T *left_end = v, *dst = v + mid, *start = buf, *end = buf + (len - mid), *out = v + len;
            for (;;) {
                T* left = dst - 1;
                T* right = end - 1;
                --out;
                const bool take_left = less_(*right, *left);
                *out = take_left ? *left : *right;
                dst = take_left ? left : dst;
                end = take_left ? end : right;
                if (dst == left_end || end == start) break;
            }
            std::copy(start, end, dst);
        }
    }

    // The length of the run at the start of v, and whether it strictly descends.
    std::pair<std::size_t, bool> existing_run(const T* v, std::size_t len) {
        if (len < 2) return {len, false};
        std::size_t n = 2;
        const bool descending = less_(v[1], v[0]);
        if (descending) {
            while (n < len && less_(v[n], v[n - 1])) ++n;
        } else {
            while (n < len && !less_(v[n], v[n - 1])) ++n;
        }
        return {n, descending};
    }

    Run create_run(T* v, std::size_t len, std::size_t min_good_run, bool eager) {
        if (len >= min_good_run) {
            const auto [n, descending] = existing_run(v, len);
            if (n >= min_good_run) {
                if (descending) std::reverse(v, v + n);
                return {n, true};
            }
        }
        if (eager) {
            const std::size_t n = std::min(kSmallSort, len);
            quicksort(v, n, 0, nullptr);
            return {n, true};
        }
        return {std::min(min_good_run, len), false};
    }

    Run logical_merge(T* v, std::size_t len, Run left, Run right) {
        if (len <= scratch_.size() && !left.sorted && !right.sorted) return {len, false};
        if (!left.sorted) stable_quicksort(v, left.len);
        if (!right.sorted) stable_quicksort(v + left.len, right.len);
        merge(v, len, left.len);
        return {len, true};
    }

    static std::size_t sqrt_approx(std::size_t n) {
        const int ilog = std::bit_width(n | 1) - 1;
        const int shift = (ilog + 1) / 2;
        return ((std::size_t{1} << shift) + (n >> shift)) / 2;
    }

    // Runs found or made, merged in the order their midpoints' binary depth says.
    void drift(T* v, std::size_t len, bool eager) {
        if (len < 2) return;
        const std::uint64_t scale = ((std::uint64_t{1} << 62) + len - 1) / len;
        const std::size_t min_good_run =
            len <= kMinSqrtRun * kMinSqrtRun ? std::min(len - len / 2, kMinSqrtRun) : sqrt_approx(len);
        Run runs[66];
        std::uint8_t depths[66];
        std::size_t stack = 0, scan = 0;
        Run prev;
        for (;;) {
            Run next;
            std::uint8_t depth = 0;
            if (scan < len) {
                next = create_run(v + scan, len - scan, min_good_run, eager);
                const std::uint64_t x = scan - prev.len + scan, y = scan + scan + next.len;
                depth = static_cast<std::uint8_t>(std::countl_zero((scale * x) ^ (scale * y)));
            }
            while (stack > 1 && depths[stack - 1] >= depth) {
                const Run left = runs[--stack];
                const std::size_t merged = left.len + prev.len;
                prev = logical_merge(v + scan - merged, merged, left, prev);
            }
            runs[stack] = prev;
            depths[stack] = depth;
            ++stack;
            if (scan >= len) break;
            scan += next.len;
            prev = next;
        }
        if (!prev.sorted) stable_quicksort(v, len);
    }
};

// Sorts the handles v[0, len) with `less`; false when `less` was found not to be an order.
template <class T, class Less>
bool stable_sort(T* v, std::size_t len, Less&& less) {
    StableSort<T, std::remove_reference_t<Less>> sorter(less);
    return sorter.sort(v, len);
}

}  // namespace rhai::ordering
