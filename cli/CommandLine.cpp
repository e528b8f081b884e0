// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include <array>
#include <string>
#include <string_view>

namespace brevanto::cli {

namespace {

// The ids tie a row of kOptions to its case in Apply. Lookups go by name and never by the enum's
// value, so the order of the ids carries no meaning.
enum class OptionId {
    Dir,
    Types,
    Subdirs,
    IncludeVcs,
    Exclude,
    Gitignore,
    FollowLinks,
    Replace,
    Regex,
    IgnoreCase,
    Word,
    LineStart,
    LineEnd,
    FileStart,
    FileEnd,
    FilesFrom,
    Binary,
    Null,
    List,
    Report,
    DryRun,
    Sync,
    Jobs,
    Undo,
    History,
    Help,
    Version
};

// One row of the option table. The operand count decides how the parser reads what follows the
// name, and Apply indexes its operands on the strength of it, so a wrong count here would make
// operands[0] or operands[1] read past the end.
struct OptionSpec {
    OptionId id;
    const char* longName;
    // An option with a short name may have at most one operand: ReadShortCluster hands over the
    // rest of a cluster as a single operand, whatever the count says.
    char shortName;  // 0 for none
    int operands;
};

// The array's size must equal the number of rows. With a larger size the spare rows would hold a
// null longName, which FindLong would then compare as a string; with a smaller one the code does
// not compile.
constexpr std::array<OptionSpec, 27> kOptions = {{
    {OptionId::Dir, "dir", 'd', 1},
    {OptionId::Types, "types", 't', 1},
    {OptionId::Subdirs, "subdirs", 'r', 0},
    {OptionId::IncludeVcs, "include-vcs", 0, 0},
    {OptionId::Exclude, "exclude", 0, 1},
    {OptionId::Gitignore, "gitignore", 0, 0},
    {OptionId::FollowLinks, "follow-links", 0, 0},
    {OptionId::Replace, "replace", 0, 2},
    {OptionId::Regex, "regex", 'E', 0},
    {OptionId::IgnoreCase, "ignore-case", 'i', 0},
    {OptionId::Word, "word", 'w', 0},
    {OptionId::LineStart, "line-start", 0, 1},
    {OptionId::LineEnd, "line-end", 0, 1},
    {OptionId::FileStart, "file-start", 0, 1},
    {OptionId::FileEnd, "file-end", 0, 1},
    {OptionId::FilesFrom, "files-from", 0, 1},
    {OptionId::Binary, "binary", 0, 0},
    {OptionId::Null, "null", '0', 0},
    {OptionId::List, "list", 0, 0},
    {OptionId::Report, "report", 0, 0},
    {OptionId::DryRun, "dry-run", 0, 0},
    {OptionId::Sync, "sync", 0, 0},
    {OptionId::Jobs, "jobs", 'j', 1},
    {OptionId::Undo, "undo", 0, 0},
    {OptionId::History, "history", 0, 0},
    {OptionId::Help, "help", 'h', 0},
    {OptionId::Version, "version", 0, 0},
}};

// Only the full name matches, so "--sub" is not taken for "--subdirs". The pointer returned leads
// into the static table and stays valid; null means that no option has this name.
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
        // Rows without a short name hold 0, so the first test keeps a NUL character inside a
        // cluster from matching the first such row.
        if (spec.shortName != 0 && spec.shortName == name) {
            return &spec;
        }
    }
    return nullptr;
}

// The window's messages for operands it refuses, so that a command line reads as the window does;
// for a pattern, PCRE2's message and where it found the fault.
std::string ProblemText(const CommandCheck& check) {
    // AddCommand puts the option's name before this text, so a pattern refused at offset 4 reads
    // "--replace: in the pattern, at offset 4: " and then the detail.
    switch (check.problem) {
        case CommandProblem::EmptySearch:
            return "You must have a string to Replace";
        case CommandProblem::EmptyText:
            return "You must have a string to add";
        case CommandProblem::BadPattern:
            return std::string(check.detailInReplacement ? "in the replacement"
                                                         : "in the pattern") +
                   ", at offset " + std::to_string(check.detailOffset) + ": " + check.detail;
        case CommandProblem::None:
            break;
    }
    // Reached when a check gives no command and names no problem either, so that the caller still
    // gets a text: an empty one would be read as success.
    return "invalid command";
}

// Matching options read but not yet given to the --replace that they modify.
struct PendingMatch {
    // Changed only together with firstName by Apply's modify, so while firstName is empty these
    // are still the defaults.
    MatchOptions options;
    std::string firstName;  // the first of them as it was typed, such as "-i"; empty when none

