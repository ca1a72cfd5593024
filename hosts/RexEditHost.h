// The transition plug-in adapter: RexEdit calls the program through its one
// export with a command number and a pointer to the command's data. Set-up
// and render requests carry a transition record with the host's window, its
// image-load hook, the aspect values, the duration, the frame to render and
// three frame buffers (two sources and the destination). The adapter presents
// them as an editor host: 'YUY2' buffers are converted to images and back,
// 'RGBQ' buffers are used in place, and a frame whose destination holds
// fields is rendered as two field passes. A field pass converts only its
// field's rows of a 'YUY2' buffer, into an image of one field that the next
// pass uses again: a call holds half the memory a frame would take.
//
// Between calls only the current effect's settings survive, in
// RexEditHost::sSettings; the host stores them in its project as a user-data
// block (big-endian): int32 block size (65536 written), int32 version 1,
// int32 n, then the n bytes of the settings stream. A host that renders
// transitions side by side gives each thread's effect before that thread's
// frames, so the settings are kept for each thread that gave some.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "EditorHost.h"
#include "MacTypes.h"
#include "XThreadActivity.h"

// The host asks for frame `time` of source n (0 or 1) into the buffer.
struct RexBitmap;
typedef int32_t(__stdcall* RexLoadImageHook)(int32_t n, int32_t time, RexBitmap* bitmap);

// One frame buffer of the host. On a 32-bit host the fields lie at the
// offsets the host uses; the 64-bit form keeps their order.
struct RexBitmap {
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  int32_t bitsPerPixel;  // the adapter writes 32
  void* pixels;          // the first byte of the top row
  int32_t reserved;      // the adapter writes 0
  uint32_t format;       // kRexYUY2 or kRexRGBQ: first character in the lowest byte
  int32_t fieldType;     // 0 whole frames, 1 or 2: that field first
};

// The transition record of set-up and render requests.
struct RexTransition {
  HWND window;
  RexLoadImageHook loadImage;  // null: the host cannot supply frames on request
  int32_t unused[5];
  int32_t aspectA;
  int32_t aspectB;
  int32_t duration;  // frames
  int32_t frame;     // the frame to render, from 0
  RexBitmap* first;
  RexBitmap* second;
  RexBitmap* destination;
};

constexpr uint32_t kRexYUY2 = 'Y' | 'U' << 8 | 'Y' << 16 | uint32_t('2') << 24;
constexpr uint32_t kRexRGBQ = 'R' | 'G' << 8 | 'B' << 16 | uint32_t('Q') << 24;

#if !defined(_WIN64)
static_assert(offsetof(RexBitmap, pixels) == 0x10 && offsetof(RexBitmap, format) == 0x18 &&
                  offsetof(RexBitmap, fieldType) == 0x1C,
              "the host's frame buffer layout");
static_assert(offsetof(RexTransition, loadImage) == 0x04 && offsetof(RexTransition, aspectA) == 0x1C &&
                  offsetof(RexTransition, frame) == 0x28 && offsetof(RexTransition, first) == 0x2C &&
                  offsetof(RexTransition, destination) == 0x34,
              "the host's transition record layout");
#endif

class RexEditHost : public EditorHost {
 public:
  typedef uint8_t ModeType;
  enum : ModeType { kModeSetUp = 0, kModeExecute = 1 };

