# $<LINK_LIBRARY:NO_AS_NEEDED,lib>: links a shared library even when no object names one of its
# symbols (the linker leaves such a library out otherwise), for a library another one opens by name.
set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED_SUPPORTED TRUE)

# Debug information. Where optimised code gets debug information (RelWithDebInfo) the tests and the
# benchmarks keep line tables only (-g1): their failures, backtraces and sanitiser reports still name
# file and line, and GCC compiles them in about a third less time, as it no longer tracks the locations
# of variables through optimised code. FOLVIN_LINE_TABLES_ONLY does the same for the libraries and the program,
# for builds made to run the suite (`make test`); a build to debug the program keeps full information.
option(FOLVIN_LINE_TABLES_ONLY "Line tables only (-g1) in RelWithDebInfo for the program's own code too" OFF)
set(folvin_line_tables $<$<CONFIG:RelWithDebInfo>:-g1>)
if(FOLVIN_LINE_TABLES_ONLY)
  add_compile_options(${folvin_line_tables})
endif()
# (No precompiled headers: GCC 12 loses the #pragma GCC diagnostic regions of a precompiled header, so
# libstdc++'s own silencing of -Warray-bounds inside std::string is lost and -Werror builds fail.)
# folvin_line_tables(TARGET) gives a test or benchmark target line tables only.
function(folvin_line_tables target)
  target_compile_options(${target} PRIVATE ${folvin_line_tables})
endfunction()
# folvin_test_code(TARGET): the tests' own code (the test bodies and their helpers; the code they test is
# the libraries', built as the program is) is also optimised less in RelWithDebInfo: -O1 compiles GoogleTest's
# expansions about a quarter faster than -O2, and none of it is timed. The benchmarks stay at -O2.
function(folvin_test_code target)
  folvin_line_tables(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
endfunction()

# Linking: every test program and benchmark links the whole core with its debug information; lld does
# that several times faster than GNU ld, and is used with GCC where it is installed (the clang builds of
# the fuzz targets keep their own linker).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld FOLVIN_HAVE_LLD)
  if(FOLVIN_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# folvin_module(NAME DEPS a b ...)
# Builds src/NAME/**.cpp (linux/ included) into the static library folvin_NAME. Sources under a module/
# folder are shared modules of their own (folvin_embedded_module), not part of the library.
function(folvin_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/module/")
  if(srcs)
    add_library(folvin_${name} STATIC ${srcs})
    set(vis PUBLIC)
  else()
    add_library(folvin_${name} INTERFACE)
    set(vis INTERFACE)
  endif()
  target_include_directories(folvin_${name} ${vis} ${CMAKE_SOURCE_DIR}/src)
  set(deps)
  foreach(d IN LISTS M_DEPS)
    if(TARGET folvin_${d})
      list(APPEND deps folvin_${d})
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  target_link_libraries(folvin_${name} ${vis} ${deps} Threads::Threads fmt::fmt)
endfunction()

# folvin_tests(NAME [DEPS extra...] [DATA_ENV])
# Builds tests/NAME/*.cpp into NAME_tests, linked with the whole core and the shared test main,
# and registers each test case with CTest.
function(folvin_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE folvin_core folvin_test_support ${T_DEPS})
  target_compile_definitions(${name}_tests PRIVATE
      FOLVIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      FOLVIN_BINARY_DIR="${CMAKE_BINARY_DIR}"
      FOLVIN_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  folvin_test_code(${name}_tests)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# folvin_bench(NAME) builds bench/NAME_bench.cpp against the core and Google Benchmark.
function(folvin_bench name)
  add_executable(${name}_bench ${CMAKE_SOURCE_DIR}/bench/${name}_bench.cpp)
  target_link_libraries(${name}_bench PRIVATE folvin_core benchmark::benchmark)
  folvin_line_tables(${name}_bench)
endfunction()

# folvin_embedded_module(LIBRARY NAME SOURCES s... DEPS d...)
# Builds the sources into the shared module NAME (build dir modules/libNAME.so, only its entry symbols
# exported) and builds its bytes, without debug information, into LIBRARY as the read-only symbols
# NAME_image_start and NAME_image_end, for platform::open_library_image. The program stays one file;
# the libraries the module links are loaded only when the program opens it. The bytes go in through the
# assembler's .incbin, which every compiler of the build understands (GNU ld's `-b binary` is unknown to
# lld without naming the target); the source carries the bytes' hash, so compiler caches see each change.
function(folvin_embedded_module library name)
  cmake_parse_arguments(E "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${E_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${E_DEPS})
  set_target_properties(${name} PROPERTIES
      PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  set(dir ${CMAKE_BINARY_DIR}/modules)
  set(image ${dir}/${name}.image)
  set(source ${dir}/${name}_image.cpp)
  add_custom_command(OUTPUT ${image} ${source}
      COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${name}> ${image}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DIMAGE=${image} -DOUT=${source}
              -P ${CMAKE_SOURCE_DIR}/cmake/embed_module.cmake
      DEPENDS ${name} ${CMAKE_SOURCE_DIR}/cmake/embed_module.cmake
      COMMENT "Building ${name} into ${library}"
      VERBATIM)
  set_source_files_properties(${source} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${image})
  target_sources(${library} PRIVATE ${source})
  # The notices list what the module links as what the program uses.
  set_property(TARGET ${library} APPEND PROPERTY FOLVIN_LOADED_IMPORTS ${E_DEPS})
endfunction()
