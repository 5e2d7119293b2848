# Install rules: headers, both libraries, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(FILES ghdr/ppp_interface.h ghdr/peq_ppp_interface.h ghdr/peq_precise.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/peq)
install(TARGETS peq peq_static EXPORT peqTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT peqTargets NAMESPACE peq:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/peq)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/peqConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/peqConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/peq)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/peqConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/peqConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/peqConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/peq)

# peq.pc finds its prefix from its own folder (${pcfiledir}), so the package
# works wherever `cmake --install --prefix` or DESTDIR put it; absolute
# install directories leave no relative way back and keep the configured prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PEQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH peq_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" peq_pc_up "${peq_pc_up}")
  set(PEQ_PC_PREFIX "\${pcfiledir}/${peq_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/peq.pc.in ${CMAKE_CURRENT_BINARY_DIR}/peq.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/peq.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
