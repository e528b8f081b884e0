// SPDX-License-Identifier: MIT
// Window, control and command identifiers of Brevanto's windows.
#pragma once

namespace brevanto::ids {

// Main window controls.
inline constexpr int FileTypes = 1000;       // "File &types:" combo
inline constexpr int FromWhere = 1001;       // "Fr&om where:" combo
inline constexpr int FileList = 1002;        // "Currently &selected files:" list
inline constexpr int DirTree = 1007;         // directory tree
inline constexpr int UseExplorer = 1008;     // "Show Fo&lder Tree" check box
inline constexpr int AddFiles = 1011;        // "&Add files"
inline constexpr int Go = 1012;              // "&Go"
inline constexpr int CriteriaCombo = 1013;   // "C&riteria:" combo
inline constexpr int ThisEdit = 1014;        // the "this" edit
inline constexpr int WithEdit = 1015;        // the "with" edit
inline constexpr int AddCriterion = 1016;    // "A&dd"
inline constexpr int ThisLabel = 1017;       // "this"
inline constexpr int WithLabel = 1018;       // "with"
inline constexpr int CriteriaList = 1019;    // "Commands to Perform:" list
inline constexpr int Up = 1020;              // "&Up"
inline constexpr int IncludeSubdirs = 1021;  // "Include Su&bdirectories"
inline constexpr int CancelRun = 1022;       // "Cance&l"
inline constexpr int Down = 1023;            // "Dow&n"
inline constexpr int ShowReport = 1025;      // "Show report on completion"
inline constexpr int LineAboveCriteriaList = 1033;
inline constexpr int LineAboveCriterion = 1034;
inline constexpr int LineUnderFileLabel = 1035;
// The matching options of Replace, and the collection and run options (numbered from 1040 so
// that they stay clear of the ids above).
inline constexpr int MatchCase = 1040;     // "&Match case"
inline constexpr int WholeWord = 1041;     // "&Whole word"
inline constexpr int RegularExpr = 1042;   // "Regular e&xpression"
inline constexpr int Exclude = 1043;       // "&Exclude:" combo
inline constexpr int IncludeVcs = 1044;    // "Include &version-control folders"
inline constexpr int UseGitignore = 1045;  // "Use .g&itignore"
inline constexpr int FollowLinks = 1046;   // "Follow lin&ks out of the folder"
inline constexpr int EditBinary = 1047;    // "Edit binar&y files"
inline constexpr int Preview = 1048;       // "&Preview", beside Go
inline constexpr int StatusBar = 1220;
inline constexpr int Progress = 1222;

// Results report and About box.
inline constexpr int ResultsList = 1026;
inline constexpr int ExplorerButton = 1032;
inline constexpr int ResultsSummary = 1040;     // the counts line and notes above the list
inline constexpr int ResultsFilter = 1041;      // "Show:" choice of statuses
inline constexpr int ResultsOpen = 1042;        // "&Open" (button and context menu)
inline constexpr int ResultsOpenFolder = 1043;  // "Open Containing &Folder"
inline constexpr int ResultsCopy = 1044;        // "&Copy"
inline constexpr int AboutText = 1045;          // the About box's texts

// Preview dialog.
inline constexpr int PreviewList = 1050;     // the files that would change, with their check boxes
inline constexpr int PreviewDiff = 1051;     // the selected file's differences
inline constexpr int PreviewTickAll = 1052;  // "&Tick All"
inline constexpr int PreviewUntickAll = 1053;  // "&Untick All"

// Menu commands (menu bar and context menus). wx takes command ids below 32767 only, so these
// are numbered from 31771.
inline constexpr int SelectAllFiles = 31771;
inline constexpr int DeleteAllFiles = 31772;
inline constexpr int DeleteSelectedFiles = 31773;
inline constexpr int DeleteSelectedCriteria = 31774;
inline constexpr int SelectAllCriteria = 31775;
inline constexpr int DeleteAllCriteria = 31776;
inline constexpr int HelpIndex = 31777;
inline constexpr int About = 31778;
inline constexpr int OpenFile = 31779;
inline constexpr int MoveUp = 31780;
inline constexpr int MoveDown = 31781;
inline constexpr int UndoLastRun = 31782;  // File > "Undo Last Run" (named after the run)
inline constexpr int SyncRecords = 31783;  // File > "Sync Records to Disk" (check item)
inline constexpr int GoCommand = 31784;    // File > "Go" (Ctrl+Return)
inline constexpr int OpenContainingFolder = 31785;

}  // namespace brevanto::ids
