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

// Second level: overrides Next again, and SeekToFirst, which
// BasicIterator leaves to Iterator.
class MergingIterator : public BasicIterator {
 public:
  void Next() override;
  void SeekToFirst() override;
  int merged() const;
};

}  // namespace traps

#endif
