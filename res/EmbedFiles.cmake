# SPDX-License-Identifier: MIT
# Writes OUTPUT, a C++ source that holds the text of every file in INPUTS, looked up by the
# file's name without its extension (see res/EmbeddedImages.h).
set(body "// Generated from the SVG files of res/; do not edit.\n")
string(APPEND body "#include \"res/EmbeddedImages.h\"\n\n#include <array>\n#include <utility>\n\n")
string(APPEND body "namespace brevanto::res {\n\nnamespace {\n")
string(APPEND body "constexpr std::array<std::pair<std::string_view, std::string_view>, ")
list(LENGTH INPUTS count)
string(APPEND body "${count}> kFiles{{\n")
foreach(input IN LISTS INPUTS)
    get_filename_component(name ${input} NAME_WE)
    file(READ ${input} content)
    string(APPEND body "    {\"${name}\", R\"svg(${content})svg\"},\n")
endforeach()
string(APPEND body "}};\n}  // namespace\n\n")
string(APPEND body "std::string_view EmbeddedImage(std::string_view name) {\n")
string(APPEND body "    for (const auto& [key, text] : kFiles) {\n")
string(APPEND body "        if (key == name) {\n            return text;\n        }\n    }\n")
string(APPEND body "    return {};\n}\n\n}  // namespace brevanto::res\n")
file(WRITE ${OUTPUT}.tmp "${body}")
# Replaced only when changed, so an unchanged image set triggers no rebuild.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
