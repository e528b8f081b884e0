// SPDX-License-Identifier: MIT
// The settings: first start, a round trip through the window, damaged files, recent lists.
#include <wx/checkbox.h>
#include <wx/fileconf.h>

#include "MainWindowFixture.h"
#include "app/CommandLine.h"

namespace brevanto::test {
namespace {

using SettingsTest = MainWindowFixture;

// Drives the settings from both ends: raw text is put in the configuration file to see what
// SettingsStore or a newly opened window makes of it, or controls and values are changed to see
// what a save leaves on disk. The file carries state from one window to the next, so the first
// window must be closed before the second is opened. Values that are missing or unreadable are
// expected to fall back to their defaults. The recent list coding and the command line parser are
// plain functions and are called directly.
const std::vector<wxString> kDefaultFilters = {"*.htm; *.html", "*.*",   "*.aspx",
                                               "*.txt",         "*.sys", "*.ini"};

bool Checked(wxWindow& window, int id) {
    return FindControl<wxCheckBox>(window, id).GetValue();
}

TEST_F(SettingsTest, FirstStartShowsTheDefaults) {
    MainWindow& window = Open();
    EXPECT_EQ(FromWhere(window).GetValue(), wxGetHomeDir());
    // The home directory is only the text of the box at this point. It enters the list once Add
    // files has used it, as the recent list test shows.
    EXPECT_TRUE(Items(FromWhere(window)).empty());
    EXPECT_EQ(FileTypes(window).GetValue(), "*.htm; *.html");
    EXPECT_EQ(Items(FileTypes(window)), kDefaultFilters);
    EXPECT_TRUE(Checked(window, ids::ShowReport));
    EXPECT_FALSE(Checked(window, ids::UseExplorer));
    EXPECT_FALSE(Checked(window, ids::IncludeSubdirs));
    EXPECT_EQ(CriteriaCombo(window).GetSelection(), 0);
    // Criteria kind 0 shows this edit field. Having no selection hides it, so the selection and
    // the layout are checked together.
    EXPECT_TRUE(ThisEdit(window).IsShown());
}

TEST_F(SettingsTest, WhatTheWindowHeldAtCloseComesBackAtTheNextStart) {
    // Longer than the 255 bytes a fixed read buffer would take, with odd entries.
    std::vector<wxString> dirs;
    for (int i = 0; i < 9; ++i) {
        dirs.push_back(wxString::Format("/srv/www/a-rather-long-directory-name-number-%d", i));
    }
    dirs.push_back("");                     // an empty entry
    dirs.push_back("  spaced out  ");       // blanks kept
    dirs.push_back("$HOME/%PATH%/\u00e9");  // no variable expansion
    {
        MainWindow& window = Open();
        for (const wxString& dir : dirs) {
            // Append adds to the drop-down list and leaves the text alone. The text set below is
            // not one of these entries, so the later comparison with dirs also shows that closing
            // does not add the current text to the list.
            FromWhere(window).Append(dir);
        }
        FromWhere(window).SetValue("/srv/www");
        // Clear empties the list as well as the text, so the text has to be set after it. The list
        // is then stored as empty, which must stay distinct from a missing list, where the default
        // filters would come back.
        FileTypes(window).Clear();
        FileTypes(window).SetValue("*.txt;*.md");
        CriteriaCombo(window).SetSelection(wxNOT_FOUND);
        FindControl<wxCheckBox>(window, ids::UseExplorer).SetValue(true);
        FindControl<wxCheckBox>(window, ids::IncludeSubdirs).SetValue(true);
        FindControl<wxCheckBox>(window, ids::ShowReport).SetValue(false);
        EXPECT_TRUE(window.Close());
        // wx puts off the deletion of a closed top-level window until the event loop runs. Pumping
        // events here finishes with the first window before a second one is opened.
        PumpEvents();
    }
    ASSERT_TRUE(std::filesystem::exists(ConfigFile()));
    // wxNOT_FOUND is -1 and is written as an unsigned 32-bit number: 4294967296 - 1 = 4294967295.
    // Loading has to turn it back into -1, which the selection check below confirms.
    EXPECT_NE(ReadFile(ConfigFile()).find("CurrentDo=4294967295"), std::string::npos);

    MainWindow& window = Open();
    EXPECT_EQ(FromWhere(window).GetValue(), "/srv/www");
    EXPECT_EQ(Items(FromWhere(window)), dirs);
    EXPECT_EQ(FileTypes(window).GetValue(), "*.txt;*.md");
    EXPECT_TRUE(Items(FileTypes(window)).empty()) << "an empty stored list stays empty";
    EXPECT_EQ(CriteriaCombo(window).GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(ThisEdit(window).IsShown()) << "no selection gives the wide layout";
    EXPECT_TRUE(Checked(window, ids::UseExplorer));
    EXPECT_TRUE(Checked(window, ids::IncludeSubdirs));
    EXPECT_FALSE(Checked(window, ids::ShowReport));
}

// Files as version 1.3 wrote them: they load, and saving what was loaded writes them again byte
// for byte.
TEST_F(SettingsTest, FilesWrittenByVersion13LoadAndSaveUnchanged) {
    const std::filesystem::path data = BREVANTO_TEST_DATA;
    for (const char* name : {"settings-1.3.conf", "settings-1.3-first-save.conf"}) {
        SCOPED_TRACE(name);
        const std::string written = ReadFile(data / name);
        WriteConfig(written);
        const Settings loaded = SettingsStore().Load();
        // With the old file gone, the bytes compared below can come only from the loaded values,
        // not from text that a save left in place.
        std::filesystem::remove(ConfigFile());
        ASSERT_TRUE(SettingsStore().Save(loaded));
        EXPECT_EQ(ReadFile(ConfigFile()), written);
    }

    WriteConfig(ReadFile(data / "settings-1.3.conf"));
    const Settings settings = SettingsStore().Load();
    EXPECT_EQ(settings.startFolder.utf8_string(), "/srv/www/caf\u00e9 site");
    EXPECT_EQ(settings.commandKind, -1);
    EXPECT_TRUE(settings.showFolderTree);
    EXPECT_EQ(settings.fileTypes, "*.txt; *.md");
    EXPECT_TRUE(settings.includeSubfolders);
    // The empty entry, the outer blanks and the variable names must all survive loading. Trimming
    // or expanding an entry would change which folder it names.
    EXPECT_EQ(settings.recentFolders,
              (std::vector<wxString>{wxString::FromUTF8("/srv/www/caf\u00e9 site"), "",
                                     "  spaced  ", "$HOME/%PATH%"}));
    EXPECT_EQ(settings.recentFileTypes, (std::vector<wxString>{"*.txt; *.md", "*.*"}));
    EXPECT_FALSE(settings.showReport);
}

TEST_F(SettingsTest, WindowPlacesAreKeptAndAnIncompleteOneIsNone) {
    Settings settings = Settings::Defaults();
    settings.mainWindow = WindowPlace{-1200, 40, 1300, 800, true};
    settings.reportWindow = WindowPlace{10, 20, 600, 500, false};
    ASSERT_TRUE(SettingsStore().Save(settings));
    const std::string file = ReadFile(ConfigFile());
    // A negative coordinate, as on a screen left of the main one, is stored unsigned: 4294967296 -
    // 1200 = 4294966096. The newline in the searched text makes sure the whole number matches, not
    // just its beginning.
    EXPECT_NE(file.find("WindowLeft=4294966096\n"), std::string::npos) << file;
    EXPECT_NE(file.find("ReportMaximized=0\n"), std::string::npos) << file;
    Settings loaded = SettingsStore().Load();
    EXPECT_EQ(loaded.mainWindow, settings.mainWindow);
    EXPECT_EQ(loaded.reportWindow, settings.reportWindow);

    // Saving without a place takes it out of the file.
    loaded.reportWindow.reset();
    ASSERT_TRUE(SettingsStore().Save(loaded));
    EXPECT_EQ(ReadFile(ConfigFile()).find("ReportLeft"), std::string::npos);

    // In turn: the height is missing, the width is zero, the left edge is not a number. One bad
    // part discards the whole place, so a window is not given a half-read position or size.
    for (const char* stored : {"WindowLeft=1\nWindowTop=2\nWindowWidth=300\n",
                               "WindowLeft=1\nWindowTop=2\nWindowWidth=0\nWindowHeight=300\n",
                               "WindowLeft=x\nWindowTop=2\nWindowWidth=300\nWindowHeight=300\n"}) {
        SCOPED_TRACE(stored);
        WriteConfig(stored);
        EXPECT_FALSE(SettingsStore().Load().mainWindow);
    }
}

TEST_F(SettingsTest, StoredValuesAreReadAndAMissingOneKeepsItsDefault) {
    WriteConfig(
        "WorkingDir=/var/data\n"
        "CurrentDo=3\n"
        "UseExplorer=0\n"
        "CurrentFilter=*.ini\n"
        "IncludeSubdirectories=1\n"
        "WorkingDirList=/var/data\x05/tmp\x05\n"
        "FilterList=*.ini\x05\n"
        "Jobs=3\n");
    MainWindow& window = Open();
    EXPECT_EQ(FromWhere(window).GetValue(), "/var/data");
    // Jobs is checked in the window's model, while the other values here are read from the
    // controls.
    EXPECT_EQ(Access::Model(window).jobs, 3u);
    // The character \x05 ends an entry, so the stored text holds two folders and no empty third
    // one after the last separator.
    EXPECT_EQ(Items(FromWhere(window)), (std::vector<wxString>{"/var/data", "/tmp"}));
    EXPECT_EQ(FileTypes(window).GetValue(), "*.ini");
    EXPECT_EQ(Items(FileTypes(window)), std::vector<wxString>{"*.ini"});
    EXPECT_EQ(CriteriaCombo(window).GetSelection(), 3);
    EXPECT_TRUE(Checked(window, ids::IncludeSubdirs));
    EXPECT_TRUE(Checked(window, ids::ShowReport)) << "ShowReport is missing: default 1";
}

TEST_F(SettingsTest, ADamagedFileGivesDefaultsForWhatCannotBeRead) {
    WriteConfig(
        "\xff\xfe garbage without an equals sign\n"
        "[unclosed group\n"
        "CurrentDo=not a number\n"
        "ShowReport=99999999999\n"
        "IncludeSubdirectories=\n"
        "CurrentFilter=*.cfg\n");
    MainWindow& window = Open();
    // The text that is not a number, the number too large for 32 bits and the empty value leave
    // the same states as a first start: kind 0, report on, subfolders off. No start folder is
    // stored, so the home directory is used.
    EXPECT_EQ(CriteriaCombo(window).GetSelection(), 0);
    EXPECT_TRUE(Checked(window, ids::ShowReport));
    EXPECT_FALSE(Checked(window, ids::IncludeSubdirs));
    EXPECT_EQ(FromWhere(window).GetValue(), wxGetHomeDir());
    // Saving over a damaged file still works.
    EXPECT_TRUE(window.Close());
    const Settings saved = SettingsStore().Load();
    EXPECT_EQ(saved.commandKind, 0);
    EXPECT_TRUE(saved.showReport);
}

// A line without a name is passed by, without the parser's assertion stopping the start.
TEST_F(SettingsTest, ALineWithoutANameIsPassedBy) {
    WriteConfig("=a value without a name\n=\nCurrentFilter=*.cfg\n");
    // The good line comes after the two nameless ones, so reading its value shows that they are
    // skipped and do not end the parsing.
    EXPECT_EQ(SettingsStore().Load().fileTypes, "*.cfg");
}

TEST_F(SettingsTest, AnUnreadableFileGivesTheDefaults) {
    std::filesystem::create_directories(ConfigFile());  // a directory where the file should be
    const Settings settings = SettingsStore().Load();
    EXPECT_EQ(settings.fileTypes, "*.htm; *.html");
    EXPECT_EQ(settings.recentFileTypes, kDefaultFilters);
    // Nor can it be saved: no temporary file is left beside it.
    EXPECT_FALSE(SettingsStore().Save(settings));
    // A default-constructed directory_iterator is the end iterator, so this counts what lies in
    // the configuration folder. The single entry expected is the directory standing in the file's
    // place; a leftover temporary file would make it two.
    const auto entries = std::distance(
        std::filesystem::directory_iterator(std::filesystem::path(ConfigFile()).parent_path()), {});
    EXPECT_EQ(entries, 1);
    std::filesystem::remove(ConfigFile());
}

TEST_F(SettingsTest, SavingReplacesTheFileWhole) {
    WriteConfig("CurrentFilter=*.old\n");
    Settings settings = Settings::Defaults();
    settings.fileTypes = "*.new";
    SettingsStore store;
    ASSERT_TRUE(store.Save(settings));
    // A second store does the loading, so the value has to come from the file and not from
    // anything the first store holds.
    EXPECT_EQ(SettingsStore().Load().fileTypes, "*.new");
    // Nothing is left beside the file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(ConfigFile().parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsTest, RecentListsMoveTheUsedTextToTheTop) {
    MainWindow& window = Open();
    wxComboBox& types = FileTypes(window);
    // Add files takes the texts; the start folder (the test's home) holds nothing to list.
    const auto addFiles = [&] {
        Click(window, ids::AddFiles);
        // ASSERT_TRUE returns from the lambda only. After a timeout the failure is recorded, but
        // the test itself carries on with the checks that follow.
        ASSERT_TRUE(WaitFor([&] { return !Access::Running(window); }));
    };
    // Present with other letter case: moves to the top, written as now typed.
    types.SetValue("*.TXT");
    addFiles();
    // "*.txt" was fourth in the default list. It is taken out there and "*.TXT" goes in at the
    // top, so the three entries before it move down by one and the count stays at six.
    EXPECT_EQ(Items(types),
              (std::vector<wxString>{"*.TXT", "*.htm; *.html", "*.*", "*.aspx", "*.sys", "*.ini"}));
    EXPECT_EQ(types.GetSelection(), 0);

    // Ten entries: a new text drops the oldest.
    types.Clear();
    for (int i = 0; i < 10; ++i) {
        types.Append(wxString::Format("*.%d", i));
    }
    types.SetValue("*.new");
    addFiles();
    // The list held *.0 to *.9. With *.new at index 0 the others move down by one, *.8 lands at
    // index 9 and *.9 drops out, so the last entry counts as the oldest.
    ASSERT_EQ(types.GetCount(), 10u);
    EXPECT_EQ(types.GetString(0), "*.new");
    EXPECT_EQ(types.GetString(9), "*.8");

    // A longer list (only a stored one can be) is not trimmed.
    types.Append("*.extra");
    types.Append("*.more");
    types.SetValue("*.newer");
    addFiles();
    // Ten entries and the two appended ones make twelve, and the new text makes thirteen. The
    // limit of ten does not cut a list that is already longer.
    EXPECT_EQ(types.GetCount(), 13u);
    EXPECT_EQ(FromWhere(window).GetString(0), wxGetHomeDir());
}

TEST_F(SettingsTest, RecentListEncoding) {
    // The separator closes an entry and does not merely stand between two, so empty text is a list
    // of none while a lone separator is one empty entry. The literals are split before "b" because
    // a hex escape takes in every hex digit that follows: \x05b would be the single character
    // 0x5b.
    const struct {
        const char* encoded;
        std::vector<wxString> entries;
    } cases[] = {
        {"", {}},
        {"a\x05", {"a"}},
        {"a\x05\x05"
         "b\x05",
         {"a", "", "b"}},
        {"a\x05"
         "b",
         {"a", "b"}},  // a missing final separator loses nothing
        {"\x05", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(DecodeRecentList(c.encoded), c.entries);
    }
    // Encoding puts a separator after the last entry too, which is what lets an empty entry at the
    // end be told from no entry.
    EXPECT_EQ(EncodeRecentList({"a", "", "b"}), wxString("a\x05\x05"
                                                         "b\x05"));
}

TEST_F(SettingsTest, TheCommandLineDirectoryReplacesTheStoredOne) {
    WriteConfig("WorkingDir=/stored\n");
    const StartOptions options = ParseCommandLine({m_dir.path().string()});
    ASSERT_TRUE(options.directory.has_value());
    // The callback finds the stored folder already in the model, so the command line is applied
    // after loading. In the other order the stored folder would win.
    MainWindow& window = Open<MainWindow>([&](MainWindow& w) {
        EXPECT_EQ(Access::Model(w).startFolder, "/stored");
        w.SetStartFolder(wxString::FromUTF8(options.directory->string()));
    });
    EXPECT_EQ(FromWhere(window).GetValue().utf8_string(),
              std::filesystem::canonical(m_dir.path()).string());
}

TEST(CommandLineTest, OnlyAnExistingDirectoryCounts) {
    testsupport::TempDir dir;
    const std::filesystem::path sub = dir.path() / "sub";
    std::filesystem::create_directories(sub);
    const std::filesystem::path link = dir.path() / "link";
    std::filesystem::create_directory_symlink(sub, link);
    dir.Write("file.txt", "x");
    const std::filesystem::path canonicalSub = std::filesystem::canonical(sub);

    // The current directory belongs to the whole process. It is changed so that the relative name
    // "sub" can be found, and put back below before the temporary directory goes away. The loop
    // uses EXPECT, which does not return early and skip that step.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const struct {
        std::vector<std::string> args;
        std::optional<std::filesystem::path> directory;
    } cases[] = {
        {{}, std::nullopt},
        {{"sub"}, canonicalSub},
        {{link.string()}, canonicalSub},
        {{"-x", "/nonsense", "sub"}, std::nullopt},  // the first non-switch is not a directory
        {{"--geometry", "sub", "file.txt"}, canonicalSub},
        {{"file.txt"}, std::nullopt},
        {{"missing"}, std::nullopt},
        {{""}, std::nullopt},
    };
    // The first argument that is not a switch decides, and later ones are not tried. "--geometry"
    // is passed over without taking "sub" as its value, so "sub" is still the directory. A link
    // gives the path of its target.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const StartOptions options = ParseCommandLine(c.args);
        EXPECT_EQ(options.action, StartOptions::Action::Run);
        EXPECT_EQ(options.directory, c.directory);
    }
    std::filesystem::current_path(previous);

    EXPECT_EQ(ParseCommandLine({"--version"}).action, StartOptions::Action::ShowVersion);
    // A switch that sets the action counts even after a plain argument.
    EXPECT_EQ(ParseCommandLine({"sub", "--help"}).action, StartOptions::Action::ShowHelp);
    EXPECT_EQ(VersionText(), "brevanto 1.3\n");
}

}  // namespace
}  // namespace brevanto::test
