#include "cli/CommandLine.h"

#include <array>

namespace brevanto {

namespace {

enum class OptionId {
    Dir,
    Types,
    Subdirs,
    IncludeVcs,
    Exclude,
    Gitignore,
    FollowLinks,
    Replace,
    LineStart,
    LineEnd,
    FileStart,
    FileEnd,
    List,
    Report,
    Help,
    Version
};

struct OptionSpec {
    OptionId id;
    const char* longName;
    char shortName;  // 0 for none
    int operands;
};

constexpr std::array<OptionSpec, 16> kOptions = {{
    {OptionId::Dir, "dir", 'd', 1},
    {OptionId::Types, "types", 't', 1},
    {OptionId::Subdirs, "subdirs", 'r', 0},
    {OptionId::IncludeVcs, "include-vcs", 0, 0},
    {OptionId::Exclude, "exclude", 0, 1},
    {OptionId::Gitignore, "gitignore", 0, 0},
    {OptionId::FollowLinks, "follow-links", 0, 0},
    {OptionId::Replace, "replace", 0, 2},
    {OptionId::LineStart, "line-start", 0, 1},
    {OptionId::LineEnd, "line-end", 0, 1},
    {OptionId::FileStart, "file-start", 0, 1},
    {OptionId::FileEnd, "file-end", 0, 1},
    {OptionId::List, "list", 0, 0},
    {OptionId::Report, "report", 0, 0},
    {OptionId::Help, "help", 'h', 0},
    {OptionId::Version, "version", 0, 0},
}};

const OptionSpec* FindLong(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.longName) {
            return &spec;
        }
    }
    return nullptr;
}

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName != 0 && spec.shortName == name) {
            return &spec;
        }
    }
    return nullptr;
}

// Applies one option with its operands; returns an error text or "".
std::string Apply(const OptionSpec& spec, const std::vector<std::string>& operands,
                  CommandLine& commandLine) {
    const auto addCommand = [&](CriterionKind kind, const std::string& thisText,
                                const std::string& withText) -> std::string {
        CriterionCheck check = MakeCriterion(static_cast<int>(kind), thisText, withText);
        if (!check.message.empty()) {
            return std::string("--") + spec.longName + ": " + check.message;
        }
        if (check.row) {
            commandLine.rows.push_back(std::move(*check.row));
        }
        return {};
    };
    switch (spec.id) {
        case OptionId::Dir:
            commandLine.dir = operands[0];
            return {};
        case OptionId::Types:
            commandLine.types = operands[0];
            commandLine.typesGiven = true;
            return {};
        case OptionId::Subdirs:
            commandLine.subdirectories = true;
            return {};
        case OptionId::IncludeVcs:
            commandLine.includeVcs = true;
            return {};
        case OptionId::Exclude:
            commandLine.exclude += (commandLine.exclude.empty() ? "" : ";") + operands[0];
            return {};
        case OptionId::Gitignore:
            commandLine.gitignore = true;
            return {};
        case OptionId::FollowLinks:
            commandLine.followLinks = true;
            return {};
        case OptionId::Replace:
            return addCommand(CriterionKind::Replace, operands[0], operands[1]);
        case OptionId::LineStart:
            return addCommand(CriterionKind::AddLineStart, {}, operands[0]);
        case OptionId::LineEnd:
            return addCommand(CriterionKind::AddLineEnd, {}, operands[0]);
        case OptionId::FileStart:
            return addCommand(CriterionKind::AddFileStart, {}, operands[0]);
        case OptionId::FileEnd:
            return addCommand(CriterionKind::AddFileEnd, {}, operands[0]);
        case OptionId::List:
            commandLine.list = true;
            return {};
        case OptionId::Report:
            commandLine.report = true;
            return {};
        case OptionId::Help:
            commandLine.help = true;
            return {};
        case OptionId::Version:
            commandLine.version = true;
            return {};
    }
    return {};
}

std::string OptionName(const OptionSpec& spec, bool asShort) {
    return asShort ? std::string("-") + spec.shortName : std::string("--") + spec.longName;
}

