#include "platform/heapMemory.h"

// Nothing to do: the Windows heap decommits large free blocks on its own.
void ReturnFreeHeap()
{
}
