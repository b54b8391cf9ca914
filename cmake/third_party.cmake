# The third-party notices: what the program links, found from the link graph of the executable (with
# the libraries it opens itself when first needed, see FOLVIN_LOADED_IMPORTS), each
# library with its licence and what folvin uses it for. The generated source gives the palette's
# notices page its table, so a library appears there exactly when the build links it.
#
# One entry per imported target a module may link: "TARGET|component|licence|use|library file".
# The library files are the starts of its shared libraries' file names, separated by commas ("" for
# header-only libraries); the tests check them against what the executable needs.
set(FOLVIN_THIRD_PARTY
  "SDL2::SDL2|SDL 2|zlib License|window, input and clipboard|libSDL2"
  "Vulkan::Vulkan|Vulkan Loader|Apache License 2.0|GPU access|libvulkan"
  "PkgConfig::HARFBUZZ|HarfBuzz|MIT License (Old MIT)|text shaping|libharfbuzz"
  "PkgConfig::FREETYPE|FreeType|FreeType License (FTL)|glyph rasterisation|libfreetype"
  "PkgConfig::FONTCONFIG|Fontconfig|MIT-style Fontconfig License|font discovery and fallback|libfontconfig"
  "PkgConfig::FRIBIDI|GNU FriBidi|GNU LGPL 2.1 or later|bidirectional text|libfribidi"
  "PkgConfig::GIO|GLib / GIO|GNU LGPL 2.1 or later|content types, trash, desktop services|libgio-2.0,libgobject-2.0,libglib-2.0"
  "PkgConfig::X11|libX11|MIT/X Consortium License|X11 clipboard and drag and drop|libX11"
  "PkgConfig::XFIXES|libXfixes|MIT/X Consortium License|following the clipboard's owners|libXfixes"
  "TBB::tbb|oneTBB|Apache License 2.0|parallel work|libtbb,libtbbmalloc"
  "TBB::tbbmalloc|oneTBB|Apache License 2.0|parallel work|libtbb,libtbbmalloc"
  "fmt::fmt|{fmt}|MIT License|text formatting|libfmt"
  "nlohmann_json::nlohmann_json|JSON for Modern C++ (nlohmann/json)|MIT License|JSON reading|"
  "OpenSSL::Crypto|OpenSSL 3|Apache License 2.0|digests|libcrypto,libssl"
  "OpenSSL::SSL|OpenSSL 3|Apache License 2.0|TLS|libcrypto,libssl"
  "CURL::libcurl|libcurl|curl License (MIT/X derivative)|HTTPS|libcurl"
  "PkgConfig::RE2|RE2|BSD 3-Clause License|regular expressions|libre2"
  "PkgConfig::POPPLER_CPP|Poppler|GNU GPL 2.0 or later|PDF rendering|libpoppler"
  "PkgConfig::LIBPNG|libpng|PNG Reference Library License v2|PNG images and icons|libpng"
  "PkgConfig::LIBJPEG|libjpeg-turbo|IJG License and BSD 3-Clause License|JPEG images|libjpeg"
  "PkgConfig::LIBWEBP|libwebp|BSD 3-Clause License|WebP images|libwebp,libwebpdemux"
  "GIF::GIF|GIFLIB|MIT License|GIF images|libgif"
  "PkgConfig::LCMS2|Little CMS 2|MIT License|colour management|liblcms2"
  "PkgConfig::RSVG|librsvg|GNU LGPL 2.1 or later|SVG icons|librsvg-2"
  "PkgConfig::RSVG|cairo|GNU LGPL 2.1 or Mozilla Public License 1.1|SVG icons|libcairo"
)
# Linked, but part of the C and C++ run-time: no notice.
set(FOLVIN_NO_NOTICE Threads::Threads)

# The imported targets `target` links, directly or through folvin's own libraries.
function(folvin_linked_imports target out)
  set(seen)
  set(todo ${target})
  set(found)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      list(APPEND found ${t})
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    # Libraries a target opens itself at run time (cmake/folvin.cmake, platform/loaded_libraries.h).
    get_target_property(loaded ${t} FOLVIN_LOADED_IMPORTS)
    foreach(l IN LISTS libs ilibs loaded)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        get_target_property(aliased ${l} ALIASED_TARGET)
        if(aliased)
          set(l ${aliased})
        endif()
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Writes the component table of what `executable` links into a source of `library`.
function(folvin_third_party_notices executable library)
  folvin_linked_imports(${executable} imports)
  set(names)
  foreach(imp IN LISTS imports)
    if(imp IN_LIST FOLVIN_NO_NOTICE)
      continue()
    endif()
    set(known FALSE)
    foreach(entry IN LISTS FOLVIN_THIRD_PARTY)
      string(REPLACE "|" ";" f "${entry}")
      list(GET f 0 t)
      # An alias such as SDL2::SDL2 may name the target under another name.
      set(match FALSE)
      if(t STREQUAL imp)
        set(match TRUE)
      elseif(TARGET ${t})
        get_target_property(a ${t} ALIASED_TARGET)
        if(a STREQUAL imp)
          set(match TRUE)
        endif()
      endif()
      if(match)
        set(known TRUE)
        list(GET f 1 name)
        list(GET f 2 licence)
        list(GET f 3 use)
        list(GET f 4 file)
        if(NOT name IN_LIST names)
          list(APPEND names "${name}")
          set("licence_${name}" "${licence}")
          set("use_${name}" "${use}")
          set("file_${name}" "${file}")
        elseif(NOT "${use}" STREQUAL "${use_${name}}")
          set("use_${name}" "${use_${name}}, ${use}")
        endif()
      endif()
    endforeach()
    if(NOT known)
      message(FATAL_ERROR "folvin links ${imp}, which has no third-party notice: add it to cmake/third_party.cmake")
    endif()
  endforeach()
  list(SORT names CASE INSENSITIVE)
  set(rows "")
  foreach(name IN LISTS names)
    string(APPEND rows "    {\"${name}\", \"${licence_${name}}\", \"${use_${name}}\", \"${file_${name}}\"},\n")
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/generated/third_party_components.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT [=[// Generated by cmake/third_party.cmake from the libraries the build links. Do not edit.
#include "palette/third_party.h"

namespace folvin::palette {

namespace {

constexpr ThirdPartyComponent kLinked[] = {
@rows@};

}  // namespace

std::span<const ThirdPartyComponent> linked_third_party_components() { return kLinked; }

}  // namespace folvin::palette
]=] @ONLY)
  target_sources(${library} PRIVATE ${out})
endfunction()
