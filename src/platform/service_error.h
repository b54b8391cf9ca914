#pragma once
// How a desktop service call failed: no program or service offers it here, or the one that does
// refused or failed (with its message).
#include <cstdint>
#include <string>

namespace folvin::platform {

struct ServiceError {
    enum class Kind : std::uint8_t { unavailable = 0, failed = 1 };
    Kind kind = Kind::failed;
    std::string message;
};

}  // namespace folvin::platform
