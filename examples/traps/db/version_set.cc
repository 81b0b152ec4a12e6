#include "version_set.h"

namespace traps {

int VersionSet::Walk(Iterator* input) {
  VersionSet* versions_ = this;
  Version* v = versions_->current();
  base_.Next();
  input->Next();
  return v->level_ + base_.level_;
}

int VersionSet::Apply(int level) {
  // A local that hides the member of the same name.
  int level_ = level + 1;
  return level_ + current()->current();
}

}  // namespace traps
