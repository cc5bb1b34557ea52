#pragma once
// Paper names, codes and sizes of a printer and the metrics of its page, over Qt's printer
// support. With no printer installed the current printer writes PDF and offers the standard
// papers.
#include "Classes.h"
#include <QList>
#include <QPoint>
#include <QString>

class QPrinter;

struct TPaperInfo {
  QString papername;   // at most 64 characters
  quint16 paperID = 0; // the Windows paper code (9 = A4, 1 = Letter)
  QPoint papersize;    // tenths of a millimetre, portrait
};
using TPaperInfos = QList<TPaperInfo>;

struct TPageInfo {
  int width = 0, height = 0;    // physical page in device pixels, in the current orientation
  int offsetX = 0, offsetY = 0; // start of the printable area
  int resX = 0, resY = 0;       // pixels per inch
};

struct TPaperPoint {
  double X = 0, Y = 0;
};
struct TPaperRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  TPaperPoint TopLeft() const { return {Left, Top}; }
  TPaperPoint BottomRight() const { return {Right, Bottom}; }
};

// The process's current printer (its high resolution; 300 dpi for PDF output, used when no printer is selected).
QPrinter &Printer();
// Names of the installed printers, in the order PrinterIndex counts them.
QStringList PrinterNames();
// Index of the current printer in PrinterNames; -1 when it is none of them (PDF).
int PrinterIndex();

// Each selects printer PrinterIndex first when it is 0 or more (an Exception when out of range).
// Paper names, one line each; Codes (when given) gets the paper codes in the same order.
void GetPaperNames(TStrings *List, int PrinterIndex = -1, QList<int> *Codes = nullptr);
void GetPaperSizes(QList<QPoint> &Sizes, int PrinterIndex = -1);
void GetPaperInfos(TPaperInfos &Infos, int PrinterIndex = -1);
void GetPrinterPageInfo(TPageInfo &Info, int PrinterIndex = -1);
// Sets the current printer's paper by its code; an unknown code leaves it.
void SetPrinterPaperSize(short PaperCode);
