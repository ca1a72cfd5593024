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
// Before any library is loaded (the loader's lock taken), the window system
// is brought up on the calling thread: a library whose attach code needs it
// then never waits, under that lock, for a host thread that is bringing it
// up itself and needs the lock next (under Wine a host thread's first window
// loads the display driver so).
bool SelfStart();

// A moment's rest for a thread that waits while another starts the module:
// usable before the imports are resolved.
void RestWhileStarting();
