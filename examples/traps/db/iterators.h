#ifndef TRAPS_ITERATORS_H
#define TRAPS_ITERATORS_H

#include "traps/iterator.h"

namespace traps {

// First level: overrides everything.
class BasicIterator : public Iterator {
 public:
  bool Valid() const override;
  void Next() override;
  void Seek(int target) override;
  int key() const override;

 protected:
  int at_ = 0;
};

// Second level: overrides Next again; Seek only comes from Iterator
// through BasicIterator.
class MergingIterator : public BasicIterator {
 public:
  void Next() override;
  int merged() const;
};

}  // namespace traps

#endif
