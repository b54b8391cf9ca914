#pragma once

namespace folvin::app {

// The whole program: command line, start-up, the event loop, reports. Returns the process exit code.
int run_main(int argc, char** argv);

}  // namespace folvin::app
