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
# only the three entry points of the extension interface. The LIBS are linked whole: classes that a
# module creates only by name from its descriptions register themselves from static initialisers,
# which a plain static link would drop.
function(virn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  list(JOIN M_LIBS "," _libs)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_libs}>")
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/isapi/exports.map -Wl,--no-undefined
    -Wl,-u,GetExtensionVersion -Wl,-u,HttpExtensionProc -Wl,-u,TerminateExtension)
endfunction()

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
