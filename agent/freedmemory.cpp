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

} // namespace horavox::agent
