#pragma once
// Independent work spread over a few threads, for reading and hashing many files: one core
// hashes slower than a disk or the page cache delivers.

#include <cstddef>
#include <functional>

namespace noxar::common {

// CPUs this process may run on (its affinity mask, which taskset and containers narrow), at
// least 1.
unsigned usable_cores();

// Threads worth using for file hashing here, at most `cap`.
unsigned hashing_threads(unsigned cap = 8);

// Calls `work(i)` once for every i in [0, count) on at most `threads` threads, the caller's among
// them, and returns when every call has returned. Which thread runs which index is unspecified,
// so `work` writes only to its own slot of the results. A thread that cannot be started leaves
// its share to the others.
void for_each_index(std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& work);

}  // namespace noxar::common
