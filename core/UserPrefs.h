// The video and rendering preferences of one call: frame size and rate,
// quality while the user edits, whether the worker pool is used, NTSC-safe
// colours and display settings. Each host embeds one; it starts from the same
// defaults on every call and is never stored. A change is announced with
// SetPrefsDirty, which broadcasts 'Prfs' with the 16-bit id of the field.
#pragma once

#include <cstdint>

#include "LBroadcaster.h"
#include "MacTypes.h"

// Ids that announce a change of a field.
enum : int16_t {
  kPrefFrameWidth = 2,
  kPrefFrameHeight = 3,
  kPrefFrameRate = 5,
  kPrefUseWorkerPool = 6,
  kPrefDraftRendering = 8,
  kPrefAskHostForDraft = 9,
  kPrefNTSCSafe = 10,
  kPrefDefaultInterpolation = 12,
  kPrefTimeDisplay = 13,
  kPrefSetUpQuality = 18,
  kPrefPreviewResolution = 19,
  kPrefSourceImageMode = 20,
  kPrefPlaybackKeyFlag = 36,
};

// The message of a changed preference; its parameter points at the id.
constexpr int32_t kMsgPrefsChanged = int32_t(FourCC("Prfs"));

class UserPrefs : public LBroadcaster {
 public:
  UserPrefs();
  ~UserPrefs() override;
  UserPrefs(const UserPrefs&) = delete;
  UserPrefs& operator=(const UserPrefs&) = delete;

  // Stores the flag; when it is set, broadcasts 'Prfs' with a pointer to the
  // id. Write the field first, then announce it.
  void SetPrefsDirty(uint8_t dirty, int16_t id);

  uint8_t dirty;
  int16_t frameWidth;
  int16_t frameHeight;
  float frameRate;
  uint8_t useWorkerPool;
  uint8_t draftRendering;
  uint8_t askHostForDraft;
  uint8_t ntscSafe;
  int16_t defaultInterpolation;
  int16_t timeDisplay;
  int16_t setUpQuality;
  int16_t previewResolution;
  // 0 built-in pictures, 1 the first frame of the first source and the last
  // frame of the others, 2 the current frame of every source.
  int16_t sourceImageMode;
  // At the last frame the preview player 0 stops, 1 turns, 2 starts again.
  uint8_t endOfPlayback;
  uint8_t playbackKeyFlag;
  uint8_t previewAt4By3;
  // The document tree shows a track's mask node and its parameter tree.
  uint8_t treeShowsMask;
  uint8_t treeShowsParameters;
};
