// The data file model: rows and capacity, stored values, derived columns, headings, filters,
// statistics and the modified state, and the project's file list.
#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <cmath>
#include <cstdlib>
#include <random>

namespace {
// Missing is the cell value for "no value", and GetValue returns it for absent rows and columns as
// well.
constexpr double Missing = MissingDouble;

// A file of pressure, temperature and conductivity rows, with its derived columns added.
struct TCastFile {
  // The three column pointers below point into File's own columns, so C must not be used after the
  // column is removed from File.
  TksFile File;
  TksColumn *P, *T, *C;
  // Row r of the list fills row r of pressure, temperature and conductivity in that order, and
  // only then are the derived columns added, so they are computed from filled cells.
  explicit TCastFile(std::initializer_list<std::array<double, 3>> Rows) {
    P = File.AddColumn("Pressure", ntFloat, "dbar");
    T = File.AddColumn("Temperature", ntFloat, "degC");
    C = File.AddColumn("Conductivity", ntFloat, "mS/cm");
    int row = 0;
    for (const auto &r : Rows) {
      File.SetColumnValue(P, row, r[0]);
      File.SetColumnValue(T, row, r[1]);
      File.SetColumnValue(C, row, r[2]);
      ++row;
    }
    File.AddCalculatedFields();
  }
  double Value(const char *Title, int Row) const { return File.GetValueByName(Title, Row); }
};

// TCounter counts the notifications it receives, once it is bound as a TNotifyEvent to a file's
// event list.
struct TCounter : TObject {
  int Count = 0;
  void Fired(TObject *) { ++Count; }
};
} // namespace

TEST(DataFile, RowsGrowCapacityByPowersOfTen) {
  TksFile file;
  EXPECT_EQ(file.DataCapacity(), 0);
  // Writing to column 0 before the file has any column is ignored and leaves the row count at 0.
  file.SetValue(0, 4, 1.5); // no column: nothing
  EXPECT_EQ(file.DataCount(), 0);
  file.AddColumn("X", ntFloat);
  struct {
    int Row, Count, Capacity;
  } steps[] = {{4, 5, 10}, {10, 11, 100}, {99, 100, 100}, {100, 101, 1000}};
  for (const auto &s : steps) {
    file.SetValue(0, s.Row, 7);
    EXPECT_EQ(file.DataCount(), s.Count) << s.Row;
    EXPECT_EQ(file.DataCapacity(), s.Capacity) << s.Row;
  }
  // Rows that were skipped over when the file grew read as Missing.
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(file.GetValue(0, row), Missing);
  EXPECT_EQ(file.GetValue(0, 101), Missing); // beyond the rows
  EXPECT_EQ(file.GetValue(3, 4), Missing);   // no such column
  // GetDataColumn returns the whole allocated column, 1000 cells for 101 rows, and an empty vector
  // for a column that does not exist.
  EXPECT_EQ(file.GetDataColumn(0).size(), 1000u);
  EXPECT_TRUE(file.GetDataColumn(9).empty());
  file.AddColumn("Y", ntFloat); // a new column gets full-size cells of "no value"
  EXPECT_EQ(file.GetDataColumn(1).size(), 1000u);
  // ClearData drops the rows but keeps the 1000 allocated cells, whereas Clear also frees the
  // cells; both keep the columns.
  file.ClearData();
  EXPECT_EQ(file.DataCount(), 0);
  EXPECT_EQ(file.DataCapacity(), 1000);
  file.Clear();
  EXPECT_EQ(file.DataCapacity(), 0);
  EXPECT_EQ(file.Columns()->Count(), 2);
}

