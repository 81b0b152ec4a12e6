#ifndef TRAPS_ITERATOR_H
#define TRAPS_ITERATOR_H

namespace traps {

// The public iterator every container hands out.
class Iterator {
 public:
  virtual ~Iterator();
  virtual bool Valid() const = 0;
  virtual void Next() = 0;
  virtual void Seek(int target) = 0;
  virtual int key() const = 0;
  virtual void SeekToFirst() { Seek(0); }
};

Iterator* NewEmptyIterator();

}  // namespace traps

#endif
