/*
 * Packs an effect's settings stream with a header and thumbnails into a file, and renders such a
 * file back into frames with the engine. Rendering comes down to RenderBetween, which reads the
 * file into a fresh host and draws one frame for each part that a callable picks from the total;
 * Render gives it the sample pictures. A file is made in two passes: first without thumbnails,
 * then again with the frames rendered from that first form. Building and rendering report failure
 * as an empty result with the reason in `error`, while the two functions that write folders
 * collect messages and go on to the next effect.
 */
#include "PreparedEffectFile.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "EffectBuilder.h"
#include "EffectContext.h"
#include "LException.h"
#include "LibraryHost.h"
#include "MemoryMgr.h"
#include "PngFile.h"
#include "SamplePictures.h"
#include "UMemoryMgr.h"

namespace PreparedEffectFile {

namespace {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Highest byte first: 300 goes out as 0, 0, 1, 44.
void Put32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// The head of a message about an effect: "FILE:LINE: "NAME": ".
std::string Where(const EffectScript::Effect& e) {
  return e.file + ":" + std::to_string(e.line) + ": \"" + e.name + "\": ";
}

// Where the library keeps an effect's file: <folder>\<category>\<name>.vkx.
std::string EffectPath(const std::string& folder, const EffectScript::Effect& e) {
  return folder + "\\" + e.category + "\\" + e.name + ".vkx";
}

// Joins the numbers with commas, so alerts 3 and 7 end the message as "3, 7". The callers check
// first that the list is not empty.
std::string AlertText(const std::vector<int16_t>& alerts) {
  std::string s;
  for (int16_t a : alerts) s += (s.empty() ? "" : ", ") + std::to_string(a);
  return "the engine posted alert " + s;
}

// The pointers are only borrowed from `frames` for the call; FileBytes copies the pixels out.
Bytes WithThumbnails(const EffectScript::Effect& e, const Bytes& settings,
                     const std::vector<std::unique_ptr<PixWorld>>& frames) {
  std::vector<const PixWorld*> thumbs;
  for (const auto& f : frames) thumbs.push_back(f.get());
  return FileBytes(e.description, e.duration, thumbs, settings);
}

}  // namespace

Bytes FileBytes(const std::string& description, int32_t duration, const std::vector<const PixWorld*>& thumbnails,
                const Bytes& settings, int16_t version, uint32_t magic) {
  Bytes b;
  Put16(b, uint16_t(version));
  Put32(b, magic);
  // The length has one byte in the file, so a longer description is cut to its first 255 bytes.
  const size_t length = description.size() < 255 ? description.size() : 255;
  b.push_back(uint8_t(length));
  b.insert(b.end(), description.begin(), description.begin() + ptrdiff_t(length));
  Put32(b, uint32_t(duration));
  Put32(b, uint32_t(thumbnails.size()));
  for (const PixWorld* t : thumbnails) {
    // The size comes from each picture's own box, so thumbnails of different sizes can stand in
    // one file. One of 82 x 62 takes 4 bytes of size and 82 * 62 * 4 = 20336 bytes of pixels.
    const ShortRect box = t->Box();
    const int width = box.right - box.left, height = box.bottom - box.top;
    Put16(b, uint16_t(width));
    Put16(b, uint16_t(height));
    for (int v = 0; v < height; ++v) {
      const Pix32* row = t->RowAddress(v);
      for (int h = 0; h < width; ++h) Put32(b, row[h].Value());
    }
  }
  // No length is written for the settings: they run to the end of the file, so nothing may be
  // added after them.
  b.insert(b.end(), settings.begin(), settings.end());
  return b;
}

int32_t HeaderDuration(const Bytes& file) {
  // Seven bytes come before the description's text: 2 of version, 4 of magic and the length byte
  // at index 6. Neither version nor magic is checked here.
  if (file.size() < 7) return 0;
  // With a description of 10 bytes the duration stands at 17 to 20, and the file must have at
  // least 21 bytes.
  const size_t at = 7 + size_t(file[6]);
  if (file.size() < at + 4) return 0;
  // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 128 or more
  // would be shifted into the sign.
  return int32_t(uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 |
                 uint32_t(file[at + 3]));
}

namespace {

// The frames of the parts that `partsOf` gives for the effect's total once
// its settings have read, between the two pictures, at their size. The
// total is `total` frames, or with 0 the duration the file's header gives.
template <typename PartsOf>
std::vector<std::unique_ptr<PixWorld>> RenderBetween(const Bytes& file, int32_t total, PartsOf partsOf,
                                                     const PixWorld& first, const PixWorld& second,
                                                     std::string& error) {
  std::vector<std::unique_ptr<PixWorld>> frames;
  // The header must give a duration even when the caller sets a total of its own.
  const int32_t duration = HeaderDuration(file);
  if (duration <= 0) {
    error = "the file's header gives no duration";
    return frames;
  }
  // A world that cannot have its pixels throws, as the engine does when it
  // runs short: every step is inside.
  try {
    // The first picture alone sets the frame's size, so the second must have the same one.
    const int16_t width = first.Width(), height = first.Height();
    LibraryHost host;
    if (!host.SetFrameSize(width, height)) {
      error = "no memory for the frame";
      return frames;
    }
    host.SetSources(first, second);
    // The total decides what a part number means: part 6 is halfway through a total of 12, but a
    // fifth of the way through a duration of 30.
    host.InitTotal(total > 0 ? total : duration);
    host.InitPart(0);
    // A handle whose block could not be had is empty, not null; it goes
    // whichever way the rendering ends.
    const Handle h = NewHandle(int32_t(file.size()));
    const StHandleDisposer disposer(h);
    if (h == nullptr || *h == nullptr) {
      error = "no memory for the file";
      return frames;
    }
    // The whole file goes into the handle, header and thumbnails included, and the context reads
    // it from there.
    std::memcpy(*h, file.data(), file.size());
    EffectContext context(&host, false);
    const OSErr err = context.ReadSettings(h);
    // An alert fails the read even when the call answers noErr. If there are both, the message
    // gives the error code.
    if (err != noErr || !host.Alerts().empty()) {
      error = err != noErr ? "the settings do not read back (error " + std::to_string(err) + ")"
                           : AlertText(host.Alerts());
      return frames;
    }
    // The parts are asked for once, after the settings have read, and the frames come back in the
    // same order.
    for (const int32_t part : partsOf(host.GetTotal())) {
      host.SetPart(part, 0);
      context.DoEffect(1);
      // Checked after each part, so the first alert ends the run. The frames already drawn are
      // dropped, because callers take an empty result as the sign of failure and must not get a
      // partial one.
      if (!host.Alerts().empty()) {
        error = AlertText(host.Alerts());
        frames.clear();
        return frames;
      }
      // The picture is copied out because the host ends with this function and draws the next part
      // before that. ShortRect takes top, left, bottom, right, hence height before width.
      auto out = std::make_unique<PixWorld>(ShortRect{0, 0, height, width});
      const PixWorld& drawn = host.GetDestFrame();
      // Copied row by row through RowAddress, 4 bytes a pixel, so nothing depends on how either
      // world spaces its rows.
      for (int v = 0; v < height; ++v) std::memcpy(out->RowAddress(v), drawn.RowAddress(v), size_t(width) * 4);
      out->SetAlpha(255);
      frames.push_back(std::move(out));
    }
  } catch (const LException& e) {
    error = "the engine failed (error " + std::to_string(e.GetErrorCode()) + ")";
    frames.clear();
  }
  return frames;
}

// The same between the sample pictures at width x height.
template <typename PartsOf>
std::vector<std::unique_ptr<PixWorld>> Render(const Bytes& file, int32_t total, PartsOf partsOf, int16_t width,
                                              int16_t height, std::string& error) {
  // Checked here as well as in RenderBetween, so that a file without a duration fails before any
  // picture is painted.
  if (HeaderDuration(file) <= 0) {
    error = "the file's header gives no duration";
    return {};
  }
  // The two sample worlds are made outside RenderBetween's own try, so a failure to get their
  // pixels has to be caught here.
  try {
    const ShortRect box{0, 0, height, width};
    PixWorld first(box), second(box);
    SamplePictures::PaintFirst(first);
    SamplePictures::PaintSecond(second);
    return RenderBetween(file, total, partsOf, first, second, error);
  } catch (const LException& e) {
    error = "the engine failed (error " + std::to_string(e.GetErrorCode()) + ")";
    return {};
  }
}

}  // namespace

std::vector<std::unique_ptr<PixWorld>> RenderFrames(const Bytes& file, int32_t count, int16_t width,
                                                     int16_t height, std::string& error) {
  // A count below 1 is taken as 1, and a single frame shows the middle of the effect: part 15 of
  // 30.
  const int32_t n = count < 1 ? 1 : count;
  auto evenly = [n](int32_t total) {
    std::vector<int32_t> parts;
    // Both ends are included, with the parts between rounded to the nearest: 4 frames of a total
    // of 30 give 0, 10, 20 and 30, and 3 frames of 25 give 0, 13 and 25. The product is 64-bit so
    // that a long total cannot overflow it, and the case of one frame stands apart because n - 1
    // would be a zero divisor.
    for (int32_t i = 0; i < n; ++i)
      parts.push_back(n == 1 ? total / 2 : int32_t((int64_t(total) * i + (n - 1) / 2) / (n - 1)));
    return parts;
  };
  return Render(file, 0, evenly, width, height, error);
}

std::vector<std::unique_ptr<PixWorld>> RenderParts(const Bytes& file, const std::vector<int32_t>& parts,
                                                    int16_t width, int16_t height, std::string& error) {
  // The total is ignored and the parts are used as given, without a range check. An empty list
  // gives no frames and leaves `error` untouched. Capturing by reference is enough, as the
  // callable is used only during the call.
  return Render(file, 0, [&parts](int32_t) { return parts; }, width, height, error);
}

std::vector<std::unique_ptr<PixWorld>> RenderPartsBetween(const Bytes& file, const std::vector<int32_t>& parts,
                                                           const PixWorld& first, const PixWorld& second,
                                                           std::string& error) {
  return RenderBetween(file, 0, [&parts](int32_t) { return parts; }, first, second, error);
}

namespace {

// Parts 0 to frames - 1 of a total of `frames`.
struct EachFrame {
  int32_t frames;
  // The argument is ignored because both users pass the same number as the total.
  std::vector<int32_t> operator()(int32_t) const {
    std::vector<int32_t> parts;
    for (int32_t n = 0; n < frames; ++n) parts.push_back(n);
    return parts;
  }
};

}  // namespace

std::vector<std::unique_ptr<PixWorld>> TransitionFrames(const Bytes& file, int32_t frames, int16_t width,
                                                         int16_t height, std::string& error) {
  const int32_t n = frames < 1 ? 1 : frames;
  // The count is both the total and the number of parts: 12 frames are parts 0 to 11 of 12. The
  // end, part 12, is not drawn, unlike in RenderFrames, whose last frame is the total itself.
  return Render(file, n, EachFrame{n}, width, height, error);
}

std::vector<std::unique_ptr<PixWorld>> TransitionFramesBetween(const Bytes& file, int32_t frames,
                                                                const PixWorld& first, const PixWorld& second,
                                                                std::string& error) {
  const int32_t n = frames < 1 ? 1 : frames;
  return RenderBetween(file, n, EachFrame{n}, first, second, error);
}

Bytes BuiltSettings(const EffectScript::Effect& effect, int16_t width, int16_t height, std::string& error) {
  LibraryHost host;
  if (!host.SetFrameSize(width, height)) {
    error = "no memory for the frame";
    return Bytes();
  }
  const Bytes settings = EffectBuilder::Settings(host, effect, error);
  if (settings.empty()) return Bytes();
  // A stream built while an alert was posted is thrown away, even though it is not empty.
  if (!host.Alerts().empty()) {
    error = AlertText(host.Alerts());
    return Bytes();
  }
  return settings;
}

Bytes EffectFile(const EffectScript::Effect& effect, std::string& error) {
  const Bytes settings = BuiltSettings(effect, kThumbWidth, kThumbHeight, error);
  if (settings.empty()) return Bytes();
  // A file with no thumbnails is enough to render from, since only the duration and the settings
  // are needed. The same settings then go into the final file.
  const auto frames = RenderFrames(FileBytes(effect.description, effect.duration, {}, settings),
                                   effect.thumbnails, kThumbWidth, kThumbHeight, error);
  if (frames.empty()) return Bytes();
  return WithThumbnails(effect, settings, frames);
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  // A write can succeed and still be short, so the count is compared too. With no bytes there is
  // nothing to write, and the newly created empty file is the result.
  const bool ok = bytes.empty() || (WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) &&
                                    done == DWORD(bytes.size()));
  // CloseHandle stands first so that the handle is closed even when the write failed. A file
  // written in part stays on the disk; WriteLibrary deletes it itself.
  return CloseHandle(f) && ok;
}