    // Used both when another kind of command comes next and when the arguments run out. Call it
    // only while firstName is set, or the message would quote an empty name.
    std::string NotFollowed() const {
        return "option '" + firstName + "' is not followed by a --replace";
    }
};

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

// Adds the command of `spec` to the list, a Replace with the matching options before it;
// returns an error text or "".
std::string AddCommand(const OptionSpec& spec, EditKind kind,
                       const std::vector<std::string>& operands, CommandLine& commandLine,
                       PendingMatch& pending) {
    // Decides which operands are read below: a Replace has two, the search and the replacement,
    // while the other kinds have one, the text to add.
    const bool replace = kind == EditKind::Replace;
    // Matching options mean nothing to a command that only adds text, so "-i --line-end X" is
    // refused instead of dropping the "-i" silently. Options that are not commands may stand
    // between: "-i --dir src --replace a b" still ignores case.
    if (!replace && !pending.firstName.empty()) {
        return pending.NotFollowed();
    }
    CommandCheck check = MakeCommand(kind, replace ? operands[0] : std::string(),
                                     replace ? operands[1] : operands[0], pending.options);
    // Cleared once the options have been handed over, so they hold for one command only: in "-i
    // --replace a b --replace c d" the second replace starts from the defaults again.
    pending = {};
    std::string message;
    // The problems found by MakeCommand are reported first; the separator is looked for only in
    // operands that already made a command. Either way nothing is added to the list.
    if (!check.command) {
        message = ProblemText(check);
    } else if (HoldsWindowSeparator(operands)) {
        message = "The text may not contain the control character with code 5.";
    } else {
        // Commands are appended as they are read, which keeps the order of the command line, the
        // order in which the help promises to apply them.
        commandLine.commands.push_back(std::move(*check.command));
        return {};
    }
    return std::string("--") + spec.longName + ": " + message;
}

// The operand of --jobs: a number of files edited at once, 0 for one per processor core.
std::string ReadJobs(const std::string& operand, unsigned& jobs) {
    // The error text below and its "1024" are written out by hand, so change them along with this
    // limit.
    constexpr unsigned kMaxJobs = 1024;
    unsigned value = 0;
    // At most four characters, all of them digits, so std::stoul can neither throw nor overflow. A
    // sign or a space is refused, "0008" is read as 8, and "00008" is refused for its length.
    const bool digits = !operand.empty() && operand.size() <= 4 &&
                        operand.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        value = static_cast<unsigned>(std::stoul(operand));
    }
    // "1025" passes the digit test and is stopped here by the limit. On an error `jobs` keeps the
    // value it had.
    if (!digits || value > kMaxJobs) {
        return "--jobs: '" + operand + "' is not a number of files from 0 to 1024";
    }
    jobs = value;
    return {};
}

