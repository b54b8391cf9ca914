// Fuzzes the key-chord reader of config.ini ("Ctrl+Shift+KeyP", "none"): any text must read
// without crashing; a chord it accepts must write back in the config form, and that text must
// read to the same chord and write the same text again.
// fuzz-deps: settings
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/keymap.h"

#include "fuzz_fail.h"

using namespace folvin::settings;
using folvin::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto chord = parse_config_chord(text);
    if (!chord) return 0;
    if (!chord->is_unbound()) {
        if (chord->ctrl > 1 || chord->shift > 1 || chord->alt > 1 || chord->super > 1) fail("a flag other than 0 or 1");
        if (!config_key_name(chord->key)) fail("a chord was read whose key config.ini cannot name");
        (void)chord_text(*chord);
    }
    const std::string once = format_config_chord(*chord);
    const auto again = parse_config_chord(once);
    if (!again) fail("a written chord does not read back");
    if (!(*again == *chord)) fail("a written chord reads back to another chord");
    if (format_config_chord(*again) != once) fail("a written chord does not settle");
    // The command names beside the chords in config.ini.
    if (auto c = command_from_name(text); c && command_name(*c) != text) fail("a command name does not round-trip");
    return 0;
}
