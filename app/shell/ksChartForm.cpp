/*
 * Chart child windows that draw one or more data files. The series placed in the chart act as
 * templates, and each linked file gets hidden copies of the templates that can be cloned, so that
 * cached files are drawn side by side. TChartLinkList holds one TChartLink per file; each link
 * owns its copies and watches its file and series through free notifications. Changes arrive
 * through DataChanged, SetDataFile or the list's OnChange. These queue series in FRefresh_List and
 * start a single-shot timer, and FileChanged then prunes links, restyles copies and loads each
 * queued series, tagging entries with a pass number so that anything queued during a load waits
 * for the next run. The window also handles mouse zoom, pan and record selection, saves and loads
 * its chart as XML without the copies or its own cursor tools, and registers the time series,
 * profile, scatter and polar kinds.
 */
#include "ksChartForm.h"
#include "ChartEditor.h"
#include "ExceptionGuard.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include "tqCharts.h"
#include "tqCharts_Preview.h"
#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

// Point and polar series get no per-file copies: DataChanged queues them only for the current
// file.
bool Clonable(const TChartSeries *S) { return !S->IsPoint() && !S->IsPolar(); }

// A copy of a template series with its style, owned by the template.
TChartSeries *CloneSeries(TChartSeries *S) {
  // The copy comes from the factory registered for the template's class. An unregistered class, or
  // one without a factory, gives nullptr, and DataChanged then adds no copy for that template.
  const TChartClassInfo *info = FindChartClass(S->ClassName());
  if (!info || !info->CreateSeries) return nullptr;
  TChartSeries *c = info->CreateSeries(S);
  c->SetTitle(S->Title());
  c->SetSeriesColor(S->SeriesColor());
  c->LinePen() = S->LinePen();
  c->Pointer() = S->Pointer();
  c->Brush() = S->Brush();
  c->AreaLinesPen() = S->AreaLinesPen();
  // Both value lists are copied (source, column, date-time flag and order), so the copy draws the
  // same columns as its template when it is filled from another file.
  for (int i = 0; i < 2; ++i) {
    c->ValueList(i).SetValueSource(S->ValueList(i).ValueSource());
    c->ValueList(i).SetValueColumn(S->ValueList(i).ValueColumn());
    c->ValueList(i).SetDateTime(S->ValueList(i).DateTime());
    c->ValueList(i).SetOrder(S->ValueList(i).Order());
  }
  c->SetVertAxis(S->VertAxis());
  c->SetHorizAxis(S->HorizAxis());
  if (S->CustomVertAxis()) c->SetCustomVertAxis(S->CustomVertAxis());
  if (S->CustomHorizAxis()) c->SetCustomHorizAxis(S->CustomHorizAxis());
  c->SetActive(S->Active());
  // This is the same preparation SyncTemplates gives each new template, so copies and templates
  // start alike.
  GetValueList(c, u"Record"_s);
  return c;
}

// Removes every element below Node that holds a "ShowInEditor" child set to False: the
// per-file copies are never stored.
void RemoveHiddenSeries(pugi::xml_node Node) {
  // Hidden elements are collected first and removed after the walk, because removing c inside the
  // loop would leave next_sibling with no node to step from.
  std::vector<pugi::xml_node> drop;
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    bool hidden = false;
    // Any ShowInEditor child whose Value is False marks the element, with names and value compared
    // by SameText. A marked element is dropped whole and not searched; the others are searched
    // recursively.
    for (pugi::xml_node g = c.first_child(); g; g = g.next_sibling())
      if (SameText(QString::fromUtf8(g.name()), u"ShowInEditor"_s) &&
          SameText(QString::fromUtf8(g.attribute("Value").value()), u"False"_s))
        hidden = true;
    if (hidden)
      drop.push_back(c);
    else
      RemoveHiddenSeries(c);
  }
  for (auto &d : drop)
    Node.remove_child(d);
}

} // namespace

// ---- Links ------------------------------------------------------------------------------------

TChartLink::TChartLink(TComponent *AOwner, TksFile *File) : TComponent(AOwner) { SetDataFile(File); }

// The copies are deleted first, then the file is released; the file is deleted only when this link
// is its owner.
TChartLink::~TChartLink() {
  ClearSeries();
  SetDataFile(nullptr);
}

// Setting the same file again does nothing. The old file stops notifying this link and is deleted
// if the link owns it. The new one is watched, so Notification clears FDataFile when that file is
// freed.
void TChartLink::SetDataFile(TksFile *Value) {
  if (Value == FDataFile) return;
  if (FDataFile) {
    FDataFile->RemoveFreeNotification(this);
    if (FDataFile->Owner() == this) delete FDataFile;
  }
  FDataFile = Value;
  if (FDataFile) FDataFile->FreeNotification(this);
}

// Null is ignored. The link takes the series, deletes it later in ClearSeries, and watches it so
// that a series freed elsewhere leaves the list through Notification.
void TChartLink::AddSeries(TChartSeries *Series) {
  if (!Series) return;
  FSeriesList.push_back(Series);
  Series->FreeNotification(this);
}

void TChartLink::ClearSeries() {
  // The list is swapped out first, so FSeriesList is already empty while the series are deleted
  // one by one.
  std::vector<TChartSeries *> list;
  list.swap(FSeriesList);
  for (TChartSeries *s : list) {
    s->RemoveFreeNotification(this);
    delete s;
  }
}

void TChartLink::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDataFile) FDataFile = nullptr; // the window drops the link at its next refresh
  // A series freed elsewhere is taken off the list; otherwise ClearSeries would delete it a second
  // time.
  FSeriesList.erase(std::remove_if(FSeriesList.begin(), FSeriesList.end(),
                                   [&](TChartSeries *s) { return static_cast<TComponent *>(s) == AComponent; }),
                    FSeriesList.end());
}

// The link gets the list's owner as its component owner. Every add fires OnChange, which in the
// chart window marks the files for a refresh.
TChartLink *TChartLinkList::Add(TksFile *File) {
  auto *link = new TChartLink(FOwner, File);
  FItems.push_back(link);
  OnChange(nullptr);
  return link;
}

// Matches a link by the link itself, by its file or by any of its copies, searching from the last
// link. It returns -1 when nothing matches. Series_Click uses this to map a clicked copy to its
// file.
int TChartLinkList::IndexOf(const void *Component) const {
  for (int i = Count() - 1; i >= 0; --i) {
    TChartLink *l = FItems[size_t(i)];
    if (l == Component || (l->DataFile() && static_cast<const void *>(l->DataFile()) == Component)) return i;
    for (TChartSeries *s : l->SeriesList())
      if (static_cast<const void *>(s) == Component) return i;
  }
  return -1;
}

