// SPDX-License-Identifier: MIT
// A run's files edited on several workers at once. Internal to the engine.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/EditCommand.h"
#include "engine/EditRun.h"
#include "engine/FileSource.h"

namespace brevanto::journal {
class RunRecord;
}

namespace brevanto::detail {

// The number of workers `jobs` asks for: itself, or one per usable core for 0.
unsigned WorkerCount(unsigned jobs);

// Edits `files` on `workers` threads, with what the caller sees as in a run on one thread: the
// sink is called on the calling thread only, each file's FileStarted, AccessError (if any) and
// FileFinished in list order, and `result` gets the statuses in list order.
//
// The workers open the files in list order (without their lock), one worker and one batch at a
// time, and tell a file reached again from the first entry that reached it, which alone is
// edited; they read and edit the files in the order they were opened, and lock a file only once
// it is known to change (the write then checks that it is still the file read). A stop or a record
// that fails ends the run after the files in progress, every file done reported, but for a dry
// run's file that the calling thread gives up at a stop (RunOptions::stop): the files done after
// it are not reported. An access error is shown once the workers have finished the files in their
// hands, with no file held open meanwhile; files after it in the list may already be done by then.
//
// A dry run's sink must WantsDiffInPieces: a file has its diff made by its worker and told at its
// turn, but for a large one (over 8 MiB, and every file edited in pieces), left to the calling
// thread, which edits it at its turn, its diff told as it is made. The workers take no more files
// while the diffs made and not yet told pass a bound.
//
// False, with nothing done, when the threads could not be started.
//
// The list may still be growing: a worker waits for its next file, and the run ends with the
// list (it waits, if stopped, for the list's next file or end).
bool RunOnWorkers(const std::vector<EditCommand>& commands, FileSource& files, EditRunSink& sink,
                  const RunOptions& options, unsigned workers, journal::RunRecord* record,
                  EditRunResult& result);

}  // namespace brevanto::detail