TEST(DataFile, DateAndTimeCellsRefuseImpossibleValues) {
  TksFile file;
  TksColumn *date = file.AddColumn("Date", ntDate);
  TksColumn *time = file.AddColumn("Time", ntTime);
  // A date of 0.5 is refused and stored as Missing, and so is a time of -1, while a time of 0 is
  // kept.
  file.SetColumnValue(date, 0, 0.5);
  file.SetColumnValue(time, 0, 0);
  file.SetColumnValue(time, 1, -1);
  // A null column and a negative row are ignored, yet the refused write at row 1 still leaves the
  // file with two rows.
  file.SetColumnValue(nullptr, 0, 3);
  file.SetColumnValue(time, -1, 3);
  EXPECT_EQ(file.GetValue(0, 0), Missing);
  EXPECT_EQ(file.GetValue(1, 0), 0);
  EXPECT_EQ(file.GetText(1, 0), "");
  EXPECT_EQ(file.GetValue(1, 1), Missing);
  EXPECT_EQ(file.DataCount(), 2);
}

TEST(DataFile, SpecialColumns) {
  TksFile file;
  // With no columns, the date-time reads 0, the depth reads Missing and the file ID reads
  // MissingValue, a separate marker from Missing.
  EXPECT_EQ(file.GetDateTimeValue(0), 0);
  EXPECT_EQ(file.GetDepthValue(0), Missing);
  EXPECT_EQ(file.GetFileIDValue(0), MissingValue);
  TksColumn *id = file.AddColumn("File ID", ntInteger);
  TksColumn *when = file.AddColumn("Logged", ntDateTime);
  // The file ID column holds integers, so 12.9 reads back as 12.
  file.SetColumnValue(id, 0, 12.9);
  file.SetColumnValue(when, 0, 45000.5);
  EXPECT_EQ(file.FileIDColumn(), id);
  EXPECT_EQ(file.GetFileIDValue(0), 12);
  // A column titled "Date/Time" takes precedence over an earlier date-time column, and once it is
  // removed the first date-time column serves again.
  EXPECT_EQ(file.DateTimeColumn(), when); // the first date-time column without a "Date/Time"
  EXPECT_EQ(file.GetDateTimeValue(0), 45000.5);
  TksColumn *named = file.AddColumn("Date/Time", ntDateTime);
  EXPECT_EQ(file.DateTimeColumn(), named);
  file.Columns()->Remove(named);
  EXPECT_EQ(file.DateTimeColumn(), when);
}

TEST(DataFile, DerivedColumnsAreAddedInOrder) {
  TCastFile cast({{100, 10, 40}});
  QStringList titles;
  for (int i = 0; i < cast.File.Columns()->Count(); ++i)
    titles << cast.File.Columns()->GetItemName(i);
  // Date/Time and Depth are placed before the measured columns, while Salinity, Density and Sound
  // Velocity are appended after them, in that order.
  EXPECT_EQ(titles, (QStringList{"Date/Time", "Depth", "Pressure", "Temperature", "Conductivity", "Salinity", "Density",
                                 "Sound Velocity"}));
  EXPECT_TRUE(cast.File.Columns()->Items(5)->Calculated());
  EXPECT_EQ(cast.File.Columns()->Items(6)->Units(), QString::fromUtf8("kg/m³"));
  // A second AddCalculatedFields finds every derived column already present and returns false.
  EXPECT_FALSE(cast.File.AddCalculatedFields()); // nothing more to add

  // Salinity is derived from temperature 10, pressure 100 and conductivity 40, and Density and
  // Sound Velocity are then computed from that derived salinity.
  const double S = SalinityFromConductivity(10, 100, 40);
  EXPECT_DOUBLE_EQ(cast.Value("Salinity", 0), S);
  EXPECT_DOUBLE_EQ(cast.Value("Density", 0), SeawaterDensity(10, 100, S)); // derived salinity feeds density
  EXPECT_DOUBLE_EQ(cast.Value("Sound Velocity", 0), SoundSpeedUNESCO(10, 100, S));
  // Without a latitude in the header, Depth simply copies the pressure, and Date/Time stays
  // Missing because the header has no time to build it from.
  EXPECT_EQ(cast.Value("Depth", 0), 100); // no latitude: the pressure itself
  EXPECT_EQ(cast.Value("Date/Time", 0), Missing);
}

