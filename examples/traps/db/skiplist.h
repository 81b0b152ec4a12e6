#ifndef TRAPS_SKIPLIST_H
#define TRAPS_SKIPLIST_H

namespace traps {

template <typename Key>
class SkipList {
 public:
  // Nested: not visible as plain "Iterator" outside SkipList.
  class Iterator {
   public:
    explicit Iterator(const SkipList* list) : list_(list), at_(0) {}
    bool Valid() const { return at_ >= 0; }
    void Next() { ++at_; }

   private:
    const SkipList* list_;
    int at_;
  };

  int Count() const;

 private:
  // The nested class, not traps::Iterator.
  Iterator* cursor_ = nullptr;
};

template <typename Key>
int SkipList<Key>::Count() const {
  Iterator it(this);
  int count = 0;
  while (it.Valid() && count < 3) {
    it.Next();
    ++count;
  }
  return count;
}

}  // namespace traps

#endif
