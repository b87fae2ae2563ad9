# Installs tarvel, the velkorLib package and the tarvel package (the model
# and the simulation layer, tarvel::model and tarvel::sim): headers,
# libraries, CMake packages and pkg-config files, all relative to the prefix.
if(NOT TARVEL_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

set(VELKORLIB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velkorLib)

install(TARGETS velkorLib EXPORT velkorLibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/blocklib/include/velkorLib
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT velkorLibTargets NAMESPACE velkorLib:: DESTINATION ${VELKORLIB_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velkorLibConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/velkorLibConfig.cmake
                              INSTALL_DESTINATION ${VELKORLIB_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velkorLibConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velkorLibConfig.cmake
              ${PROJECT_BINARY_DIR}/velkorLibConfigVersion.cmake
        DESTINATION ${VELKORLIB_CMAKE_DIR})

# pkg-config finds the prefix from where the file lies.
file(RELATIVE_PATH VELKORLIB_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
set(VELKORLIB_PC_CFLAGS ${TARVEL_EXACT_OPTIONS})
if(VELKORLIB_SOFT_EXTENDED)
  list(APPEND VELKORLIB_PC_CFLAGS -DVELKORLIB_SOFT_EXTENDED)
endif()
string(REPLACE ";" " " VELKORLIB_PC_CFLAGS "${VELKORLIB_PC_CFLAGS}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velkorLib.pc.in ${PROJECT_BINARY_DIR}/velkorLib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velkorLib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The engine: the model and the simulation layer, their headers under
# include/tarvel/ (model/..., sim/...), on velkorLib from the same prefix.
set(TARVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvel)
install(TARGETS tarvelModel tarvelSim EXPORT tarvelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/model/include/model ${PROJECT_SOURCE_DIR}/sim/include/sim
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvel)
install(EXPORT tarvelTargets NAMESPACE tarvel:: DESTINATION ${TARVEL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarvelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tarvelConfig.cmake
                              INSTALL_DESTINATION ${TARVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarvelConfig.cmake ${PROJECT_BINARY_DIR}/tarvelConfigVersion.cmake
        DESTINATION ${TARVEL_CMAKE_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvel.pc.in ${PROJECT_BINARY_DIR}/tarvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
