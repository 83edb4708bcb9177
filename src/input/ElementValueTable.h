#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace mivu {

// The latest value of every input element of an interface, by cookie, with -1 for "no value" (so
// a stored -1 reads as missing, as the decoder expects). Cookies number an interface's elements
// densely from 1, so a flat table replaces a search: a touch report stores and reads dozens of
// values, a thousand times a second.
class ElementValueTable {
  public:
    using Entry = std::pair<uint32_t, int64_t>;
    static constexpr int64_t kNoValue = -1;
    // No descriptor has more elements than this; values for larger keys are not kept.
    static constexpr uint32_t kMaxKey = 65536;

    ElementValueTable() = default;
    ElementValueTable(std::initializer_list<Entry> entries) {
        for (const auto& [key, value] : entries) store(key, value);
    }

    void store(uint32_t key, int64_t value) {
        if (key > kMaxKey) return;
        if (key >= values_.size()) values_.resize(key + 1, kNoValue);
        values_[key] = value;
    }
    int64_t find(uint32_t key) const { return key < values_.size() ? values_[key] : kNoValue; }
    // Elements with a value.
    size_t size() const {
        size_t count = 0;
        for (int64_t value : values_) count += value != kNoValue;
        return count;
    }
    bool empty() const { return size() == 0; }

    bool operator==(const ElementValueTable& other) const {
        size_t longest = std::max(values_.size(), other.values_.size());
        for (uint32_t key = 0; key < longest; ++key) {
            if (find(key) != other.find(key)) return false;
        }
        return true;
    }

  private:
    std::vector<int64_t> values_;
};

}  // namespace mivu
