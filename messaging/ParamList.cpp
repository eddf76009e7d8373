#include "ParamList.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t GrowthStep = 16;
// The most parameters a block can count (paramCount has 16 bits).
constexpr uint32_t MaxCount = 0xFFFF;

// Entries for count parameters: always at least one free entry after the last.
uint32_t CapacityFor(uint32_t count) {
  return GrowthStep * (count / GrowthStep + 1);
}

}  // namespace

ParamList::ParamList() {
  Reserve(GrowthStep);
}

ParamList::~ParamList() {
  Release();
}

void ParamList::Release() {
  for (uint32_t i = 0; i < count_; ++i) {
    std::free(data_[i]);
  }
  std::free(sizes_);
  std::free(data_);
  sizes_ = nullptr;
  data_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

// Replaces both arrays by ones of capacity entries, keeping the used ones.
// On failure both old arrays stay.
int ParamList::Reserve(uint32_t capacity) {
  auto* sizes = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * capacity));
  auto* data = static_cast<void**>(std::malloc(sizeof(void*) * capacity));
  if (sizes == nullptr || data == nullptr) {
    std::free(sizes);
    std::free(data);
    return 0;
  }
  if (count_ != 0) {
    std::memcpy(sizes, sizes_, sizeof(uint32_t) * count_);
    std::memcpy(data, data_, sizeof(void*) * count_);
  }
  std::free(sizes_);
  std::free(data_);
  sizes_ = sizes;
  data_ = data;
  capacity_ = capacity;
  return 1;
}

void ParamList::Reset() {
  Release();
  Reserve(GrowthStep);
}

void ParamList::Swap(ParamList& other) {
  std::swap(count_, other.count_);
  std::swap(capacity_, other.capacity_);
  std::swap(sizes_, other.sizes_);
  std::swap(data_, other.data_);
}

int ParamList::CopyFrom(const ParamList& other) {
  ParamList copy;
  if (!copy.Reserve(CapacityFor(other.count_))) {
    Reset();
    return 0;
  }
  for (uint32_t i = 0; i < other.count_; ++i) {
    // A taken parameter stays a null block in the copy.
    const int copied = other.data_[i] == nullptr ? copy.Attach(nullptr, 0)
                                                 : copy.Add(other.data_[i], other.sizes_[i]);
    if (!copied) {
      Reset();
      return 0;
    }
  }
  Swap(copy);
  return 1;
}

int ParamList::Attach(void* block, uint32_t size) {
  if ((block == nullptr && size != 0) || count_ >= MaxCount) {
    std::free(block);
    return 0;
  }
  // The entry after the new parameter must exist too; a list whose first
  // arrays could not be allocated (capacity 0) gets them here.
  if (count_ + 1 >= capacity_ && !Reserve(CapacityFor(count_ + 1))) {
    std::free(block);
    return 0;
  }
  data_[count_] = block;
  sizes_[count_] = size;
  ++count_;
  return 1;
}

int ParamList::Add(const void* bytes, uint32_t size) {
  if (bytes == nullptr && size != 0) {
    return 0;
  }
  // One byte at least, so a parameter of size 0 is a real block as well.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) {
    return 0;
  }
  if (size != 0) {
    std::memcpy(block, bytes, size);
  }
  return Attach(block, size);
}

void* ParamList::Take(uint32_t index, uint32_t* size) {
  if (index >= count_) {
    if (size != nullptr) {
      *size = 0;
    }
    return nullptr;
  }
  void* block = data_[index];
  if (size != nullptr) {
    *size = sizes_[index];
  }
  data_[index] = nullptr;
  sizes_[index] = 0;
  return block;
}

void ParamList::ReleaseBlocks() {
  for (uint32_t i = 0; i < count_; ++i) {
    std::free(data_[i]);
    data_[i] = nullptr;
    sizes_[i] = 0;
  }
}
