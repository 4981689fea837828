# What `cmake --install` puts where, the package that find_package(Virn) reads, and the Debian
# package that `cpack` builds:
#   bin/virn-host, bin/virn-seed          the web server and the demo database writer
#   lib/libvirn_*.a, include/virn/...     the framework and the platform layer, for modules
#   lib/cmake/Virn/                       VirnConfig.cmake: targets Virn::framework ... and virn_module()
#   lib/virn/quillet.so, vornek.so        the demo modules
#   share/virn/web/                       the browser-side files the pages load
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_virn_libraries virn_isapi virn_rtl virn_vcl virn_db virn_request virn_framework)
foreach(_library ${_virn_libraries})
  string(REPLACE "virn_" "" _short ${_library})
  set_target_properties(${_library} PROPERTIES EXPORT_NAME ${_short})
  # The same names inside the project as from the package, so a module's build file serves both.
  add_library(Virn::${_short} ALIAS ${_library})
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
install(TARGETS quillet vornek LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/virn)
install(DIRECTORY web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/virn/web)

set(CPACK_PACKAGE_NAME virn)
set(CPACK_PACKAGE_VENDOR "VIRN")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Server-side web framework for extension modules, its web server and demos")
set(CPACK_PACKAGE_CONTACT "VIRN developers <virn@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_STRIP_FILES ON)
# Run-time libraries from the binaries; building modules needs the compiler and the headers of the
# database clients and of the cipher library that the installed libraries call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "g++, cmake, libsqlite3-dev, libpq-dev, libssl-dev")
include(CPack)
