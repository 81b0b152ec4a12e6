#ifndef TRAPS_LOG_READER_H
#define TRAPS_LOG_READER_H

namespace traps {

// Has a member named like Status's static factory.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Corruption(int bytes);
};

}  // namespace traps

#endif
