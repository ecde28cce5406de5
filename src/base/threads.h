#pragma once
// The threads, locks and condition variables of the core's workers (the package's
// read-ahead, format 2's chunk decoders).
//
// On Windows they sit on the system's own primitives (CreateThread, slim reader/writer
// locks, condition variables): the C++ library's std::thread and its kin are built there
// on winpthread, which would add some 27 KB to every shipped program. Elsewhere they are
// the C++ library's own. Both serve the same uses: a Mutex with std::lock_guard and
// std::unique_lock, a CondVar's predicate wait and notify_all, a Thread started with a
// callable and joined before it is destroyed.

#include <memory>
#include <mutex>
#include <utility>

#ifndef _WIN32
#include <condition_variable>
#include <thread>
#endif

namespace instkit {

#ifdef _WIN32

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

 private:
  friend class CondVar;
  void* lock_ = nullptr;  // an SRWLOCK, whose initial state is all zero
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Waits until ready() holds; lock is held whenever ready is called.
  template <typename Ready>
  void wait(std::unique_lock<Mutex>& lock, Ready ready) {
    while (!ready()) Wait(*lock.mutex());
  }
  void notify_all() noexcept;

 private:
  void Wait(Mutex& mutex) noexcept;
  void* condition_ = nullptr;  // a CONDITION_VARIABLE, whose initial state is all zero
};

class Thread {
 public:
  Thread() = default;
  // Runs body() on a new thread. body must not throw. Throws Failure when the system
  // starts no thread.
  template <typename Body>
  explicit Thread(Body body) {
    Start(std::make_unique<Work<Body>>(std::move(body)));
  }
  Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread must be joined first, as a std::thread must.
  ~Thread();

  bool joinable() const noexcept { return handle_ != nullptr; }
  // Waits for the thread to end.
  void join();

 private:
  struct Runnable {
    virtual ~Runnable() = default;
    virtual void Run() = 0;
  };
  template <typename Body>
  struct Work final : Runnable {
    explicit Work(Body b) : body(std::move(b)) {}
    void Run() override { body(); }
    Body body;
  };
  void Start(std::unique_ptr<Runnable> work);

  void* handle_ = nullptr;
};

#else

using Mutex = std::mutex;
using CondVar = std::condition_variable;
using Thread = std::thread;

#endif

// The number of processors the program may run on, at least 1.
unsigned ProcessorCount();

}  // namespace instkit
