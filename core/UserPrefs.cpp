/*
 * Gives a new set of preferences its defaults, already marked dirty but with nothing broadcast,
 * and later passes changes on to listeners.
 */
#include "UserPrefs.h"

UserPrefs::UserPrefs()
    : dirty(1),
      frameWidth(640),
      frameHeight(480),
      frameRate(29.97f),
      useWorkerPool(1),
      draftRendering(0),
      askHostForDraft(1),
      ntscSafe(0),
      defaultInterpolation(5),
      timeDisplay(0),
      setUpQuality(1),
      previewResolution(4),
      sourceImageMode(1),
      endOfPlayback(2),
      playbackKeyFlag(0),
      previewAt4By3(1),
      treeShowsMask(1),
      treeShowsParameters(1) {}

UserPrefs::~UserPrefs() = default;

void UserPrefs::SetPrefsDirty(uint8_t isDirty, int16_t id) {
  dirty = isDirty;
  // Clearing the flag is silent. The pointer is to this call's own parameter, so it is valid only
  // until SetPrefsDirty returns; a listener that needs the id later must copy it.
  if (isDirty) BroadcastMessage(kMsgPrefsChanged, &id);
}
