// The panorama's per-slot arrays: resizing, dropping and renumbering all of them in step.

#include "HillSlots.h"

#include <cmath>

namespace {

// Moves v[i] to v[slot_of[i]] for every kept slot (slot_of[i] ≥ 0, increasing over the kept
// ones), then cuts v to the kept ones.
template <typename T> void keep_slots(std::vector<T> &v, const std::vector<int> &slot_of) {
  size_t k = 0;
  for (size_t i = 0; i < slot_of.size() && i < v.size(); i++)
    if (slot_of[i] >= 0)
      v[k++] = v[i];
  v.resize(k);
}

// Keeps, in order, the slot numbers of `v` whose slot is kept, renumbered.
void keep_numbers(std::vector<int> &v, const std::vector<int> &slot_of) {
  size_t j = 0;
  for (size_t i = 0; i < v.size(); i++)
    if (slot_of[v[i]] >= 0)
      v[j++] = slot_of[v[i]];
  v.resize(j);
}

template <typename T> void permute_slots(std::vector<T> &v, const std::vector<KeyedSlot> &keys) {
  std::vector<T> out(keys.size());
  for (size_t k = 0; k < keys.size(); k++)
    out[k] = v[keys[k].slot];
  v.swap(out);
}

} // namespace

void HillSlots::resize(size_t n) {
  each_by_slot([n](auto &v) { v.resize(n); });
}

void HillSlots::clear() {
  each_by_slot([](auto &v) { v.clear(); });
  order.clear();
  keys.clear();
  closeness.clear();
  always.clear();
  sorted.clear();
  by_memory.clear();
}

void HillSlots::erase(const std::vector<int> &slot_of) {
  each_by_slot([&slot_of](auto &v) { keep_slots(v, slot_of); });
  keep_numbers(order, slot_of);
  keep_numbers(by_memory, slot_of);
  sorted.clear(); // the complete list in bearing order is made anew by stage 1
  order_closeness();
}

void HillSlots::permute() {
  each_by_slot([this](auto &v) { permute_slots(v, keys); });
  std::vector<int> renumbered(keys.size());
  for (size_t k = 0; k < keys.size(); k++)
    renumbered[keys[k].slot] = static_cast<int>(k);
  for (int &slot : by_memory)
    slot = renumbered[slot];
  for (size_t k = 0; k < keys.size(); k++) {
    order[k] = static_cast<int>(k);
    keys[k].slot = static_cast<int>(k);
  }
}

void HillSlots::order_closeness() {
  const size_t n = order.size();
  closeness.resize(n);
  always.resize(n);
  for (size_t k = 0; k < n; k++) {
    const int slot = order[k];
    closeness[k] = closeness_slot[slot];
    always[k] = track[slot];
  }
}

void HillSlots::forget_hidden() {
  clear_ratio.assign(hill.size(), HUGE_VAL);
  witness.assign(hill.size(), -1);
}