// Applies one option, typed as `name`, with its operands; returns an error text or "".
std::string Apply(const OptionSpec& spec, const std::string& name,
                  const std::vector<std::string>& operands, CommandLine& commandLine,
                  PendingMatch& pending) {
    // Sets one matching option for the next --replace. It cannot fail, but returns an empty string
    // so that the cases below can return its result directly. The first name is kept for the error
    // message: after "-i -w" it is still "-i".
    const auto modify = [&](bool MatchOptions::*option, bool value) {
        pending.options.*option = value;
        if (pending.firstName.empty()) {
            pending.firstName = name;
        }
        return std::string();
    };
    const auto add = [&](EditKind kind) {
        return AddCommand(spec, kind, operands, commandLine, pending);
    };
    // There is no default case, so a compiler that checks switches over enums can point out an id
    // that has no case here. The operand indexes rely on the parser having supplied as many
    // operands as the table asks for.
    switch (spec.id) {
        case OptionId::Dir:
            // A later --dir replaces an earlier one, as with --types and --jobs, while --exclude,
            // --files-from and the commands add up.
            commandLine.dir = operands[0];
            return {};
        case OptionId::Types:
            commandLine.types = operands[0];
            // Recorded apart from the text, so that CheckComplete can tell a --types that was
            // typed from the default.
            commandLine.typesGiven = true;
            return {};
        case OptionId::Subdirs:
            commandLine.subdirectories = true;
            return {};
        case OptionId::IncludeVcs:
            commandLine.includeVcs = true;
            return {};
        case OptionId::Exclude:
            // Patterns from several --exclude options are joined into one list: "*.o" and then
            // "*.tmp" give "*.o;*.tmp".
            commandLine.exclude += (commandLine.exclude.empty() ? "" : ";") + operands[0];
            return {};
        case OptionId::Gitignore:
            commandLine.gitignore = true;
            return {};
        case OptionId::FollowLinks:
            commandLine.followLinks = true;
            return {};
        case OptionId::Replace:
            return add(EditKind::Replace);
        case OptionId::Regex:
            return modify(&MatchOptions::regex, true);
        case OptionId::IgnoreCase:
            // The option is stored the other way round, as matchCase, which is why modify takes a
            // value and does not simply set true.
            return modify(&MatchOptions::matchCase, false);
        case OptionId::Word:
            return modify(&MatchOptions::wholeWord, true);
        case OptionId::LineStart:
            return add(EditKind::AddLineStart);
        case OptionId::LineEnd:
            return add(EditKind::AddLineEnd);
        case OptionId::FileStart:
            return add(EditKind::AddFileStart);
        case OptionId::FileEnd:
            return add(EditKind::AddFileEnd);
        case OptionId::FilesFrom:
            commandLine.filesFrom.push_back(operands[0]);
            return {};
        case OptionId::Binary:
            commandLine.editBinary = true;
            return {};
        case OptionId::Null:
            commandLine.nullSeparated = true;
            return {};
        case OptionId::List:
            commandLine.list = true;
            return {};
        case OptionId::Report:
            commandLine.report = true;
            return {};
        case OptionId::DryRun:
            commandLine.dryRun = true;
            return {};
        case OptionId::Sync:
            commandLine.sync = true;
            return {};
        case OptionId::Jobs:
            return ReadJobs(operands[0], commandLine.jobs);
        case OptionId::Undo:
            commandLine.undo = true;
            return {};
        case OptionId::History:
            commandLine.history = true;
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

// Pass asShort only for an option that has a short name, as one found by FindShort does; otherwise
// a NUL character would end up in the message.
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
    // Both arguments are held by reference and must outlive the parser. Results go straight into
    // commandLine, so after an error it holds whatever was applied before it.
    Parser(const std::vector<std::string>& arguments, CommandLine& commandLine)
        : m_arguments(arguments), m_commandLine(commandLine) {}

    std::string ReadAll() {
        // m_at is shared with TakeOperands, which leaves it on the last operand taken; the ++ here
        // then steps to the next argument. For "--replace a b f" it goes from 0 to 2 while the
        // option is read, then to 3, where "f" is read as a file.
        for (; m_at < m_arguments.size(); ++m_at) {
            std::string error = ReadArgument(m_arguments[m_at]);
            if (!error.empty()) {
                return error;
            }
        }
        // Matching options at the very end have no --replace to modify, which only shows once all
        // arguments are read.
        return m_pending.firstName.empty() ? std::string() : m_pending.NotFollowed();
    }

private:
    std::string ReadArgument(const std::string& argument) {
        // A lone "-" and an empty argument count as files, being too short for an option. After
        // "--" everything is a file, even a second "--".
        if (m_optionsEnded || argument.size() < 2 || argument[0] != '-') {
            m_commandLine.files.push_back(argument);
            return {};
        }
        if (argument == "--") {
            m_optionsEnded = true;
            return {};
        }
        // The bare "--" was handled above, so an argument that goes to ReadLong has at least one
        // character after its dashes.
        return argument[1] == '-' ? ReadLong(argument) : ReadShortCluster(argument);
    }

    // "--name", "--name=OPERAND" (options of one operand only), "--name OPERAND...".
    std::string ReadLong(const std::string& argument) {
        std::string_view name = std::string_view(argument).substr(2);
        // The first "=" ends the name, so an operand may hold more of them: "--line-end=a=b" gives
        // the text "a=b".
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
            // One attached text cannot be split into the two operands of --replace, and an option
            // without operands has no use for it.
            if (spec->operands != 1) {
                return "option '--" + std::string(name) +
                       (spec->operands == 0 ? "' takes no operand"
                                            : "' takes its operands as separate arguments");
            }
            // `equals` counts from after the two dashes, so the operand starts at equals + 2 + 1.
            // In "--dir=src" equals is 3 and the operand starts at index 6. "--dir=" gives an
            // empty operand, which is passed on as one.
            operands.push_back(argument.substr(equals + 3));
        } else if (!TakeOperands(spec->operands, operands)) {
            return MissingOperands(*spec, false);
        }
        return Apply(*spec, OptionName(*spec, false), operands, m_commandLine, m_pending);
    }

    // A cluster of short options, such as "-rd DIR" or "-tTYPES".
    std::string ReadShortCluster(const std::string& argument) {
        // Starts at 1 to pass the dash. Each letter is applied before the next is looked up, so
        // "-iw" sets two matching options and keeps "-i" as the first name.
        for (std::size_t c = 1; c < argument.size(); ++c) {
            const OptionSpec* spec = FindShort(argument[c]);
            if (spec == nullptr) {
                return std::string("unknown option '-") + argument[c] + "'";
            }
            std::vector<std::string> operands;
            if (spec->operands > 0) {
                // What is left of the cluster is the operand, taken as it stands: "-j4" gives "4",
                // but "-j=4" gives "=4", which ReadJobs refuses. Only when the letter comes last
                // is the next argument taken.
                if (c + 1 < argument.size()) {
                    operands.push_back(argument.substr(c + 1));
                } else if (!TakeOperands(spec->operands, operands)) {
                    return MissingOperands(*spec, true);
                }
                // The operand used up the cluster, so this ends the loop after the option is
                // applied; otherwise the letters of "-tTYPES" would be read as options too.
                c = argument.size();
            }
            std::string error =
                Apply(*spec, OptionName(*spec, true), operands, m_commandLine, m_pending);
            if (!error.empty()) {
                return error;
            }
        }
        return {};
    }

    // Takes the `count` arguments that follow the current one as its operands, or fails.
    bool TakeOperands(int count, std::vector<std::string>& operands) {
        // Operands are taken whatever they look like, so "--dir --list" names a directory
        // "--list", and "--" can be an operand too. With a count of 0 this succeeds and leaves
        // m_at alone.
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
    PendingMatch m_pending;
};

// What a command line that parsed still lacks or has too much of; "" when it is usable.
std::string CheckComplete(const CommandLine& commandLine) {
    // Help and version need neither files nor a command, so they skip the checks below. Errors
    // from reading the arguments come first all the same: "--help --nosuch" is still a usage
    // error.
    if (commandLine.help || commandLine.version) {
        return {};
    }
    if (commandLine.undo || commandLine.history) {
        const bool alone = !commandLine.dir && commandLine.files.empty() &&
                           commandLine.filesFrom.empty() && commandLine.commands.empty() &&
                           !commandLine.list && !commandLine.report && !commandLine.dryRun &&
                           !(commandLine.undo && commandLine.history);
        return alone ? std::string() : "--undo and --history go alone (--undo with --sync at most)";
    }
    // These options only steer the search through a start directory. Without --dir they would have
    // no effect, so they are refused even when files are named directly.
    const bool collectionOptions = commandLine.typesGiven || commandLine.subdirectories ||
                                   commandLine.includeVcs || !commandLine.exclude.empty() ||
                                   commandLine.gitignore || commandLine.followLinks;
    if (!commandLine.dir && collectionOptions) {
        return "--types, --subdirs, --exclude, --include-vcs, --gitignore and --follow-links "
               "choose files in the directory given by --dir";
    }
    // --list can do without a command, since it only prints the files. This comes before the check
    // for files, so an empty command line is told about the command first.
    if (commandLine.commands.empty() && !commandLine.list) {
        return "no command given (--replace, --line-start, --line-end, --file-start, "
               "--file-end) and no --list";
    }
    // A --files-from counts as files given whatever the list holds, as it is not read here.
    if (!commandLine.dir && commandLine.filesFrom.empty() && commandLine.files.empty()) {
        return "no files given (--dir, --files-from or FILE)";
    }
    return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    // The parser lives only for this statement, which is enough because it writes into `parsed` by
    // reference and the error is returned by value.
    parsed.error = Parser(arguments, parsed.commandLine).ReadAll();
    if (parsed.error.empty()) {
        parsed.error = CheckComplete(parsed.commandLine);
    }
    return parsed;
}

// The text is not built from kOptions, so a new or changed option must be edited in both places.
// In the raw string quotes and backslashes stand for themselves, and a closing parenthesis
// directly followed by a double quote would end it. It ends with a line break of its own.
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
                       .bzr, _darcs, CVS), and list a submodule's .git file;
                       they are skipped by default
      --gitignore      leave out what the tree's .gitignore files and its
                       repository's .git/info/exclude ignore
      --follow-links   list links to files outside the start directory too; by
                       default a link is listed only when it leads inside it
      --files-from LIST  the files listed in LIST ("-" for standard input),
                       one path per line, or ended by NUL bytes with --null;
                       appended after the collected files
  FILE...              files named directly, appended after those
