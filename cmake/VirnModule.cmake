# virn_module(NAME [SOURCES ...] LIBS ...): a web-server extension module (NAME.so) that exports
# only the three entry points of the extension interface. The LIBS are linked whole: classes that a
# module creates only by name from its descriptions register themselves from static initialisers,
# which a plain static link would drop.
#
# Used inside the project and, installed beside VirnConfig.cmake, by find_package(Virn); the
# including file sets VIRN_EXPORTS_MAP to the version script that hides everything else. Every
# module made so far is listed in the global property VIRN_MODULES.
function(virn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VIRN_MODULES ${name})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(M_LIBS)
    list(JOIN M_LIBS "," _libs)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_libs}>")
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${VIRN_EXPORTS_MAP} -Wl,--no-undefined
    -Wl,-u,GetExtensionVersion -Wl,-u,HttpExtensionProc -Wl,-u,TerminateExtension)
endfunction()