// An index out of range, including the -1 that IndexOf returns, does nothing; RemoveFile relies on
// that.
void TChartLinkList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TChartLink *l = FItems[size_t(Index)];
  FItems.erase(FItems.begin() + Index);
  delete l;
  OnChange(nullptr);
}

// An empty list fires no OnChange. Otherwise all links are deleted and OnChange fires once.
void TChartLinkList::Clear() {
  if (FItems.empty()) return;
  std::vector<TChartLink *> items;
  items.swap(FItems);
  for (TChartLink *l : items)
    delete l;
  OnChange(nullptr);
}

// ---- Window -----------------------------------------------------------------------------------

TCustomChartForm::TCustomChartForm(QWidget *AOwner) : TCustomChildForm(AOwner) {
  resize(426, 286 + 41);
  auto *v = new QVBoxLayout(Client());
  v->setContentsMargins(0, 0, 0, 0);
  FChart = new TChart(this, Client());
  FChart->setObjectName(u"Chart"_s);
  v->addWidget(FChart);
  FChart->installEventFilter(this);
  FChart->Legend().SetCheckBoxes(true);
  FChart->BottomAxis()->SetDateTimeFormat(u"hh:mm"_s);
  Title()->setText(u"Chart"_s);

  FPopup = new QMenu(this);
  FPopup->setObjectName(u"Chart_Popup_Menu"_s);
  auto item = [&](const QString &text, const QKeySequence &key, void (TCustomChartForm::*fn)()) {
    QAction *a = FPopup->addAction(text);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, fn] { Guarded([&] { (this->*fn)(); }); });
    return a;
  };
  item(u"&Copy"_s, QKeySequence(u"Ctrl+C"_s), &TCustomChartForm::Copy_Execute);
  item(u"E&xport"_s, QKeySequence(u"Ctrl+E"_s), &TCustomChartForm::Export_Execute);
  item(u"Save &As"_s, QKeySequence(u"Ctrl+S"_s), &TCustomChartForm::SaveAs_Execute);
  item(u"&Properties"_s, QKeySequence(), &TCustomChartForm::Properties_Execute);
  // WidgetWithChildrenShortcut, together with adding the actions to the window, makes the Ctrl
  // shortcuts work while focus is anywhere inside this window, and only there.
  for (QAction *a : FPopup->actions()) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
}

// The timer is stopped first so that no refresh runs during teardown. The templates then stop
// notifying this window, so their own destruction later does not call back into it.
TCustomChartForm::~TCustomChartForm() {
  if (FRefresh_Timer) FRefresh_Timer->SetEnabled(false);
  FFiles.reset();
  FRefresh_List.clear();
  const std::vector<TChartSeries *> templates = TemplateSeries();
  for (auto s = templates.rbegin(); s != templates.rend(); ++s) // last first, as they were added
    (*s)->RemoveFreeNotification(this);
  FChart->removeEventFilter(this);
  FChart->OnBeforeDrawChart = nullptr;
}

// The link list exists before the base FormCreate runs. Its OnChange marks the links for
// rebuilding and schedules FileChanged after FRefresh_Interval, which is set to 100 here.
void TCustomChartForm::FormCreate(TObject *Sender) {
  FRefresh_Interval = 100;
  FFiles = std::make_unique<TChartLinkList>(this);
  FFiles->OnChange = TNotifyEvent::Bind(this, [this](TObject *) {
    FRefresh_Files = true;
    StartRefresh(FRefresh_Interval, TNotifyEvent(this, &TCustomChartForm::FileChanged));
  });
  TCustomChildForm::FormCreate(Sender);
  SetChartStyler(Sender);
}

// Templates are the chart's series whose owner is not a series; the per-file copies are owned by
// their template and are left out.
std::vector<TChartSeries *> TCustomChartForm::TemplateSeries() const {
  std::vector<TChartSeries *> r;
  for (int i = 0; i < FChart->SeriesCount(); ++i)
    if (!dynamic_cast<TChartSeries *>(FChart->Series(i)->Owner())) r.push_back(FChart->Series(i));
  return r;
}

// Compares the chart's current templates with FKnownTemplates. New templates are prepared and
// watched; templates that vanished lose their copies in every link. Both cases mark the files for
// a refresh. Afterwards FKnownTemplates equals the current templates.
void TCustomChartForm::SyncTemplates() {
  const std::vector<TChartSeries *> now = TemplateSeries();
  // sets: a chart may hold tens of thousands of series
  const std::unordered_set<TChartSeries *> known(FKnownTemplates.begin(), FKnownTemplates.end()),
      kept(now.begin(), now.end());
  for (TChartSeries *s : now)
    if (!known.count(s)) {
      GetValueList(s, u"Record"_s);
      s->FreeNotification(this);
      FRefresh_Files = true;
    }
  // A template taken out of the chart takes its copies with it.
  for (TChartSeries *s : FKnownTemplates)
    if (!kept.count(s) && FFiles) {
      s->RemoveFreeNotification(this);
      // The series list is copied before the loop, because deleting a copy calls the link's
      // Notification, which erases that copy from the list being walked.
      for (int i = 0; i < FFiles->Count(); ++i)
        for (TChartSeries *c : std::vector<TChartSeries *>(FFiles->Items(i)->SeriesList()))
          if (c->Owner() == s) delete c;
      FRefresh_Files = true;
    }
  FKnownTemplates = now;
}

// Runs after a chart is loaded or rebuilt. The templates are synced, then each linked file passes
// through DataChanged once, the current file first, so every link gets fresh copies and queues its
// series.
void TCustomChartForm::ChartRebuilt() {
  FChart->Invalidate();
  SyncTemplates();
  if (DataFile()) DataChanged(DataFile());
  if (FFiles)
    for (int i = 0; i < FFiles->Count(); ++i)
      if (FFiles->Items(i)->DataFile() && FFiles->Items(i)->DataFile() != DataFile())
        DataChanged(FFiles->Items(i)->DataFile());
}

void TCustomChartForm::Assign(TObject *Source) {
  if (auto *wizard = dynamic_cast<TChartWizard *>(Source))
    wizard->AssignTo(this);
  else
    TCustomChildForm::Assign(Source);
}

