#pragma once
// The ASCII control characters the transfer protocols frame their blocks with.
namespace Ascii {
inline constexpr char SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, LF = 0x0A, CR = 0x0D,
                      NAK = 0x15, CAN = 0x18, SUB = 0x1A;
} // namespace Ascii
