// Numbers and small types shared by the framework's classes: commands,
// attachment messages, class and resource ids, and the three-way state of
// commanders and panes.
#pragma once

#include <cstdint>

#include "LAttachable.h"
#include "MacTypes.h"

typedef int32_t CommandT;
typedef int32_t MessageT;
typedef uint32_t ClassIDT;
typedef int16_t ResIDT;

// Commands with a meaning in the framework itself.
constexpr CommandT kCmdAbout = 1;
constexpr CommandT kCmdClose = 4;
constexpr CommandT kCmdQuit = 10;
constexpr CommandT kCmdUndo = 11;
constexpr CommandT kCmdHelp = 47;

// Messages of attachments (kMsgBeforeDraw, 811, comes with LAttachable.h;
// 202, kMsgBroadcasterGone, with LBroadcaster.h).
constexpr MessageT kMsgEvent = 810;
constexpr MessageT kMsgClick = 812;
constexpr MessageT kMsgAdjustCursor = 813;
constexpr MessageT kMsgKeyPress = 814;
constexpr MessageT kMsgCommandStatus = 815;
constexpr MessageT kMsgPostAction = 816;
constexpr MessageT kMsgFinishCreate = 817;
// A dialog ends with OK or Cancel.
constexpr MessageT kMsgOK = 900;
constexpr MessageT kMsgCancel = 901;

// Off, latent (on, but held off by its container) and on: the duty state of a
// commander and the visible, active and enabled states of a pane.
enum ETriState : uint8_t { triState_Off = 0, triState_Latent = 1, triState_On = 2 };

// Pane IDs: four-character codes or small numbers chosen in the resources.
typedef int32_t PaneIDT;
constexpr PaneIDT kPaneIDUndefined = -2;

// Sizes and places of panes and of a view's 32-bit image.
struct SDimension16 {
  int16_t width;
  int16_t height;
};

struct SDimension32 {
  int32_t width;
  int32_t height;
};

struct SPoint32 {
  int32_t h;
  int32_t v;
};
