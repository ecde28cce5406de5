// The thread calls of the C++ runtime, on Win32 primitives, for a shipped program that
// starts no thread of the C++ library.
//
// The toolchain's C++ runtime is built for POSIX threads: its exception machinery guards
// its emergency memory with a pthread mutex, and keeps each thread's exception state in
// emulated thread-local storage, made with pthread_once and a pthread key. Those few calls
// bring in winpthread whole, some 26 KB of every program. These definitions stand in for
// winpthread's (the linker takes them and never opens the library), with the same types
// and initialisers (pthread.h), and they keep the thread's last-error value as winpthread
// does, so a runtime call between a failed system call and its GetLastError changes nothing.
//
// Only what the runtime calls is here (the guard of function-local statics waits on a
// condition too). A program that starts a std::thread, or waits on a
// std::condition_variable, needs the rest of winpthread: such a program takes the core's
// own threads (base/threads.h) instead, and its link map must name no winpthread object,
// which the build checks (cmake/InstkitShipped.cmake).

#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <cerrno>

namespace {

// Keeps the thread's last-error value across a call that may change it.
class LastErrorKept {
 public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept&) = delete;
  LastErrorKept& operator=(const LastErrorKept&) = delete;

 private:
  DWORD error_;
};

// A pthread_mutex_t or pthread_cond_t is one pointer-sized slot. It holds a static
// initialiser (negative: PTHREAD_MUTEX_INITIALIZER and its recursive and error-checking
// kin, PTHREAD_COND_INITIALIZER) or nothing until its first use, then the address of the
// object made for it (made by init). Null when no memory was left for one.
template <typename Object, typename Slot>
Object* ObjectOf(Slot* slotAddress, void (*init)(Object*), void (*drop)(Object*)) {
  std::atomic_ref<Slot> slot(*slotAddress);
  Slot current = slot.load(std::memory_order_acquire);
  if (current > 0) return reinterpret_cast<Object*>(current);
  auto* made = static_cast<Object*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Object)));
  if (!made) return nullptr;
  init(made);
  if (slot.compare_exchange_strong(current, reinterpret_cast<Slot>(made), std::memory_order_acq_rel)) {
    return made;
  }
  // Another thread made one first; current now holds it.
  if (drop) drop(made);
  HeapFree(GetProcessHeap(), 0, made);
  return reinterpret_cast<Object*>(current);
}

// A mutex is a critical section, which is recursive and so serves every kind.
CRITICAL_SECTION* SectionOf(pthread_mutex_t* mutex) {
  return ObjectOf<CRITICAL_SECTION>(mutex, &InitializeCriticalSection, &DeleteCriticalSection);
}

// A condition is the system's condition variable, which needs no clean-up.
CONDITION_VARIABLE* ConditionOf(pthread_cond_t* cond) {
  return ObjectOf<CONDITION_VARIABLE>(cond, &InitializeConditionVariable, nullptr);
}

// pthread_once_t states.
constexpr pthread_once_t kOnceNotRun = PTHREAD_ONCE_INIT;
constexpr pthread_once_t kOnceRunning = 1;
constexpr pthread_once_t kOnceDone = 2;

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
  *mutex = PTHREAD_MUTEX_INITIALIZER;  // the section is made at the first lock
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  const pthread_mutex_t current = *mutex;
  if (current > 0) {
    LastErrorKept kept;
    auto* section = reinterpret_cast<CRITICAL_SECTION*>(current);
    DeleteCriticalSection(section);
    HeapFree(GetProcessHeap(), 0, section);
  }
  *mutex = PTHREAD_MUTEX_INITIALIZER;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  LastErrorKept kept;
  CRITICAL_SECTION* section = SectionOf(mutex);
  if (!section) return ENOMEM;
  EnterCriticalSection(section);
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  const pthread_mutex_t current = std::atomic_ref<pthread_mutex_t>(*mutex).load(std::memory_order_acquire);
  if (current <= 0) return EPERM;  // never locked
  LastErrorKept kept;
  LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(current));
  return 0;
}

// The runtime's guard of function-local statics waits on a condition while another
// thread runs an initialiser, and wakes the waiters when it is done.
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  LastErrorKept kept;
  CONDITION_VARIABLE* condition = ConditionOf(cond);
  CRITICAL_SECTION* section = SectionOf(mutex);
  if (!condition || !section) return ENOMEM;
  // The caller holds the mutex once; the wait leaves it and takes it again.
  return SleepConditionVariableCS(condition, section, INFINITE) ? 0 : EINVAL;
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
  const pthread_cond_t current = std::atomic_ref<pthread_cond_t>(*cond).load(std::memory_order_acquire);
  if (current <= 0) return 0;  // nobody ever waited on it
  LastErrorKept kept;
  WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(current));
  return 0;
}

// The first caller runs init; any other caller meanwhile waits until it has returned.
int pthread_once(pthread_once_t* once, void (*init)(void)) {
  std::atomic_ref<pthread_once_t> state(*once);
  for (;;) {
    pthread_once_t seen = kOnceNotRun;
    if (state.compare_exchange_strong(seen, kOnceRunning, std::memory_order_acquire)) {
      init();
      state.store(kOnceDone, std::memory_order_release);
      return 0;
    }
    if (seen == kOnceDone) return 0;
    LastErrorKept kept;
    SwitchToThread();
  }
}

// A key is a fiber-local slot, whose callback the system calls with a thread's non-null
// value when the thread ends, as a key's destructor is called. (On x64 the callback's
// WINAPI convention is the C one.)
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  LastErrorKept kept;
  const DWORD index = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destructor));
  if (index == FLS_OUT_OF_INDEXES) return EAGAIN;
  *key = index;
  return 0;
}

void* pthread_getspecific(pthread_key_t key) {
  LastErrorKept kept;
  return FlsGetValue(key);
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  LastErrorKept kept;
  return FlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"
