// SPDX-License-Identifier: MIT
// The values Brevanto remembers between runs, kept in a per-user configuration file.
//
// The file keeps the keys and value formats of version 1.3: WorkingDir, CurrentDo, UseExplorer,
// CurrentFilter, IncludeSubdirectories, WorkingDirList, FilterList and ShowReport; check boxes
// and the combo index as unsigned 32-bit numbers (no selection is 4294967295), and each recent
// list as its entries, each followed by the field separator (code 5). The values added since
// (the matching options, the exclude patterns and their list, the collection and binary
// options, the journal's limits) are in the same formats (the byte limit as a decimal number of
// up to 64 bits), and written only when they differ from their defaults: a file of version 1.3
// loads with the defaults and saves unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

class wxConfigBase;

namespace brevanto {

// What the window remembers between runs, with its defaults.
struct Settings {
    wxString startFolder;  // default: the user's home directory
    int commandKind = 0;   // the command combo's index; -1 for none
    bool showFolderTree = false;
    wxString fileTypes = "*.htm; *.html";
    bool includeSubfolders = false;
    std::vector<wxString> recentFolders;    // newest first
    std::vector<wxString> recentFileTypes;  // newest first
    bool showReport = true;
    // The command editor's matching options for Replace.
    bool matchCase = true;
    bool wholeWord = false;
    bool regex = false;
    // What collection leaves out or takes in, and whether a run edits binary files.
    wxString exclude;
    std::vector<wxString> recentExcludes;  // newest first
    bool includeVcs = false;
    bool gitignore = false;
    bool followLinks = false;
    bool editBinary = false;
    // The run journal: the records kept (the oldest beyond either limit are pruned), and
    // whether each record reaches the disk before its file is rewritten (power-loss safety, at
    // the cost of two disk flushes per changed file).
    std::uint32_t runsKept = 50;
    std::uint64_t bytesKept = std::uint64_t{1} << 30;
    bool syncRecords = false;

    // Every value at its default.
    static Settings Defaults();
};

// Reading and writing the settings. A missing, unreadable or damaged file gives the defaults of
// whatever cannot be read; no failure is ever shown to the user.
class SettingsStore {
public:
    // The per-user store: $XDG_CONFIG_HOME/Brevanto.conf (~/.config/Brevanto.conf by default).
    SettingsStore();
    // A store over a given configuration (tests).
    explicit SettingsStore(std::unique_ptr<wxConfigBase> config);
    ~SettingsStore();

    // The values in the store; each value that is missing or unreadable keeps its default.
    Settings Load() const;

    // Writes all the values and puts the file in place at once (written aside, then renamed),
    // so an interrupted save leaves the previous file whole. False when it could not be written.
    bool Save(const Settings& settings);

    // The file the per-user store lives in.
    static wxString FilePath();

private:
    std::unique_ptr<wxConfigBase> m_config;
    wxString m_directory;  // created before saving when it is missing
};

// The recent-list encoding: every entry followed by the field separator.
wxString EncodeRecentList(const std::vector<wxString>& entries);
// Decodes it: empty fields between separators are entries, a final empty field is not.
std::vector<wxString> DecodeRecentList(const wxString& encoded);

}  // namespace brevanto