bool ReadFileBytes(const std::string& path, Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // The limit is tested before the resize and also keeps the size within the DWORD that ReadFile
  // takes.
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart < (int64_t(1) << 30);
  if (ok) {
    // A refused allocation is no bytes read, and the file is closed all the same.
    try {
      bytes.resize(size_t(size.QuadPart));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) {
    DWORD done = 0;
    // Fewer bytes than the size asked for count as failure. `bytes` has been resized by then, so
    // its content means something only when the answer is true.
    ok = bytes.empty() || (ReadFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == DWORD(bytes.size()));
  }
  CloseHandle(f);
  return ok;
}

bool WriteLibrary(const std::string& folder, const std::vector<EffectScript::Effect>& effects,
                  std::vector<std::string>& errors) {
  // The list may already hold messages from earlier work; only those added from here on make the
  // answer false.
  const size_t before = errors.size();
  // The result is not looked at: the folder may well exist, and if it cannot be made, making the
  // category folder inside it fails and is reported for each effect.
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const EffectScript::Effect& e : effects) {
    // Declared outside the try so that the handler can still delete the file.
    std::string path;
    try {
      const std::string where = Where(e);
      const std::string category = folder + "\\" + e.category;
      if (!CreateDirectoryA(category.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        errors.push_back(where + "cannot make the folder " + category);
        continue;
      }
      path = EffectPath(folder, e);
      // An effect that is not written whole leaves no file: neither one of its
      // settings alone nor one of an earlier run.
      auto fail = [&](const std::string& why) {
        // If there is no memory to record the message, the exception goes to the handler below,
        // which deletes the file instead.
        errors.push_back(where + why);
        DeleteFileA(path.c_str());
      };
      std::string error;
      const Bytes settings = BuiltSettings(e, kThumbWidth, kThumbHeight, error);
      if (settings.empty()) {
        fail(error);
        continue;
      }
      if (!WriteFileBytes(path, FileBytes(e.description, e.duration, {}, settings))) {
        fail("cannot write " + path);
        continue;
      }
      // The thumbnails show the effect as the file holds it.
      Bytes stored;
      if (!ReadFileBytes(path, stored)) {
        fail("cannot read back " + path);
        continue;
      }
      // Rendered from the bytes read back, not from `settings` in memory, so a file that does not
      // read properly fails here.
      const auto frames = RenderFrames(stored, e.thumbnails, kThumbWidth, kThumbHeight, error);
      if (frames.empty()) {
        fail(error);
        continue;
      }
      // The second write replaces the whole file, because the thumbnails stand before the settings
      // and cannot be appended.
      if (!WriteFileBytes(path, WithThumbnails(e, settings, frames))) fail("cannot write " + path);
    } catch (const std::bad_alloc&) {
      // A refused allocation of the tool's own: the effect has no file.
      if (path.empty()) path = EffectPath(folder, e);
      DeleteFileA(path.c_str());
      errors.push_back(Where(e) + "no memory");
    }
  }
  return errors.size() == before;
}

bool WriteSheets(const std::string& folder, int16_t width, int16_t height, int32_t count,
                 const std::vector<EffectScript::Effect>& effects, std::vector<std::string>& errors) {
  const size_t before = errors.size();
  CreateDirectoryA(folder.c_str(), nullptr);
  // A count below 4 narrows the sheet to that many columns. The count must be at least 1, since
  // the columns are a divisor on the next line.
  const int columns = count < 4 ? count : 4, gap = 4;
  // Rounded up, so that a last row that is not full has its place: 10 frames make 3 rows of 4
  // columns.
  const int rows = (count + columns - 1) / columns;
  for (const EffectScript::Effect& e : effects) {
    try {
      const std::string where = Where(e);
      std::string error;
      const Bytes file = EffectFile(e, error);
      std::vector<std::unique_ptr<PixWorld>> frames;
      // Skipped when the file could not be built, so `error` keeps that reason and the one check
      // below covers both failures.
      if (!file.empty()) frames = TransitionFrames(file, count, width, height, error);
      if (frames.empty()) {
        errors.push_back(where + error);
        continue;
      }
      const std::string path = folder + "\\" + e.name + ".png";
      try {
        // A sheet without its pixels throws.
        PixWorld sheet(ShortRect{0, 0, int16_t(rows * (height + gap) + gap), int16_t(columns * (width + gap) + gap)});
        // The dark grey shows in the gaps and in the unused places of the last row.
        sheet.Fill(sheet.Box(), Pix32(255, 48, 48, 48));
        for (size_t i = 0; i < frames.size(); ++i) {
          // Each cell is a frame and one gap, after a first gap at the edge. With frames of 82 x
          // 62 in 4 columns, frame 5 is in the second row and second column, at top 4 + 66 = 70
          // and left 4 + 86 = 90.
          const int top = gap + int(i) / columns * (height + gap), left = gap + int(i) % columns * (width + gap);
          for (int v = 0; v < height; ++v) {
            const Pix32* s = frames[i]->RowAddress(v);
            Pix32* d = sheet.RowAddress(top + v) + left;
            for (int h = 0; h < width; ++h) d[h] = s[h];
          }
        }
        if (!PngFile::Write(path, sheet)) errors.push_back(where + "cannot write " + path);
      } catch (const LException& x) {
        errors.push_back(where + "no sheet (error " + std::to_string(x.GetErrorCode()) + ")");
      }
    } catch (const std::bad_alloc&) {
      // A refused allocation of the tool's own is the effect's failure.
      errors.push_back(Where(e) + "no memory");
    }
  }
  return errors.size() == before;
}

}  // namespace PreparedEffectFile
