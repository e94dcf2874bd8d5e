// Memory freed by the runtime's threads, handed back to the system.
#pragma once

namespace horavox::agent {

// Hands memory freed on any thread back to the system, where the C library
// keeps it otherwise (a heap only shrinks from its top).
void releaseFreedMemory();

// Sets the C library's allocator up for a program that runs all day; first
// thing in main, before any thread. Once a large block (a character file as
// read) is freed, the library would keep up to twice its size free at the top
// of each thread's heap for good; the hand-back above reaches only the main
// heap's top. From here on every heap's top goes back once 128 KiB are free.
void setUpAllocator();

} // namespace horavox::agent
