// Large, long-lived buffers in 2 MiB pages where the system offers them on request
// (transparent huge pages in "madvise" mode): the first touch of such a region costs
// one page fault per 2 MiB instead of one per 4 KiB, which on a virtual machine is most
// of the cost of filling a buffer of many megabytes.
#pragma once

#include <cstddef>

namespace tb {

// The regions at least this large are worth advising.
inline constexpr size_t kHugePage = size_t(2) << 20;

// Asks for huge pages over the whole 2 MiB pages inside [p, p + n), best effort: a
// region smaller than two huge pages, or a system without them, is left as it is.
// Call it before the memory is first written.
void adviseHugePages(void* p, size_t n);

}  // namespace tb
