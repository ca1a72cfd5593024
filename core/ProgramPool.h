// The program's worker pool: one pool for every host of every call, made on
// the first call that can use one and kept until the program ends. Starting
// and ending worker threads costs more under some systems than a frame's
// work (tens of milliseconds), so a host that made its own pool for each
// render call was slower with workers than without; with the pool kept, the
// second and every later call find their workers waiting.
//
// Hosts take the pool through Host::InitializeMP and never destroy it. The
// pool serves several submitting threads at once, each taking only its own
// answers, so a host on another thread may share it. A static object ends it
// at the end of the program, where a wait for its workers can return: when
// the program runs on its own, or a host that loaded it ends through the
// runtime's exit (the loaded module's static objects are the process's exit
// handlers then), every worker is told to quit and waited for. Where the
// system has ended the workers already (ExitProcess ends every other thread
// before the libraries' runtimes end their static objects, which is when a
// library that links the program ends them) or the end comes on a worker,
// the pool is left to the end of the process. Tests and benchmarks that
// change the processor count the pool is sized by end it with Shutdown.
// Making the pool pins the module that holds it (the workers wait in its
// code between calls, and a library freed under them would end the pool
// under the loader's lock, which every ending thread needs).
#pragma once

#include <cstdint>

class BankQueue;

namespace ProgramPool {

// The pool, made now when there is none yet: min(processors, 4) workers.
// Null when the machine has one processor. Throws LException(memFullErr)
// when the pool cannot be made, leaving none.
BankQueue* Get();

// The pool made by Get and not shut down since, or null; makes nothing.
BankQueue* Current();

// Makes the pool now with `workers` workers (1 to 4) when there is none, and
// answers the pool (the one there was, whatever its size, when there was
// one): for the tests and benchmarks of pool sizes the program does not make
// here (one worker, which no machine gives: one processor gives no pool).
// Throws as Get does.
BankQueue* MakeForTests(int32_t workers);

// Runs the jobs still queued, ends every worker and waits for its thread;
// the next Get makes a new pool. Nothing when there is no pool. No host may
// still be using the pool: a host keeps the pointer it took for its life.
void Shutdown();

// What the program's end does (a static object calls it): Shutdown, where a
// wait for the workers can return. The program's static objects are ended
// by its runtime's exit handlers, on whichever thread ends the program, and
// for a library that links the program at its detach, after the system has
// ended every other thread. So the pool is left as it is while the system
// ends the process, on one of its own workers, once a worker has ended
// without being told to (BankQueue::CanEnd), and while its lock is held.
void EndAtProgramEnd();

}  // namespace ProgramPool