// Reapplies the styler and creates the window's own tools when they are missing. LoadFromXML
// clears the tool pointers and then relies on this call to make them again. The pan and zoom flags
// are reset here, and each kind's override switches its own flags back on after calling this.
void TCustomChartForm::SetChartStyler(TObject *) {
  ChartStyler()->AssignTo(FChart);
  FChart->OnBeforeDrawChart = TNotifyEvent(this, &TCustomChartForm::Chart_Before_Draw);
  FChart->SetColor(palette().color(QPalette::Window));
  FPanH = FPanV = FZoomH = FZoomV = FZoomOn = false;
  if (!FChart_Cursor) {
    FChart_Cursor = FChart->AddCursorTool();
    FChart_Cursor->SetActive(false);
    FChart_Cursor->Pen().Color = Qt::black;
  }
  if (!FBackdrop) {
    FBackdrop = FChart->AddColorBandTool();
    FBackdrop->SetColor(Qt::white);
    FBackdrop->SetTransparency(0);
    FBackdrop->SetDrawBehind(true);
    FBackdrop->Pen().Visible = false;
    FBackdrop->SetActive(false);
  }
  if (!FMouse_Cursor) {
    FMouse_Cursor = FChart->AddCursorTool();
    FMouse_Cursor->SetActive(false);
    FMouse_Cursor->SetFollowMouse(true);
    FMouse_Cursor->Pen().Style = psDot;
  }
}

// Scatter and polar charts never cache, so only the current file is drawn. In every case the links
// are pruned at the next refresh.
void TCustomChartForm::SetCacheFiles(bool Value) {
  FCacheFiles = Value && FChartType != csScatter && FChartType != csPolar;
  FRefresh_Files = true;
  StartRefresh(FRefresh_Interval, TNotifyEvent(this, &TCustomChartForm::FileChanged));
}

// A file that is already linked is ignored. The add goes through the list, and the list schedules
// the refresh.
void TCustomChartForm::AddFile(TksFile *File) {
  if (File && FFiles && FFiles->IndexOf(File) < 0) FFiles->Add(File);
}

void TCustomChartForm::RemoveFile(TksFile *File) {
  // The current file is never removed here. A file that is not in the list gives index -1, which
  // Delete ignores.
  if (!File || File == DataFile() || !FFiles) return;
  FFiles->Delete(FFiles->IndexOf(File));
}

// The templates are emptied and the new file gets a link if it has none. TEnd's destructor
// schedules a refresh on every exit, also when the base call throws.
void TCustomChartForm::SetDataFile(TksFile *Value) {
  if (Value == DataFile()) return;
  struct TEnd {
    TCustomChartForm *F;
    ~TEnd() { F->StartRefresh(F->FRefresh_Interval, TNotifyEvent(F, &TCustomChartForm::FileChanged)); }
  } end{this};
  for (TChartSeries *s : TemplateSeries())
    s->Clear();
  if (Value && FFiles && FFiles->IndexOf(Value) < 0) FFiles->Add(Value);
  TCustomChildForm::SetDataFile(Value);
}

// A single-shot timer: its handler disables the timer, then runs the handler stored last. A later
// call replaces the handler, but a refresh already waiting keeps its time. An interval of 0 or
// less stops the timer and leaves the handler stored but not run.
void TCustomChartForm::StartRefresh(int Interval, TNotifyEvent Handler) {
  FRefresh_Event = std::move(Handler);
  if (!FRefresh_Timer) {
    FRefresh_Timer = new TTimer(this);
    FRefresh_Timer->SetEnabled(false);
    FRefresh_Timer->SetOnTimer(TNotifyEvent::Bind(this, [this](TObject *Sender) {
      FRefresh_Timer->SetEnabled(false);
      // The handler is moved out before it runs, so a StartRefresh made from inside it can store a
      // new one.
      TNotifyEvent run = std::move(FRefresh_Event);
      FRefresh_Event = nullptr;
      Guarded([&] { run(Sender); });
    }));
  }
  // A refresh already waiting keeps its time: restarted by every change, it would wait for as
  // long as changes come faster than the interval (a recording's lines) and the chart would stand.
  if (Interval > 0 && FRefresh_Timer->Enabled() && FRefresh_Timer->Interval() == unsigned(Interval)) return;
  // Example: with a 100 refresh waiting, a second call with 100 returns early above and keeps the
  // first deadline, while a call with 50 restarts the timer at 50.
  FRefresh_Timer->SetEnabled(false);
  FRefresh_Timer->SetInterval(unsigned(std::max(Interval, 0)));
  FRefresh_Timer->SetEnabled(Interval > 0);
}

namespace {
// The series a refresh is loading: queued again meanwhile, it waits for the next refresh.
TChartSeries *LoadingSeries = nullptr;
} // namespace

// Each series has at most one entry. An existing entry takes the new file; a new one is tagged
// with the current FRefresh_Pass. The series and the file are watched so that Notification can
// drop or blank the entry.
void TCustomChartForm::QueueRefresh(const std::vector<TChartSeries *> &Series, TksFile *File) {
  for (TChartSeries *s : Series) {
    if (!s) continue;
    auto it = std::find_if(FRefresh_List.begin(), FRefresh_List.end(), [&](auto &e) { return e.FSeries == s; });
    if (it != FRefresh_List.end()) {
      it->FDataFile = File;
      // Example: FileChanged runs pass 7 and a recording queues the series it is loading again.
      // The entry becomes 7, so the loop neither loads it again nor erases it, and it waits for
      // pass 8.
      if (s == LoadingSeries) it->FPass = FRefresh_Pass;
    } else {
      FRefresh_List.push_back({s, File, FRefresh_Pass});
      s->FreeNotification(this);
    }
    if (File) File->FreeNotification(this);
  }
}

// For a linked file, the templates are synced and the link's copies are rebuilt only when their
// count differs from the number of clonable templates. Example: three templates, one of them
// polar, expect two copies, so a link that already holds two keeps them. The copies are then
// queued. A refresh is scheduled in every case.
void TCustomChartForm::DataChanged(TObject *Sender) {
  if (auto *file = dynamic_cast<TksFile *>(Sender); file && FFiles) {
    SyncTemplates();
    const std::vector<TChartSeries *> templates = TemplateSeries();
    std::vector<TChartSeries *> clonable, others;
    for (TChartSeries *s : templates)
      (Clonable(s) ? clonable : others).push_back(s);
    if (int li = FFiles->IndexOf(file); li >= 0) {
      TChartLink *link = FFiles->Items(li);
      // Compared with what can be cloned: point and polar templates have no copies.
      if (link->SeriesCount() != int(clonable.size())) {
        link->ClearSeries();
        for (TChartSeries *t : clonable)
          if (TChartSeries *c = CloneSeries(t)) {
            c->SetShowInLegend(false);
            c->SetShowInEditor(false); // a copy: the editor lists it under Debug, files never keep it
            FChart->AddSeries(c);
            link->AddSeries(c);
          }
        FRefresh_Files = true;
      }
      if (link->SeriesCount() > 0) QueueRefresh(link->SeriesList(), file);
    }
    if (file == DataFile()) QueueRefresh(others, file);
  }
  TCustomChildForm::DataChanged(Sender);
  StartRefresh(FRefresh_Interval, TNotifyEvent(this, &TCustomChartForm::FileChanged));
}

