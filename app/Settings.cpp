// SPDX-License-Identifier: MIT
#include "app/Settings.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "app/DisplayText.h"
#include "engine/Text.h"

namespace brevanto {

namespace {

// Moves a settings structure into named entries of a wxConfigBase and back. Load starts from the
// defaults and hands members to small Read helpers, which replace a value only when its entry
// could be read, so a bad entry leaves unrelated members alone. Save changes the same
// configuration object in memory first, and Flush then puts the result on disk. The entry names
// and formats are repeated in Load and Save: changing one side alone loses the stored value.
const wxString kAppName = "Brevanto";
const wxString kVendorName = "Tavelon";
const wxUniChar kRecentListSeparator = 0x05;

// A check box state or a combo index as it is stored: an unsigned 32-bit number, so "no
// selection" (-1) reads 4294967295 in the file.
long StoredDword(std::int64_t value) {
    // The unsigned step keeps the low 32 bits; a 64-bit long then holds the result as a positive
    // number.
    return static_cast<long>(static_cast<std::uint32_t>(value));
}

// Reads the entry as text and converts it here, so a malformed number can be told from a missing
// default. On false, `out` is untouched and the caller's value stands.
bool ReadDword(const wxConfigBase& config, const wxString& name, std::uint32_t& out) {
    wxString text;
    if (!config.Read(name, &text)) {
        return false;
    }
    unsigned long long number = 0;
    if (!text.Trim().Trim(false).ToULongLong(&number)) {
        long long negative = 0;
        if (!text.ToLongLong(&negative) || negative < INT32_MIN) {
            return false;
        }
        number = static_cast<std::uint32_t>(static_cast<std::int32_t>(negative));
    }
    // 4294967295 still passes; 4294967296 is refused rather than cut down to 0.
    if (number > UINT32_MAX) {
        return false;
    }
    out = static_cast<std::uint32_t>(number);
    return true;
}

// Any non-zero number counts as true, so a stored 2 reads as true.
void ReadBool(const wxConfigBase& config, const wxString& name, bool& member) {
    std::uint32_t value = 0;
    if (ReadDword(config, name, value)) {
        member = value != 0;
    }
}

void ReadNumber(const wxConfigBase& config, const wxString& name, std::uint32_t& member) {
    std::uint32_t value = 0;
    if (ReadDword(config, name, value)) {
        member = value;
    }
}

// The overload for 64-bit members, picked by the member's type. It converts the text itself
// because ReadDword refuses anything above 32 bits.
void ReadNumber(const wxConfigBase& config, const wxString& name, std::uint64_t& member) {
    wxString text;
    unsigned long long value = 0;
    if (config.Read(name, &text) && text.Trim().Trim(false).ToULongLong(&value)) {
        member = value;
    }
}

// An entry that is present but empty still replaces the default: an empty CurrentFilter gives an
// empty file type, not "*.htm; *.html".
void ReadText(const wxConfigBase& config, const wxString& name, wxString& member) {
    wxString value;
    if (config.Read(name, &value)) {
        member = value;
    }
}

void ReadRecentList(const wxConfigBase& config, const wxString& name,
                    std::vector<wxString>& member) {
    wxString value;
    if (config.Read(name, &value)) {
        member = DecodeRecentList(value);
    }
}

// A window's place: read only when its four numbers are all there.
std::optional<WindowPlace> ReadPlace(const wxConfigBase& config, const wxString& prefix) {
    std::uint32_t numbers[4] = {};
    const char* const names[4] = {"Left", "Top", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        // The prefix and name are joined directly, as in "WindowLeft". One missing or malformed
        // number drops the whole place, so stored and default coordinates are never mixed.
        if (!ReadDword(config, prefix + names[i], numbers[i])) {
            return std::nullopt;
        }
    }
    // The casts bring back negative positions: a left edge of -100 is stored as 4294967196 and
    // becomes -100 again.
    WindowPlace place{static_cast<std::int32_t>(numbers[0]), static_cast<std::int32_t>(numbers[1]),
                      static_cast<std::int32_t>(numbers[2]), static_cast<std::int32_t>(numbers[3])};
    if (place.width <= 0 || place.height <= 0) {
        return std::nullopt;
    }
    // Optional, unlike the four numbers: without it the place is still used, as not maximised.
    ReadBool(config, prefix + "Maximized", place.maximized);
    return place;
}

void WritePlace(wxConfigBase& config, const wxString& prefix,
                const std::optional<WindowPlace>& place) {
    // The zeros only let the table be built without touching an empty optional; they are not
    // written, since the loop deletes the entries in that case.
    const std::pair<const char*, int> values[] = {{"Left", place ? place->x : 0},
                                                  {"Top", place ? place->y : 0},
                                                  {"Width", place ? place->width : 0},
                                                  {"Height", place ? place->height : 0},
                                                  {"Maximized", place && place->maximized ? 1 : 0}};
    for (const auto& [name, value] : values) {
        if (place) {
            config.Write(prefix + name, StoredDword(value));
        } else {
            // Removing the entries makes ReadPlace report no place at the next load; leaving them
            // would bring back an old one.
            config.DeleteEntry(prefix + name, false);
        }
    }
}

// A value version 1.3 did not have: written only when it differs from its default, so that a
// file of that version saves unchanged.
template <class T>
void WriteNewValue(wxConfigBase& config, const wxString& name, const T& value,
                   const T& defaultValue) {
    if (value == defaultValue) {
        // Deleting matters, not just skipping the write: an earlier non-default value would
        // otherwise stay in the store and be loaded again.
        config.DeleteEntry(name, false);
    } else if constexpr (std::is_same_v<T, bool>) {
        // The bool case must come before the integral one, because std::is_integral_v is true for
        // bool too.
        config.Write(name, StoredDword(value ? 1 : 0));
    } else if constexpr (std::is_same_v<T, wxString>) {
        config.Write(name, value);
    } else if constexpr (std::is_integral_v<T>) {
        // Not passed through StoredDword, which would cut a 64-bit limit to its low half:
        // 4294967296 would be stored as 0.
        config.Write(name, wxString::Format("%llu", static_cast<unsigned long long>(value)));
    } else {
        config.Write(name, EncodeRecentList(value));
    }
}

std::unique_ptr<wxConfigBase> OpenUserConfig() {
    // A damaged or unreadable file is not the user's problem: it gives defaults, quietly. (A line
    // without a name, "=x", trips an assertion of the parser, which then passes the line by.)
    wxLogNull quiet;
    // The handler is process-wide, so it is switched off only while the constructor parses the
    // file, then put back.
    const wxAssertHandler_t asserts = wxSetAssertHandler(nullptr);
    auto config = std::make_unique<wxFileConfig>(kAppName, kVendorName, SettingsStore::FilePath(),
                                                 wxString(), wxCONFIG_USE_LOCAL_FILE);
    wxSetAssertHandler(asserts);
    // Written by Save only: a save that fails is not tried again as the store goes, when its
    // error would be shown after the window has closed.
    config->DisableAutoSave();
    return config;
}

}  // namespace

// Adds the defaults that the member initialisers don't give; a plain Settings has an empty start
// folder and no recent file types.
Settings Settings::Defaults() {
    Settings settings;
    settings.startFolder = wxGetHomeDir();
    settings.recentFileTypes = {"*.htm; *.html", "*.*", "*.aspx", "*.txt", "*.sys", "*.ini"};
    return settings;
}

SettingsStore::SettingsStore() : SettingsStore(OpenUserConfig()) {
    // Set only for the per-user store. A store over a given configuration keeps it empty, which
    // makes Save skip the folder creation and the check on the file's path.
    m_directory = wxFileName(FilePath()).GetPath();
}

// Takes ownership of `config`, which must not be null: it is used at once.
SettingsStore::SettingsStore(std::unique_ptr<wxConfigBase> config) : m_config(std::move(config)) {
    // Values are paths and patterns: "$HOME" or "%x" in them are literal text.
    m_config->SetExpandEnvVars(false);
    m_config->SetRecordDefaults(false);
}

// Defined here because the header only forward-declares wxConfigBase, and deleting it through the
// unique_ptr needs the full type.
SettingsStore::~SettingsStore() = default;

wxString SettingsStore::FilePath() {
    wxStandardPaths& paths = wxStandardPaths::Get();
    // Must come before GetLocalFileName, whose answer depends on the layout. The setting belongs
    // to the shared wxStandardPaths object, so it affects the whole process.
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return wxFileConfig::GetLocalFileName(kAppName);
}

Settings SettingsStore::Load() const {
    Settings settings = Settings::Defaults();
    const wxConfigBase& config = *m_config;
    // Each value is read whole and replaces its default only when it could be read.
    ReadText(config, "WorkingDir", settings.startFolder);
    std::uint32_t commandKind = 0;
    if (ReadDword(config, "CurrentDo", commandKind)) {
        // Going through a signed 32-bit value turns the stored 4294967295 back into -1, no
        // selection.
        settings.commandKind = static_cast<std::int32_t>(commandKind);
    }
    ReadBool(config, "UseExplorer", settings.showFolderTree);
    ReadText(config, "CurrentFilter", settings.fileTypes);
    ReadBool(config, "IncludeSubdirectories", settings.includeSubfolders);
    ReadRecentList(config, "WorkingDirList", settings.recentFolders);
    ReadRecentList(config, "FilterList", settings.recentFileTypes);
    ReadBool(config, "ShowReport", settings.showReport);
    ReadBool(config, "MatchCase", settings.matchCase);
    ReadBool(config, "WholeWord", settings.wholeWord);
    ReadBool(config, "RegularExpression", settings.regex);
    ReadText(config, "Exclude", settings.exclude);
    ReadRecentList(config, "ExcludeList", settings.recentExcludes);
    ReadBool(config, "IncludeVcs", settings.includeVcs);
    ReadBool(config, "UseGitignore", settings.gitignore);
    ReadBool(config, "FollowLinks", settings.followLinks);
    ReadBool(config, "EditBinary", settings.editBinary);
    settings.mainWindow = ReadPlace(config, "Window");
    settings.reportWindow = ReadPlace(config, "Report");
    ReadNumber(config, "RunsKept", settings.runsKept);
    ReadNumber(config, "BytesKept", settings.bytesKept);
    ReadBool(config, "SyncRecords", settings.syncRecords);
    ReadNumber(config, "Jobs", settings.jobs);
    return settings;
}

bool SettingsStore::Save(const Settings& settings) {
    wxLogNull quiet;
    if (!m_directory.empty()) {
        // Creates missing parents too and accepts a folder that already exists. The result is not
        // checked here; without the folder, Flush fails and Save returns false.
        wxFileName::Mkdir(m_directory, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    wxConfigBase& config = *m_config;
    config.Write("WorkingDir", settings.startFolder);
    config.Write("CurrentDo", StoredDword(settings.commandKind));
    config.Write("UseExplorer", StoredDword(settings.showFolderTree ? 1 : 0));
    config.Write("CurrentFilter", settings.fileTypes);
    config.Write("IncludeSubdirectories", StoredDword(settings.includeSubfolders ? 1 : 0));
    config.Write("WorkingDirList", EncodeRecentList(settings.recentFolders));
    config.Write("FilterList", EncodeRecentList(settings.recentFileTypes));
    config.Write("ShowReport", StoredDword(settings.showReport ? 1 : 0));
    // A plain Settings is enough, as the members compared below have their defaults in the
    // structure itself. One whose default is set only in Defaults() would be compared with the
    // wrong value here.
    const Settings defaults;
    WriteNewValue(config, "MatchCase", settings.matchCase, defaults.matchCase);
    WriteNewValue(config, "WholeWord", settings.wholeWord, defaults.wholeWord);
    WriteNewValue(config, "RegularExpression", settings.regex, defaults.regex);
    WriteNewValue(config, "Exclude", settings.exclude, defaults.exclude);
    WriteNewValue(config, "ExcludeList", settings.recentExcludes, defaults.recentExcludes);
    WriteNewValue(config, "IncludeVcs", settings.includeVcs, defaults.includeVcs);
    WriteNewValue(config, "UseGitignore", settings.gitignore, defaults.gitignore);
    WriteNewValue(config, "FollowLinks", settings.followLinks, defaults.followLinks);
    WriteNewValue(config, "EditBinary", settings.editBinary, defaults.editBinary);
    WritePlace(config, "Window", settings.mainWindow);
    WritePlace(config, "Report", settings.reportWindow);
    WriteNewValue(config, "RunsKept", settings.runsKept, defaults.runsKept);
    WriteNewValue(config, "BytesKept", settings.bytesKept, defaults.bytesKept);
    WriteNewValue(config, "SyncRecords", settings.syncRecords, defaults.syncRecords);
    WriteNewValue(config, "Jobs", settings.jobs, defaults.jobs);
    // wxFileConfig writes a temporary file beside the real one and renames it over it; over a
    // folder the rename fails and leaves the temporary file, so it is not tried.
    if (!m_directory.empty() && wxDirExists(FilePath())) {
        // The new values are already in the configuration object, so a later Load from this store
        // returns them although the file was not written.
        return false;
    }
    return config.Flush();
}

wxString EncodeRecentList(const std::vector<wxString>& entries) {
    wxString encoded;
    for (const wxString& entry : entries) {
        // The separator also follows the last entry, which lets an empty last entry survive: "a"
        // and "" become "a", code 5, code 5. An entry must not contain the separator itself, or it
        // would be split when decoded.
        encoded << entry << kRecentListSeparator;
    }
    return encoded;
}

// Splits bytes rather than characters. In UTF-8 every byte of a multi-byte character is 0x80 or
// above, so the separator, code 5, cannot fall inside one.
std::vector<wxString> DecodeRecentList(const wxString& encoded) {
    std::vector<wxString> entries;
    for (const std::string& field :
         SplitString(static_cast<char>(kRecentListSeparator.GetValue()), TextToBytes(encoded))) {
        entries.push_back(wxString::FromUTF8(field.data(), field.size()));
    }
    return entries;
}

}  // namespace brevanto
