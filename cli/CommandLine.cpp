#include "cli/CommandLine.h"

#include <array>
#include <string_view>

namespace brevanto::cli {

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

// The window's messages for operands it refuses, so that a command line reads as the window does.
std::string ProblemText(CommandProblem problem) {
    switch (problem) {
        case CommandProblem::EmptySearch:
            return "You must have a string to Replace";
        case CommandProblem::EmptyText:
            return "You must have a string to add";
        case CommandProblem::BadPattern:
        case CommandProblem::None:
            break;
    }
    return "invalid command";
}

// The window keeps its commands with this control character between their fields, so no text
// may hold it; the command line refuses it too, so that every command line can also be typed
// into the window.
constexpr char kWindowSeparator = '\x05';

bool HoldsWindowSeparator(const std::vector<std::string>& operands) {
    for (const std::string& operand : operands) {
        if (operand.find(kWindowSeparator) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Adds the command of `spec` to the list; returns an error text or "".
std::string AddCommand(const OptionSpec& spec, EditKind kind,
                       const std::vector<std::string>& operands, CommandLine& commandLine) {
    const bool replace = kind == EditKind::Replace;
    CommandCheck check = MakeCommand(kind, replace ? operands[0] : std::string(),
                                     replace ? operands[1] : operands[0]);
    std::string message;
    if (!check.command) {
        message = ProblemText(check.problem);
    } else if (HoldsWindowSeparator(operands)) {
        message = "The text may not contain the control character with code 5.";
    } else {
        commandLine.commands.push_back(std::move(*check.command));
        return {};
    }
    return std::string("--") + spec.longName + ": " + message;
}

// Applies one option with its operands; returns an error text or "".
std::string Apply(const OptionSpec& spec, const std::vector<std::string>& operands,
                  CommandLine& commandLine) {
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
            return AddCommand(spec, EditKind::Replace, operands, commandLine);
        case OptionId::LineStart:
            return AddCommand(spec, EditKind::AddLineStart, operands, commandLine);
        case OptionId::LineEnd:
            return AddCommand(spec, EditKind::AddLineEnd, operands, commandLine);
        case OptionId::FileStart:
            return AddCommand(spec, EditKind::AddFileStart, operands, commandLine);
        case OptionId::FileEnd:
            return AddCommand(spec, EditKind::AddFileEnd, operands, commandLine);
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

// Reads the arguments one at a time; each step returns an error text or "".
class Parser {
public:
    Parser(const std::vector<std::string>& arguments, CommandLine& commandLine)
        : m_arguments(arguments), m_commandLine(commandLine) {}

    std::string ReadAll() {
        for (; m_at < m_arguments.size(); ++m_at) {
            std::string error = ReadArgument(m_arguments[m_at]);
            if (!error.empty()) {
                return error;
            }
        }
        return {};
    }

private:
    std::string ReadArgument(const std::string& argument) {
        if (m_optionsEnded || argument.size() < 2 || argument[0] != '-') {
            m_commandLine.files.push_back(argument);
            return {};
        }
        if (argument == "--") {
            m_optionsEnded = true;
            return {};
        }
        return argument[1] == '-' ? ReadLong(argument) : ReadShortCluster(argument);
    }

    // "--name", "--name=OPERAND" (options of one operand only), "--name OPERAND...".
    std::string ReadLong(const std::string& argument) {
        std::string_view name = std::string_view(argument).substr(2);
        const std::size_t equals = name.find('=');
        const bool attached = equals != std::string_view::npos;
        if (attached) {
            name = name.substr(0, equals);
        }
        const OptionSpec* spec = FindLong(name);
        if (spec == nullptr) {
            return "unknown option '--" + std::string(name) + "'";
        }
        std::vector<std::string> operands;
        if (attached) {
            if (spec->operands != 1) {
                return "option '--" + std::string(name) +
                       (spec->operands == 0 ? "' takes no operand"
                                            : "' takes its operands as separate arguments");
            }
            operands.push_back(argument.substr(equals + 3));
        } else if (!TakeOperands(spec->operands, operands)) {
            return MissingOperands(*spec, false);
        }
        return Apply(*spec, operands, m_commandLine);
    }

    // A cluster of short options, such as "-rd DIR" or "-tTYPES".
    std::string ReadShortCluster(const std::string& argument) {
        for (std::size_t c = 1; c < argument.size(); ++c) {
            const OptionSpec* spec = FindShort(argument[c]);
            if (spec == nullptr) {
                return std::string("unknown option '-") + argument[c] + "'";
            }
            std::vector<std::string> operands;
            if (spec->operands > 0) {
                if (c + 1 < argument.size()) {
                    operands.push_back(argument.substr(c + 1));
                } else if (!TakeOperands(spec->operands, operands)) {
                    return MissingOperands(*spec, true);
                }
                c = argument.size();
            }
            std::string error = Apply(*spec, operands, m_commandLine);
            if (!error.empty()) {
                return error;
            }
        }
        return {};
    }

    // Takes the `count` arguments that follow the current one as its operands, or fails.
    bool TakeOperands(int count, std::vector<std::string>& operands) {
        for (int k = 0; k < count; ++k) {
            if (m_at + 1 >= m_arguments.size()) {
                return false;
            }
            operands.push_back(m_arguments[++m_at]);
        }
        return true;
    }

    const std::vector<std::string>& m_arguments;
    CommandLine& m_commandLine;
    std::size_t m_at = 0;
    bool m_optionsEnded = false;
};

// What a command line that parsed still lacks or has too much of; "" when it is usable.
std::string CheckComplete(const CommandLine& commandLine) {
    if (commandLine.help || commandLine.version) {
        return {};
    }
    const bool collectionOptions = commandLine.typesGiven || commandLine.subdirectories ||
                                   commandLine.includeVcs || !commandLine.exclude.empty() ||
                                   commandLine.gitignore || commandLine.followLinks;
    if (!commandLine.dir && collectionOptions) {
        return "--types, --subdirs, --exclude, --include-vcs, --gitignore and --follow-links "
               "choose files in the directory given by --dir";
    }
    if (commandLine.commands.empty() && !commandLine.list) {
        return "no command given (--replace, --line-start, --line-end, --file-start, "
               "--file-end) and no --list";
    }
    return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    parsed.error = Parser(arguments, parsed.commandLine).ReadAll();
    if (parsed.error.empty()) {
        parsed.error = CheckComplete(parsed.commandLine);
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

}  // namespace brevanto::cli
