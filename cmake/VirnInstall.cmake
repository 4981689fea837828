# What `cmake --install` puts where, the package that find_package(Virn) reads, and the Debian
# package that `cpack` builds:
#   bin/virn-host, bin/virn-seed          the web server and the demo database writer
#   bin/virn-new                          writes a new module to start from
#   lib/libvirn_*.a, include/virn/...     the framework and the platform layer, for modules
#   lib/cmake/Virn/                       VirnConfig.cmake: targets Virn::framework ... and virn_module()
#   lib/virn/quillet.so, vornek.so        the demo modules
#   share/virn/web/                       the browser-side files the pages load
#   lib/systemd/system/virn-site@.service one site as a service (docs/deploy.md)
# The Debian package adds /etc/virn/site1.ini, its copyright and changelog, and maintainer scripts
# that create the account virn and seed the demos' databases under /var/lib/virn.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_virn_libraries virn_isapi virn_rtl virn_vcl virn_db virn_request ${VIRN_FRAMEWORK_LIBRARIES} virn_framework)
foreach(_library ${_virn_libraries})
  string(REPLACE "virn_" "" _short ${_library})
  set_target_properties(${_library} PROPERTIES EXPORT_NAME ${_short})
  # The same names inside the project as from the package, so a module's build file serves both
  # (framework/CMakeLists.txt names the framework's own).
  if(NOT TARGET Virn::${_short})
    add_library(Virn::${_short} ALIAS ${_library})
  endif()
endforeach()

set(_virn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Virn)
install(TARGETS ${_virn_libraries} EXPORT VirnTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY platform framework DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/virn FILES_MATCHING PATTERN "*.h")
install(EXPORT VirnTargets NAMESPACE Virn:: DESTINATION ${_virn_cmake_dir})
configure_package_config_file(cmake/VirnConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/VirnConfig.cmake
                              INSTALL_DESTINATION ${_virn_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VirnConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VirnConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/VirnConfigVersion.cmake
              cmake/VirnModule.cmake cmake/VirnEmbed.cmake platform/isapi/exports.map
        DESTINATION ${_virn_cmake_dir})

install(TARGETS virn-host virn-seed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/virn-new DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillet vornek LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/virn)
install(DIRECTORY web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/virn/web)
install(FILES deploy/systemd/virn-site@.service DESTINATION ${CMAKE_INSTALL_LIBDIR}/systemd/system)
# A stripped install (the package's) leaves the static libraries without debug info as well, which
# the strip step of install(TARGETS) does not do for archives.
set(_virn_archives)
foreach(_library ${_virn_libraries})
  get_target_property(_type ${_library} TYPE)
  if(_type STREQUAL STATIC_LIBRARY)
    list(APPEND _virn_archives ${_library})
  endif()
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(_library ${_virn_archives})
      execute_process(COMMAND ${CMAKE_STRIP} --strip-debug
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/lib\${_library}.a\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The Debian package. Its Maintainer field is VIRN_PACKAGE_MAINTAINER ("Name <address>"); left
# empty, it is taken from DEBFULLNAME and DEBEMAIL, as Debian's own tools do, or else from the git
# identity of the source tree. Without any of them the package cannot be made.
set(VIRN_PACKAGE_MAINTAINER "" CACHE STRING "Maintainer of the Debian package: Name <address>")
set(_virn_maintainer "${VIRN_PACKAGE_MAINTAINER}")
if(NOT _virn_maintainer AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(_virn_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
if(NOT _virn_maintainer)
  execute_process(COMMAND git config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _virn_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _virn_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_virn_name AND _virn_email)
    set(_virn_maintainer "${_virn_name} <${_virn_email}>")
  endif()
endif()
set(VIRN_PACKAGE_VERSION ${PROJECT_VERSION}-1)
set(VIRN_PACKAGE_MAINTAINER_LINE "${_virn_maintainer}")
string(TIMESTAMP VIRN_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_virn_debian ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(cmake/debian/changelog ${_virn_debian}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${_virn_debian}/changelog COMMAND_ERROR_IS_FATAL ANY)
set(_virn_doc ${CMAKE_INSTALL_DATADIR}/doc/virn)
install(FILES cmake/debian/copyright DESTINATION ${_virn_doc} COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${_virn_debian}/changelog.gz DESTINATION ${_virn_doc} RENAME changelog.Debian.gz COMPONENT package EXCLUDE_FROM_ALL)
install(FILES cmake/debian/site1.ini DESTINATION /etc/virn COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME virn)
set(CPACK_PACKAGE_VENDOR "VIRN")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "server-side web framework, its web server and demo modules")
# The long description, in lines short enough for Debian's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "VIRN builds web applications as extension modules: a page is a description of"
  "controls (labels, edit boxes, buttons, grids, menus) with handlers in C++,"
  "and each visitor's session keeps its pages between requests."
  ""
  "The package holds the web server virn-host, which serves a web folder and loads"
  "modules; the framework's libraries, headers and CMake package, with which"
  "find_package(Virn) and virn_module() build a module; virn-new, which writes a"
  "new module to start from; the demo modules quillet (orders) and vornek (field"
  "dictionary) with their databases seeded under /var/lib/virn; the browser-side"
  "files; and a systemd unit for running sites.")
set(CPACK_PACKAGE_CONTACT "${_virn_maintainer}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Everything the default install holds, and the package's own files (documents, settings).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};virn;ALL;/;${CMAKE_BINARY_DIR};virn;package;/")
# Run-time libraries from the binaries; building modules needs the compiler, a build tool and the
# headers of the database clients and of the cipher library that the installed libraries call; the
# maintainer script makes its account with adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, g++, cmake, make | ninja-build, libsqlite3-dev, libpq-dev, libssl-dev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm
    ${PROJECT_SOURCE_DIR}/cmake/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
