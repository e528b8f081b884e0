// SPDX-License-Identifier: MIT
#include "cli/Output.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brevanto::cli {

namespace {

// Standard output goes through stdio's buffer, so a failed write may show only at a later write or
// at the flush. Put, which both writing methods go through, keeps the first error in m_error;
// Finish flushes and then reports it, so it has to come after the last write. Messages go to
// standard error and leave m_error alone.
constexpr const char* kProgram = "brevanto-cli";

}  // namespace

std::string EscapeName(std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative: it would pass the < 0x20
        // test and index kHex out of bounds.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    constexpr char kHex[] = "0123456789ABCDEF";
                    escaped += "\\x";
                    // High four bits first: 0x1B gives "\x1B".
                    escaped += kHex[byte >> 4];
                    escaped += kHex[byte & 0x0F];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

void Output::Put(std::string_view bytes) {
    if (bytes.empty()) {
        return;  // an empty view may hold no pointer at all, which fwrite must not be given
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && m_error == 0) {
        // Zero means no error, so a failure that leaves errno at 0 is kept as EIO.
        m_error = errno != 0 ? errno : EIO;
    }
}

void Output::Write(std::string_view text) {
    Put(text);
}

void Output::WriteRecord(std::string_view prefix, std::string_view name) {
    Put(prefix);
    if (m_nullTerminated) {
        Put(name);
        // The length is given because a view made from "\0" alone would be empty.
        Put(std::string_view("\0", 1));
    } else {
        Put(EscapeName(name));
        Put("\n");
    }
}

bool Output::Finish() {
    if (std::fflush(stdout) != 0 && m_error == 0) {
        m_error = errno != 0 ? errno : EIO;
    }
    if (m_error == 0) {
        return true;
    }
    WriteError(std::string("write error on standard output: ") + std::strerror(m_error));
    return false;
}

void WriteError(std::string_view text) {
    // One fwrite for the whole line keeps messages from the walk's thread and the run's from
    // mixing.
    std::string line = std::string(kProgram) + ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The setting is process-wide; main makes it before the first write.
void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace brevanto::cli
