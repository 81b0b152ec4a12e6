#include "sys/exit/ExitFileRegistry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quarn {

namespace {

struct Entry {
  char* path;
  bool directory;
  std::atomic<bool> active;
  Entry* next;
};

// Prepend-only; nodes live until the process ends, so a signal handler can
// walk the list at any moment without seeing freed memory.
std::atomic<Entry*> s_head{nullptr};
bool s_atexitInstalled = false;

Entry* find(const std::string& path) {
  for (Entry* entry = s_head.load(std::memory_order_acquire); entry; entry = entry->next) {
    if (std::strcmp(entry->path, path.c_str()) == 0)
      return entry;
  }
  return nullptr;
}

void removeAtExit() {
  ExitFileRegistry::removeAll();
}

void add(const std::string& path, bool directory) {
  if (path.empty())
    return;
  if (Entry* entry = find(path)) {
    entry->directory = directory;
    entry->active.store(true, std::memory_order_release);
    return;
  }
  if (!s_atexitInstalled) {
    std::atexit(removeAtExit);
    s_atexitInstalled = true;
  }
  auto* entry = new Entry{::strdup(path.c_str()), directory, {true}, s_head.load()};
  // The node is complete before it becomes reachable.
  s_head.store(entry, std::memory_order_release);
}

// One pass for files, one for directories: the calls used are all
// async-signal-safe, and exchange() makes each entry removed at most once.
void removeEntries() {
  for (int pass = 0; pass < 2; ++pass) {
    const bool directories = pass == 1;
    for (Entry* entry = s_head.load(std::memory_order_acquire); entry; entry = entry->next) {
      if (entry->directory != directories)
        continue;
      if (!entry->active.exchange(false))
        continue;
      if (directories)
        ::rmdir(entry->path);
      else
        ::unlink(entry->path);
    }
  }
}

}  // namespace

void ExitFileRegistry::registerFile(const std::string& path) {
  add(path, false);
}

void ExitFileRegistry::registerDirectory(const std::string& path) {
  add(path, true);
}

void ExitFileRegistry::unregister(const std::string& path) {
  if (Entry* entry = find(path))
    entry->active.store(false, std::memory_order_release);
}

bool ExitFileRegistry::isRegistered(const std::string& path) {
  Entry* entry = find(path);
  return entry && entry->active.load(std::memory_order_acquire);
}

void ExitFileRegistry::removeAll() {
  removeEntries();
}

void ExitFileRegistry::removeAllFromSignalHandler() {
  removeEntries();
}

}  // namespace quarn
