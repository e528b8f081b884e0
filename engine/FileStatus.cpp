// SPDX-License-Identifier: MIT
#include "engine/FileStatus.h"

namespace brevanto {

// Turns a status into fixed text; the views point at string literals, so they never dangle.
std::string_view FileStatusText(FileStatus status) {
    switch (status) {
        case FileStatus::Unchanged:
            return "Unchanged";
        case FileStatus::Updated:
            return "Updated";
        case FileStatus::NotFound:
            return "Not found";
        case FileStatus::ReadOnly:
            return "Read only";
        case FileStatus::Binary:
            return "Binary";
    }
    // A number cast to the enum, such as 5, matches no case.
    return {};
}

}  // namespace brevanto