TEST(DataFile, DerivedColumnsFollowTheirSources) {
  TCastFile cast({{100, 10, 40}, {200, 8, 38}});
  const double before = cast.Value("Density", 1);
  // The statistics taken here are compared after the edit, which checks that a changed source
  // updates both the derived cells and their statistics.
  const double statsBefore = cast.File.GetStatistics(cast.File.Columns()->IndexOfName("Salinity")).Max;
  // Setting conductivity 50 in row 1 recomputes that row's salinity from (8, 200, 50) and its
  // density from the new salinity.
  cast.File.SetColumnValue(cast.C, 1, 50);
  const double S = SalinityFromConductivity(8, 200, 50);
  EXPECT_DOUBLE_EQ(cast.Value("Salinity", 1), S);
  EXPECT_DOUBLE_EQ(cast.Value("Density", 1), SeawaterDensity(8, 200, S));
  EXPECT_NE(cast.Value("Density", 1), before);
  EXPECT_NE(cast.File.GetStatistics(cast.File.Columns()->IndexOfName("Salinity")).Max, statsBefore);

  // A Missing input makes every derived value that needs it Missing for that row.
  cast.File.SetColumnValue(cast.T, 0, Missing); // a missing input gives no value
  EXPECT_EQ(cast.Value("Salinity", 0), Missing);
  EXPECT_EQ(cast.Value("Sound Velocity", 0), Missing);

  // Setting a latitude of 30 in the header changes Depth from the raw pressure to
  // PressureToDepth(200, 30).
  cast.File.Header()->SetKey(vhLatitude, "30");
  EXPECT_NEAR(cast.Value("Depth", 1), PressureToDepth(200, 30), 1e-9);

  // After its conductivity source is removed, Salinity reads as Missing and not as the value it
  // held before.
  cast.File.Columns()->Remove(cast.C); // a freed source reads as absent
  EXPECT_EQ(cast.Value("Salinity", 1), Missing);
}

TEST(DataFile, SalinityFromSoundSpeedAndItsRange) {
  TksFile file;
  TksColumn *p = file.AddColumn("Pressure", ntFloat);
  TksColumn *t = file.AddColumn("Temperature", ntFloat);
  TksColumn *v = file.AddColumn("Sound Velocity", ntFloat);
  file.SetColumnValue(p, 0, 10);
  file.SetColumnValue(t, 0, 10);
  file.SetColumnValue(v, 0, 1490);
  file.SetColumnValue(p, 1, 10);
  file.SetColumnValue(t, 1, 10);
  // The sound speed 1600 gives a salinity above 100, which is out of range, so row 1 gets Missing
  // salinity while row 0 gets a real value.
  file.SetColumnValue(v, 1, 1600); // far too fast: salinity above 100
  file.AddCalculatedFields();
  EXPECT_NEAR(file.GetValueByName("Salinity", 0), SalinityFromSoundSpeed(10, 10, 1490), 1e-6);
  EXPECT_EQ(file.GetValueByName("Salinity", 1), Missing);
  // Density is computed from the salinity that was derived from sound speed, because the file has
  // no conductivity column.
  EXPECT_NEAR(file.GetValueByName("Density", 0), SeawaterDensity(10, 10, SalinityFromSoundSpeed(10, 10, 1490)), 1e-6);
  // A Sound Velocity column that was given as data stays a plain column and is not turned into a
  // calculated one.
  EXPECT_FALSE(file.Columns()->Items(file.Columns()->IndexOfName("Sound Velocity"))->Calculated());
}

TEST(DataFile, DensityAnomalyGoesAndTimeAxisComesFromTheHeader) {
  TksFile file;
  file.AddColumn("Density Anomaly", ntFloat);
  TksColumn *x = file.AddColumn("X", ntFloat);
  file.SetColumnValue(x, 2, 1);
  file.Header()->SetKey(vhTimeInterval, "30");
  file.Header()->SetTimeStamp(45000);
  // AddCalculatedFields removes Density Anomaly and puts Date/Time first; it returns true because
  // it changed the columns.
  EXPECT_TRUE(file.AddCalculatedFields());
  EXPECT_LT(file.Columns()->IndexOfName("Density Anomaly"), 0);
  ASSERT_EQ(file.Columns()->GetItemName(0), "Date/Time");
  // Date/Time is built from the header: the time stamp 45000 plus row 2 times 30 s, that is 60 s,
  // which is 60/86400 of a day.
  EXPECT_NEAR(file.GetValue(0, 2), 45000 + 60 / 86400.0, 1e-9);
}

