// SPDX-License-Identifier: MIT
// The command line of brevanto-cli: what to collect, which commands to run, what to print.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/EditCommand.h"

namespace brevanto::cli {

struct CommandLine {
    std::optional<std::string> dir;  // files are collected only when a start directory is given
    std::string types = "*.*";
    bool typesGiven = false;
    bool subdirectories = false;
    bool includeVcs = false;
    std::string exclude;  // every --exclude, joined by ";"
    bool gitignore = false;
    bool followLinks = false;
    std::vector<EditCommand> commands;   // in the order given
    std::vector<std::string> files;      // named directly, appended after the collected ones
    std::vector<std::string> filesFrom;  // lists of files (--files-from), read before the run
    bool editBinary = false;             // --binary
    bool nullSeparated = false;          // -0: records and --files-from lists end with NUL
    bool list = false;
    bool report = false;
    bool dryRun = false;
    bool sync = false;
    unsigned jobs = 0;  // --jobs: files edited at once; 0 for one per processor core
    bool undo = false;
    bool history = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    CommandLine commandLine;
    std::string error;  // empty when the command line is usable
};

// Reads the arguments after the program name. Options may come in any order before "--"; an
// option's operands are taken as they are, even when they begin with "-". Each command is
// checked as the window checks a new command.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string HelpText();

}  // namespace brevanto::cli
