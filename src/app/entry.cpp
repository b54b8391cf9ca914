/*
 * Program entry that ignores its arguments and returns 0, success.
 */
#include "app/entry.h"

namespace folvin::app {

int run_main(int, char**) { return 0; }

}  // namespace folvin::app
