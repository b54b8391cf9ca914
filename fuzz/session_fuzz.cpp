// Fuzzes the session body reader: any input must read without crashing, and whatever reads must
// write a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/session.h"
#include "settings/settings_values.h"

#include "fuzz_fail.h"

using namespace folvin::settings;
using folvin::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = parse_session_ini(text);
    if (!first) return 0;
    const std::string once = format_session_ini(*first);
    if (folvin::base::is_valid_utf8(text) && !folvin::base::is_valid_utf8(once))
        fail("session writer produced text that is not UTF-8");
    auto second = parse_session_ini(once);
    if (!second) fail("a written session does not read back");
    if (format_session_ini(*second) != once) fail("a written session does not settle");
    return 0;
}