// The templates are emptied for any sender. A file that is not linked here stops at that point and
// skips the base call; otherwise its copies are emptied too before the base runs.
void TCustomChartForm::DataRefresh(TObject *Sender) {
  for (TChartSeries *s : TemplateSeries())
    s->Clear();
  auto *file = dynamic_cast<TksFile *>(Sender);
  const int li = file && FFiles ? FFiles->IndexOf(file) : -1;
  if (li < 0) return;
  for (TChartSeries *s : FFiles->Items(li)->SeriesList())
    s->Clear();
  TCustomChildForm::DataRefresh(Sender);
}

// A highlighted copy gets pen width 3 and pointer size 5; the others get 1 and 3. Polar copies
// take their owner's pointer and are grey when not highlighted. BeginUpdate and EndUpdate batch
// the changes into one.
void TCustomChartForm::StyleLinkSeries(TChartSeries *S, bool Highlight) {
  S->BeginUpdate();
  S->LinePen().Width = Highlight ? 3 : 1;
  if (S->IsPolar()) {
    auto *owner = dynamic_cast<TChartSeries *>(S->Owner());
    if (owner && owner->IsPolar()) S->Pointer() = owner->Pointer();
    S->Pointer().HorizSize = S->Pointer().VertSize = Highlight ? 5 : 3;
    S->Pointer().Color = Highlight ? S->SeriesColor() : QColor(0x80, 0x80, 0x80);
  } else {
    S->Pointer().HorizSize = S->Pointer().VertSize = Highlight ? 5 : 3;
  }
  S->SetShowInLegend(false);
  S->SetShowInEditor(false);
  S->EndUpdate();
}

void TCustomChartForm::FileChanged(TObject *) {
  if (FLoading) { // a pump inside a load: try again once it is done
    StartRefresh(FRefresh_Interval, TNotifyEvent(this, &TCustomChartForm::FileChanged));
    return;
  }
  // FLoading blocks re-entry; TEnd lowers it on every exit, exceptions included.
  ++FLoading;
  struct TEnd {
    TCustomChartForm *F;
    ~TEnd() { --F->FLoading; }
  } end{this};
  // A load pumps messages, and the window may be deleted meanwhile. self then turns null, and
  // every check below returns without touching a member.
  QPointer<TCustomChartForm> self(this);
  // A refresh that found nothing to do leaves the chart as drawn: built again, a chart of many
  // series held the window a second time just after it opened.
  bool worked = false;
  if (FRefresh_Files && FFiles && FFiles->Count() > 0) {
    worked = true;
    // Walked from the end so that deleting a link leaves the lower indices valid.
    for (int i = FFiles->Count() - 1; i >= 0; --i) {
      TksFile *f = FFiles->Items(i)->DataFile();
      // Links whose file is gone, and, when not caching, every link but the current file's, are
      // deleted with OnChange detached, so these deletes do not schedule yet another refresh.
      if (!f || (!FCacheFiles && f != DataFile())) {
        const TNotifyEvent change = FFiles->OnChange;
        FFiles->OnChange = nullptr;
        FFiles->Delete(i);
        FFiles->OnChange = change;
      }
    }
    for (int i = 0; i < FFiles->Count(); ++i) {
      TChartLink *l = FFiles->Items(i);
      for (TChartSeries *s : l->SeriesList())
        StyleLinkSeries(s, FCacheFiles && l->DataFile() == DataFile());
    }
    FRefresh_Files = false;
  }
  // Loading pumps messages: the queue, the series and the file may change meanwhile. Entries
  // queued meanwhile wait for the next refresh: a recording queues its series again with every
  // line, and worked here they would keep this refresh, and whatever waits for it, going for as
  // long as the lines come.
  const unsigned pass = ++FRefresh_Pass;
  bool aborted = false;
  for (;;) {
    if (!self) return;
    // The next entry is looked up afresh on each turn rather than iterated, because a load may
    // change the list.
    const auto next =
        std::find_if(FRefresh_List.begin(), FRefresh_List.end(), [&](auto &q) { return q.FPass != pass; });
    if (next == FRefresh_List.end()) break;
    // A copy of the entry, since the iterator may no longer be valid after the load.
    const TRefresh_Object e = *next;
    worked = true;
    try {
      // An entry whose file was freed only empties its series.
      if (e.FSeries && e.FDataFile) {
        struct TLoading {
          // TLoading keeps the outer value of this global and restores it on exit, also when the
          // load throws.
          TChartSeries *Outer = LoadingSeries;
          ~TLoading() { LoadingSeries = Outer; }
        } loading;
        LoadingSeries = e.FSeries;
        LoadSeries(e.FSeries, e.FDataFile, true, OnProgress(), 0, false);
      } else if (e.FSeries)
        e.FSeries->Clear();
    } catch (const EAbort &) {
      // An abort ends the run and keeps the remaining entries, and no further run is scheduled for
      // them.
      aborted = true;
      break;
    } catch (const Exception &) {
      // Any other error repaints what has loaded so far and is passed on; the entry stays queued.
      if (self) FChart->Invalidate();
      throw;
    }
    if (!self) return;
    // An entry also stays when its file changed during the load, because QueueRefresh set a new
    // one, so the new file is loaded next time.
    auto it = std::find_if(FRefresh_List.begin(), FRefresh_List.end(), [&](auto &q) { return q.FSeries == e.FSeries; });
    // queued again while it loaded: the rows that came meanwhile load at the next refresh
    if (it != FRefresh_List.end() && it->FDataFile == e.FDataFile && it->FPass != pass) FRefresh_List.erase(it);
  }
  if (!self) return;
  if (worked) FChart->Invalidate();
  // Entries that are left, queued again or new, get another run after the interval, unless the
  // user aborted.
  if (!aborted && !FRefresh_List.empty()) StartRefresh(FRefresh_Interval, TNotifyEvent(this, &TCustomChartForm::FileChanged));
}

