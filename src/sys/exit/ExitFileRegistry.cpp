#include "sys/exit/ExitFileRegistry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quarn {

namespace {

struct Entry {
    char* path;
    bool directory;
    std::atomic<bool> active;
    Entry* next;
    // With a directory descriptor, the entry is `name` inside that directory.
    std::atomic<int> directoryFd{-1};
    std::atomic<char*> name{nullptr};
};

// Prepend-only; nodes live until the process ends, so a signal handler can
// walk the list at any moment without seeing freed memory.
std::atomic<Entry*> s_head{nullptr};
bool s_atexitInstalled = false;
// Names replaced while a signal handler might still read them; never freed.
std::vector<char*>* const s_retiredNames = new std::vector<char*>;

Entry* find(const std::string& path)
{
    for (Entry* entry = s_head.load(std::memory_order_acquire); entry; entry = entry->next) {
        if (std::strcmp(entry->path, path.c_str()) == 0)
            return entry;
    }
    return nullptr;
}

void removeAtExit()
{
    ExitFileRegistry::removeAll();
}

// Sets where the entry is removed: through `directoryFd` (a duplicate is
// kept) and `name`, or by its path when `directoryFd` is negative. The entry
// is inactive meanwhile, so a signal handler never sees it half changed.
void aim(Entry* entry, int directoryFd, const std::string& name)
{
    const int copy = directoryFd >= 0 ? ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0) : -1;
    const int old = entry->directoryFd.exchange(copy);
    if (old >= 0)
        ::close(old);
    // The old name stays allocated: a handler that read it before the entry
    // went inactive may still be using it. It is kept among the retired
    // names, and a name aimed at again is used as it is.
    char* const current = entry->name.load();
    if (copy >= 0 && current && name == current)
        return;
    entry->name.store(copy >= 0 ? ::strdup(name.c_str()) : nullptr);
    if (current)
        s_retiredNames->push_back(current);
}

void add(const std::string& path, bool directory, int directoryFd = -1, const std::string& name = {})
{
    if (path.empty())
        return;
    if (Entry* entry = find(path)) {
        entry->active.store(false, std::memory_order_release);
        entry->directory = directory;
        aim(entry, directoryFd, name);
        entry->active.store(true, std::memory_order_release);
        return;
    }
    if (!s_atexitInstalled) {
        std::atexit(removeAtExit);
        s_atexitInstalled = true;
    }
    auto* entry = new Entry{::strdup(path.c_str()), directory, {false}, s_head.load()};
    aim(entry, directoryFd, name);
    entry->active.store(true, std::memory_order_release);
    // The node is complete before it becomes reachable.
    s_head.store(entry, std::memory_order_release);
}

// One pass for files, one for directories: the calls used are all
// async-signal-safe, and exchange() makes each entry removed at most once.
void removeEntries()
{
    for (int pass = 0; pass < 2; ++pass) {
        const bool directories = pass == 1;
        for (Entry* entry = s_head.load(std::memory_order_acquire); entry; entry = entry->next) {
            if (entry->directory != directories)
                continue;
            if (!entry->active.exchange(false))
                continue;
            const int directoryFd = entry->directoryFd.load();
            const char* name = entry->name.load();
            if (directoryFd >= 0 && name)
                ::unlinkat(directoryFd, name, directories ? AT_REMOVEDIR : 0);
            else if (directories)
                ::rmdir(entry->path);
            else
                ::unlink(entry->path);
        }
    }
}

} // namespace

void ExitFileRegistry::registerFile(const std::string& path)
{
    add(path, false);
}

void ExitFileRegistry::registerDirectory(const std::string& path)
{
    add(path, true);
}

void ExitFileRegistry::registerFileAt(int directoryFd, const std::string& name, const std::string& path)
{
    add(path, false, directoryFd, name);
}

void ExitFileRegistry::registerDirectoryAt(int directoryFd, const std::string& name, const std::string& path)
{
    add(path, true, directoryFd, name);
}

void ExitFileRegistry::unregister(const std::string& path)
{
    if (Entry* entry = find(path))
        entry->active.store(false, std::memory_order_release);
}

bool ExitFileRegistry::isRegistered(const std::string& path)
{
    Entry* entry = find(path);
    return entry && entry->active.load(std::memory_order_acquire);
}

void ExitFileRegistry::removeAll()
{
    removeEntries();
}

void ExitFileRegistry::removeAllFromSignalHandler()
{
    removeEntries();
}

} // namespace quarn
