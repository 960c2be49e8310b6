#pragma once
// The heap's free memory handed back to the system. A long run frees about
// as much as it takes (the panels of interfaces that come and go, the
// uploads of a batch), but the allocator keeps the pages it freed between
// pages still in use, so a burst of many panels leaves the process that much
// larger for good. ReturnFreeHeap gives those pages back: on glibc through
// malloc_trim; elsewhere it does nothing. Nothing the program holds changes;
// the cost is one walk through the allocator's free lists (about a
// millisecond for a heap of tens of MB).

void ReturnFreeHeap();
