# What `cmake --install` puts where, in the freedesktop layout; debian/ packages the same tree.
# The executables install themselves (app/, cli/), and so does the help page (res/). The desktop
# files carry the reverse-DNS id com.tavelon.Brevanto: the launcher, the AppStream metadata and
# the icon are found by it.

# The manual pages, compressed as Debian installs manual pages (-n: no name or time inside, so
# two builds give the same bytes).
set(BREVANTO_MAN_PAGES brevanto-cli)
if(BREVANTO_GUI)
    list(APPEND BREVANTO_MAN_PAGES brevanto)
endif()
foreach(page IN LISTS BREVANTO_MAN_PAGES)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/res/${page}.1 > ${compressed}
        DEPENDS ${PROJECT_SOURCE_DIR}/res/${page}.1
        COMMENT "Compressing the manual page ${page}.1")
    list(APPEND BREVANTO_MAN_FILES ${compressed})
endforeach()
add_custom_target(brevanto_man_pages ALL DEPENDS ${BREVANTO_MAN_FILES})
install(FILES ${BREVANTO_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(BREVANTO_GUI)
    set(BREVANTO_ID com.tavelon.Brevanto)
    # The launcher that puts the window in the desktop's application menu, and the metadata that
    # software centres list.
    install(FILES ${PROJECT_SOURCE_DIR}/res/${BREVANTO_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/res/${BREVANTO_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The icon: the program's own SVG (also compiled into it as "brevanto"), and PNGs drawn from
    # it for the desktops and software centres that want a bitmap.
    set(icon_source ${PROJECT_SOURCE_DIR}/res/brevanto.svg)
    install(FILES ${icon_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${BREVANTO_ID}.svg)
    find_program(BREVANTO_RSVG_CONVERT rsvg-convert REQUIRED)
    foreach(size 48 256)
        set(dir ${PROJECT_BINARY_DIR}/icons/${size}x${size})
        add_custom_command(OUTPUT ${dir}/${BREVANTO_ID}.png
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${BREVANTO_RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/${BREVANTO_ID}.png
                    ${icon_source}
            DEPENDS ${icon_source}
            COMMENT "Drawing the ${size} px icon"
            VERBATIM)
        list(APPEND BREVANTO_ICON_FILES ${dir}/${BREVANTO_ID}.png)
        install(FILES ${dir}/${BREVANTO_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(brevanto_icons ALL DEPENDS ${BREVANTO_ICON_FILES})
endif()
