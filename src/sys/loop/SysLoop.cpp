#include "sys/loop/SysLoop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sys/loop/SysChannel.h"
#include "sys/loop/SysSignals.h"
#include "sys/loop/SysTimerSource.h"

namespace quarn {

namespace {

// The system's text for an errno value; `fallback` when it has none.
std::string errorText(int code, const char* fallback)
{
    char buffer[256];
    buffer[0] = '\0';
    // The GNU variant may return a static string instead of filling buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    if (!text || !*text)
        return fallback;
    return text;
}

int millisecondsUntil(SysLoop::Clock::time_point when, SysLoop::Clock::time_point now)
{
    if (when <= now)
        return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when - now).count();
    // Round up: waking a little early would only cost another empty step.
    const long long ms = (ns + 999999) / 1000000;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

template <typename T>
void eraseValue(std::vector<T*>& list, const void* value)
{
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end())
        list.erase(it);
}

} // namespace

SysLoop& SysLoop::instance()
{
    // Never destroyed: handlers owning sources may outlive static destruction.
    static SysLoop* s_loop = new SysLoop;
    return *s_loop;
}

SysLoop::SysLoop()
{
    // A write to a closed pipe must come back as EPIPE (output closed), not
    // kill the process, from the first channel on, started or not.
    ::signal(SIGPIPE, SIG_IGN);
}

bool SysLoop::start()
{
    if (m_started)
        return true;
    if (!ensurePipe())
        return false;
    SysSignals::install(m_wakeWrite);
    m_terminationSignal = 0;
    m_started = true;
    return true;
}

void SysLoop::shutdown()
{
    if (!m_started)
        return;
    SysSignals::uninstall();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_wakeRead = m_wakeWrite = -1;
    // Accepted channels still waiting in their events close with them.
    std::deque<SysEvent> queue;
    queue.swap(m_queue);
    queue.clear();
    m_requestedStop = SysNoEvent;
    m_started = false;
}

bool SysLoop::ensurePipe()
{
    if (m_wakeRead >= 0)
        return true;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    m_wakeRead = fds[0];
    m_wakeWrite = fds[1];
    if (SysSignals::isInstalled())
        SysSignals::install(m_wakeWrite);
    return true;
}

// --- The queue -------------------------------------------------------------

void SysLoop::post(SysEvent&& event)
{
    m_queue.push_back(std::move(event));
}

SysEvent& SysLoop::post(SysEventType type, SysSource* source)
{
    // Made in place: most events carry only a type and a source, and moving
    // a whole event (two strings) in would cost more than filling it.
    SysEvent& event = m_queue.emplace_back();
    event.type = type;
    event.source = source;
    return event;
}

void SysLoop::postError(SysSource* source, int code, const char* context, const char* fallback)
{
    SysEvent event;
    event.type = SysError;
    event.source = source;
    event.data1 = code;
    event.message = errorText(code, fallback);
    event.text = context ? context : "";
    post(std::move(event));
}

bool SysLoop::isTakable(const SysEvent& event, SysEventSet types)
{
    // A source nobody has adopted yet (a connection still waiting in its
    // accept event) keeps its events until its handler exists.
    return event.type == SysTimeout
           || (types.contains(event.type) && (!event.source || (event.source->isEnabled() && event.source->owner())));
}

std::deque<SysEvent>::iterator SysLoop::findTakable(SysEventSet types)
{
    // Walked from the oldest; the front is nearly always the one taken.
    auto it = m_queue.begin();
    const auto end = m_queue.end();
    while (it != end && !isTakable(*it, types))
        ++it;
    return it;
}

