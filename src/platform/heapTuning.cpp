/*
 * Sets two glibc malloc thresholds in bytes, which also switches off their automatic adjustment.
 */
#include "platform/heapTuning.h"

#include <malloc.h>

namespace kiv {

void keepHeapBetweenReplies() {
    constexpr int ownPagesAbove = 32 << 20;
    constexpr int keptFree = 64 << 20;
    ::mallopt(M_MMAP_THRESHOLD, ownPagesAbove);
    ::mallopt(M_TRIM_THRESHOLD, keptFree);
}

} // namespace kiv
