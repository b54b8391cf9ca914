# folvin_module(NAME DEPS a b ...)
# Builds src/NAME/**.cpp (linux/ included) into the static library folvin_NAME.
function(folvin_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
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
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# folvin_bench(NAME) builds bench/NAME_bench.cpp against the core and Google Benchmark.
function(folvin_bench name)
  add_executable(${name}_bench ${CMAKE_SOURCE_DIR}/bench/${name}_bench.cpp)
  target_link_libraries(${name}_bench PRIVATE folvin_core benchmark::benchmark)
endfunction()