  // The current effect's settings stream, kept between calls. A thread
  // that imported settings (command 12) keeps its own for as long as it
  // lives: its renders, set-ups and exports use them whatever other threads
  // import meanwhile. A thread that imported none uses the settings imported
  // last, by any thread, or those a call put in their place (as a host
  // calling from one thread always does). Nothing is allocated for the
  // table: up to kThreads threads keep their own settings at once.
  //
  // A thread finds its entry through a token it keeps in thread-local
  // storage, given when the entry was made for it: a render, set-up or
  // export makes no call on a kernel object, and a thread that the system
  // gives the id of one that ended has no token, so it never finds that
  // thread's entry. Each of them counts as the entry's use. Only a thread's
  // first import costs kernel calls: a handle on the thread is opened (it
  // signals when the thread ends), and when the table is full, one wait
  // over the entries' handles tells whether a thread has ended. An entry
  // whose thread has ended is taken before any live thread's; else the one
  // used least lately, never the one imported into last (its thread then
  // uses the last imported settings again). Every call runs under the
  // export's lock, one at a time.
  class Settings {
   public:
    // The entries one wait can ask about, and the one taken when none of
    // them has ended, which need not be asked about.
    static constexpr int kThreads = MAXIMUM_WAIT_OBJECTS + 1;

    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The calling thread's settings: its own, else the last imported.
    Handle& GetHandle();
    // Where a set-up of the calling thread writes its effect back: the
    // thread's own settings, else the settings of no thread in particular
    // (never another thread's own, even when they are the last imported).
    Handle& GetWriteHandle();
    // A set-up wrote its effect into GetWriteHandle's holder: the settings
    // of no thread in particular it wrote become the last ones.
    void WrittenBack();
    // Writes the block into the host's buffer of 65536 bytes (nothing for a
    // null buffer). A block that does not fit shows the memory alert and
    // gets the size value 0.
    void ExportUserData(void* buffer);
    // Replaces the calling thread's settings with those of the block (and
    // makes them the last imported). At most 65536 bytes of the block are
    // read. No block, a block of size 0 or one of no settings (length 0)
    // leaves no settings and answers true. A block that is refused leaves
    // no settings either and answers false, so the host knows its effect
    // was not taken: a newer version (alert 5), a damaged one (a negative
    // size or length, a length past the block's end, a read past its size)
    // or one whose settings cannot have their memory (the memory alert).
    bool ImportUserData(const void* block);
    // Disposes of every thread's settings.
    void DisposeSpecs();

    // For tests: the id the table sees for every calling thread (0: each
    // thread's own), as if the system had given it to a new thread.
    static void OverrideThreadId(uint32_t id);

   private:
    struct Kept {
      uintptr_t token;  // 0: free; else the owner's token (see Own)
      uint32_t thread;  // the owner's id
      HANDLE ended;     // signals when the owner ends; null when it could not be opened
      Handle handle;
      uint64_t used;    // the owner's last use, in uses of the table
    };
    // The calling thread's own entry, or -1.
    int Own() const;
    // An entry made for the calling thread, its token given to the thread:
    // a free one, else one whose thread ended, else the one least lately
    // used, never the last imported (disposed of first). Entry 0 when the
    // thread cannot keep a token.
    int Claim();
    // Disposes of the entry's settings and handle; the entry becomes free.
    static void Free(Kept& kept);

    // Entry 0 holds the settings of no thread in particular.
    Kept mKept[kThreads + 1];
    int mLast;  // the entry imported into last
    uint64_t mUses;
    uint64_t mClaims;     // entries made, for the tokens
    DWORD mTokenSlot;     // the thread-local slot of the tokens
  };
  static Settings sSettings;
  static constexpr int32_t kUserDataSize = 65536;

  RexEditHost(ModeType mode, const RexTransition* record);
  ~RexEditHost() override;

  bool CanGetVideoSpecs() override { return true; }
  void GetSource(int16_t n, PixWorld& world) override;
  // True for a 'YUY2' source (its conversion writes every alpha 255).
  bool SourceIsOpaque(int16_t n) override;
  int16_t NumSources() const override { return 2; }
  PixWorld GetDestination() override;
  bool GetFieldRendering() const override { return mFieldType != 0; }
  bool CanLoadImage() override { return mLoadImage != nullptr; }
  // 720 x 480 at 29.97 when A > B, else 720 x 576 at 25. The record's
  // aspect values choose the standard and nothing else: the shape of a
  // pixel is that of the standard's frame on the 4:3 display, as every host
  // gives it (Host::GetPixelAspect: 0.8888889 for 720 x 480, 1.0666667 for
  // 720 x 576), whatever ratio of the two values the host sends.
  bool GetVideoSpecs(int32_t* width, int32_t* height, float* fps) override;
  // Item 8 of STR# 423.
  void GetName(StringPtr name) override;
  // Asks the host for the frame (the last one for a time at or past the
  // duration) straight into the world's pixels.
  void LoadImage(int32_t time, int16_t n, PixWorld& world) override;
  Handle& GetWriteHandle() override { return sSettings.GetWriteHandle(); }
  void SettingsWrittenBack() override { sSettings.WrittenBack(); }
  Handle GetReadHandle() override { return sSettings.GetHandle(); }
  bool IsSetUp() const override { return mMode == kModeSetUp; }
  bool IsExecute() const override { return mMode == kModeExecute; }
  bool IsAbout() const override { return false; }
  bool RenderOpaque() const override { return true; }
  bool IsBottomUp() override { return false; }
  HWND Parent() const override { return mParent; }
  // As the editor host's; the host's window a set-up disabled, found
  // enabled, is kept with the set-up's turn until it is given back, so that
  // the turn's next holder gives it back when this set-up's thread ended
  // with its browser open.
  void EnterModal() override;
  void ExitModal() override;

