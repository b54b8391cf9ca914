/*
 * A mutex-guarded vector passes results between threads: pushes append, and a take swaps in an
 * empty vector, so each result is delivered once.
 */
#include "menus/shell_results.h"

#include <mutex>
#include <utility>

namespace folvin::menus {

namespace {

std::mutex g_mutex;
std::vector<ShellResult> g_results;

}  // namespace

void push_shell_result(ShellResult result) {
    std::lock_guard lock(g_mutex);
    g_results.push_back(std::move(result));
}

std::vector<ShellResult> take_shell_results() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_results, {});
}

}  // namespace folvin::menus
