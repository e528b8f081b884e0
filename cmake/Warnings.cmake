# Warnings are errors for the project's own targets.
function(brevanto_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
        -Wimplicit-fallthrough)
endfunction()

# Relaxed set for code that includes wxWidgets headers, which do not build cleanly with
# -Wold-style-cast / -Wconversion.
function(brevanto_wx_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
endfunction()