// Runs before every draw. The window title follows the chart title's text, or the kind's name plus
// " Chart" when that text is empty. The empty-chart note and the backdrop are updated here, so
// they follow the data at each repaint.
void TCustomChartForm::Chart_Before_Draw(TObject *Sender) {
  const QString title = FChart->Title().Text.isEmpty() ? QString::fromLatin1(ChartTypeNames[FChartType]) + u" Chart"_s
                                                       : FChart->Title().Text;
  if (Title()->text() != title) Title()->setText(title);
  FChart->SetNoteText(EmptyNote());
  UpdateBackdrop();
  ChartStyler()->BeforeDrawChart(Sender);
}

// Gives text only when the current file has columns and no series in the chart holds a point;
// otherwise it is empty.
QString TCustomChartForm::EmptyNote() const {
  TksFile *file = DataFile();
  TksColumns *cols = file ? file->Columns() : nullptr;
  if (!cols) return {};
  for (int i = 0; i < FChart->SeriesCount(); ++i)
    if (FChart->Series(i)->Count() > 0) return {};
  // the columns the loader looks for, the X list's first
  QStringList missing;
  bool noTime = false;
  for (TChartSeries *s : TemplateSeries())
    for (const TChartValueList *list : {&s->XValues(), &s->YValues()}) {
      // A list without a source, or whose column the file has, adds nothing. A missing date-time
      // column outweighs every other missing column.
      if (list->ValueSource().isEmpty() || cols->ColumnOf(list->ValueSource(), list->ValueColumn()) >= 0) continue;
      if (list->DateTime())
        noTime = true;
      else if (!missing.contains(list->ValueSource(), Qt::CaseInsensitive))
        missing << list->ValueSource();
    }
  const QString name = u'"' + QFileInfo(file->FileName()).fileName() + u'"';
  if (noTime) return name + u" has no date and time column: its values cannot be drawn over time"_s;
  if (missing.isEmpty()) return {};
  // Example: for data.csv missing Temp and Sal, the note reads that "data.csv" has no columns
  // "Temp", "Sal": nothing to draw.
  return name + (missing.size() == 1 ? u" has no column "_s : u" has no columns "_s) + u'"' +
         missing.join(u"\", \""_s) + u"\": nothing to draw"_s;
}

void TCustomChartForm::UpdateBackdrop() {
  if (!FBackdrop) return;
  FBackdrop->SetAxis(FChart->BottomAxis());
  // The band needs a date-time bottom axis and the transparent-wall option; col also needs caching
  // and a date-time column in the current file.
  const bool on = FTransparentWall && FChart->BottomAxis()->IsDateTime();
  TksFile *file = DataFile();
  TksColumn *col = on && FCacheFiles && file ? file->DateTimeColumn() : nullptr;
  // The whole plot white is a white wall; the current file's span is a white band on a
  // transparent one.
  FChart->SetBackWallTransparent(FTransparentWall && (!on || col));
  FChart->SetBackWallColor(Qt::white);
  FBackdrop->SetActive(col != nullptr);
  if (!col) return;
  // The statistics cost a pass over the column: only again when rows came.
  if (file != FSpanFile || file->DataCount() != FSpanRows) {
    const TksColumnStatistics st = file->GetStatistics(col);
    FSpanFile = file;
    FSpanRows = file->DataCount();
    FSpanMin = st.Min;
    FSpanMax = st.Max;
  }
  FBackdrop->SetStartValue(FSpanMin);
  FBackdrop->SetEndValue(FSpanMax);
}

// A removed component is cleared from every place this window holds it. Queue entries for a freed
// series are dropped; entries for a freed file stay without a file and only empty their series.
// The span cache and the known templates forget it.
void TCustomChartForm::Notification(TComponent *AComponent, TOperation Operation) {
  TCustomChildForm::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FChart) {
    FChart = nullptr;
    return;
  }
  std::erase_if(FRefresh_List, [&](auto &e) { return static_cast<TComponent *>(e.FSeries) == AComponent; });
  for (auto &e : FRefresh_List)
    if (static_cast<TComponent *>(e.FDataFile) == AComponent) e.FDataFile = nullptr;
  if (AComponent == FSpanFile) FSpanFile = nullptr;
  // from the end: a chart's series go last first
  const auto known = std::find_if(FKnownTemplates.rbegin(), FKnownTemplates.rend(),
                                  [&](TChartSeries *s) { return static_cast<TComponent *>(s) == AComponent; });
  // std::next(known).base() turns the reverse iterator into the forward iterator at the same
  // element.
  if (known != FKnownTemplates.rend()) FKnownTemplates.erase(std::next(known).base());
  // A file freed (no longer recognisable as one here) may have left a link without a file.
  if (!Destroying() && FFiles) {
    FRefresh_Files = true;
    StartRefresh(FRefresh_Interval, TNotifyEvent(this, &TCustomChartForm::FileChanged));
  }
}

// ---- Selection --------------------------------------------------------------------------------

void TCustomChartForm::ShowRecordCursor(double X, double Y) {
  if (!FChart_Cursor || !FMouse_Cursor) return;
  const TCursorToolStyle style = FChartType == csProfile ? cssHorizontal : cssVertical;
  FChart_Cursor->SetStyle(style);
  FChart_Cursor->SetXValue(X);
  FChart_Cursor->SetYValue(Y);
  FChart_Cursor->SetActive(true);
  FMouse_Cursor->SetStyle(style);
  FMouse_Cursor->SetActive(true);
  FChart->Invalidate();
}

void TCustomChartForm::HideRecordCursor() {
  if (FChart_Cursor) FChart_Cursor->SetActive(false);
  if (FMouse_Cursor) FMouse_Cursor->SetActive(false);
  FChart->Invalidate();
}

// A valid row of a file places the cursor from that row. With no file, a positive time or depth
// from elsewhere is used. Any other case hides the cursor, as do scatter and polar charts.
void TCustomChartForm::SelectRecord(TObject *Sender, TDateTime DateTime, double Depth, int iRecord) {
  auto *file = dynamic_cast<TksFile *>(Sender);
  const bool row = file && iRecord >= 0 && iRecord < file->DataCount();
  if (FChartType == csTimeSeries) {
    if (row)
      ShowRecordCursor(file->GetDateTimeValue(iRecord), 0);
    else if (!file && DateTime > 0)
      ShowRecordCursor(DateTime, 0);
    else
      HideRecordCursor();
  } else if (FChartType == csProfile) {
    if (row)
      ShowRecordCursor(0, file->GetDepthValue(iRecord));
    else if (!file && Depth > 0)
      ShowRecordCursor(0, Depth);
    else
      HideRecordCursor();
  } else {
    HideRecordCursor();
  }
}

