// Makes the program usable when a host loads Travine.exe as a library: the
// loader then maps it and applies its base relocations but neither resolves
// its imports nor starts its runtime. SelfStart does that itself, once,
// before anything else of the program runs: it resolves the imports (finding
// the loader's own functions through the process's module list), applies the
// runtime's pseudo-relocations, runs the thread-local storage callbacks and
// the static constructors. Where the system did all this already (the program
// started as a process, or a loader that resolves an EXE's imports) each step
// finds its work done.
#pragma once

// False when an import cannot be resolved: the module must not run then.
// No library the program imports needs the window system in its attach
// code, so the start does not bring it up (a host without windows of its
// own would pay for the display driver). A library whose attach code needed
// it would wait, under the loader's lock, for a host thread that is bringing
// the window system up itself and needs the lock next (under Wine a host
// thread's first window loads the display driver so): the file dialogs'
// library is such a one, and is loaded only when a dialog opens, after the
// window system is up (browser/SelectFileDlg.cpp).
bool SelfStart();

// A moment's rest for a thread that waits while another starts the module:
// usable before the imports are resolved.
void RestWhileStarting();
