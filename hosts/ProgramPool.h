// The program's worker pool: one pool for every host of every call, made on
// the first call that can use one and kept until the program ends. Starting
// and ending worker threads costs more under some systems than a frame's
// work (tens of milliseconds), so a host that made its own pool for each
// render call was slower with workers than without; with the pool kept, the
// second and every later call find their workers waiting.
//
// Hosts take the pool through Host::InitializeMP and never destroy it. The
// pool serves several submitting threads at once, each taking only its own
// answers, so a host on another thread may share it. The program ends it
// with Shutdown: at the end of the process when the program runs on its own
// or is linked into another program, and explicitly in tests and
// benchmarks that change the processor count the pool is sized by. When
// the program is loaded by a host, the module that made the workers stays
// mapped until the process ends (they wait in its code between calls, and
// a host that frees the library must not unmap it under them); the system
// then ends them with the process.
#pragma once

class BankQueue;

namespace ProgramPool {

// The pool, made now when there is none yet: min(processors, 4) workers.
// Null when the machine has one processor. Throws LException(memFullErr)
// when the pool cannot be made, leaving none.
BankQueue* Get();

// The pool made by Get and not shut down since, or null; makes nothing.
BankQueue* Current();

// Runs the jobs still queued, ends every worker and waits for its thread;
// the next Get makes a new pool. Nothing when there is no pool. No host may
// still be using the pool: a host keeps the pointer it took for its life.
void Shutdown();

}  // namespace ProgramPool