At least one of --dir, --files-from and FILE must be given.

Commands, applied in the order given, each to every file in list order:
  --replace SEARCH REPLACEMENT   replace every SEARCH (REPLACEMENT may be empty)
  --line-start TEXT    add TEXT to the start of every line
  --line-end TEXT      add TEXT to the end of every line
  --file-start TEXT    add TEXT as a line at the start of the file
  --file-end TEXT      add TEXT as the last line of the file (ending with a
                       line break when the file did)
  -j, --jobs N         edit N files at once (default 0: one per processor core);
                       the report and every message stay in list order
  --binary             edit binary files too, byte for byte; without it a file
                       holding a NUL byte (and no UTF-16 byte order mark) is
                       left alone and reported Binary

Matching options, each for the one --replace that follows it:
  -E, --regex          SEARCH is a regular expression (PCRE2 syntax); in
                       REPLACEMENT, $1 to $99 or ${1} insert a group, ${name}
                       or $name a named group, $0 the whole match, $$ a dollar
                       sign (any other "$" is refused); all else, "\"
                       included, is literal
  -i, --ignore-case    ignore letter case
  -w, --word           whole words only: no letter, digit or "_" just before
                       or after the match
  Without -E, SEARCH and REPLACEMENT are literal. A pattern runs over the whole
  file: ^ and $ match at every line's start and end (before LF or CR LF, not
  after the last line break), "." matches no line break, \R any. In a file of
  valid UTF-8 text, matching is by characters: "." is one character, -i folds
  letters beyond ASCII and \w, \b and -w know them; other files are matched
  by bytes. Empty matches are replaced as well: "x*" over "abc" with "-" gives
  "-a-b-c-".