// A click on a copy is credited to its link's file; any other click goes to the current file.
void TCustomChartForm::Series_Click(TChartSeries *Series, int ValueIndex, int X, int Y) {
  if (!Series) return;
  TksFile *file = DataFile();
  if (FFiles)
    if (int li = FFiles->IndexOf(Series); li >= 0) file = FFiles->Items(li)->DataFile();
  const bool valid = ValueIndex >= 0 && ValueIndex < Series->Count();
  if (valid && Series->IsNull(ValueIndex)) return; // a gap stands for no record
  const int record = SeriesRecord(Series, ValueIndex);
  TDateTime dt = 0;
  double depth = MissingValue;
  // When a record is found, its time and depth come from the file. Otherwise the value is taken
  // from the axis position under the click, or the click is ignored.
  if (record >= 0 && file) {
    dt = file->GetDateTimeValue(record);
    depth = file->GetDepthValue(record);
  } else if (!valid) {
    return;
  } else if (Series->GetHorizAxis() && Series->GetHorizAxis()->IsDateTime()) {
    dt = Series->GetHorizAxis()->CalcPosPoint(X);
  } else if (FChartType == csProfile && Series->GetVertAxis() && Series->GetVertAxis()->IsDateTime()) {
    depth = Series->GetVertAxis()->CalcPosPoint(Y);
  } else {
    return;
  }
  TCustomChildForm::SelectRecord(file, dt, depth, record);
}

// Finds the nearest non-null point within 6 pixels (a squared distance under 36) over all active
// series, searching the last series first. A tie keeps the point found first, so the series later
// in the chart's order wins.
bool TCustomChartForm::Chart_Click(const QPoint &Pos) {
  TChartSeries *best = nullptr;
  int bestIndex = -1;
  int bestDist = 6 * 6;
  for (int i = FChart->SeriesCount() - 1; i >= 0; --i) {
    TChartSeries *s = FChart->Series(i);
    if (!s->Active()) continue;
    TChartAxis *h = s->GetHorizAxis(), *v = s->GetVertAxis();
    if (!s->IsPolar() && (!h || !v)) continue;
    const auto &X = s->XValues().Values, &Y = s->YValues().Values;
    for (int k = 0; k < s->Count(); ++k) {
      if (s->IsNull(k)) continue;
      QPointF at;
      if (s->IsPolar()) {
        // A polar point that cannot be placed ends the scan of that series.
        if (!FChart->PolarToPixel(s, X[size_t(k)], Y[size_t(k)], at)) break;
      } else {
        at = QPointF(h->CalcPosValue(X[size_t(k)]), v->CalcPosValue(Y[size_t(k)]));
      }
      // Example: a point drawn at (103.4, 52.6) rounds to (103, 53), and a click at (100, 50)
      // gives dx 3 and dy 3. That is 18 < 36, so it is a hit.
      const int dx = int(std::lround(at.x())) - Pos.x(), dy = int(std::lround(at.y())) - Pos.y();
      if (dx * dx + dy * dy < bestDist) {
        bestDist = dx * dx + dy * dy;
        best = s;
        bestIndex = k;
      }
    }
  }
  if (!best) return false;
  Series_Click(best, bestIndex, Pos.x(), Pos.y());
  return true;
}

// Left drag zooms in the allowed directions (a drag up and to the left undoes it), right drag
// pans, a right click opens the menu, a left click selects the record under the mouse.
bool TCustomChartForm::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != FChart) return TCustomChildForm::eventFilter(Watched, Event);
  auto *me = dynamic_cast<QMouseEvent *>(Event);
  // Events that are not mouse events pass through untouched.
  if (!me) return false;
  const QPoint p = me->position().toPoint();
  auto axes = [&](bool horizontal) {
    std::vector<TChartAxis *> r;
    for (int i = 0; i < FChart->AxisCount(); ++i)
      if (FChart->Axis(i)->Horizontal() == horizontal) r.push_back(FChart->Axis(i));
    return r;
  };
  switch (Event->type()) {
  case QEvent::MouseButtonPress:
    FPressPos = p;
    // A press records where it started and which drag may follow: a zoom needs the left button
    // with zoom on, a pan needs the right button and a direction that may pan.
    FZooming = me->button() == Qt::LeftButton && FZoomOn;
    FPanning = me->button() == Qt::RightButton && (FPanH || FPanV);
    return false;
  case QEvent::MouseButtonRelease: {
    const QPoint d = p - FPressPos;
    // A move of under 4 pixels in Manhattan distance is a click: a move of (2, 1) is a click, and
    // (3, 2) is a drag.
    const bool click = d.manhattanLength() < 4;
    if (me->button() == Qt::RightButton && click) {
      FPanning = false;
      FPopup->popup(FChart->mapToGlobal(p));
      // Returning true keeps the right click from the chart itself.
      return true;
    }
    if (me->button() == Qt::LeftButton && click) {
      FZooming = false;
      Guarded([&] { Chart_Click(p); });
      return false;
    }
    if (FZooming) {
      FZooming = false;
      // A drag up and to the left, with both deltas negative, gives the zoomable axes their
      // automatic range back. Any other drag sets each axis to the range between the press and the
      // release.
      const bool undo = d.x() < 0 && d.y() < 0;
      for (bool horizontal : {true, false}) {
        if (horizontal ? !FZoomH : !FZoomV) continue;
        for (TChartAxis *a : axes(horizontal)) {
          if (undo) {
            a->SetAutomatic(true);
            continue;
          }
          const double v1 = a->CalcPosPoint(horizontal ? FPressPos.x() : FPressPos.y());
          const double v2 = a->CalcPosPoint(horizontal ? p.x() : p.y());
          a->SetMinMax(std::min(v1, v2), std::max(v1, v2));
        }
      }
      FChart->Invalidate();
      return true;
    }
    FPanning = false;
    return false;
  }
  case QEvent::MouseMove:
    if (FPanning && (me->buttons() & Qt::RightButton)) {
      for (bool horizontal : {true, false}) {
        if (horizontal ? !FPanH : !FPanV) continue;
        for (TChartAxis *a : axes(horizontal)) {
          // shift is the axis distance the mouse covered since the last move, subtracted so the
          // content follows the mouse. FPressPos then moves to this point, so shifts do not add
          // up.
          const double shift =
              a->CalcPosPoint(horizontal ? FPressPos.x() : FPressPos.y()) - a->CalcPosPoint(horizontal ? p.x() : p.y());
          a->SetMinMax(a->DrawMinimum() + shift, a->DrawMaximum() + shift);
        }
      }
      FPressPos = p;
      FChart->Invalidate();
    }
    return false;
  default:
    return false;
  }
}

