# virn_module(NAME [SOURCES ...] [DESCRIPTIONS ...] LIBS ...): a web-server extension module
# (NAME.so) that exports only the three entry points of the extension interface. The LIBS are linked
# whole (Virn::framework, an interface target, names its folders' libraries whole itself): classes that a module creates only by name from its descriptions register themselves from
# static initialisers, which a plain static link would drop. The DESCRIPTIONS (NAME.vdf files) are
# embedded as virn_descriptions() does.
#
# Used inside the project and, installed beside VirnConfig.cmake, by find_package(Virn); the
# including file sets VIRN_EXPORTS_MAP to the version script that hides everything else. Every
# module made so far is listed in the global property VIRN_MODULES.
function(virn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DESCRIPTIONS;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VIRN_MODULES ${name})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(M_DESCRIPTIONS)
    virn_descriptions(${name} ${M_DESCRIPTIONS})
  endif()
  # An interface target (Virn::framework) names its libraries whole itself.
  set(_whole)
  foreach(_lib ${M_LIBS})
    set(_type "")
    if(TARGET ${_lib})
      get_target_property(_type ${_lib} TYPE)
    endif()
    if(_type STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${name} PRIVATE ${_lib})
    else()
      list(APPEND _whole ${_lib})
    endif()
  endforeach()
  if(_whole)
    list(JOIN _whole "," _libs)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_libs}>")
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${VIRN_EXPORTS_MAP} -Wl,--no-undefined
    -Wl,-u,GetExtensionVersion -Wl,-u,HttpExtensionProc -Wl,-u,TerminateExtension)
endfunction()

# virn_descriptions(TARGET FILE ...): embeds module descriptions into TARGET when it is built. Each
# FILE (relative to the current source folder) is NAME.vdf; the code fetches it with
# ModuleDescription("NAME") (platform/vcl/ModuleDescription.h). An edited file rebuilds the target.
function(virn_descriptions target)
  set(_files)
  set(_names)
  foreach(_file ${ARGN})
    get_filename_component(_path ${_file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(_name ${_path} NAME_WLE)
    if(_name IN_LIST _names)
      message(FATAL_ERROR "virn_descriptions(${target}): two descriptions are named ${_name}")
    endif()
    list(APPEND _names ${_name})
    list(APPEND _files ${_path})
  endforeach()
  set(_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_descriptions.cpp)
  set(_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VirnEmbed.cmake)
  # "|" separates the files: a ";" would split the argument.
  list(JOIN _files "|" _joined)
  add_custom_command(OUTPUT ${_source}
    COMMAND ${CMAKE_COMMAND} -DVIRN_DESCRIPTION_FILES=${_joined} -DVIRN_DESCRIPTION_SOURCE=${_source}
            -P ${_script}
    DEPENDS ${_files} ${_script}
    COMMENT "Embedding the descriptions of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_source})
endfunction()
