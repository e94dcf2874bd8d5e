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
    // Set, neither threshold is raised again. Blocks from 512 KiB are mapped
    // on their own and go back to the system as they are freed (espeak-ng's
    // phoneme data); a picture at twice the scale (256 KiB) is not: mapping
    // each one anew cost 15 % more processor time gesturing at 2x.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

} // namespace horavox::agent
