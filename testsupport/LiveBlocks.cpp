// LiveBlocks apart from the allocation hooks, which the installer library's
// fault-injecting form links without the memory manager.
#include "AllocationHooks.h"
#include "MemoryMgr.h"

int64_t LiveBlocks() { return LiveAllocations() + LivePointerBlocks(); }
