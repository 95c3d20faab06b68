#include <windows.h>

#include <new>

#include "data/large_buffer.hpp"

namespace data {

// Large pages on Windows need a privilege ordinary users lack, so the
// buffer is a plain committed range; the system commits it lazily anyway.
LargeBuffer::LargeBuffer(std::size_t capacity) {
  if (capacity == 0) return;
  void* mapped = ::VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!mapped) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(mapped);
  capacity_ = capacity;
}

void LargeBuffer::release() noexcept {
  if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace data
