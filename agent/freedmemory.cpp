#include "agent/freedmemory.h"

// Any C library header defines __GLIBC__; without one first, the test below
// is false and the hand-back compiles to nothing.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace horavox::agent {

void releaseFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

void setUpAllocator()
{
#ifdef __GLIBC__
    // Set, it is never raised, nor is the size from which blocks are mapped
    // of their own (128 KiB): those go back to the system as they are freed.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

} // namespace horavox::agent
