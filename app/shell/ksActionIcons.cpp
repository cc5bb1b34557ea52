/*
 * Maps the component names of main-window actions and file-menu items to theme icon names, and
 * turns a component name into a QIcon. ActionIcons builds its table once, as a function-local
 * static, and returns a reference to it. ActionIcon walks that table in order and asks the current
 * icon theme for the icon of the first matching entry.
 */
#include "ksActionIcons.h"

// Built on the first call and kept for the life of the program, so every caller gets a reference
// to the same list. Two names may share one icon: Port_Settings and Options_Item both map to
// configure.
const QList<QPair<QString, QString>> &ActionIcons() {
  // clang-format off
  static const QList<QPair<QString, QString>> icons = {
      {"Edit_Cut", "edit-cut"},                 {"Edit_Copy", "edit-copy"},
      {"Edit_Paste", "edit-paste"},             {"Edit_SelectAll", "edit-select-all"},
      {"Edit_ClearAll", "edit-select-none"},    {"Edit_Undo", "edit-undo"},
      {"Edit_Delete", "edit-delete"},
      {"Format_Bold", "format-text-bold"},      {"Format_Italic", "format-text-italic"},
      {"Format_Underline", "format-text-underline"}, {"Format_StrikeOut", "format-text-strikethrough"},
      {"Format_Bullets", "format-list-unordered"}, {"Format_AlignLeft", "format-justify-left"},
      {"Format_AlignCenter", "format-justify-center"}, {"Format_AlignRight", "format-justify-right"},
      {"Format_FontEdit", "preferences-desktop-font"}, {"Format_FontGrow", "format-font-size-more"},
      {"Format_FontShrink", "format-font-size-less"},
      {"Port_Connect", "network-connect"},      {"Port_Disconnect", "network-disconnect"},
      {"Port_Settings", "configure"},           {"Port_Configure", "document-properties"},
      {"Port_Download", "download"},
      {"Record_Start", "media-record"},         {"Record_Pause", "media-playback-pause"},
      {"Record_Stop", "media-playback-stop"},
      {"Port_LocalEcho", "mail-reply-sender"},  {"Port_WordWrap", "text-wrap"},
      {"Port_Hex", "format-text-symbol"},       {"Port_Codes", "code-context"},
      {"Port_ExtChars", "character-set"},       {"Port_Upload", "document-send"},
      {"Port_TimeStamp", "view-calendar-day"},  {"Port_TimeStamp_Relative", "chronometer"},
      {"New_Terminal", "utilities-terminal"},   {"New_TimeSeries", "office-chart-line"},
      {"New_Profile", "office-chart-line-stacked"}, {"New_Table", "table"},
      {"New_Values", "view-list-details"},      {"New_Multiplexer", "network-wired"},
      {"New_Polar", "office-chart-polar"},      {"New_Scatter", "office-chart-scatter"},
      {"Toolbar_Help", "help-contents"},
      {"Save_Item", "document-save"},           {"SaveAs_Item", "document-save-as"},
      {"Open_Item", "document-open"},           {"Close_Item", "document-close"},
      {"New_Item", "document-new"},             {"Recent_Item", "document-open-recent"},
      {"Print_Item", "document-print"},         {"Info_Item", "help-about"},
      {"Options_Item", "configure"},            {"Exit_Item", "application-exit"},
      {"Recent_Pin", "window-pin"},             {"Wizard_Item", "tools-wizard"},
  };
  // clang-format on
  return icons;
}

// Used wherever an action or item needs its picture; the table is the only source of names.
QIcon ActionIcon(const QString &Name) {
  // A linear search with an exact, case-sensitive comparison. The first pair whose component name
  // matches wins, so a later entry with the same name would never be reached. QIcon::fromTheme
  // also gives an empty icon when the theme lacks that name.
  for (const auto &[name, icon] : ActionIcons())
    if (name == Name) return QIcon::fromTheme(icon);
  // No entry gives a null QIcon, so a caller can test isNull() to decide whether to show a
  // picture.
  return {};
}
