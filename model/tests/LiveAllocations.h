// The blocks of the C++ allocator that this test program holds (memory
// handles among them: their records come from it), for tests that an
// operation leaves no allocation behind.
#pragma once

#include <cstdint>

int64_t LiveAllocations();
