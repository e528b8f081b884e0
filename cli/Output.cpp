// SPDX-License-Identifier: MIT
#include "cli/Output.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/Utf8.h"

namespace brevanto::cli {

namespace {

// Standard output goes through stdio's buffer, so a failed write may show only at a later write or
// at the flush. Put, which both writing methods go through, keeps the first error in m_error;
// Finish flushes and then reports it, so it has to come after the last write. Messages go to
// standard error and leave m_error alone.
constexpr const char* kProgram = "brevanto-cli";

}  // namespace

std::string EscapeName(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const auto hex = [&kHex](std::string& out, unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    };
    std::string escaped;
    escaped.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // The C1 controls (U+0080 to U+009F) act on a terminal as the C0 ones do (U+009B
            // starts a control sequence), and so does a byte of 0x80 to 0x9F outside UTF-8 on
            // an 8-bit one: they are escaped. Other characters, and other bytes, go as they are.
            const std::size_t length = Utf8SequenceLength(name.substr(i));
            const bool c1 =
                length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
            if (c1 || (length == 0 && byte < 0xA0)) {
                for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) {
                    hex(escaped, static_cast<unsigned char>(name[i + k]));
                }
            } else {
                escaped.append(name.substr(i, std::max<std::size_t>(length, 1)));
            }
            i += std::max<std::size_t>(length, 1) - 1;
            continue;
        }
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
                    hex(escaped, byte);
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
