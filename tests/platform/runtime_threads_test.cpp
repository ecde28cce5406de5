// The C++ runtime's thread calls on Win32 (src/platform/win32/runtime_threads.cpp), linked
// in place of winpthread as in setup.exe and uninstall.exe, and the workers' threads of
// base/threads.h on top of them. A plain program rather than a GoogleTest one: GoogleTest's
// own locks would bring winpthread back into the link (whose map the build checks as the
// shipped programs'). It exits 0 when every check holds, 1 after printing the ones that
// failed.

#include <pthread.h>
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/threads.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what);
  ++failures;
}

// Runs body on count threads started together, and waits for all of them.
template <typename Body>
void OnThreads(int count, Body body) {
  struct Start {
    Body* body;
    HANDLE go;
  };
  Start start{&body, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  auto entry = [](void* arg) -> DWORD {
    auto* s = static_cast<Start*>(arg);
    WaitForSingleObject(s->go, INFINITE);
    (*s->body)();
    return 0;
  };
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) threads.push_back(CreateThread(nullptr, 0, entry, &start, 0, nullptr));
  SetEvent(start.go);
  for (HANDLE t : threads) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  CloseHandle(start.go);
}

pthread_mutex_t staticMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t recursiveMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;

void MutexExcludes() {
  // Eight threads race to make the statically initialised mutex's section at their first
  // lock, then count under it: every increment must survive.
  long counter = 0;
  OnThreads(8, [&] {
    for (int i = 0; i < 20000; ++i) {
      pthread_mutex_lock(&staticMutex);
      const long seen = counter;
      if (i % 1000 == 0) SwitchToThread();
      counter = seen + 1;
      pthread_mutex_unlock(&staticMutex);
    }
  });
  Check(counter == 8 * 20000, "every increment under the static mutex survives");

  Check(pthread_mutex_lock(&recursiveMutex) == 0 && pthread_mutex_lock(&recursiveMutex) == 0,
        "a recursive mutex locks twice on one thread");
  pthread_mutex_unlock(&recursiveMutex);
  pthread_mutex_unlock(&recursiveMutex);

  pthread_mutex_t made;
  Check(pthread_mutex_init(&made, nullptr) == 0, "pthread_mutex_init");
  Check(pthread_mutex_unlock(&made) != 0, "unlocking a mutex never locked fails");
  Check(pthread_mutex_lock(&made) == 0 && pthread_mutex_unlock(&made) == 0, "an initialised mutex locks");
  Check(pthread_mutex_destroy(&made) == 0 && made == PTHREAD_MUTEX_INITIALIZER, "pthread_mutex_destroy");
}

pthread_once_t once = PTHREAD_ONCE_INIT;
volatile long onceRuns = 0;
volatile long onceFinished = 0;

void OnceRunsOnceAndOthersWait() {
  long sawUnfinished = 0;
  OnThreads(8, [&] {
    pthread_once(&once, [] {
      InterlockedIncrement(&onceRuns);
      Sleep(50);  // the other threads arrive meanwhile and must wait
      InterlockedExchange(&onceFinished, 1);
    });
    if (InterlockedCompareExchange(&onceFinished, 0, 0) != 1) InterlockedIncrement(&sawUnfinished);
  });
  Check(onceRuns == 1, "pthread_once runs its function once");
  Check(sawUnfinished == 0, "pthread_once returns only after the function has");
}

pthread_key_t key;
void* destroyedWith = nullptr;
volatile long destructorCalls = 0;

void KeysAreThreadsOwnAndDestroyedAtThreadEnd() {
  Check(pthread_key_create(&key,
                           [](void* value) {
                             destroyedWith = value;
                             InterlockedIncrement(&destructorCalls);
                           }) == 0,
        "pthread_key_create");
  static int mine = 0;
  static int theirs = 0;
  Check(pthread_setspecific(key, &mine) == 0 && pthread_getspecific(key) == &mine, "a key keeps its value");
  void* seenOnThread = &mine;
  OnThreads(1, [&] {
    seenOnThread = pthread_getspecific(key);
    pthread_setspecific(key, &theirs);
  });
  Check(seenOnThread == nullptr, "another thread's key starts empty");
  Check(pthread_getspecific(key) == &mine, "another thread's value leaves this thread's");
  Check(destructorCalls == 1 && destroyedWith == &theirs,
        "the destructor gets the value of the thread that ended");
  OnThreads(1, [] {});
  Check(destructorCalls == 1, "no destructor for a thread that set nothing");
}

