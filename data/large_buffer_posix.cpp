#include <sys/mman.h>

#include <new>

#include "data/large_buffer.hpp"

namespace data {

LargeBuffer::LargeBuffer(std::size_t capacity) {
  if (capacity == 0) return;
  void* mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only a hint: without transparent huge pages the mapping works as before.
  ::madvise(mapped, capacity, MADV_HUGEPAGE);
#endif
  data_ = static_cast<std::uint8_t*>(mapped);
  capacity_ = capacity;
}

void LargeBuffer::release() noexcept {
  if (data_) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace data