TEST(DataFile, SetColumnsDropsDuplicatesAndUnitsColumns) {
  TksColumns source;
  for (const char *t : {"A", "B", "A", "Speed Units"})
    source.Add(t);
  TksFile file;
  file.SetColumns(&source);
  // Of the two "A" columns only one is kept, and it sits after B, in the place of the second; the
  // "Speed Units" column is dropped and Date/Time is put in front.
  EXPECT_EQ(file.GetColumnNames(), "Date/Time,B,A"); // the time axis is always added
}

TEST(DataFile, HeadingLineMakesColumns) {
  TksFile file;
  // The quoted first field is split at ";" into title and units, "Calc. Depth" becomes a
  // calculated "Depth", and "SD" after Temperature becomes Temperature's standard-deviation
  // column.
  file.SetColumnNames("\"Temp [C];degC\",Calc. Depth,Temperature,SD");
  ASSERT_EQ(file.Columns()->Count(), 4);
  EXPECT_EQ(file.Columns()->Items(0)->Title(), "Temp [C]");
  EXPECT_EQ(file.Columns()->Items(0)->Units(), "degC");
  EXPECT_EQ(file.Columns()->Items(1)->Title(), "Depth");
  EXPECT_TRUE(file.Columns()->Items(1)->Calculated());
  // The title is compared without regard to case, so only the wording "Temperature StdDev" is
  // checked.
  EXPECT_TRUE(SameText(file.Columns()->Items(3)->Title(), "Temperature StdDev"))
      << file.Columns()->Items(3)->Title().toStdString();

  // A tab also separates titles, and a "Depth" given in dBar becomes "Pressure".
  file.SetColumnNames("Time\tDepth;dBar");
  EXPECT_EQ(file.Columns()->Items(1)->Title(), "Pressure");
  // SetUnitsLine assigns units to the columns in order, and the third field, which has no column,
  // is ignored.
  file.SetUnitsLine("s,dbar,extra");
  EXPECT_EQ(file.Columns()->Items(0)->Units(), "s");
  EXPECT_EQ(file.Columns()->Items(1)->Units(), "dbar");

  // Units of a column that is not there are kept in the header.
  file.SetColumnUnits("Salinity", "PSU");
  EXPECT_EQ(file.GetColumnUnits("Salinity"), "PSU");
  // The "PSU" stored in the header goes to the Salinity column once SetColumnNameList creates it.
  file.SetColumnNameList({"Salinity", "", "Salinity Maximum"});
  EXPECT_EQ(file.Columns()->Items(0)->Units(), "PSU");
  // ShareColumnUnits with other units leaves the "PSU" that the base column already has.
  file.ShareColumnUnits("Salinity", "psu");
  EXPECT_EQ(file.Columns()->Items(1)->Units(), "PSU"); // the base column's own units win
}

