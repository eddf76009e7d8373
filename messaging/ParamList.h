// One side of a command: a count and two parallel arrays (sizes, blocks) that
// always keep at least one free entry, growing 16 entries at a time. Blocks
// are plain malloc blocks that the list owns.
#pragma once

#include <cstdint>

class ParamList {
 public:
  ParamList();
  ~ParamList();
  ParamList(const ParamList&) = delete;
  ParamList& operator=(const ParamList&) = delete;

  // Makes this a deep copy of other; on allocation failure leaves this empty, returns 0.
  int CopyFrom(const ParamList& other);
  // Releases every block and starts again with 16 entries.
  void Reset();
  void Swap(ParamList& other);

  // Appends block (taking it over). On failure (heap exhausted, 65,535
  // parameters already, a null block with a size) frees block, changes nothing; 0.
  int Attach(void* block, uint32_t size);
  // Appends a copy of size bytes. On failure changes nothing; 0.
  int Add(const void* bytes, uint32_t size);
  // Hands over the block of entry index, leaving a null block of size 0.
  void* Take(uint32_t index, uint32_t* size);
  // Frees every block, leaving null blocks of size 0; the count stays.
  void ReleaseBlocks();

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  void* Block(uint32_t index) const { return index < count_ ? data_[index] : nullptr; }
  uint32_t Size(uint32_t index) const { return index < count_ ? sizes_[index] : 0; }
  const uint32_t* Sizes() const { return sizes_; }
  const void* const* Blocks() const { return data_; }

 private:
  int Reserve(uint32_t capacity);
  void Release();

  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t* sizes_ = nullptr;
  void** data_ = nullptr;
};
