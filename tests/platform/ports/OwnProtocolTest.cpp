// The data packets the maker's protocols share: capture, consumption, discard, end strings and
// time-outs counted from enabling.
#include "OwnProtocol.h"
#include "TestSupport.h"

namespace {
struct TLog {
  QStringList Events;
  std::function<void(const QByteArray &)> Got(const char *Name) {
    return [this, Name](const QByteArray &d) {
      Events << QString::fromLatin1(Name) + ':' + QString::fromLatin1(d.toHex());
    };
  }
  std::function<void()> Late(const char *Name) {
    return [this, Name] { Events << QString::fromLatin1(Name) + QStringLiteral(":timeout"); };
  }
};
} // namespace

TEST(DataPackets, CaptureConsumeAndDiscard) {
  TLog log;
  TDataPackets packets;
  TDataPacket ctrl;
  ctrl.Size = 1;
  ctrl.OnPacket = log.Got("ctrl");
  const int c = packets.Add(ctrl);
  TDataPacket block;
  block.Size = 4;
  block.OnPacket = log.Got("block");
  const int b = packets.Add(block);
  // the control byte's handler enables the block, which takes the rest of the same chunk
  packets[c].OnPacket = [&](const QByteArray &d) {
    log.Got("ctrl")(d);
    packets.Enable(b, 0);
  };
  packets.Enable(c, 0);
  packets.Feed(QByteArray("\x01"
                          "abcd"
                          "zz",
                          7),
               10);
  EXPECT_EQ(log.Events, (QStringList{"ctrl:01", "block:61626364"})); // "zz": nobody waits, dropped
  EXPECT_FALSE(packets[c].Enabled);
  EXPECT_FALSE(packets[b].Enabled);
}

TEST(DataPackets, StartStringsEndStringsAndTimeOuts) {
  TLog log;
  TDataPackets packets;
  TDataPacket marker;
  marker.Start = "Logger";
  marker.End = "\r\n";
  marker.OnPacket = log.Got("marker");
  const int m = packets.Add(marker);
  TDataPacket line;
  line.End = "\r\n";
  line.IncludeEnd = false;
  line.TimeoutMs = 5000;
  line.AutoEnable = true;
  line.OnPacket = log.Got("line");
  line.OnTimeout = log.Late("line");
  const int l = packets.Add(line);

  packets.Enable(m, 0);
  packets.Feed("xxLog", 1);
  packets.Feed("ger 1\r", 2); // the start string split across chunks, junk before it dropped
  packets.Feed("\ntail", 3);
  EXPECT_EQ(log.Events, QStringList{"marker:4c6f6767657220310d0a"});

  log.Events.clear();
  packets.Enable(l, 1000); // the time-out runs from here, not from the first byte
  packets.Tick(5999);
  EXPECT_TRUE(log.Events.isEmpty());
  packets.Feed("12\r\n3", 6000); // end excluded; auto-enable catches the rest
  EXPECT_EQ(log.Events, QStringList{"line:3132"});
  packets.Tick(10999);
  EXPECT_EQ(log.Events.size(), 1);
  packets.Tick(11000);
  EXPECT_EQ(log.Events, (QStringList{"line:3132", "line:timeout"}));
  EXPECT_FALSE(packets[l].Enabled);
  packets.Feed("45\r\n", 11001); // disabled: dropped
  EXPECT_EQ(log.Events.size(), 2);
}
