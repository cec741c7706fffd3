/*
 * Rounds a region inward to whole 2 MiB pages and asks the kernel to back them with huge pages.
 */
#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tb {

void adviseHugePages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  if (p == nullptr || n < 2 * kHugePage) return;
  // begin rounds up and end rounds down: p at 1 MiB with n of 5 MiB gives [2 MiB, 6 MiB), two
  // whole pages.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~uintptr_t(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p, (void)n;
#endif
}

}  // namespace tb