SysEvent SysLoop::takeEvent(SysEventSet types, int timeoutMs)
{
    // A requested stop ends every wait, whatever it waits for.
    SysEventSet effective = types | SysStop | SysQuit;
    Clock::time_point deadline{};
    if (timeoutMs >= 0) {
        effective = effective | SysTimeout;
        deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    auto it = findTakable(effective);
    while (it == m_queue.end()) {
        waitStep(timeoutMs < 0 ? -1 : millisecondsUntil(deadline, Clock::now()));
        it = findTakable(effective);
    }
    // Moved straight into the caller's event.
    SysEvent event = std::move(*it);
    // The events left keep their order; the front goes in constant time.
    if (it == m_queue.begin())
        m_queue.pop_front();
    else
        m_queue.erase(it);
    return event;
}

void SysLoop::removeEvents(const SysSource* source)
{
    if (!source)
        return;
    std::vector<SysChannelPtr> orphans;
    auto end = std::remove_if(m_queue.begin(), m_queue.end(), [&](SysEvent& event) {
        if (event.source != source)
            return false;
        if (event.accepted)
            orphans.push_back(std::move(event.accepted));
        return true;
    });
    m_queue.erase(end, m_queue.end());
    // Closed only now: each channel's destruction comes back here for its
    // own events.
    orphans.clear();
}

bool SysLoop::hasQueued(const SysSource* source, SysEventType type) const
{
    for (const SysEvent& event : m_queue) {
        if (event.source == source && event.type == type)
            return true;
    }
    return false;
}

// --- The wait step -----------------------------------------------------------

int SysLoop::nearestTimerMs(int timeoutMs) const
{
    int result = timeoutMs;
    const Clock::time_point now = Clock::now();
    for (const SysTimerSource* timer : m_timers) {
        // A timer whose last event still waits in the queue adds nothing now.
        if (!timer->isRunning() || hasQueued(timer, SysTimerExpired))
            continue;
        const int ms = millisecondsUntil(timer->nextExpiry(), now);
        if (result < 0 || ms < result)
            result = ms;
    }
    return result;
}

void SysLoop::requestStop(SysEventType type)
{
    if (m_requestedStop != SysStop)
        m_requestedStop = type;
}

void SysLoop::takeStopEvents()
{
    std::erase_if(m_queue, [](const SysEvent& event) {
        return !event.source && (event.type == SysStop || event.type == SysQuit);
    });
}

void SysLoop::waitStep(int timeoutMs)
{
    ensurePipe();
    const std::size_t queuedBefore = m_queue.size();

    // Sized for the most entries there can be (the pipe and both sides of
    // every channel) and filled by index: no growth check per entry.
    const std::size_t most = 1 + 2 * m_channels.size();
    if (m_pollFds.size() < most) {
        m_pollFds.resize(most);
        m_pollChannels.resize(most);
    }
    pollfd* fds = m_pollFds.data();
    SysChannel** channels = m_pollChannels.data();
    std::size_t used = 0;
    const auto watch = [&](int fd, short events, SysChannel* channel) {
        fds[used] = {fd, events, 0};
        channels[used] = channel;
        ++used;
    };
    if (m_wakeRead >= 0)
        watch(m_wakeRead, POLLIN, nullptr);
    for (SysChannel* channel : m_channels) {
        if (!channel->isEnabled())
            continue;
        const bool reading = channel->wantsRead();
        const bool writing = channel->wantsWrite();
        if (reading && writing && channel->readFd() == channel->writeFd()) {
            watch(channel->readFd(), POLLIN | POLLOUT, channel);
            continue;
        }
        if (reading)
            watch(channel->readFd(), POLLIN, channel);
        if (writing)
            watch(channel->writeFd(), POLLOUT, channel);
    }

    // While a stop is requested no wait blocks.
    const int pollTimeout = isStopRequested() ? 0 : nearestTimerMs(timeoutMs);
    ++m_waitSteps;
    const int ready = ::poll(fds, used, pollTimeout);
    if (ready < 0 && errno != EINTR)
        postError(nullptr, errno, "poll()", "SYS ERROR");

    if (ready > 0) {
        // Channels created by these callbacks (accepted connections) join the
        // next step; none is destroyed here, since no handler runs.
        for (std::size_t i = 0; i < used; ++i) {
            const short revents = fds[i].revents;
            if (!revents)
                continue;
            SysChannel* channel = channels[i];
            if (!channel) {
                drainWakePipe();
                continue;
            }
            const short events = fds[i].events;
            const short trouble = POLLERR | POLLHUP | POLLNVAL;
            if ((events & POLLIN) && (revents & (POLLIN | trouble)))
                channel->onReadable();
            if ((events & POLLOUT) && (revents & (POLLOUT | trouble)) && channel->wantsWrite())
                channel->onWritable();
        }
    }

    handleSignals();
    expireTimers();
    // The stop stays in force: a nested pass (a synchronous read, say) that
    // takes one stop event must not keep the outer loop from seeing another.
    if (isStopRequested() && !hasQueued(nullptr, m_requestedStop))
        post(m_requestedStop, nullptr);

    // The caller's limit ran out with nothing to show for it.
    if (timeoutMs >= 0 && ready == 0 && pollTimeout == timeoutMs && m_queue.size() == queuedBefore)
        post(SysTimeout, nullptr);
}

void SysLoop::drainWakePipe()
{
    char bytes[64];
    while (::read(m_wakeRead, bytes, sizeof bytes) > 0) {}
}

void SysLoop::handleSignals()
{
    const unsigned long pending = SysSignals::takePending();
    if (!pending)
        return;
    // An interrupt ends the bridge as a termination signal does: through the
    // normal end, with its number as the exit status.
    for (int signo : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
        if (!(pending & (1ul << signo)))
            continue;
        if (m_terminationSignal) {
            // Asked twice: whatever holds the loop up, leave now. exit() still
            // runs the at-exit removal of registered files.
            std::exit(signo);
        }
        m_terminationSignal = signo;
        requestStop(SysStop);
    }
}

void SysLoop::expireTimers()
{
    Clock::time_point now{};
    bool haveNow = false;
    for (SysTimerSource* timer : m_timers) {
        if (!timer->isRunning())
            continue;
        if (!haveNow) {
            now = Clock::now();
            haveNow = true;
        }
        if (timer->nextExpiry() > now)
            continue;
        timer->expired(now);
        if (hasQueued(timer, SysTimerExpired))
            continue;
        const auto wall =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        SysEvent& event = post(SysTimerExpired, timer);
        event.data1 = static_cast<std::intptr_t>(wall / 1000);
        event.data2 = static_cast<std::intptr_t>((wall % 1000) * 1000);
    }
}

// --- Registration ------------------------------------------------------------

void SysLoop::addSource(SysSource* source)
{
    m_sources.push_back(source);
}

void SysLoop::forgetSource(SysSource* source)
{
    eraseValue(m_sources, source);
    if (!source->isEnabled())
        --m_disabledCount;
    for (auto& saved : m_savedEnabled) {
        if (saved.first == source)
            saved.first = nullptr;
    }
    removeEvents(source);
}

void SysLoop::addChannel(SysChannel* channel)
{
    if (std::find(m_channels.begin(), m_channels.end(), channel) == m_channels.end())
        m_channels.push_back(channel);
}

void SysLoop::removeChannel(SysChannel* channel)
{
    eraseValue(m_channels, channel);
}

void SysLoop::addTimer(SysTimerSource* timer)
{
    m_timers.push_back(timer);
}

void SysLoop::removeTimer(SysTimerSource* timer)
{
    eraseValue(m_timers, timer);
}

// --- Enabling ----------------------------------------------------------------

std::size_t SysLoop::pushEnabled(SysSource* const* only, std::size_t count, bool enableAll)
{
    const std::size_t mark = m_savedEnabled.size();
    // Only the flags this scope changes are remembered: nothing else changes
    // them until it ends (scopes nest), so popEnabled() restores the same
    // flags as if every one had been remembered. Enabling all when none is
    // disabled, the outermost loop's usual pass, changes nothing at all.
    if (enableAll && m_disabledCount == 0)
        return mark;
    for (SysSource* source : m_sources) {
        bool enabled = enableAll;
        for (std::size_t i = 0; !enabled && i < count; ++i)
            enabled = only[i] == source;
        if (source->isEnabled() == enabled)
            continue;
        m_savedEnabled.emplace_back(source, !enabled);
        setSourceEnabled(source, enabled);
    }
    return mark;
}

void SysLoop::popEnabled(std::size_t mark)
{
    // Nothing changed: the usual end of an outermost pass.
    if (mark >= m_savedEnabled.size())
        return;
    for (std::size_t i = mark; i < m_savedEnabled.size(); ++i) {
        if (m_savedEnabled[i].first)
            setSourceEnabled(m_savedEnabled[i].first, m_savedEnabled[i].second);
    }
    m_savedEnabled.resize(mark);
}

void SysLoop::setSourceEnabled(SysSource* source, bool enabled)
{
    if (source->isEnabled() == enabled)
        return;
    source->setEnabled(enabled);
    if (enabled)
        --m_disabledCount;
    else
        ++m_disabledCount;
}

} // namespace quarn
