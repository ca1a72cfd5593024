// The filter slot of every filter id without a class in the table of makers:
// an After Effects plug-in filter, hosted through its AEPluginHandler. No
// plug-in is ever found, so the slot keeps its place, id, options and
// keyframes in its track, writes back the plug-in record it read, answers
// its name, category and tab set, and draws nothing.
//
// Its record: the action record, int16 version (76 written; 1..76 read),
// then the handler's record.
#pragma once

#include <cstdint>

#include "AEPluginHandler.h"
#include "BaseFilter.h"

class AEPluginFilter : public BaseFilter {
 public:
  static const int16_t kVersion = 76;
  // The tab set whose only tab is "AE Plugin".
  static const int16_t kTabSet = 3600;

  // With a stream the slot reads its record; without one the handler binds
  // the plug-in of the id (which throws 'asrt' when there is none).
  AEPluginFilter(EditorHost* host, Stream* stream, FilterTrack* track, uint8_t filterId);
  ~AEPluginFilter() override;

  void Process() override;
  int16_t GetTabSetID() const override;
  // The handler's name of the plug-in.
  void GetNameStr(StringPtr name) const override;
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  const AEPluginHandler& GetHandler() const { return mHandler; }
  AEPluginHandler& GetHandler() { return mHandler; }

 private:
  Stream& ReadAEPlugin(Stream& s);
  Stream& WriteAEPlugin(Stream& s) const;

  AEPluginHandler mHandler;
};
