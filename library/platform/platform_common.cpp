// platform_common.cpp - what both halves of the platform layer share: the
// ownership of an open File, and the test switch that makes the Nth file
// operation of one kind fail (test builds only).
#include <array>
#include <atomic>
#include <string>

#include "platform/platform.h"

namespace varnel::platform {

#if defined(VARNEL_FAULT_INJECTION)
namespace {

struct FaultSlot {
  std::atomic<int> failAt{0};
  std::atomic<int> count{0};
};
std::array<FaultSlot, static_cast<std::size_t>(FaultKind::Count_)> gFaults;

FaultSlot& slot(FaultKind kind) {
  return gFaults[static_cast<std::size_t>(kind)];
}

}  // namespace
#endif

File::~File() {
  close();
}

File::File(File&& other) noexcept : handle_(other.handle_), open_(other.open_) {
  other.open_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    open_ = other.open_;
    other.open_ = false;
  }
  return *this;
}

std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(processId()) + "-" + std::to_string(++counter);
}

#if defined(VARNEL_FAULT_INJECTION)
bool faultHit(FaultKind kind) {
  FaultSlot& s = slot(kind);
  int n = s.count.fetch_add(1) + 1;
  int at = s.failAt.load();
  return at > 0 && n == at;
}

void injectFault(FaultKind kind, int n) {
  slot(kind).count = 0;
  slot(kind).failAt = n;
}

void clearFaults() {
  for (auto& s : gFaults) {
    s.failAt = 0;
    s.count = 0;
  }
}

int faultCounter(FaultKind kind) {
  return slot(kind).count.load();
}
#endif

}  // namespace varnel::platform
