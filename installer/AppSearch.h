// The search of the disks for a host application, and the message pump that
// keeps the search dialog alive between search steps.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The search behind the export FindApplication: `found` (at least 260
// characters) gets the folder that holds `fileName`, or an empty string.
// Answers 1 when found, else 0.
int32_t FindApplicationIn(HWND parent, char* found, const char* fileName, const char* startFolder);

// Takes the thread's waiting messages (only the search dialog's while one
// exists) and answers the cancel flag.
bool PumpMessages();

// The root of the first drive whose volume label is "travine" in any case
// (e.g. "E:\"); empty when none is found or the pump reports a cancel.
std::string FindInstallationDisk();
