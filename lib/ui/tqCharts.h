#pragma once
// Charts inside the program's own XML documents (workspaces, templates, chart files): the chart's
// XML form is copied under an element and read back through the chart's component text form.
#include "Chart.h"
#include "tqXML.h"

// Copies the chart's definition (no series data) under Node; a root class other than TChart is
// kept in the attribute "Class". False without a chart or an element.
bool SaveChartToXML(TChart *Chart, const TXMLNode &Node);
// Source is a file name or XML text. False for an empty Source; raises "Unable to load chart:
// Invalid Format" when the text or file is not XML.
bool LoadChartFromXML(TChart *Chart, const QString &Source);
// Replaces the chart's definition by the one under Node. False when there is no chart or node,
// or the node names no chart class (the chart is then left as it was). Raises "Unable to load
// chart: Invalid Format" when the chart rejects the text, "Unable to load chart: " with the
// message for any other failure.
bool LoadChartFromNode(TChart *Chart, const TXMLNode &Node);

// The series' value list named Name (ignoring case); nil when none or no series.
TChartValueList *FindValueList(TChartSeries *Series, const QString &Name);
// FindValueList, else a new list of that name owned by the series (nil without a series).
TChartValueList *GetValueList(TChartSeries *Series, const QString &Name);
