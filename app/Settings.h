// The eight values Brevanto remembers between runs, kept in a per-user configuration file.
#pragma once

#include <memory>
#include <vector>

#include <wx/string.h>

class wxConfigBase;

namespace brevanto {

// The stored settings with their defaults. The two recent lists are kept encoded: each entry
// followed by the field separator (code 5).
struct SettingsValues {
    wxString WorkingDir;  // default: the user's home directory
    int CurrentDo = 0;    // criteria combo index; -1 for no selection
    bool UseExplorer = false;
    wxString CurrentFilter = "*.htm; *.html";
    bool IncludeSubdirectories = false;
    wxString WorkingDirList;
    wxString FilterList;
    bool ShowReport = true;

    // Every value at its default.
    static SettingsValues Defaults();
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
    SettingsValues Load() const;

    // Writes all eight values and puts the file in place at once (written aside, then renamed),
    // so an interrupted save leaves the previous file whole. False when it could not be written.
    bool Save(const SettingsValues& values);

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
