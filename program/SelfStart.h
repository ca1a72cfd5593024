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
bool SelfStart();