// ---- Popup commands and files -----------------------------------------------------------------

namespace {
// One preview dialog for the whole program, made on first use; QPointer lets a new one be made
// once the dialog has been deleted.
TChartPreviewForm *Preview() {
  static QPointer<QDialog> form;
  if (!form) form = new TChartPreviewForm(ApplicationComponent());
  return static_cast<TChartPreviewForm *>(form.data());
}
// Shared by all chart windows: the next Save As starts at the last name chosen.
QString LastChartFile;
} // namespace

void TCustomChartForm::Copy_Execute() { Preview()->Execute(FChart, cpCopy); }
void TCustomChartForm::Properties_Execute() {
  TChartEditor editor(FChart, this, DebugMode); // the per-file copies are listed under Debug only
  // FEditor points at the editor on the stack only while exec runs; TDone clears it on exit,
  // exceptions included.
  FEditor = &editor;
  struct TDone {
    TChartEditor *&E;
    ~TDone() { E = nullptr; }
  } done{FEditor};
  editor.exec();
  SetChartStyler(this); // axis titles and ranges feed the layout pass
  FChart->Invalidate();
}

void TCustomChartForm::Export_Execute() { Preview()->Execute(FChart, cpExport); }

void TCustomChartForm::SaveAs_Execute() {
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Save;
  r.Title = u"Save Chart As"_s;
  r.Filter = u"Kestrane Charts (*.ksc)|*.ksc"_s;
  r.DefaultExt = u"ksc"_s;
  r.FileName = LastChartFile;
  r.OverwritePrompt = true;
  if (!Dialogs().FileDialog(r)) return;
  LastChartFile = r.Result;
  SaveChartFile(r.Result);
}

