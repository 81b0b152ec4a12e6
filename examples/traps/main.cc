/*
 * Runs a merging iterator from position 1 through the table check, and exits with 0 only when the
 * check passes.
 */
#include "db/iterators.h"
#include "traps/status.h"

namespace traps {
Status CheckTable(Iterator* input);
}

int main() {
  traps::MergingIterator merging;
  merging.Seek(1);
  merging.Next();
  traps::Status status = traps::CheckTable(&merging);
  return status.ok() && merging.merged() >= 0 ? 0 : 1;
}
