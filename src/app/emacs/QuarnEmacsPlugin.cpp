#include "app/emacs/QuarnEmacsPlugin.h"

#include "app/emacs/QuarnEmacsCommandLine.h"
#include "app/emacs/QuarnEmacsInputHandler.h"
#include "app/emacs/QuarnEmacsLineQueue.h"
#include "app/emacs/QuarnEmacsRequestHandler.h"
#include "base/object/Class.h"
#include "editor/EditorCommand.h"
#include "editor/QuarnRequestHandler.h"
#include "iac/IACProxy.h"
#include "services/properties/Properties.h"
#include "sys/System.h"
#include "sys/loop/AlarmTimer.h"
#include "sys/loop/SysIOHandlerNotification.h"

namespace quarn {

QUARN_REGISTER_CLASS(QuarnEmacsPlugin, ExternalEditorDispatcher);

Ref<QuarnEmacsPlugin> QuarnEmacsPlugin::create(int inputFd, int outputFd)
{
    return adoptRef(new QuarnEmacsPlugin(inputFd, outputFd));
}

QuarnEmacsPlugin::QuarnEmacsPlugin(int inputFd, int outputFd)
    : m_inputHandler(std::make_unique<QuarnEmacsInputHandler>(inputFd))
    , m_lineQueue(std::make_unique<QuarnEmacsLineQueue>(this))
    , m_outputFd(outputFd)
{
    m_inputHandler->addObserver(this);
    System().addWorkHandler(m_lineQueue.get());
    m_lineMarks = Properties().getBool("args::line-marks", false);
}

QuarnEmacsPlugin::~QuarnEmacsPlugin()
{
    if (m_quitGrace)
        m_quitGrace->removeObserver(this);
    m_quitGrace.reset();
    m_inputHandler->removeObserver(this);
    m_lineQueue.reset();
    m_inputHandler.reset();
}

std::unique_ptr<EditorRequestHandler> QuarnEmacsPlugin::createEditorRequestHandler()
{
    auto handler = std::make_unique<QuarnEmacsRequestHandler>(m_outputFd);
    handler->setSeparator(m_separator);
    handler->setLineMarks(m_lineMarks);
    return handler;
}

void QuarnEmacsPlugin::setLineMarks(bool on)
{
    m_lineMarks = on;
    if (auto* handler = static_cast<QuarnEmacsRequestHandler*>(editorHandler()))
        handler->setLineMarks(on);
}

void QuarnEmacsPlugin::update(const NotificationObject& notification)
{
    if (m_quitGrace && notification.sender() == m_quitGrace.get()) {
        quitGraceExpired();
        return;
    }
    if (!notification.isKindOf<SysIOHandlerNotification>()) {
        ExternalEditorDispatcher::update(notification);
        return;
    }
    const auto& io = static_cast<const SysIOHandlerNotification&>(notification);
    if (io.kind() == SysIOHandlerNotification::EndOfInput) {
        endOfInput();
        return;
    }
    if (io.kind() != SysIOHandlerNotification::DataRead || !io.buffer())
        return;
    const ByteBuffer& bytes = *io.buffer();
    receive(std::string_view(bytes.data(), bytes.length()));
}

void QuarnEmacsPlugin::receive(std::string_view chunk)
{
    for (std::string& line : m_lineBuffer.feed(chunk)) {
        if (QuarnEmacsCommandLine::parse(line, m_separator).command == 'q')
            armQuitGrace();
        m_lines.push_back(std::move(line));
    }
    // Run now when nothing is in progress: a command must reach the IDE
    // without waiting for the next pass.
    runQueuedLines();
}

void QuarnEmacsPlugin::armQuitGrace()
{
    if (m_quitGrace || isIdle())
        return;
    m_quitGrace = std::make_unique<AlarmTimer>(0, QuitGraceMicroseconds);
    m_quitGrace->addObserver(this);
}

void QuarnEmacsPlugin::quitGraceExpired()
{
    if (isIdle() || m_quitting)
        return; // the exchange ended in time: the held lines run in order
    // The exchange hangs: stopping the loop abandons it; the main loop then
    // ends and the bridge unregisters and leaves.
    m_quitting = true;
    m_lines.clear();
    System().exit(0);
}

void QuarnEmacsPlugin::endOfInput()
{
    if (m_inputEnded)
        return;
    m_inputEnded = true;
    std::string last = m_lineBuffer.finish();
    if (!last.empty())
        m_lines.push_back(std::move(last));
    armQuitGrace();
    runQueuedLines();
}

bool QuarnEmacsPlugin::isIdle() const
{
    if (m_running || !IACProxy::isProcessIdle())
        return false;
    QuarnRequestHandler* ide = ideHandler();
    return !ide || !ide->proxy() || ide->isReady();
}

bool QuarnEmacsPlugin::isAnswerPending() const
{
    const EditorRequestHandler* editor = editorHandler();
    const QuarnRequestHandler* ide = ideHandler();
    return (editor && editor->hasRunnableWork()) || (ide && ide->hasRunnableWork());
}

bool QuarnEmacsPlugin::canRunQueuedLines() const
{
    return !m_quitting && (!m_lines.empty() || m_inputEnded || m_openMark != 0) && isIdle() && !isAnswerPending();
}

void QuarnEmacsPlugin::openMark()
{
    ++m_lineCount;
    auto* handler = static_cast<QuarnEmacsRequestHandler*>(editorHandler());
    if (!m_lineMarks || !handler)
        return;
    closeMark();
    handler->writeMark('[', m_lineCount);
    m_openMark = m_lineCount;
}

void QuarnEmacsPlugin::closeMark()
{
    if (m_openMark == 0)
        return;
    if (auto* handler = static_cast<QuarnEmacsRequestHandler*>(editorHandler()))
        handler->writeMark(']', m_openMark);
    m_openMark = 0;
}

void QuarnEmacsPlugin::runQueuedLines()
{
    // Once the bridge is being ended by a signal, what Emacs still asked for
    // is dropped, also when the signal came while one of these lines ran.
    auto terminating = [] { return System().terminationSignal() != 0; };
    if (terminating()) {
        m_lines.clear();
        return;
    }
    if (m_quitting || !isIdle())
        return;
    // A line may quit, which withdraws the service's reference on us.
    Ref<QuarnEmacsPlugin> protector(this);
    m_running = true;
    while (!m_quitting && !terminating()) {
        // What the last line's call queued (the place the IDE showed, its
        // outcome) is written on the handlers' own work turns, before the
        // next line starts; this turn comes again once they are done.
        if (isAnswerPending())
            break;
        closeMark();
        if (m_lines.empty())
            break;
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        dispatchLine(line);
    }
    if (terminating())
        m_lines.clear();
    m_running = false;
    if (m_inputEnded && !m_quitting && m_lines.empty() && m_openMark == 0) {
        // Emacs is gone: a bridge without its editor must not stay behind.
        m_quitting = true;
        quit();
    }
}

void QuarnEmacsPlugin::setSeparator(char separator)
{
    m_separator = separator;
    if (auto* handler = static_cast<QuarnEmacsRequestHandler*>(editorHandler()))
        handler->setSeparator(separator);
}

void QuarnEmacsPlugin::dispatchLine(std::string_view line)
{
    const QuarnEmacsCommandLine command = QuarnEmacsCommandLine::parse(line, m_separator);
    if (command.command == 0)
        return;
    openMark();
    setCurrentFile(command.currentFile);
    setSelectedString(command.selection);
    const auto place = command.place();
    setEditorPlace(place ? EditorPlace{place->line, place->column} : EditorPlace{});

    QuarnRequestHandler* ide = ideHandler();
    switch (command.command) {
    case 'q':
        m_quitting = true;
        m_lines.clear();
        quit();
        closeMark();
        return;
    case 'U':
    case 'u':
        updateFile();
        return;
    case '|':
        if (!command.currentFile.empty())
            setSeparator(command.currentFile.front());
        return;
    default:
        break;
    }
    // "f" and characters that are not commands do nothing further.
    if (const EditorCommand* editorCommand = EditorCommand::find(command.command); editorCommand && ide)
        ide->run(*editorCommand);
}

} // namespace quarn
