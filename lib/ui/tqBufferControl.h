#pragma once
// The terminal view of a received-data buffer: one row per line, optional time stamps,
// control-character symbols or names, a hexadecimal pane, a caret that follows the end,
// mouse selection, copy, cut and paste.
#include "Component.h"
#include "ScrollCode.h"
#include "tqBuffers.h"
#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>

enum TtqBufferTimeStamp { tmNone, tmDateTime, tmRelative };
using TtqBufferScroll = TEvent<TObject *, TScrollCode, int &>;
using TKeyPressEvent = TEvent<TObject *, QChar &>;
using TKeyEvent = TEvent<TObject *, int /*key*/, Qt::KeyboardModifiers>;

class TtqBufferControl : public QAbstractScrollArea, public TComponent {
public:
  explicit TtqBufferControl(QWidget *parent = nullptr, TComponent *AOwner = nullptr);
  ~TtqBufferControl() override;

  TtqBuffer *Buffer() const { return FBuffer; }
  virtual void SetBuffer(TtqBuffer *Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  TtqBufferTimeStamp TimeStamp() const { return FTimeStamp; }
  void SetTimeStamp(TtqBufferTimeStamp v);
  bool ExtChars() const { return FExtChars; }
  void SetExtChars(bool v);
  bool Codes() const { return FCodes; }
  void SetCodes(bool v);
  bool Hex() const { return FHex; }
  void SetHex(bool v);
  bool Readonly() const { return FReadonly; }
  void SetReadonly(bool v);

  int SelStart() const { return FSelectStart; }
  int SelEnd() const { return FSelectEnd; }
  int SelLength() const;
  void SetSel(int Start, int End); // (0, -1) selects everything
  TtqBufferLines *Rows() const { return FLines.get(); }

  QPoint GetCellFromPos(int X, int Y) const;
  QPoint GetPosFromCell(int X, int Y) const;
  int GetOffsetFromCell(int X, int Y, bool bEOL) const;

  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void Clear();
  QString Text() const; // every line followed by CR LF

  int RowCount() const { return FRowCount; }
  int ColCount() const { return FColCount; }
  QPoint TopLeft() const { return FTopLeft; }
  int RowMargin() const { return FRowMargin; }
  QPoint CaretPos() const { return FCaretPos; }
  bool CaretAtEnd() const { return FCaretAtEnd; }
  QSize CharSize() const { return FCharSize; }
  QRect TextRect() const { return FTextRect; }
  QWidget *HexBox() const;

  TtqBufferScroll OnScrollHorizontal, OnScrollVertical;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyDown, OnKeyUp;

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void mousePressEvent(QMouseEvent *) override;
  void mouseMoveEvent(QMouseEvent *) override;
  void mouseReleaseEvent(QMouseEvent *) override;
  void keyPressEvent(QKeyEvent *) override;
  void keyReleaseEvent(QKeyEvent *) override;
  void focusInEvent(QFocusEvent *) override;
  void focusOutEvent(QFocusEvent *) override;
  void changeEvent(QEvent *) override;
  void scrollContentsBy(int, int) override {}

private:
  class THexPane;
  void BufferReceive(TObject *Sender, const QByteArray &Value);
  void ArrangeLayout();
  void UpdateScrollBars(bool Follow);
  void FollowDiscards();
  void DrawLine(QPainter &p, QPainter *hex, int Line, int &Row, int SelStart, int SelEnd, bool SelAll);
  void DrawSegment(QPainter &p, QPainter *hex, const QString &Seg, int X, int Y, bool Selected);
  void ScrollBarAction(bool Vertical, int Action);
  QByteArray HexLineBytes(int Line, int &Lead) const;
  int CountedLines() const;

  TtqBuffer *FBuffer = nullptr;
  bool FOwnsBuffer = false;
  bool FReadonly = false, FWordWrap = false, FExtChars = true, FCodes = false, FHex = false;
  TtqBufferTimeStamp FTimeStamp = tmNone;
  std::unique_ptr<TtqBufferLines> FLines;
  THexPane *FHexBox = nullptr;
  int FHexWidth = 0;       // the viewport's right margin, where the hex pane sits
  bool FArranging = false; // setViewportMargins resizes the viewport, which re-enters the layout
  QImage FHexBitmap;
  bool FMouseDown = false;
  bool FScrolling = false;
  QSize FCharSize;
  int FRowCount = 0, FColCount = 0;
  QPoint FTopLeft{0, 0};
  int FRowMargin = 2;
  QRect FTextRect;
  QPoint FCaretPos{0, 0};
  bool FCaretAtEnd = true;
  int FSelectStart = -1, FSelectEnd = -1;
  qint64 FSeenDiscardedBytes = 0, FSeenDiscardedLines = 0;
};

// The text of one line as shown: control bytes removed (ExtChars), named (Codes) or kept, and
// the line's CR or LF appended unless Codes or Hex (whose bytes hold the line end already).
QString BufferLineText(const QByteArray &Bytes, uint8_t EOL, bool ExtChars, bool Codes, bool Hex);
// One row segment as drawn: TAB as », a trailing line end as ¶ (ExtChars), other control
// characters as bullets when ExtChars is off or Hex is on.
QString BufferSegmentText(const QString &Segment, bool ExtChars, bool Codes, bool Hex);
// The time-stamp text of a line received at tick Received.
QString BufferTimeText(TtqBufferTimeStamp Mode, uint32_t Received);
