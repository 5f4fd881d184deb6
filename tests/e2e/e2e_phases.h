#pragma once

// One run of the application, started by the end-to-end test as a process of its own: the
// application is set up exactly as main() sets it up, then a user session is played through
// its widgets. Phase 1 builds the workspace and quits by closing the window; phase 2 starts
// on what phase 1 left and checks that everything is still there. The exit code is 0 when
// every step passed and closing the window ended the application.
namespace E2E {
int runApplicationPhase(int phase, int argc, char* argv[]);
}
