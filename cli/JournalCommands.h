// SPDX-License-Identifier: MIT
// The command line's side of the run journal: recovery when the program starts, --undo and
// --history.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/EditCommand.h"
#include "engine/Journal.h"

namespace brevanto::cli {

// The journal's settings as the command line uses them: the default directory, `sync` as given,
// and the window's limits of the records kept (see ReadJournalLimits).
journal::Settings JournalSettings(bool sync);

// The keys RunsKept and BytesKept of the window's settings file (`$XDG_CONFIG_HOME/Brevanto.conf`,
// ~/.config/Brevanto.conf by default) given as `text`, into `settings`; a key that is missing or
// not a number leaves its limit as it was. So a run made here prunes what the window keeps.
void ReadJournalLimits(std::string_view text, journal::Settings& settings);

// Finishes the recovery of interrupted runs and says on `errors` how many files were put back
// and which could not be.
void RecoverInterruptedRuns(journal::Journal& journal, std::FILE* errors);

// --undo: prints Restored<TAB>PATH for each file put back and a count as the last line; files
// changed since the run (left as they are) and failures go to `errors`. Returns the exit
// status: 0 when every file was restored, 1 otherwise or when there was nothing to undo.
int UndoLastRun(journal::Journal& journal, std::FILE* out, std::FILE* errors);

// --history: one line per recorded run, newest first: its time, its commands as command-line
// options, the number of files it changed, and "undone" or "in progress" where that holds.
// Returns the exit status: 1, with a message on `errors`, when the journal cannot be read.
int PrintHistory(journal::Journal& journal, std::FILE* out, std::FILE* errors);

// A run's commands as the options that would run them again, quoted for a POSIX shell.
std::string CommandsAsOptions(const std::vector<EditCommand>& commands);

}  // namespace brevanto::cli
