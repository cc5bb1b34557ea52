#pragma once
// The choice of delimiter characters, text qualifier and "consecutive as one" with which the
// lines of an instrument or a file are cut into columns (fed to SplitText).
#include "rtlBase.h"
#include "tqFunctions.h"
#include <QWidget>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

enum TDelimitersStyle { dsCheck, dsRadio };

class TDelimitersFrame : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TDelimitersFrame(QWidget *parent = nullptr);

  // The ticked delimiters: Tab, space, ";", "," and, when Other is ticked, the characters of
  // OtherList after decoding its "[n]" tokens, each as its single byte.
  TSysCharSet List() const;
  // Ticks the boxes for the set; its other characters, ascending, go into OtherList. OnChange
  // follows once when anything changed.
  void SetList(const TSysCharSet &Value);
  // The chosen qualifier; #0 for "<none>".
  QChar QuoteChar() const;
  // Chooses the matching qualifier (#0 "<none>"), so a saved choice shows again.
  void SetQuoteChar(QChar Value);
  TParseOptions ParseOptions() const;
  void SetParseOptions(TParseOptions Value);
  TDelimitersStyle Style() const { return FStyle; }
  // dsCheck: several delimiters by check boxes; dsRadio: one by radio buttons.
  void SetStyle(TDelimitersStyle Value);
  bool Modified() const { return FModified; }
  const TNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent value) { FOnChange = std::move(value); }

  // The handler of every box, the edit and the list; Sender null when called by the program.
  void Change(QObject *Sender);
  bool Ticked(int Index) const;
  void SetTicked(int Index, bool Value);

  QLabel *TextLabel;
  QCheckBox *TAB, *Space, *SemiColon, *Comma, *Other;
  QLineEdit *OtherList;
  QCheckBox *Consecutive;
  QComboBox *TextQualifier;
  // Indexed 0 Tab, 1 Space, 2 Comma, 3 Semicolon, 4 Other.
  std::array<QCheckBox *, 5> Check{};
  std::array<QRadioButton *, 5> Radio{};

private:
  void Loaded();
  QButtonGroup *FRadioGroup;
  bool FModified = false;
  bool FChanging = false;
  TNotifyEvent FOnChange;
  TDelimitersStyle FStyle = dsCheck;
};
