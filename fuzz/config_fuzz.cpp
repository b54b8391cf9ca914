// Fuzzes the config.ini reader: any text must read, apply and write without crashing, and what
// is written must read back to the same settings (a second write gives the same text).
// fuzz-deps: settings
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/config.h"
#include "base/utf8.h"

#include "fuzz_fail.h"

using namespace folvin::settings;
using folvin::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    restore_default_settings();
    const ParsedConfig parsed = ParsedConfig::parse(text);
    apply_parsed_config(parsed);
    const std::string once = format_config(parsed.gpu_adapter);
    if (!folvin::base::is_valid_utf8(once)) fail("config writer produced text that is not UTF-8");

    restore_default_settings();
    const ParsedConfig again = ParsedConfig::parse(once);
    apply_parsed_config(again);
    if (format_config(again.gpu_adapter) != once) fail("a written config.ini does not settle");

    // The small value readers on their own.
    (void)parse_hex_color(text);
    (void)parse_config_chord(text);
    return 0;
}