  // The sources and the destination as images: 'YUY2' converted, 'RGBQ'
  // wrapped in place; a buffer that is refused or of another format gives
  // no source, or a destination of the adapter's own. A source is
  // converted when a pass first asks for it (GetSource): a frame of the
  // transition that shows one source does not convert the other. When the
  // host renders fields, a 'YUY2' buffer of an even height whose field rows
  // fit a world is held one field at a time (HoldsFields): a source is
  // converted again, into the same image, for the other field's pass, and
  // the destination is an image of one field, drawn by each pass and written
  // back after it. The adapter's own destination is not cleared before a
  // pass (the effect's background covers it whole): FinishPass clears what a
  // pass drew nothing into. The bitmaps stay the host's until the call
  // returns.
  void PreProcessImages(const RexBitmap* first, const RexBitmap* second,
                        const RexBitmap* destination);
  // The part (clamped to 0..total) and the field of the next pass.
  void PrepareToRender(int32_t part, FieldType field);
  // After a pass: the rows of the adapter's own destination that the pass
  // was to draw, when it drew nothing (its effect could not be had), cleared
  // to transparent black, as they are written back. An 'RGBQ' destination
  // (the host's own pixels) is left as the pass left it.
  void FinishPass();
  // After a pass: writes a destination held one field at a time into that
  // field's rows of the 'YUY2' destination.
  void PostProcessField(const RexBitmap* destination);
  // Writes the rendered frame into a 'YUY2' destination (one not held one
  // field at a time).
  void PostProcessDestination(const RexBitmap* destination);

  // Command 21: answers 1 when the settings were written back.
  static int32_t SetUp(const RexTransition* record);
  // Command 31: renders the record's frame, as two field passes when the
  // destination holds fields. Answers 0 when the settings do not read whole
  // (the frame then holds the default effect), when the destination is of
  // no known format, and when the pool or the frames around the passes
  // cannot be had (the memory alert shown).
  static int32_t Render(const RexTransition* record);

  int32_t GetFieldType() const { return mFieldType; }
  FieldType GetCurrentField() const { return mCurrentField; }

 private:
  bool IsField2Dominant() const override { return mFieldType == 2; }
  // Whether the buffer is held one field at a time: a 'YUY2' buffer of an
  // even height, fields rendered, whose field views a whole frame's image
  // would give (PixWorld::DeInterlace).
  bool HoldsFields(const RexBitmap* bitmap) const;
  // The buffer's rows of `field` (all of them for kWholeFrame) as an image:
  // into `world` when there is one (same size: its block is kept), else a
  // new one; the image, or null (`world` deleted) when the buffer is refused.
  PixWorld* ConvertBitmap(const RexBitmap* bitmap, FieldType field, PixWorld* world);
  // The destination's image into the buffer's rows of `field` (all of them
  // for kWholeFrame), as 'YUY2'.
  void WriteBack(const RexBitmap* bitmap, FieldType field);
  // Source n (0 or 1) as an image, converted on the first request.
  PixWorld* Source(int16_t n);
  PixWorld* PreProcessDestination(const RexBitmap* bitmap);
  // An 'RGBQ' frame used in place, or null when the frame is refused.
  PixWorld* WrapFrame(const RexBitmap* bitmap);

