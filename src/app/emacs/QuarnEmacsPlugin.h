#pragma once

#include "app/emacs/QuarnEmacsLineBuffer.h"
#include "base/object/Ref.h"
#include "editor/ExternalEditorDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace quarn {

class AlarmTimer;
class QuarnEmacsInputHandler;
class QuarnEmacsLineQueue;

/// The application object of the bridge: the external editor service for
/// Emacs. It reads Emacs's command lines from standard input (through its
/// QuarnEmacsInputHandler), keeps the editor's current file and selection
/// from each, and carries out the command; its editor request handler, a
/// QuarnEmacsRequestHandler, writes Emacs's command lines to standard
/// output.
///
/// Command lines run one at a time, in order: a line that arrives while an
/// exchange with the IDE is in progress (the bridge waiting for one of its
/// own calls, or serving one of the IDE's) is held and run from a work turn
/// once the exchange is over, so two calls never share the connection.
/// When Emacs closes standard input, the held lines run and the bridge then
/// quits as on "q".
///
/// "q" and the end of input are not held for long behind a call that hangs:
/// when the exchange in progress is not over within QuitGrace, the loop is
/// asked to stop, which abandons the call; the bridge then unregisters and
/// ends. After a termination signal held lines are dropped, not run.
///
/// A command line's own output (the places the IDE shows while its call
/// runs, the editor actions they queue, its outcome) is written before the
/// next command line starts. With line marks on (our own addition: the
/// option "--line-marks" or setLineMarks()), the N-th command line's output
/// is bracketed by the lines "[N" and "]N", N counting the non-empty
/// command lines run from 1, so that Emacs knows which request each line
/// answers; lines outside any bracket are the IDE's own.
///
/// Counted: make one with create(), which hands over the maker's reference.
class QuarnEmacsPlugin : public ExternalEditorDispatcher {
public:
    QUARN_OBJECT(QuarnEmacsPlugin);

    /// Reads `inputFd` and writes `outputFd` (standard input and output
    /// unless a test gives pipes).
    static Ref<QuarnEmacsPlugin> create(int inputFd = STDIN_FILENO, int outputFd = STDOUT_FILENO);

    /// Takes the input handler's data and end-of-input notifications.
    void update(const NotificationObject& notification) override;
    /// A new QuarnEmacsRequestHandler writing to the output descriptor.
    std::unique_ptr<EditorRequestHandler> createEditorRequestHandler() override;

    /// Cuts `chunk` into command lines, queues them and runs what can run.
    void receive(std::string_view chunk);
    /// Emacs closed standard input: the unfinished line runs as a last one,
    /// then, after every held line, the bridge quits.
    void endOfInput();
    /// Carries out one command line now (without its line end).
    void dispatchLine(std::string_view line);

    /// True when lines are held (or a bracket is to be closed), no exchange
    /// is in progress and the last line's output has been written.
    bool canRunQueuedLines() const;
    /// Runs held lines, oldest first, while no exchange is in progress.
    void runQueuedLines();
    std::size_t queuedLineCount() const { return m_lines.size(); }

    static constexpr long QuitGraceMicroseconds = 300 * 1000;

    void setLineMarks(bool on);
    bool lineMarks() const { return m_lineMarks; }

    char separator() const { return m_separator; }
    QuarnEmacsInputHandler* inputHandler() const { return m_inputHandler.get(); }

protected:
    explicit QuarnEmacsPlugin(int inputFd = STDIN_FILENO, int outputFd = STDOUT_FILENO);
    ~QuarnEmacsPlugin() override;

private:
    bool isIdle() const;
    /// True while the output of the line that ran last is still queued in
    /// a handler that can write it (the next line waits for it).
    bool isAnswerPending() const;
    void openMark();
    /// Writes "]N" for the open bracket, if any.
    void closeMark();
    void setSeparator(char separator);
    /// Starts the grace period of a held "q" or end of input.
    void armQuitGrace();
    void quitGraceExpired();

    std::unique_ptr<QuarnEmacsInputHandler> m_inputHandler;
    std::unique_ptr<QuarnEmacsLineQueue> m_lineQueue;
    int m_outputFd;
    char m_separator = ' ';
    QuarnEmacsLineBuffer m_lineBuffer;
    std::deque<std::string> m_lines;
    bool m_running = false;
    bool m_inputEnded = false;
    bool m_quitting = false;
    bool m_lineMarks = false;
    std::uint64_t m_lineCount = 0;
    /// The number of the line whose bracket is open, 0 for none.
    std::uint64_t m_openMark = 0;
    std::unique_ptr<AlarmTimer> m_quitGrace;
};

} // namespace quarn