TEST(DataFile, TextIntoCells) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = u'.';
  FormatSettings().DateSeparator = u'/';
  FormatSettings().TimeSeparator = u':';
  TksFile file;
  // Each of the first three columns is reset to ntUnknown, so its first text decides its type.
  TksColumn *a = file.AddColumn("A", ntUnknown);
  a->SetDataType(ntUnknown);
  TksColumn *b = file.AddColumn("B", ntFloat);
  b->SetDataType(ntUnknown);
  TksColumn *when = file.AddColumn("Stamp", ntUnknown);
  when->SetDataType(ntUnknown);
  TksColumn *hour = file.AddColumn("H", ntHour);
  // The number is read from " 12.5 m " despite the padding and trailing unit, and column A becomes
  // ntFloat.
  file.SetText(0, 0, " 12.5 m ");
  // Text that is not a number stores Missing and turns column B into a string column, even though
  // B was created as ntFloat.
  file.SetText(1, 0, "north");
  file.SetText(2, 0, "05/03/2024 14:07:09");
  // The hour column first holds 5 March 2024, and the text "7" then sets 7 hours on that date
  // while the column stays ntHour.
  file.SetValue(3, 0, EncodeDate(2024, 3, 5));
  file.SetText(3, 0, "7");
  // A text for column 9, which does not exist, is ignored, so the row still has four cells and
  // three tabs.
  file.SetText(9, 0, "1");
  // The settings are restored before the checks, so a failed check cannot leave these separators
  // in place for other tests.
  FormatSettings() = saved;
  EXPECT_EQ(file.GetValue(0, 0), 12.5);
  EXPECT_EQ(a->DataType(), ntFloat);
  EXPECT_EQ(file.GetValue(1, 0), Missing);
  EXPECT_EQ(b->DataType(), ntString);
  EXPECT_EQ(when->DataType(), ntDateTime);
  EXPECT_NEAR(file.GetValue(2, 0), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0), 1e-9);
  EXPECT_NEAR(file.GetValue(3, 0), EncodeDate(2024, 3, 5) + 7 / 24.0, 1e-9);
  EXPECT_EQ(hour->DataType(), ntHour);
  EXPECT_EQ(file.GetRow(0).count(u'\t'), 3);
}

// Number cells take the quick way in and out: the same values and texts as the full reading
// (ExtractNumber) and the display text (Formatted), for both decimal separators.
TEST(DataFile, NumberCellsReadAndWriteAsTheFullConversions) {
  const TFormatSettings saved = FormatSettings();
  // The fixed seed makes every run generate the same texts and values, so a failure can be
  // repeated.
  std::mt19937_64 rng(7);
  for (QChar decimal : {u'.', u','}) {
    SCOPED_TRACE(QString(decimal).toStdString());
    FormatSettings().DecimalSeparator = decimal;
    std::vector<QString> texts = {"0",
                                  "-0",
                                  "-0.000",
                                  "+5",
                                  "5.",
                                  ".5",
                                  "-.5",
                                  "1e3",
                                  "12.5 m",
                                  " 7 ",
                                  "--1",
                                  "123456789012345",
                                  "1234567890123456",
                                  "0.000000000000001",
                                  "9.99999999999999",
                                  "1.5.2",
                                  "+",
                                  "-",
                                  "1,5",
                                  "1.5"};
    std::vector<double> values = {0,    -0.0,  0.0005, -0.0005,     2.675,    -2.675,    1e15, 1e17 + 0.5,
                                  1e19, 1e-20, 0.9995, 999999.9995, INFINITY, -INFINITY, NAN,  MissingDouble};
    for (int i = 0; i < 20000; ++i) {
      // digits runs from 0 to 15, and max(1, digits) always writes at least one digit; point runs
      // from 0 to 16, so a point at 0 or at digits or beyond writes no separator.
      const int digits = int(rng() % 16), point = int(rng() % 17);
      QString t = rng() % 3 == 0 ? QStringLiteral("-") : QString();
      for (int k = 0; k < std::max(1, digits); ++k) {
        if (k == point && k > 0) t += decimal;
        t += QChar(u'0' + int(rng() % 10));
      }
      texts.push_back(t);
      // v is a whole number in [-1e12, 1e12) divided by 10 to a power from 0 to 11; the nextafter
      // value just toward zero tests rounding at the last bit.
      const double v = double(int64_t(rng() % 2000000000000) - 1000000000000) / std::pow(10.0, double(rng() % 12));
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
    }
    TksFile file;
    file.AddColumn("Float", ntFloat);
    file.AddColumn("Integer", ntInteger);
    for (size_t i = 0; i < texts.size(); ++i) {
      file.SetText(0, 0, texts[i]);
      QString rest = texts[i].trimmed();
      double expected = MissingDouble;
      // The expected value comes from ExtractNumber on the trimmed text, and Missing when it
      // reports no number.
      if (!ExtractNumber(expected, rest, decimal, QChar())) expected = MissingDouble;
      const double actual = file.GetValue(0, 0);
      // signbit is compared as well because -0.0 == 0.0, so "-0" must keep its sign.
      EXPECT_TRUE(actual == expected && std::signbit(actual) == std::signbit(expected))
          << texts[i].toStdString() << ": " << actual << " for " << expected;
    }
    // A record's text reads back as the values it holds, in both columns.
    for (double v : values) {
      file.SetValue(0, 0, v);
      file.SetValue(1, 0, v);
      const double held = file.GetValue(0, 0);
      const QStringList cells = file.GetRow(0).split(u'\t');
      ASSERT_EQ(cells.size(), 2) << v;
      for (const QString &cell : cells) {
        // Missing, infinite and NaN values are skipped here, because they have no number text to
        // read back.
        if (IsMissing(held) || !std::isfinite(held)) continue;
        // The cell is read with strtod after the decimal separator is turned into a point, so the
        // written text must round-trip to the same double.
        const double back = std::strtod(QString(cell).replace(decimal, u'.').toLatin1().constData(), nullptr);
        EXPECT_EQ(back, held) << v << " written as " << cell.toStdString();
      }
    }
  }
  FormatSettings() = saved;
}

