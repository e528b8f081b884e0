# Installs the build into a fresh prefix and checks that every file lands in its freedesktop
# place. Run by CTest: cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECTED=file|file... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

string(REPLACE "|" ";" expected "${EXPECTED}")
foreach(file IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
foreach(program brevanto brevanto-cli)
    if(EXISTS ${PREFIX}/bin/${program})
        execute_process(COMMAND test -x ${PREFIX}/bin/${program} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "not executable: bin/${program}")
        endif()
    endif()
endforeach()

execute_process(COMMAND ${PREFIX}/bin/brevanto-cli --version
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "1\\.3")
    message(FATAL_ERROR "installed brevanto-cli --version gave ${result}:\n${output}")
endif()

# Each manual page is gzip data that man renders without a warning.
file(GLOB pages ${PREFIX}/share/man/man1/*.1.gz)
find_program(MAN man)
foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -t ${page} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${page} is not gzip data")
    endif()
    if(MAN)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
            ${MAN} --warnings -l ${page}
            RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
        if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT text MATCHES "SEE ALSO")
            message(FATAL_ERROR "man page ${page}: ${result}\n${warnings}")
        endif()
    endif()
endforeach()

# The desktop files all carry the application's id.
set(id com.tavelon.Brevanto)
set(launcher_file ${PREFIX}/share/applications/${id}.desktop)
if(EXISTS ${launcher_file})
    find_program(VALIDATE desktop-file-validate)
    if(VALIDATE)
        execute_process(COMMAND ${VALIDATE} ${launcher_file}
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0 OR NOT output STREQUAL "")
            message(FATAL_ERROR "${id}.desktop does not validate:\n${output}")
        endif()
    endif()
    file(STRINGS ${launcher_file} launcher)
    foreach(line "Exec=brevanto" "Icon=${id}" "Name=Brevanto")
        if(NOT line IN_LIST launcher)
            message(FATAL_ERROR "${id}.desktop lacks ${line}")
        endif()
    endforeach()

    # --no-net: the check must not depend on the project's web site being reachable.
    find_program(APPSTREAMCLI appstreamcli)
    if(APPSTREAMCLI)
        execute_process(COMMAND ${APPSTREAMCLI} validate --no-net
            ${PREFIX}/share/metainfo/${id}.metainfo.xml
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${id}.metainfo.xml does not validate:\n${output}")
        endif()
    endif()

    # The PNG icons have the size of their folder (a PNG's width and height are the 32-bit
    # numbers at byte 16 of the file).
    foreach(size 48 256)
        set(png ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png)
        file(READ ${png} header OFFSET 16 LIMIT 8 HEX)
        string(SUBSTRING "${header}" 0 8 width)
        string(SUBSTRING "${header}" 8 8 height)
        math(EXPR width "0x${width}")
        math(EXPR height "0x${height}")
        if(NOT width EQUAL size OR NOT height EQUAL size)
            message(FATAL_ERROR "${png} is ${width}x${height}")
        endif()
    endforeach()
endif()
message(STATUS "install tree complete in ${PREFIX}")
