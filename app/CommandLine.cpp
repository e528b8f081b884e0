// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <system_error>

namespace brevanto {

// Turns the arguments into StartOptions in one pass and supplies the texts for help and version.
// The first help or version switch ends the pass, so "--version --help" shows the version.
StartOptions ParseCommandLine(const std::vector<std::string>& args) {
    StartOptions options;
    bool directorySeen = false;
    for (const std::string& arg : args) {
        if (!arg.empty() && arg[0] == '-') {
            if (arg == "--help" || arg == "-h") {
                options.action = StartOptions::Action::ShowHelp;
            } else if (arg == "--version") {
                options.action = StartOptions::Action::ShowVersion;
            }
            if (options.action != StartOptions::Action::Run) {
                return options;
            }
            continue;
        }
        if (directorySeen) {
            continue;
        }
        // Set before the name is checked, so a first name that is no directory, even an empty one,
        // still uses up the place: "missing /tmp" gives no directory.
        directorySeen = true;
        std::error_code error;
        if (!arg.empty() && std::filesystem::is_directory(arg, error)) {
            // The error_code overloads report failure without throwing; a path that cannot be
            // resolved leaves the directory unset.
            std::filesystem::path resolved = std::filesystem::canonical(arg, error);
            if (!error) {
                options.directory = std::move(resolved);
            }
        }
    }
    return options;
}

std::string UsageText() {
    return "Usage: brevanto [DIRECTORY]\n"
           "Makes the same textual edits in many files at once.\n"
           "\n"
           "DIRECTORY becomes the start directory for adding files.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}

std::string VersionText() {
    return std::string("brevanto ") + kVersion + "\n";
}

}  // namespace brevanto