// A chart file is a Template document that holds this window's chart. It throws, naming the file,
// if saving the window or writing the document fails.
void TCustomChartForm::SaveChartFile(const QString &FileName) {
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML(u"<Template/>"_s);
  TXMLNode root = doc->DocumentElement();
  TFileVersionInfo v;
  GetFileVersionRec(QCoreApplication::applicationFilePath(), v);
  WriteNodeAttribute(root, u"Application"_s, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  WriteNodeAttribute(root, u"Version"_s, u"%1.%2.%3.1270"_s.arg(v.MajorVersion).arg(v.MinorVersion).arg(v.Release));
  const QString name = QFileInfo(FileName).fileName();
  if (!SaveToXML(root)) throw Exception(u"Unable to save chart \"%1\""_s.arg(name));
  if (!SaveXMLDocument(doc, FileName)) throw Exception(u"Unable to save file \"%1\""_s.arg(name));
}

// The base state is saved first, then a Chart element; the per-file copies are removed from the
// whole of Root, not only from the chart.
bool TCustomChartForm::SaveToXML(const TXMLNode &Root) {
  if (Root.IsNil()) return false;
  if (!TCustomChildForm::SaveToXML(Root)) return false;
  pugi::xml_node chart = Root.PugiNode().append_child("Chart");
  if (!SaveChartToXML(FChart, TXMLNode(Root.OwnerDocument(), chart))) return false;
  RemoveHiddenSeries(Root.PugiNode());
  // The window's own cursor tools come back with the window, not from the file.
  if (pugi::xml_node tools = chart.child("Tools")) {
    std::vector<pugi::xml_node> items, drop;
    for (pugi::xml_node c = tools.first_child(); c; c = c.next_sibling())
      items.push_back(c);
    // Tool elements are matched to the chart's tools by position: the i-th element is taken as the
    // i-th tool.
    for (int i = 0; i < FChart->ToolCount() && i < int(items.size()); ++i)
      if (FChart->Tool(i) == FChart_Cursor || FChart->Tool(i) == FMouse_Cursor || FChart->Tool(i) == FBackdrop)
        drop.push_back(items[size_t(i)]);
    for (auto &d : drop)
      tools.remove_child(d);
  }
  return true;
}

// Clears the queue, the links and the known templates before reading. TEnd links the current file
// again on every exit. When there is a chart, TAdopt, destroyed first, moves the loaded series
// from the chart to the window as their owner, reapplies the styler (making the window's tools
// again) and syncs the templates, also when the load throws.
bool TCustomChartForm::LoadFromXML(const TXMLNode &Root) {
  if (Root.IsNil()) return false;
  if (!TCustomChildForm::LoadFromXML(Root)) return false;
  struct TEnd {
    TCustomChartForm *F;
    ~TEnd() {
      if (F->DataFile() && F->FFiles && F->FFiles->IndexOf(F->DataFile()) < 0) F->FFiles->Add(F->DataFile());
    }
  } end{this};
  FRefresh_List.clear();
  if (FFiles) FFiles->Clear();
  for (TChartSeries *s : TemplateSeries())
    s->RemoveFreeNotification(this);
  FKnownTemplates.clear();
  pugi::xml_node chart = Root.PugiNode().child("Chart");
  if (!chart) return true;
  RemoveHiddenSeries(chart);
  // The load replaces the chart's tools; the window makes its own again.
  FChart_Cursor = FMouse_Cursor = nullptr;
  FBackdrop = nullptr;
  struct TAdopt {
    TCustomChartForm *F;
    ~TAdopt() {
      for (int i = 0; i < F->FChart->SeriesCount(); ++i) {
        TChartSeries *s = F->FChart->Series(i);
        // Only series the chart owns move; copies owned by a template stay with it.
        if (s->Owner() == F->FChart) {
          F->FChart->RemoveComponent(s);
          F->InsertComponent(s);
        }
      }
      F->SetChartStyler(F);
      F->SyncTemplates();
    }
  } adopt{this};
  LoadChartFromNode(FChart, TXMLNode(Root.OwnerDocument(), chart));
  return true;
}

// ---- The four kinds ---------------------------------------------------------------------------

void TfrmTimeSeries::FormCreate(TObject *Sender) {
  // FChartType decides the cursor orientation, the selection, whether caching is allowed and the
  // default title.
  FChartType = csTimeSeries;
  SetDefaultAlign(alBottom);
  setWindowTitle(u"Time Series Chart"_s);
  TCustomChartForm::FormCreate(Sender);
  FChart->Title().Text = u"Time Series"_s;
  FChart->Title().Visible = false;
}

// Time series pan and zoom horizontally only, and have the transparent wall that UpdateBackdrop
// turns into a band over the current file's time span.
void TfrmTimeSeries::SetChartStyler(TObject *Sender) {
  TCustomChartForm::SetChartStyler(Sender);
  FPanH = true;
  FZoomOn = FZoomH = true;
  FTransparentWall = true;
  FChart->SetBackWallTransparent(true);
}

void TfrmProfile::FormCreate(TObject *Sender) {
  FChartType = csProfile;
  SetDefaultAlign(alRight);
  setWindowTitle(u"Profile"_s);
  TCustomChartForm::FormCreate(Sender);
  FChart->Title().Text = u"Profile Chart"_s;
  FChart->Title().Visible = false;
}

// Profiles pan and zoom vertically only; the inverted left axis makes depth grow downward.
void TfrmProfile::SetChartStyler(TObject *Sender) {
  TCustomChartForm::SetChartStyler(Sender);
  FPanV = true;
  FZoomOn = FZoomV = true;
  FChart->SetBackWallTransparent(false);
  FChart->LeftAxis()->Title().Caption = u"Depth"_s;
  FChart->LeftAxis()->SetInverted(true);
}

void TfrmScatter::FormCreate(TObject *Sender) {
  FChartType = csScatter;
  SetDefaultAlign(alRight);
  setWindowTitle(u"Scatter"_s);
  TCustomChartForm::FormCreate(Sender);
  FChart->Title().Text = u"Scatter Plot"_s;
  FChart->Title().Visible = false;
}

// Scatter plots pan and zoom in both directions.
void TfrmScatter::SetChartStyler(TObject *Sender) {
  TCustomChartForm::SetChartStyler(Sender);
  FPanH = FPanV = true;
  FZoomOn = FZoomH = FZoomV = true;
  FChart->SetBackWallTransparent(false);
}

void TfrmPolar::FormCreate(TObject *Sender) {
  FChartType = csPolar;
  SetDefaultAlign(alRight);
  setWindowTitle(u"Polar"_s);
  TCustomChartForm::FormCreate(Sender);
  FChart->Title().Text = u"Polar Plot"_s;
  FChart->Title().Visible = false;
}

// No pan or zoom flags are set, so drags do nothing here; clicks and the menu still work.
void TfrmPolar::SetChartStyler(TObject *Sender) {
  TCustomChartForm::SetChartStyler(Sender);
  FChart->SetBackWallTransparent(false);
}

// ---- Register and chart files -----------------------------------------------------------------

namespace {
// A factory without captures that builds a wizard of type W and calls its CreateForm before
// returning it.
template <class W> TWizardClass WizardOf() {
  return [](QWidget *Owner) -> TCustomWizard * {
    auto *w = new W(Owner);
    w->CreateForm();
    return w;
  };
}
} // namespace

void RegisterChartForms() {
  RegisterChildForm(cfTimeSeries, ChildFormClassOf<TfrmTimeSeries>(), u"TimeSeries"_s, u"TimeSeries Chart"_s,
                    WizardOf<TTimeSeriesWizard>());
  RegisterChildForm(cfProfile, ChildFormClassOf<TfrmProfile>(), u"Profile"_s, u"Profile Window"_s,
                    WizardOf<TProfileWizard>());
  RegisterChildForm(cfScatter, ChildFormClassOf<TfrmScatter>(), u"Scatter"_s, u"Scatter Chart"_s,
                    WizardOf<TScatterWizard>());
  RegisterChildForm(cfPolar, ChildFormClassOf<TfrmPolar>(), u"Polar"_s, u"Polar Chart"_s, WizardOf<TPolarWizard>());
}

// Decided from the series elements. Any polar series wins at once; otherwise a horizontal line or
// area series means profile, a date-time X list means time series, and a point series means
// scatter; anything else is a time series. Example: a TPointSeries whose XValues are DateTime True
// gives a time series, not a scatter.
TChildFormType ChartFileKind(const TXMLNode &Chart) {
  bool horiz = false, point = false, dateTime = false;
  for (pugi::xml_node c = Chart.PugiNode().first_child(); c; c = c.next_sibling()) {
    const QString name = QString::fromUtf8(c.name());
    if (SameText(name, u"TPolarSeries"_s)) return cfPolar;
    if (SameText(name, u"THorizLineSeries"_s) || SameText(name, u"THorizAreaSeries"_s)) horiz = true;
    if (SameText(name, u"TPointSeries"_s)) point = true;
    if (pugi::xml_node x = c.child("XValues"))
      if (SameText(QString::fromUtf8(x.child("DateTime").attribute("Value").value()), u"True"_s)) dateTime = true;
  }
  if (horiz) return cfProfile;
  if (dateTime) return cfTimeSeries;
  if (point) return cfScatter;
  return cfTimeSeries;
}

TCustomChartForm *OpenChartFile(const QString &FileName,
                                const std::function<TCustomChildForm *(TChildFormType)> &Create) {
  auto doc = std::make_shared<TXMLDocument>();
  try {
    doc->Load(FileName);
  } catch (const Exception &) {
    // Any error while loading is reported as an invalid format, in place of the loader's own
    // message.
    throw Exception(u"Unable to load chart: Invalid Format"_s);
  }
  return OpenChartDocument(doc, FileName, Create);
}

TCustomChartForm *OpenChartDocument(TXMLDocumentPtr doc, const QString &FileName,
                                    const std::function<TCustomChildForm *(TChildFormType)> &Create) {
  TXMLNode root = doc->DocumentElement();
  // A chart element on its own (as the reader meets it inside a template) is read as the chart
  // of a template that holds nothing else.
  if (!root.IsNil() && root.NodeName() == u"Chart"_s) {
    auto wrapped = std::make_shared<TXMLDocument>();
    wrapped->Pugi().append_child("Template").append_copy(root.PugiNode());
    doc = wrapped;
    root = doc->DocumentElement();
  }
  pugi::xml_node chart = root.IsNil() ? pugi::xml_node() : root.PugiNode().child("Chart");
  if (!chart)
    throw Exception(u"Unable to open chart file \"%1\": it holds no chart (a <Chart> element inside its <%2>)"_s.arg(
        QFileInfo(FileName).fileName(), root.IsNil() ? u"Template"_s : root.NodeName()));
  // Create builds the window of the detected kind. If what it returns is not a chart window,
  // nullptr is returned and nothing is loaded.
  auto *form = dynamic_cast<TCustomChartForm *>(Create(ChartFileKind(TXMLNode(doc, chart))));
  if (!form) return nullptr;
  form->LoadFromXML(root);
  // ChartRebuilt, run after the load, gives each linked file its copies and queues the series.
  form->ChartRebuilt();
  return form;
}
