// SPDX-License-Identifier: MIT
// What brevanto-cli writes: records on standard output that a file name cannot forge, messages on
// standard error, and a write error on standard output that is never lost.
#pragma once

#include <string>
#include <string_view>

namespace brevanto::cli {

// `name` with every control character and backslash escaped ("\n", "\t", "\\", "\xHH"), so that
// it stays on one line and reads back unambiguously. Other bytes, UTF-8 or not, stay as they are.
std::string EscapeName(std::string_view name);

// Standard output as records: each ends with a line break, or with a NUL byte for scripts (then
// names are written raw). The first write error is kept for the exit.
class Output {
public:
    explicit Output(bool nullTerminated) : m_nullTerminated(nullTerminated) {}

    // Plain text, such as the help, written as it is.
    void Write(std::string_view text);

    // One record: `prefix` (a status and a tab, say), then `name` escaped unless records end with
    // NUL, then the record's end.
    void WriteRecord(std::string_view prefix, std::string_view name = {});

    // Flushes standard output; false when any write failed, the failure then told on standard
    // error.
    bool Finish();

private:
    void Put(std::string_view bytes);

    bool m_nullTerminated;
    int m_error = 0;
};

// Writes "brevanto-cli: TEXT" and a line break on standard error.
void WriteError(std::string_view text);

// Writes to a closed pipe fail with EPIPE and are reported instead of ending the program.
void IgnoreBrokenPipes();

}  // namespace brevanto::cli
