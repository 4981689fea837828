# virn_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR.
function(virn_library name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} PUBLIC ${ARGN})
  virn_public_includes(${name} PUBLIC)
endfunction()

# virn_public_includes(TARGET PUBLIC|INTERFACE): includes are written from the project root
# ("platform/vcl/Classes.h"), which an installed package keeps under include/virn.
function(virn_public_includes name scope)
  target_include_directories(${name} ${scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:include/virn>)
endfunction()

# virn_test(NAME DIR [DEPS ...]): a GoogleTest executable of every .cpp in DIR, registered with CTest
# test by test; a unit test program (under tests/unit) also once whole, in a shuffled order.
# Its tests carry the executable's name as their label: `ctest -L '^test_controls$'` runs them.
function(virn_test name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
  # The whole program once more in one process, in an order drawn anew each run (it prints the
  # seed; --gtest_random_seed=N repeats it), so that no test depends on what another left behind.
  if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests/unit/")
    add_test(NAME ${name}.shuffled COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name}.shuffled PROPERTIES TIMEOUT 600 LABELS ${name})
    # Listed in unit-tests.txt of the build folder (tests/unit/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY VIRN_UNIT_TESTS ${name})
  elseif(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests/integration/")
    # Listed in integration-tests.txt (tests/integration/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY VIRN_INTEGRATION_TESTS ${name})
  endif()
endfunction()

set(VIRN_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/platform/isapi/exports.map)
include(${CMAKE_CURRENT_LIST_DIR}/VirnModule.cmake)

# virn_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, in name order, so
# that each area owns its own build file.
function(virn_add_subdirectories)
  file(GLOB _entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _entries)
  foreach(_d ${_entries})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_d} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()
