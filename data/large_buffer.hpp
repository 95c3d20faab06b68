// Memory for one whole database image, taken from the system in one piece.
//
// Filling a hundred megabytes of ordinary heap memory costs tens of
// thousands of page faults, one for every 4 KiB, and on a virtual machine
// these cost more than the copying itself. The buffer is mapped directly and,
// where the system offers them, backed by huge pages, so that a whole image
// faults in a few hundred times. Only the pages written to use memory; the
// rest of the capacity is address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace data {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // Reserves `capacity` bytes (zeroed). Throws std::bad_alloc.
  explicit LargeBuffer(std::size_t capacity);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::span<std::uint8_t> first(std::size_t size) const { return {data_, size}; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace data
