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

# The manual page is gzip data that man renders without a warning.
execute_process(COMMAND gzip -t ${PREFIX}/share/man/man1/brevanto-cli.1.gz RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "brevanto-cli.1.gz is not gzip data")
endif()
find_program(MAN man)
if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
        ${MAN} --warnings -l ${PREFIX}/share/man/man1/brevanto-cli.1.gz
        RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT page MATCHES "--replace")
        message(FATAL_ERROR "man page: ${result}\n${warnings}")
    endif()
endif()

set(launcher_file ${PREFIX}/share/applications/brevanto.desktop)
if(EXISTS ${launcher_file})
    find_program(VALIDATE desktop-file-validate)
    if(VALIDATE)
        execute_process(COMMAND ${VALIDATE} ${launcher_file}
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0 OR NOT output STREQUAL "")
            message(FATAL_ERROR "brevanto.desktop does not validate:\n${output}")
        endif()
    endif()
    file(STRINGS ${launcher_file} launcher)
    foreach(line "Exec=brevanto" "Icon=brevanto" "Name=Brevanto")
        if(NOT line IN_LIST launcher)
            message(FATAL_ERROR "brevanto.desktop lacks ${line}")
        endif()
    endforeach()
endif()
message(STATUS "install tree complete in ${PREFIX}")
