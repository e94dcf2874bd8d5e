#pragma once

namespace horavox::app {
// Builds the whole program and runs its event loop.
int run(int argc, char *argv[]);
}
