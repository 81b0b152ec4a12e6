/*
 * Implements a counting iterator that is valid at positions 0 to 7, and a subclass that steps two
 * positions at a time and starts at 1.
 */
#include "iterators.h"

namespace traps {

bool BasicIterator::Valid() const { return at_ < 8; }

void BasicIterator::Next() { ++at_; }

void BasicIterator::Seek(int target) { at_ = target; }

int BasicIterator::key() const { return at_; }

void MergingIterator::Next() {
  BasicIterator::Next();
  BasicIterator::Next();
}

void MergingIterator::SeekToFirst() { Seek(1); }

int MergingIterator::merged() const { return key() / 2; }

}  // namespace traps