void LastErrorStaysAcrossTheCalls() {
  SetLastError(1234);
  pthread_mutex_lock(&staticMutex);
  pthread_mutex_unlock(&staticMutex);
  pthread_setspecific(key, nullptr);
  pthread_getspecific(key);
  pthread_once(&once, [] {});
  Check(GetLastError() == 1234, "the runtime's calls keep the thread's last error");
}

// The calls' real users: the exception machinery keeps each thread's exceptions apart
// (emulated thread-local storage) and may allocate from its emergency pool (the mutex).
void ExceptionsOnManyThreadsAtOnce() {
  volatile long wrong = 0;
  OnThreads(8, [&] {
    const std::string mine = "thread " + std::to_string(GetCurrentThreadId());
    for (int i = 0; i < 2000; ++i) {
      try {
        try {
          throw std::runtime_error(mine);
        } catch (const std::exception&) {
          if (std::uncaught_exceptions() != 0) InterlockedIncrement(&wrong);
          throw;
        }
      } catch (const std::runtime_error& e) {
        if (e.what() != mine) InterlockedIncrement(&wrong);
      }
      if (i % 100 == 0) SwitchToThread();
    }
  });
  Check(wrong == 0, "each thread catches its own exceptions");
}

// The runtime's guard of function-local statics: the threads that arrive while the first
// runs the initialiser wait on its condition, and all of them see the one value it made.
volatile long initialiserRuns = 0;

int SlowlyMade() {
  InterlockedIncrement(&initialiserRuns);
  Sleep(50);  // the other threads arrive meanwhile and must wait
  return 42;
}

int& Shared() {
  static int value = SlowlyMade();
  return value;
}

void StaticsAreMadeOnceWhileOthersWait() {
  volatile long wrong = 0;
  OnThreads(8, [&] {
    if (Shared() != 42) InterlockedIncrement(&wrong);
  });
  Check(initialiserRuns == 1, "a function-local static is made once");
  Check(wrong == 0, "every thread sees the static made, never before");
}

// base/threads.h: workers started as Thread, counting under a Mutex, each waiting on a
// CondVar until the main thread opens the gate, then joined.
void WorkersWaitCountAndJoin() {
  instkit::Mutex mutex;
  instkit::CondVar changed;
  bool open = false;
  int waiting = 0;
  long counted = 0;
  std::vector<instkit::Thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      std::unique_lock<instkit::Mutex> lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      lock.unlock();
      for (int j = 0; j < 10000; ++j) {
        const std::lock_guard<instkit::Mutex> guard(mutex);
        const long seen = counted;
        if (j % 1000 == 0) SwitchToThread();
        counted = seen + 1;
      }
    });
  }
  {
    std::unique_lock<instkit::Mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting == 4; });
    Check(counted == 0, "no worker passes the closed gate");
    open = true;
  }
  changed.notify_all();
  for (instkit::Thread& worker : workers) {
    Check(worker.joinable(), "a started thread is joinable");
    worker.join();
    Check(!worker.joinable(), "a joined thread is not");
  }
  Check(counted == 4 * 10000, "every increment under the Mutex survives");

  instkit::Thread moved(instkit::Thread([] {}));
  instkit::Thread target;
  target = std::move(moved);
  Check(!moved.joinable() && target.joinable(), "a thread moves with its handle");
  target.join();
  Check(instkit::ProcessorCount() >= 1, "at least one processor");
}

}  // namespace

int main() {
  MutexExcludes();
  OnceRunsOnceAndOthersWait();
  KeysAreThreadsOwnAndDestroyedAtThreadEnd();
  LastErrorStaysAcrossTheCalls();
  ExceptionsOnManyThreadsAtOnce();
  StaticsAreMadeOnceWhileOthersWait();
  WorkersWaitCountAndJoin();
  if (failures == 0) std::printf("runtime threads: all checks hold\n");
  return failures == 0 ? 0 : 1;
}
