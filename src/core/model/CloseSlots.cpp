// The panorama's close-list arrays: emptying and filtering all of them in step.

#include "CloseSlots.h"

void CloseSlots::clear() {
  slot.clear();
  alph.clear();
  nick.clear();
  dist.clear();
  flags.clear();
  visible.clear();
  decided.clear();
  top = -HUGE_VAL;
  sorted = true;
}

// Entries move down in place: k never passes i, so no unread entry is overwritten. keep = {1, 0,
// 1} copies position 2 to 1 and leaves two. end_of_list must have filled decided first, as
// push_back adds nothing to it.
void CloseSlots::keep(const std::vector<unsigned char> &keep) {
  size_t k = 0;
  for (size_t i = 0; i < keep.size() && i < slot.size(); i++) {
    if (!keep[i])
      continue;
    slot[k] = slot[i];
    alph[k] = alph[i];
    nick[k] = nick[i];
    dist[k] = dist[i];
    flags[k] = flags[i];
    visible[k] = visible[i];
    decided[k] = decided[i];
    k++;
  }
  slot.resize(k);
  alph.resize(k);
  nick.resize(k);
  dist.resize(k);
  flags.resize(k);
  visible.resize(k);
  decided.resize(k);
}