Output:
  --list               print the file list, one path per line; edit nothing
  --report             after the run, one line per file: STATUS<TAB>PATH, where
                       STATUS is Updated, Unchanged, Not found, Read only or
                       Binary
  -0, --null           end each record of --list and --report, and the
                       summary, with a NUL byte instead of a line break, and
                       print names as they are; --files-from lists are read
                       NUL-separated
  --dry-run            edit nothing: print, for each file that would change, a
                       unified diff (--- PATH, +++ PATH as listed, which
                       patch -p0 applies, or patch -p1 -d / for the absolute
                       paths that -d collects); the last line reads "N changes
                       would be made in M files"; exit status as the run
                       would have

Undo:
  --undo               undo the most recent run not yet undone, made here or in
                       the window: each file as the run left it gets its old
                       content back in place (Restored<TAB>PATH); a file
                       changed since is left as it is and named on standard
                       error; the last line counts the files restored. Again
                       undoes the run before
  --history            list the recorded runs, newest first: time, commands,
                       files changed, and "undone" where it applies
  --sync               flush the run's record to the disk before each file is
                       rewritten (and the file after it), so that the run also
                       survives a power loss; costs two disk flushes per file
  -h, --help           show this help and exit
      --version        show the version and exit

The last line printed (but for --list) is the run's summary, such as "3 changes
made in 10 files". Names are printed with control characters escaped (\n, \t,
\\, \xHH) unless --null is given. An operand may begin with "-"; use "--"
before FILEs that do.
File access errors, folders that could not be read, every file not found or
read only, and a pattern that hits its match limit on a file (which is left as
it was) are reported on standard error, and the run goes on.

Text files are edited byte for byte, whatever their 8-bit encoding. A UTF-8 byte
order mark stays in front; UTF-16 files with a byte order mark are edited as
text and stay UTF-16.

Every run that changes files is recorded in $XDG_STATE_HOME/brevanto/runs
(default ~/.local/state/brevanto/runs), the old content of each file before it
is rewritten; the 50 most recent runs (at most 1 GiB, or as the window's
RunsKept and BytesKept settings say) are kept. A run that
cannot be recorded edits nothing. If a run is killed, the next start of
brevanto-cli (or of the window) puts each file it was rewriting back to its old
content and says how many; files finished before stay edited and undoable.

Exit status: 0 when every operation ended Updated, Unchanged or Binary without
an error; 1 when a file was not found, read only or could not be accessed, a
pattern stopped at its limit, a folder could not be read, standard output could
not be written, or the run could not be recorded; for --undo, 0 when every file
was restored, 1 when any was left or failed or there was nothing to undo; 2 on a
usage error (a pattern that does not compile, or a replacement that refers to a
group the pattern does not have, included), in which case no file is touched.
)";
}

}  // namespace brevanto::cli
