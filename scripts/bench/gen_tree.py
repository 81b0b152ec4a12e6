#!/usr/bin/env python3
"""Writes a C++ tree of about 130 files for the stand-in IDE's benchmark of
class commands, with its compilation database:

    scripts/bench/gen_tree.py DIR [--modules N]

Each module is a header and a source file in namespace `gen`: an iterator
family (a chain of classes overriding Next/Valid/Seek through several
levels, across modules), a table class holding members whose types are
other modules' classes, a nested `Iterator` in each table (a namesake of
the public one), and calls through `->` and `.` to member functions whose
names many classes share.  The tree is made from the module number alone,
so two runs write the same files.
"""

import argparse
import json
import os

HEADER = """\
#ifndef GEN_MOD{n}_H
#define GEN_MOD{n}_H

#include <string>
#include <vector>
{includes}
namespace gen {{

// Level {level} of the iterator family.
class Iter{n} : public {base} {{
 public:
  Iter{n}();
  ~Iter{n}() override;
  bool Valid() const override;
  void Next() override;
  void Seek(int target) override;
  int key() const override;
  int Step{n}(int by);

 protected:
  int at_{n} = 0;
  std::vector<int> keys_;
}};

class Table{n} {{
 public:
  // A namesake of the public iterator, visible as Iterator only in here.
  class Iterator {{
   public:
    explicit Iterator(const Table{n}* table) : table_(table), at_(0) {{}}
    bool Valid() const {{ return at_ < 4; }}
    void Next() {{ ++at_; }}

   private:
    const Table{n}* table_;
    int at_;
  }};

  Table{n}();
  int Insert(const std::string& key, int value);
  int Get(const std::string& key) const;
  int Count() const;
  Iter{n}* NewIterator() const;

 private:
{members}
  std::vector<std::string> names_;
  int count_ = 0;
}};

struct Options{n} {{
  int level = {n};
  bool paranoid = false;
  Table{n}* table = nullptr;
}};

int Helper{n}(const Options{n}& options);

}}  // namespace gen

#endif
"""

SOURCE = """\
#include "mod{n}.h"

#include <algorithm>
{includes}
namespace gen {{

namespace {{

int Clamp{n}(int value) {{ return value < 0 ? 0 : std::min(value, 100); }}

}}  // namespace

Iter{n}::Iter{n}() : {base_init}at_{n}(0) {{ keys_.push_back({n}); }}

Iter{n}::~Iter{n}() = default;

bool Iter{n}::Valid() const {{ return at_{n} < static_cast<int>(keys_.size()) + 3; }}

void Iter{n}::Next() {{
  {base_next}
  ++at_{n};
}}

void Iter{n}::Seek(int target) {{ at_{n} = Clamp{n}(target); }}

int Iter{n}::key() const {{ return at_{n} * {n}; }}

int Iter{n}::Step{n}(int by) {{
  int moved = 0;
  while (Valid() && moved < by) {{
    Next();
    ++moved;
  }}
  return moved;
}}

Table{n}::Table{n}() {{ names_.reserve(4); }}

int Table{n}::Insert(const std::string& key, int value) {{
  names_.push_back(key);
  count_ += value;
{inserts}
  return count_;
}}

int Table{n}::Get(const std::string& key) const {{
  Iterator it(this);
  int found = 0;
  while (it.Valid()) {{
    it.Next();
    ++found;
  }}
  return std::count(names_.begin(), names_.end(), key) > 0 ? found : -1;
}}

int Table{n}::Count() const {{ return count_; }}

Iter{n}* Table{n}::NewIterator() const {{ return new Iter{n}; }}

int Helper{n}(const Options{n}& options) {{
  Iter{n} iter;
  iter.Seek(options.level);
  Iter{n}* input = &iter;
  int total = 0;
  while (input->Valid()) {{
    total += input->key();
    input->Next();
  }}
  if (options.table != nullptr) {{
    total += options.table->Count();
  }}
  return total;
}}

}}  // namespace gen
"""

ROOT_HEADER = """\
#ifndef GEN_ITERATOR_H
#define GEN_ITERATOR_H

namespace gen {

// The public iterator every table hands out.
class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual bool Valid() const = 0;
  virtual void Next() = 0;
  virtual void Seek(int target) = 0;
  virtual int key() const = 0;
  virtual void SeekToFirst() { Seek(0); }
};

}  // namespace gen

#endif
"""

MAIN = """\
#include "iterator.h"
{includes}
int main() {{
  int total = 0;
{calls}
  return total > 0 ? 0 : 1;
}}
"""

# Chains of this many levels: Iter0 <- Iter1 <- ... <- Iter{CHAIN-1}, then
# a new chain starts from Iterator.
CHAIN = 6


def parent(n):
    return None if n % CHAIN == 0 else n - 1


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)


def generate(root, modules):
    write(os.path.join(root, "include", "iterator.h"), ROOT_HEADER)
    sources = []
    for n in range(modules):
        p = parent(n)
        held = sorted({(n * 7 + 3) % modules, (n * 11 + 5) % modules} - {n})
        includes = ['#include "iterator.h"'] if p is None else ['#include "mod%d.h"' % p]
        includes += ['#include "mod%d.h"' % h for h in held if h != p]
        header_includes = includes[:1]
        # Tables hold other modules' tables by pointer: forward declarations
        # keep the headers acyclic.
        forward = ["class Table%d;" % h for h in held]
        members = "\n".join("  Table%d* table%d_ = nullptr;" % (h, h) for h in held)
        header = HEADER.format(
            n=n, level=n % CHAIN, base="Iterator" if p is None else "Iter%d" % p,
            includes="\n".join(header_includes) + "\n\nnamespace gen {\n" + "\n".join(forward)
            + "\n}  // namespace gen\n",
            members=members)
        write(os.path.join(root, "src", "mod%d.h" % n), header)
        inserts = "\n".join("  if (table%d_ != nullptr) count_ += table%d_->Count();" % (h, h)
                            for h in held)
        source = SOURCE.format(
            n=n, includes="\n".join('#include "mod%d.h"' % h for h in held),
            base_init="" if p is None else "Iter%d(), " % p,
            base_next="" if p is None else "Iter%d::Next();" % p,
            inserts=inserts)
        write(os.path.join(root, "src", "mod%d.cc" % n), source)
        sources.append("src/mod%d.cc" % n)
    calls = "\n".join("  {\n    gen::Options%d options;\n    total += gen::Helper%d(options);\n  }"
                      % (n, n) for n in range(0, modules, 8))
    write(os.path.join(root, "main.cc"), MAIN.format(
        includes="\n".join('#include "src/mod%d.h"' % n for n in range(0, modules, 8)),
        calls=calls))
    sources.append("main.cc")
    database = [{"directory": root, "file": name,
                 "arguments": ["c++", "-std=c++17", "-Iinclude", "-Isrc", "-I.", "-c", name]}
                for name in sources]
    with open(os.path.join(root, "compile_commands.json"), "w", encoding="utf-8") as stream:
        json.dump(database, stream, indent=1)
    return 2 * modules + 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--modules", type=int, default=64)
    options = parser.parse_args()
    count = generate(os.path.realpath(options.folder), options.modules)
    print("%d files in %s" % (count, options.folder))


if __name__ == "__main__":
    main()
