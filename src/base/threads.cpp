/*
 * On Windows, builds locks, waits and threads from the system's own primitives; elsewhere it
 * supplies the processor count alone. A Thread owns its handle from Start until join closes it,
 * and its work passes to the new thread, which destroys it after running it.
 */
#include "base/threads.h"

#ifdef _WIN32
#include <windows.h>

#include <exception>

#include "base/failure.h"
#else
#include <algorithm>
#endif

namespace instkit {

#ifdef _WIN32

// The classes store both primitives as a void*, which Lock and Condition reinterpret in place, so
// the sizes must match.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {

SRWLOCK* Lock(void*& slot) { return reinterpret_cast<SRWLOCK*>(&slot); }
CONDITION_VARIABLE* Condition(void*& slot) { return reinterpret_cast<CONDITION_VARIABLE*>(&slot); }

}  // namespace

void Mutex::lock() noexcept { AcquireSRWLockExclusive(Lock(lock_)); }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(Lock(lock_)); }

void CondVar::notify_all() noexcept { WakeAllConditionVariable(Condition(condition_)); }

void CondVar::Wait(Mutex& mutex) noexcept {
  // Without a time limit the wait ends only when woken (or spuriously, which the
  // caller's loop covers).
  SleepConditionVariableSRW(Condition(condition_), Lock(mutex.lock_), INFINITE, 0);
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Overwriting the handle of an unjoined thread would lose the means to wait for it.
    if (joinable()) std::terminate();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable()) std::terminate();
}

void Thread::Start(std::unique_ptr<Runnable> work) {
  const auto run = [](void* parameter) -> DWORD {
    const std::unique_ptr<Runnable> owned(static_cast<Runnable*>(parameter));
    owned->Run();
    return 0;
  };
  const HANDLE handle = CreateThread(nullptr, 0, run, work.get(), 0, nullptr);
  if (!handle) throw Failure("a thread could not be started (error " + std::to_string(GetLastError()) + ")");
  // Released after the check, so a failed CreateThread leaves work to its unique_ptr, which frees
  // it.
  work.release();  // the thread owns it now
  handle_ = handle;
}

void Thread::join() {
  if (!joinable()) throw Failure("no thread to join");
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  // joinable() now answers false, which the destructor requires.
  handle_ = nullptr;
}

unsigned ProcessorCount() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<unsigned>(count) : 1u;
}

#else

unsigned ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

#endif

}  // namespace instkit