TEST(DataFile, FiltersHideRowsOutsideTheRange) {
  TksFile file;
  TksColumn *depth = file.AddColumn("Depth", ntFloat);
  for (int row = 0; double v : {5.0, 10.0, Missing, 20.0})
    file.SetColumnValue(depth, row++, v);
  EXPECT_FALSE(file.Filtered(0)); // no filters
  TCounter changes;
  file.OnFiltersChange().Add(&changes, TNotifyEvent(&changes, &TCounter::Fired));

  TksFilters filters;
  TksFilter f;
  f.Column = "depth";
  f.Range.Min = 10;
  // The filter's column "depth" matches the file's "Depth" without regard to case.
  filters.Add(f);
  TksFilter absent;
  absent.Column = "Salinity";
  absent.Range.Max = 1;
  // The Salinity filter names a column the file lacks, so SetFilters drops it and keeps only one
  // filter.
  filters.Add(absent);
  file.SetFilters(filters);
  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(file.Filters().Count(), 1); // only columns the file has
  // Only row 0 (5, below the minimum 10) is hidden, and the row with a Missing depth stays
  // visible.
  const bool expected[] = {true, false, false, false};
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(file.Filtered(row), expected[row]) << row;
  // Rows outside 0..3 always count as filtered.
  EXPECT_TRUE(file.Filtered(-1));
  EXPECT_TRUE(file.Filtered(4));

  file.SetFilters(filters); // the same set: no event
  EXPECT_EQ(changes.Count, 1);
  // Editing row 1 to 3 puts it below the minimum, so it is hidden at once without calling
  // SetFilters again.
  file.SetColumnValue(depth, 1, 3); // an edited cell is judged again
  EXPECT_TRUE(file.Filtered(1));
  // An empty set differs from the current one, so the event fires a second time and every row is
  // shown.
  file.SetFilters(TksFilters());
  EXPECT_EQ(changes.Count, 2);
  EXPECT_FALSE(file.Filtered(1));
}

TEST(DataFile, StatisticsAndTheModifiedState) {
  TksFile file;
  TksColumn *x = file.AddColumn("X", ntFloat);
  EXPECT_FALSE(file.Modified());
  for (int row = 0; double v : {1.0, Missing, 3.0, 100.0})
    file.SetColumnValue(x, row++, v);
  EXPECT_TRUE(file.Modified());
  // Of the four rows, three hold values and one is Missing, and the maximum is 100.
  TksColumnStatistics s = file.GetStatistics(0);
  EXPECT_EQ(s.Count, 3);
  EXPECT_EQ(s.Missing, 1);
  EXPECT_EQ(s.Max, 100);
  EXPECT_TRUE(file.Modified()); // reading statistics leaves unsaved changes unsaved

  // SetDataCount(3) leaves out row 3 (100), so the maximum drops to 3 and two values remain.
  file.SetDataCount(3); // rows cut off do not count, though their cells stay
  s = file.GetStatistics(x);
  EXPECT_EQ(s.Count, 2);
  EXPECT_EQ(s.Max, 3);
  // For column 7, which does not exist, all 3 rows count as missing and none as values.
  EXPECT_EQ(file.GetStatistics(7).Count, 0);
  EXPECT_EQ(file.GetStatistics(7).Missing, 3);

  file.SetModified(false);
  EXPECT_FALSE(file.Modified());
  // Writing to a saved file marks it modified again, and the new value 2 shows at once in the
  // statistics as the minimum.
  file.SetValue(0, 0, 2);
  EXPECT_TRUE(file.Modified());
  EXPECT_EQ(file.GetStatistics(0).Min, 2);
}

