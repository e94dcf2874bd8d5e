#include "agent/freedmemory.h"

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
