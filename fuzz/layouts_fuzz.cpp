// Fuzzes the layouts.ini reader: any input must read without crashing, and the store it gives
// must write a text that reads back to the same store and text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/layouts.h"
#include "settings/settings_values.h"

using namespace folvin::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LayoutStore first = parse_layouts_ini(text);
    const std::string once = format_layouts_ini(first);
    if (!folvin::base::is_valid_utf8(once)) {
        std::fputs("layouts writer produced text that is not UTF-8\n", stderr);
        std::abort();
    }
    const LayoutStore second = parse_layouts_ini(once);
    if (second.active != first.active || second.layouts.size() != first.layouts.size()) {
        std::fputs("a written layouts.ini reads back to another store\n", stderr);
        std::abort();
    }
    if (format_layouts_ini(second) != once) {
        std::fputs("a written layouts.ini does not settle\n", stderr);
        std::abort();
    }
    return 0;
}
