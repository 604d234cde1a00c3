#pragma once
// The threads a separation shares its products and row-by-row steps out on: one set for the
// process, started on first use, one per processor this process may run on (the caller being one
// of them). Between rounds they sleep on a condition, never spinning, so a busy machine loses
// nothing to them while they wait.
#include <cstddef>
#include <functional>

namespace daw::separate {

// The processors this process may run on (its affinity when first asked), at least 1.
std::size_t separation_threads();

// Runs participant() on the calling thread and on up to workers - 1 of the shared threads, each
// of which takes pieces of the work from a counter of the caller's until none are left, so that
// a thread getting less of its processor takes fewer of them. Returns once every participant has
// returned. A shared thread that has not woken by the time the caller's own participant returns
// stays out, and the round never waits for it. While another round runs (another separation, or
// a call from inside a participant) the caller is the only participant. The first exception of a
// participant is rethrown here once all have returned.
void share_work(std::size_t workers, const std::function<void()>& participant);

// body(piece) for every piece in [0, pieces), shared out as above.
void share_pieces(std::size_t workers, std::size_t pieces, const std::function<void(std::size_t piece)>& body);

}  // namespace daw::separate
