# The project's warning flags, for its own targets only. With BREVANTO_WERROR they are errors
# (CMake's COMPILE_WARNING_AS_ERROR, which `cmake --compile-no-warning-as-error` can still
# override).
function(brevanto_werror target)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${BREVANTO_WERROR})
    # GCC 12 (Debian 12's compiler) warns wrongly about overlapping copies in `"text" +
    # std::string&&` once it inlines at -O3 (GCC bug 105651): the warning is shown but fails no
    # build there.
    if(BREVANTO_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
endfunction()

function(brevanto_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
        -Wimplicit-fallthrough)
    brevanto_werror(${target})
endfunction()

# Relaxed set for code that includes wxWidgets headers, which do not build cleanly with
# -Wold-style-cast / -Wconversion.
function(brevanto_wx_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
    brevanto_werror(${target})
endfunction()
