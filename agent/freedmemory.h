// Memory freed by the runtime's threads, handed back to the system.
#pragma once

namespace horavox::agent {

// Hands memory freed on any thread back to the system, where the C library
// keeps it otherwise (a heap only shrinks from its top).
void releaseFreedMemory();

} // namespace horavox::agent
