#pragma once

namespace kiv {

// Tunes the C library's heap for a server that builds every reply afresh. By default the heap
// gives its top back to the system as soon as 128 KiB are free there, and buffers of more than
// 128 KiB get pages of their own: each folder page then takes fresh memory from the kernel, which
// zeroes and faults in every one of its pages, and gives it back after the reply (the next page
// does it all again). Kept, the same memory serves the next page. Up to 64 MiB of free heap stay
// with the process; a single buffer of more than 32 MiB (a page of some 100 000 entries) still
// gets pages of its own, which go back to the system when it is freed.
void keepHeapBetweenReplies();

} // namespace kiv
