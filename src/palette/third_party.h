#pragma once
// The third-party libraries the program links, for the notices page: the build writes the table from
// its own link graph (cmake/third_party.cmake), so a library is listed exactly when it is linked.
#include <span>
#include <string_view>

namespace folvin::palette {

struct ThirdPartyComponent {
    std::string_view name;
    std::string_view licence;
    std::string_view use;
    // The starts of its shared libraries' file names, separated by commas; empty when header-only.
    std::string_view library_files;
};

// In the order of their names.
std::span<const ThirdPartyComponent> linked_third_party_components();

}  // namespace folvin::palette
