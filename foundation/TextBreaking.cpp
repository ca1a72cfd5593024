/*
 * Both functions measure text with the current port's running widths, where entry i covers the
 * characters up to and including i, and cut at the first or last place that fits. Without a device
 * context neither changes its arguments.
 */
#include <vector>

#include "SystemInfo.h"
#include "XPort.h"

int16_t StyledLineBreak(char* text, int32_t length, int32_t, int32_t, int32_t, Fixed* width,
                        int32_t* offset) {
  XPort* port = WinGetPort();
  if (port->GetDeviceContext() == nullptr || length <= 0) return 2;
  int32_t available = *width / 65536;
  std::vector<int32_t> widths(size_t(length), 0);
  port->PrefixWidths(text, length, widths.data());
  int32_t lastSpace = -1;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == ' ') lastSpace = i;
    // A space is noted before its width is tested, so one that itself overflows still ends the
    // line. At 10 a character, "ab cd" in 25 breaks at offset 3 with width 30.
    if (widths[size_t(i)] <= available) continue;
    if (i == 0) return 2;  // not even one character fits
    if (lastSpace < 0) {
      *offset = i;
      *width = Fixed(uint32_t(widths[size_t(i) - 1]) << 16);
      return 1;
    }
    *offset = lastSpace + 1;
    *width = Fixed(uint32_t(widths[size_t(lastSpace)]) << 16);
    return 0;
  }
  return 2;
}

int16_t TruncString(int16_t width, unsigned char* s, int16_t) {
  XPort* port = WinGetPort();
  int16_t length = s[0];
  if (port->GetDeviceContext() == nullptr) return length;
  if (port->StringWidth(s) <= width) return length;
  int32_t dots = port->TextWidth("...", 0, 3);
  // Entry 0 stays 0 for the empty start, so entry k is the width of k characters. With 10 a
  // character, dots of 12 and a width of 50, three are kept (42), as four would need 52.
  std::vector<int32_t> widths(size_t(length) + 1, 0);
  port->PrefixWidths(reinterpret_cast<const char*>(s + 1), length, widths.data() + 1);
  // The longest start, possibly empty, that leaves room for the dots.
  int16_t kept = length;
  while (kept > 0 && widths[size_t(kept)] + dots >= width) --kept;
  // The dots are written even when they alone are too wide. The result can be two characters
  // longer than the string was, so the buffer needs that room; the cap keeps the length within its
  // byte.
  for (int k = 0; k < 3 && kept < 255; ++k) s[++kept] = '.';
  s[0] = uint8_t(kept);
  return kept;
}