TEST(DataFile, AssignCopiesCells) {
  TCastFile cast({{100, 10, 40}, {200, 8, 38}});
  cast.File.Header()->SetKey(vhSerialNumber, "77");
  TksFile copy;
  // Assign copies the columns, the header keys and the derived cells; the edit below shows that
  // the copy has its own cells.
  copy.Assign(&cast.File);
  EXPECT_EQ(copy.Columns()->Count(), cast.File.Columns()->Count());
  EXPECT_EQ(copy.Header()->GetKey(vhSerialNumber), "77");
  EXPECT_DOUBLE_EQ(copy.GetValueByName("Salinity", 1), cast.Value("Salinity", 1));
  copy.SetValue(copy.Columns()->IndexOfName("Pressure"), 0, 999);
  EXPECT_EQ(cast.Value("Pressure", 0), 100);
}

TEST(DataFile, ColumnChangesAreAnnounced) {
  TksFile file;
  TCounter changes;
  file.OnColumnsChange().Add(&changes, TNotifyEvent(&changes, &TCounter::Fired));
  file.AddColumn("A", ntFloat);
  file.SetColumnNames("B,C,D");
  // AddColumn fires once, and SetColumnNames fires once for the whole line even though it makes
  // three columns.
  EXPECT_EQ(changes.Count, 2); // one per change, one per heading line
}

TEST(DataFile, GravityOnDemand) {
  TksFile file;
  // Gravity is empty until a latitude is known, and it is then computed whenever the key is read.
  EXPECT_EQ(file.Header()->GetKey(vhGravity), "");
  file.Header()->SetKey(vhLatitude, "45");
  const double g = file.Header()->GetKey(vhGravity).toDouble();
  // At latitude 45 the squared sine is 0.5 and its fourth power 0.25, which are the factors in the
  // expected formula.
  EXPECT_NEAR(g, 9.780318 * (1 + 0.0052788 * 0.5 + 0.0000236 * 0.25), 1e-5);
  file.Header()->SetKey(vhSamplingPeriod, "2 s");
  file.Header()->SetKey(vhAveragePeriod, "4");
  // The time interval is the sampling period times the averaging count: 2 s times 4 gives "8", and
  // the " s" suffix is accepted.
  EXPECT_EQ(file.Header()->GetKey(vhTimeInterval), "8");
}

TEST(DataFiles, ProjectList) {
  TksFiles files;
  TksFile *a = files.Add("/data/a.ksd");
  // Adding a null file still takes index 1 and gives an entry with an empty name.
  EXPECT_EQ(files.Add(static_cast<TksFile *>(nullptr)), 1);
  EXPECT_EQ(files.Count(), 2);
  // Names are matched without regard to case, and Items past the end returns nullptr.
  EXPECT_EQ(files.IndexOfName("/DATA/A.KSD"), 0);
  EXPECT_EQ(files.GetItemName(1), "");
  EXPECT_EQ(files.Items(0), a);
  EXPECT_EQ(files.Items(5), nullptr);
  EXPECT_EQ(a->FileDate(), 0);
  // Deleting the object held at index 1 removes that entry from the list.
  delete files.Items(1); // a freed file leaves the list
  EXPECT_EQ(files.Count(), 1);
}
