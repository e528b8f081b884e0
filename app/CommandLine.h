// SPDX-License-Identifier: MIT
// What the command line asks of the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

inline constexpr const char* kVersion = BREVANTO_VERSION;

struct StartOptions {
    enum class Action { Run, ShowHelp, ShowVersion };
    Action action = Action::Run;
    // The start directory named on the command line, absolute and resolved; none when no
    // argument names an existing directory.
    std::optional<std::filesystem::path> directory;
};

// `args` are the arguments after the program name. Arguments beginning with "-" are switches
// ("--help", "--version"; others are ignored). The first other argument is the directory: it
// counts only when it names an existing directory; later arguments are ignored.
StartOptions ParseCommandLine(const std::vector<std::string>& args);

// "--help" and "--version" texts, each ending in a line break.
std::string UsageText();
std::string VersionText();

}  // namespace brevanto
