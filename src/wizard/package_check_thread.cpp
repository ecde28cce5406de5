/*
 * Runs the package check on a worker thread and hands its outcome to the window. Start launches
 * Run, which feeds CheckSetupPackage through a WatchedSource that posts progress and throws once
 * stop_ is set. Run stores a result or a fault before it posts the done message. Stop and Result
 * both wait for the thread and close its handle, so result_ needs no lock.
 */
#include "wizard/package_check_thread.h"

#include <algorithm>
#include <new>

#include "base/failure.h"
#include "program/setup_package.h"

namespace instkit::wizard {

namespace {

// The compressed bytes as the inflater's source: reports how far it has read, about
// every 1 MiB, and ends the walk when asked to stop.
class WatchedSource final : public InputStream {
 public:
  WatchedSource(std::span<const std::uint8_t> bytes, HWND window, const std::atomic<bool>& stop)
      : bytes_(bytes), window_(window), stop_(stop) {}

  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    // Relaxed order is enough: the flag publishes no other data.
    if (stop_.load(std::memory_order_relaxed)) throw Failure("the check was stopped");
    const std::size_t left = bytes_.size() - pos_;
    const std::size_t count = n < left ? n : left;
    std::copy_n(bytes_.data() + pos_, count, dst);
    pos_ += count;
    // A read that reaches the end reports even a short last step; comparing reported_ keeps
    // further reads there from posting again.
    if (pos_ - reported_ >= kReportStep || (pos_ == bytes_.size() && reported_ != pos_)) {
      reported_ = pos_;
      PostMessageW(window_, kCheckProgressMessage, static_cast<WPARAM>(pos_), 0);
    }
    return count;
  }
  std::uint64_t Position() const override { return pos_; }

 private:
  static constexpr std::size_t kReportStep = std::size_t{1} << 20;
  std::span<const std::uint8_t> bytes_;
  HWND window_;
  const std::atomic<bool>& stop_;
  std::size_t pos_ = 0;
  std::size_t reported_ = 0;
};

}  // namespace

bool PackageCheckThread::Start(std::span<const std::uint8_t> compressed, HWND window) {
  compressed_ = compressed;
  window_ = window;
  // Set before the thread exists, since Run may read these fields at once.
  stop_ = false;
  thread_ = CreateThread(nullptr, 0, &PackageCheckThread::Run, this, 0, nullptr);
  return thread_ != nullptr;
}

DWORD WINAPI PackageCheckThread::Run(void* self) {
  auto* me = static_cast<PackageCheckThread*>(self);
  // An exception leaving the thread procedure would end the process, so each becomes a fault.
  try {
    WatchedSource source(me->compressed_, me->window_, me->stop_);
    me->result_ = CheckSetupPackage(me->compressed_, source);
  } catch (const std::bad_alloc&) {
    me->result_.fault = package::PackageFault{"out of memory while checking the package", 0};
  } catch (const std::exception& e) {
    me->result_.fault = package::PackageFault{e.what(), 0};
  } catch (...) {
    me->result_.fault = package::PackageFault{"unknown failure", 0};
  }
  PostMessageW(me->window_, kCheckDoneMessage, 0, 0);
  return 0;
}

void PackageCheckThread::Stop() {
  if (!thread_) return;
  stop_ = true;
  // Cannot deadlock on the progress and done messages: they are posted, not sent.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

const package::PackageCheck& PackageCheckThread::Result() {
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  return result_;
}

}  // namespace instkit::wizard
