# virn_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR.
function(virn_library name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# virn_test(NAME DIR [DEPS ...]): a GoogleTest executable of every .cpp in DIR, registered with CTest.
function(virn_test name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# virn_module(NAME [SOURCES ...] LIBS ...): a web-server extension module (NAME.so) that exports
# only the three entry points of the extension interface.
function(virn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/isapi/exports.map -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()
