# The station as it is deployed on a Debian 12 machine: `cpack -G DEB` in the build folder
# makes one package of the programs, the report template, the images and the samples, with a
# desktop entry for the station. The programs live together in lib/lanestation, beside the
# station's version file that the update checker reads from the program's own folder; bin/
# links to them.
include(GNUInstallDirs)
set(LANE_PROGRAM_DIR lib/lanestation)
set(LANE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/lanestation)

set(lane_programs lanestation vmeasure lanesim viewshot)
install(TARGETS ${lane_programs} RUNTIME DESTINATION ${LANE_PROGRAM_DIR})
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/update.xml DESTINATION ${LANE_PROGRAM_DIR})
install(PROGRAMS packaging/lanestation-desktop DESTINATION ${LANE_PROGRAM_DIR})
foreach(p IN LISTS lane_programs)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
                file(CREATE_LINK ../${LANE_PROGRAM_DIR}/${p}
                     \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${p}\" SYMBOLIC)")
endforeach()
install(DIRECTORY resources/html resources/images DESTINATION ${LANE_DATA_DIR} PATTERN "*.py" EXCLUDE)
install(DIRECTORY samples/ DESTINATION ${LANE_DATA_DIR}/samples)
install(FILES packaging/lanestation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/images/truck.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME lanestation.svg)

# Packaging needs only the programs above, not the tests and benchmarks of `all`.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanestation)
set(CPACK_PACKAGE_VENDOR "Vehicle outline-dimension measuring lane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator station of a vehicle outline-dimension measuring lane")
set(CPACK_PACKAGE_CONTACT "lane station maintainers <station@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)
# The shared libraries are found by dpkg-shlibdeps; what the programs load at run time by
# name is declared here: the database drivers, the fonts of the Chinese texts and Mesa's
# software OpenGL for the 3D views.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-odbc, libqt6svg6, unixodbc, libsqliteodbc, fonts-wqy-microhei, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb, odbc-postgresql, tdsodbc")
include(CPack)