std::string MissingOperands(const OptionSpec& spec, bool asShort) {
    return "option '" + OptionName(spec, asShort) + "' needs " +
           (spec.operands == 2 ? "two operands" : "an operand");
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    CommandLine& commandLine = parsed.commandLine;
    bool optionsEnded = false;
    std::size_t i = 0;
    // Takes `count` operands following argument i, or fails.
    const auto takeOperands = [&](int count, std::vector<std::string>& operands) {
        for (int k = 0; k < count; ++k) {
            if (i + 1 >= arguments.size()) {
                return false;
            }
            operands.push_back(arguments[++i]);
        }
        return true;
    };
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            commandLine.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::vector<std::string> operands;
        if (argument[1] == '-') {
            std::string_view name = std::string_view(argument).substr(2);
            const std::size_t equals = name.find('=');
            const bool attached = equals != std::string_view::npos;
            if (attached) {
                name = name.substr(0, equals);
            }
            const OptionSpec* spec = FindLong(name);
            if (spec == nullptr) {
                parsed.error = "unknown option '--" + std::string(name) + "'";
                return parsed;
            }
            if (attached) {
                if (spec->operands != 1) {
                    parsed.error = "option '--" + std::string(name) +
                                   (spec->operands == 0 ? "' takes no operand"
                                                        : "' takes its operands as separate "
                                                          "arguments");
                    return parsed;
                }
                operands.push_back(argument.substr(equals + 3));
            } else if (!takeOperands(spec->operands, operands)) {
                parsed.error = MissingOperands(*spec, false);
                return parsed;
            }
            parsed.error = Apply(*spec, operands, commandLine);
            if (!parsed.error.empty()) {
                return parsed;
            }
            continue;
        }
        // A cluster of short options, such as "-rd DIR" or "-tTYPES".
        for (std::size_t c = 1; c < argument.size(); ++c) {
            const OptionSpec* spec = FindShort(argument[c]);
            if (spec == nullptr) {
                parsed.error = std::string("unknown option '-") + argument[c] + "'";
                return parsed;
            }
            operands.clear();
            if (spec->operands > 0) {
                if (c + 1 < argument.size()) {
                    operands.push_back(argument.substr(c + 1));
                } else if (!takeOperands(spec->operands, operands)) {
                    parsed.error = MissingOperands(*spec, true);
                    return parsed;
                }
                c = argument.size();
            }
            parsed.error = Apply(*spec, operands, commandLine);
            if (!parsed.error.empty()) {
                return parsed;
            }
        }
    }
    if (commandLine.help || commandLine.version) {
        return parsed;
    }
    const bool collectionOptions = commandLine.typesGiven || commandLine.subdirectories ||
                                   commandLine.includeVcs || !commandLine.exclude.empty() ||
                                   commandLine.gitignore || commandLine.followLinks;
    if (!commandLine.dir && collectionOptions) {
        parsed.error =
            "--types, --subdirs, --exclude, --include-vcs, --gitignore and --follow-links choose "
            "files in the directory given by --dir";
    } else if (commandLine.rows.empty() && !commandLine.list) {
        parsed.error =
            "no command given (--replace, --line-start, --line-end, --file-start, --file-end) "
            "and no --list";
    }
    return parsed;
}

std::string HelpText() {
    return R"(Usage: brevanto-cli [OPTION]... [COMMAND]... [--] [FILE]...
Makes the same textual edits in many files, rewriting each file in place.

Files:
  -d, --dir DIR        start directory (relative is fine); files are collected
                       from it only when it is given, and it must be readable
  -t, --types TYPES    file types text, as typed in the window: wildcards
                       ("*" any run, "?" one character, case ignored)
                       separated by ";" or ","; default "*.*" (every file)
  -r, --subdirs        include subdirectories
      --exclude PATTERNS  leave out the files and folders whose names match, in
                       the syntax of --types (a folder left out is not
                       entered); may be given more than once
      --include-vcs    enter version-control folders too (.git, .hg, .svn,
                       .bzr, _darcs, CVS); they are skipped by default
      --gitignore      leave out what the tree's .gitignore files and its
                       repository's .git/info/exclude ignore
      --follow-links   list links to files outside the start directory too; by
                       default a link is listed only when it leads inside it
  FILE...              files named directly, appended after the collected ones

Commands, applied in the order given, each to every file in list order:
  --replace SEARCH REPLACEMENT   replace every SEARCH (REPLACEMENT may be empty)
  --line-start TEXT    add TEXT to the start of every line
  --line-end TEXT      add TEXT to the end of every line
  --file-start TEXT    add TEXT as a line at the start of the file
  --file-end TEXT      add TEXT as a line at the end of the file

Output:
  --list               print the file list, one path per line; edit nothing
  --report             after the run, one line per file: STATUS<TAB>PATH, where
                       STATUS is Updated, Unchanged, Not found or Read only
  -h, --help           show this help and exit
      --version        show the version and exit

The last line printed is the run's summary, such as "3 changes made in 10 files".
An operand may begin with "-"; use "--" before FILEs that do.
File access errors, and folders that could not be read, are reported on
standard error and the run goes on.

Exit status: 0 when every operation ended Updated or Unchanged without an error;
1 when a file was not found, read only or could not be accessed, or a folder
could not be read; 2 on a usage error, in which case no file is touched.
)";
}

}  // namespace brevanto