  int32_t mFieldType;
  ModeType mMode;
  FieldType mCurrentField;
  int32_t mAspectA;
  int32_t mAspectB;
  // Each source's image (null until a pass asks for it), its bitmap (null
  // when there is none, or once it was refused) and what the image holds
  // (kWholeFrame, or the one field it was converted for).
  PixWorld* mSources[2];
  const RexBitmap* mSourceBitmaps[2];
  FieldType mSourceHolds[2];
  // Whether each source was given as 'YUY2'.
  bool mGivenAsYUY2[2];
  PixWorld* mDest;
  bool mDestIsOwn;  // the adapter's frame (not the host's 'RGBQ' pixels)
  bool mDestHoldsField;
  HWND mParent;
  RexLoadImageHook mLoadImage;
};

// The export's command table (reserved, command, data): see the adapter.
int32_t RexEditFunctionControl(int32_t reserved, int32_t command, void* data);

// The export's whole call (the program's export answers it): the command
// table, one engine call at a time under the program's lock (XCallLock.h),
// which a waiting host thread waits for handling the messages sent to it
// and a set-up lets go of while its browser waits; one set-up at a time (a
// set-up asked for while another thread's browser is open waits for it to
// close, handling sent messages; one asked for on the thread whose browser
// is open, or by a thread in the middle of a call of its own (holding the
// lock), cannot wait: it tells the user why nothing opens and answers 0;
// one asked for inside a message another thread sent
// waits as well, looking at the browser's thread all the while, and stops,
// tells the user why nothing opens and answers 0 once that thread is seen
// waiting for it: SetUpInsideASend); and the calling host's window (the
// record's, for set-up and render; none for the other commands) as the
// owner of the call's boxes, which are shown once the lock is let go.
int32_t RexEditExportCall(int32_t reserved, int32_t command, void* data);

// A set-up asked for inside a message another thread sent, while the browser
// is open on a third thread (B), waits for that browser to close as any
// second set-up does, answering the messages sent to it, and looks at B
// (XThreadActivity.h) every kLookEvery ms and whenever a message came. It
// stops, tells the user ("Velko Travine is open for another transition...")
// and answers 0 once B is seen waiting for it:
// - at once when B is inside a call to this thread's windows whose message
//   this thread is inside of (XThreadActivity::WaitsInsideTheCaller): the
//   sender of the message being handled, or a thread that waits for it;
//   not while this thread has answered a message since a look that saw B
//   inside such a call: B's answers may come from a round of its wait that
//   the question of that look began, going on after its answer came;
// - when B has stayed kStillFor in one state that is not free (inside one
//   call out: the host's code or a call to another thread's windows; inside
//   one message it handles; in a loop that is not the program's: a box, a
//   menu, help) with no progress (XThreadActivity::Look): B may wait there
//   for this thread by means the program cannot see (a lock of the host's
//   that the sender holds while it waits for this answer, or a chain of
//   messages through another thread), and this thread may be the one it
//   waits for. The messages B handles inside that call or message are no
//   progress: any thread can send them, and B answers them waiting still.
// B waiting for its next message or resting, taking the program's lock or
// running the program's code never counts: a browser may stay open as long
// as the user likes. So every way ends in a browser or in the message.
namespace SetUpInsideASend {
constexpr DWORD kLookEvery = 20;
constexpr ULONGLONG kStillFor = 5000;
// For tests: the clock that kStillFor is measured by (null: GetTickCount64),
// what the waiting thread calls before each look at B and after it (what it
// saw, and whether that stops the wait), and how long it waits for B to
// answer one question of XThreadActivity::WaitsInsideTheCaller (null:
// kPatience); null members are skipped.
constexpr DWORD kPatience = 50;
struct Seams {
  ULONGLONG (*now)();
  void (*looking)();
  void (*looked)(const XThreadActivity::Look& seen, bool stops);
  DWORD (*patience)();
};
void SetSeams(const Seams* seams);
}  // namespace SetUpInsideASend
