#ifndef TRAPS_VERSION_SET_H
#define TRAPS_VERSION_SET_H

#include "traps/iterator.h"

namespace traps {

// Members named like other classes' members: current() and level_ are
// VersionSet's too, Next() is every iterator's.
class Version {
 public:
  int current() const { return level_; }
  void Next() { ++level_; }

  int level_ = 0;
};

class VersionSet {
 public:
  Version* current() const { return current_; }
  int Walk(Iterator* input);
  int Apply(int level);

  int level_ = 0;

 private:
  Version* current_ = nullptr;
  Version base_;
};

}  // namespace traps

#endif
