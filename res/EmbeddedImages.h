// SPDX-License-Identifier: MIT
// The program's pictures, compiled in from res/*.svg.
#pragma once

#include <string_view>

namespace brevanto::res {

// The SVG text of res/<name>.svg ("brevanto", "splash", "kind-replace", "file", ...); empty for
// an unknown name.
std::string_view EmbeddedImage(std::string_view name);

}  // namespace brevanto::res
