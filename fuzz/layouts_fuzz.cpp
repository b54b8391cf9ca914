// Fuzzes the layouts.ini reader: any input must read without crashing, and the store it gives
// must write a text that reads back to the same store and text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/layouts.h"
#include "settings/settings_values.h"

#include "fuzz_fail.h"

using namespace folvin::settings;
using folvin::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LayoutStore first = parse_layouts_ini(text);
    const std::string once = format_layouts_ini(first);
    if (!folvin::base::is_valid_utf8(once)) fail("layouts writer produced text that is not UTF-8");
    const LayoutStore second = parse_layouts_ini(once);
    if (second.active != first.active || second.layouts.size() != first.layouts.size())
        fail("a written layouts.ini reads back to another store");
    if (format_layouts_ini(second) != once) fail("a written layouts.ini does not settle");
    return 0;
}
