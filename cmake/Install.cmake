# What `cmake --install` puts where, in the freedesktop layout, and the Debian package CPack
# builds from it. The executables install themselves (app/, cli/), and so does the help page
# (res/).

# The manual page, compressed as Debian installs manual pages.
set(BREVANTO_MAN_PAGE ${PROJECT_BINARY_DIR}/brevanto-cli.1.gz)
add_custom_command(OUTPUT ${BREVANTO_MAN_PAGE}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/res/brevanto-cli.1 > ${BREVANTO_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/brevanto-cli.1
    COMMENT "Compressing the manual page")
add_custom_target(brevanto_man_page ALL DEPENDS ${BREVANTO_MAN_PAGE})
install(FILES ${BREVANTO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(BREVANTO_GUI)
    # The launcher that puts the window in the desktop's application menu, and its icon.
    install(FILES ${PROJECT_SOURCE_DIR}/res/brevanto.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/res/brevanto.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Debian package: `cmake --build build --target package` or `cd build && cpack -G DEB`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevanto)
set(CPACK_PACKAGE_VENDOR Tavelon)
set(CPACK_PACKAGE_CONTACT Tavelon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make the same textual edits in many files at once")
set(CPACK_PACKAGE_DESCRIPTION
    "Brevanto applies an ordered list of edit commands to every file of a chosen\n\
set: replace a text, add a text to the start or end of every line, or to the\n\
start or end of the file. Files are chosen by a start directory, wildcard file\n\
types and whether to include subdirectories. Each file is rewritten in place,\n\
and a report lists every file's outcome.\n\
.\n\
The package holds the window (brevanto) and the command-line front end\n\
(brevanto-cli).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER Tavelon)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; xdg-utils opens listed files and the help page.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
include(CPack)
