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

#include "app/CommandText.h"
#include "app/DisplayText.h"
#include "engine/Text.h"

namespace brevanto {

namespace {

const wxString kAppName = "Brevanto";
const wxString kVendorName = "Tavelon";

// A check box state or a combo index as it is stored: an unsigned 32-bit number, so "no
// selection" (-1) reads 4294967295 in the file.
long StoredDword(std::int64_t value) {
    return static_cast<long>(static_cast<std::uint32_t>(value));
}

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
    if (number > UINT32_MAX) {
        return false;
    }
    out = static_cast<std::uint32_t>(number);
    return true;
}

void ReadBool(const wxConfigBase& config, const wxString& name, bool& member) {
    std::uint32_t value = 0;
    if (ReadDword(config, name, value)) {
        member = value != 0;
    }
}

void ReadText(const wxConfigBase& config, const wxString& name, wxString& member) {
    wxString value;
    if (config.Read(name, &value)) {
        member = value;
    }
}

std::unique_ptr<wxConfigBase> OpenUserConfig() {
    // A damaged or unreadable file is not the user's problem: it gives defaults, quietly.
    wxLogNull quiet;
    auto config = std::make_unique<wxFileConfig>(kAppName, kVendorName, CSettingsStore::FilePath(),
                                                 wxString(), wxCONFIG_USE_LOCAL_FILE);
    return config;
}

}  // namespace

SettingsValues SettingsValues::Defaults() {
    SettingsValues values;
    values.WorkingDir = wxGetHomeDir();
    values.FilterList =
        EncodeRecentList({"*.htm; *.html", "*.*", "*.aspx", "*.txt", "*.sys", "*.ini"});
    return values;
}

CSettingsStore::CSettingsStore() : CSettingsStore(OpenUserConfig()) {
    m_directory = wxFileName(FilePath()).GetPath();
}

CSettingsStore::CSettingsStore(std::unique_ptr<wxConfigBase> config) : m_config(std::move(config)) {
    // Values are paths and patterns: "$HOME" or "%x" in them are literal text.
    m_config->SetExpandEnvVars(false);
    m_config->SetRecordDefaults(false);
}

CSettingsStore::~CSettingsStore() = default;

wxString CSettingsStore::FilePath() {
    wxStandardPaths& paths = wxStandardPaths::Get();
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return wxFileConfig::GetLocalFileName(kAppName);
}

SettingsValues CSettingsStore::Load() const {
    SettingsValues values = SettingsValues::Defaults();
    const wxConfigBase& config = *m_config;
    // Each value is read whole and replaces its default only when it could be read.
    ReadText(config, "WorkingDir", values.WorkingDir);
    std::uint32_t currentDo = 0;
    if (ReadDword(config, "CurrentDo", currentDo)) {
        values.CurrentDo = static_cast<std::int32_t>(currentDo);
    }
    ReadBool(config, "UseExplorer", values.UseExplorer);
    ReadText(config, "CurrentFilter", values.CurrentFilter);
    ReadBool(config, "IncludeSubdirectories", values.IncludeSubdirectories);
    ReadText(config, "WorkingDirList", values.WorkingDirList);
    ReadText(config, "FilterList", values.FilterList);
    ReadBool(config, "ShowReport", values.ShowReport);
    return values;
}

bool CSettingsStore::Save(const SettingsValues& values) {
    wxLogNull quiet;
    if (!m_directory.empty()) {
        wxFileName::Mkdir(m_directory, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    wxConfigBase& config = *m_config;
    config.Write("WorkingDir", values.WorkingDir);
    config.Write("CurrentDo", StoredDword(values.CurrentDo));
    config.Write("UseExplorer", StoredDword(values.UseExplorer ? 1 : 0));
    config.Write("CurrentFilter", values.CurrentFilter);
    config.Write("IncludeSubdirectories", StoredDword(values.IncludeSubdirectories ? 1 : 0));
    config.Write("WorkingDirList", values.WorkingDirList);
    config.Write("FilterList", values.FilterList);
    config.Write("ShowReport", StoredDword(values.ShowReport ? 1 : 0));
    // wxFileConfig writes a temporary file beside the real one and renames it over it.
    return config.Flush();
}

wxString EncodeRecentList(const std::vector<wxString>& entries) {
    wxString encoded;
    for (const wxString& entry : entries) {
        encoded << entry << wxUniChar(kFieldSeparator);
    }
    return encoded;
}

std::vector<wxString> DecodeRecentList(const wxString& encoded) {
    std::vector<wxString> entries;
    for (const std::string& field : SplitString(kFieldSeparator, TextToBytes(encoded))) {
        entries.push_back(wxString::FromUTF8(field.data(), field.size()));
    }
    return entries;
}

}  // namespace brevanto
