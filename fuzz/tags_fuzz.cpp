// Fuzzes the tags.ini reader: any bytes must read without crashing, and the store they give must
// write a text that reads back to the same store (tags with their names, parents, colours and
// orders, collapsed tags, tagged paths) and to the same text.
// fuzz-deps: files
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/tags_ini.h"

#include "fuzz_fail.h"

using namespace folvin::files;
using folvin::fuzz::fail;

namespace {

bool same_store(const TagStore& a, const TagStore& b) {
    return a.tags == b.tags && a.paths == b.paths && a.collapsed == b.collapsed && a.next_id == b.next_id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TagStore first = parse_tags_ini(text);
    if (first.tags.empty()) fail("a read store holds no tag");
    for (const Tag& t : first.tags) {
        if (t.id == 0) fail("a tag with id 0 was read");
        if (t.name != clean_tag_name(t.name)) fail("a tag name was read that the file cannot give back");
    }
    const std::string once = format_tags_ini(first);
    const TagStore second = parse_tags_ini(once);
    if (!same_store(first, second)) fail("a written tags.ini reads back to another store");
    if (format_tags_ini(second) != once) fail("a written tags.ini does not settle");
    return 0;
}
