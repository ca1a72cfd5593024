/*
 * Writes a picture as an uncompressed 24-bit PNG, dropping alpha. Write gathers the pixel rows,
 * wraps them in a zlib stream, frames that in chunks and hands over the finished bytes in one
 * call, so the whole file is held in memory.
 */
#include "PngFile.h"

#include <cstdint>
#include <vector>

#include "PreparedEffectFile.h"

namespace PngFile {

namespace {

typedef std::vector<uint8_t> Bytes;

// Returns the running CRC-32 without its final inversion, which Chunk applies. The table is built
// on the first call.
uint32_t Crc(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void Put32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// The length counts the data alone but the CRC covers the type as well, so start is taken after
// the length is written.
void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

bool Write(const std::string& path, const PixWorld& world) {
  const ShortRect box = world.Box();
  const int width = box.right - box.left, height = box.bottom - box.top;
  if (width <= 0 || height <= 0) return false;
  // The rows, each after its filter byte (0: none).
  Bytes raw;
  raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
  for (int v = 0; v < height; ++v) {
    raw.push_back(0);
    const Pix32* row = world.RowAddress(v);
    for (int h = 0; h < width; ++h) {
      raw.push_back(row[h].red);
      raw.push_back(row[h].green);
      raw.push_back(row[h].blue);
    }
  }
  // A zlib stream of stored blocks.
  Bytes z = {0x78, 0x01};
  // Adler-32 of the uncompressed bytes, which closes the zlib stream.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the last
  // flagged 1. The length goes low byte first, then its complement.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
    if (raw.empty()) break;
  }
  Put32(z, b << 16 | a);
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  Put32(header, uint32_t(width));
  Put32(header, uint32_t(height));
  // 8 bits a channel, colour type 2 (RGB), no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(file, "IHDR", header);
  Chunk(file, "IDAT", z);
  Chunk(file, "IEND", Bytes());
  return PreparedEffectFile::WriteFileBytes(path, file);
}

}  // namespace PngFile
