#ifndef TRAPS_STATUS_H
#define TRAPS_STATUS_H

namespace traps {

class Status {
 public:
  Status() : code_(0) {}
  static Status OK() { return Status(); }
  static Status Corruption(const char* message);
  bool ok() const { return code_ == 0; }

 private:
  explicit Status(int code) : code_(code) {}
  int code_;
};

// Encodes a value three ways: an overload set.
int Encode(int value);
int Encode(const char* text);
int Encode(const char* text, int length);

// A C-style handle: the typedef names the struct itself.
typedef struct traps_options_t traps_options_t;
struct traps_options_t {
  int level;
};

}  // namespace traps

#endif
