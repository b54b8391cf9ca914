/*
 * Starts threads that name themselves before their body runs, with the name cut to the system's
 * limit on a UTF-8 character boundary.
 */
#include "platform/thread_name.h"

#include <pthread.h>
#include <system_error>
#include <thread>

namespace folvin::platform {

std::string os_thread_name(std::string_view name) {
    if (name.size() <= kOsThreadNameMax) return std::string(name);
    // `name[cut]` is the first byte dropped. If it continues a character, the cut moves back to
    // that character's first byte, dropping it whole.
    std::size_t cut = kOsThreadNameMax;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
    std::string os = os_thread_name(name);
    ::pthread_setname_np(::pthread_self(), os.c_str());
}

std::optional<std::thread> start_named_thread(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)] {
            set_current_thread_name(name);
            body();
        });
    } catch (const std::system_error&) {
        // std::thread throws this when the system cannot start another thread.
        return std::nullopt;
    }
}

bool spawn_named_thread(std::string name, std::function<void()> body) {
    auto thread = start_named_thread(std::move(name), std::move(body));
    if (!thread) return false;
    // Destroying a std::thread that is still joinable would end the program.
    thread->detach();
    return true;
}

}  // namespace folvin::platform
