#include "open_streams.h"

namespace devserver {

OpenStreams::Entry::~Entry() { registry_.leave(); }

std::unique_ptr<OpenStreams::Entry> OpenStreams::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) {
    return nullptr;
  }
  ++open_;
  return std::make_unique<Entry>(*this);
}

void OpenStreams::leave() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  changed_.notify_all();
}

bool OpenStreams::closeAndWait(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  return changed_.wait_for(lock, bound, [this] { return open_ == 0; });
}

} // namespace devserver
