/*
 * Defines an iterator that is never valid, plus Status and Encode helpers, and a table check that
 * runs an iterator to its end, then counts a skip list.
 */
#include "iterators.h"
#include "log_reader.h"
#include "skiplist.h"
#include "traps/iterator.h"
#include "traps/status.h"

namespace traps {

namespace {

// Lives only in this file.
class EmptyIterator : public Iterator {
 public:
  bool Valid() const override { return false; }
  void Next() override {}
  void Seek(int) override {}
  int key() const override { return 0; }
};

int Clamp(int value) { return value < 0 ? 0 : value; }

}  // namespace

Iterator::~Iterator() = default;

Iterator* NewEmptyIterator() { return new EmptyIterator; }

void Reporter::Corruption(int bytes) { Clamp(bytes); }

Status Status::Corruption(const char* message) {
  return Status(message == nullptr ? 1 : 2);
}

int Encode(int value) { return Clamp(value); }

int Encode(const char* text) { return Encode(text, 0); }

int Encode(const char* text, int length) { return text == nullptr ? 0 : length; }

Status CheckTable(Iterator* input) {
  input->Seek(0);
  while (input->Valid()) {
    input->Next();
  }
  SkipList<int> list;
  // Count stops at 3 because a fresh skip list's iterator starts valid and stays valid as it
  // advances, so this branch is not taken.
  if (list.Count() != 3) {
    return Status::Corruption("short list");
  }
  return Status::OK();
}

}  // namespace traps
