/*
 * Checks how QuarnEmacsRequestHandler turns IDE requests into lines for Emacs: a command letter,
 * then fields joined by the current separator, then a line feed. Here 'O' and 'o' show places, 'a'
 * errors, 'A' messages and status, 'w' reloads and 'p' file text. Each handler writes into a Pipe,
 * and take() collects what arrived. Construction writes "|\t|\n" first. The tables check each
 * format, long lines, a reader that went away, line ends inside fields, and numbers arriving
 * through a posted ShowFileAt event that HandleEvent carries out.
 */
#include "app/emacs/QuarnEmacsRequestHandler.h"

#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"
#include "sys/loop/SysEvent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>

namespace quarn {
namespace {

// The read end can be closed alone, which models Emacs no longer reading.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        closeRead();
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
    }
    int writeEnd() const { return m_fds[1]; }
    void closeRead()
    {
        if (m_fds[0] >= 0)
            ::close(m_fds[0]);
        m_fds[0] = -1;
    }
    /// Everything written so far (the pipe is read without blocking).
    std::string take()
    {
        ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
        // The F_SETFL call above replaces the read end's flags with O_NONBLOCK, so the loop ends
        // at EAGAIN when the pipe is empty.
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_fds[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    int m_fds[2] = {-1, -1};
};

TEST(QuarnEmacsRequestHandlerTest, LineFormats)
{
    Pipe pipe;
    QuarnEmacsRequestHandler handler(pipe.writeEnd());
    EXPECT_EQ(pipe.take(), "|\t|\n") << "the first line, written when made";

    struct Row {
        const char* label;
        char separator;
        void (*write)(QuarnEmacsRequestHandler&);
        const char* line;
    };
    // The writable flag prints as 1 or 0, and 4294967295, the largest unsigned 32-bit value,
    // prints in full. raiseEditor writes nothing, and neither a path holding the separator nor a
    // tab in a message is escaped.
    const Row rows[] = {
        {"showFileAtLine", ' ', [](auto& h) { h.showFileAtLine("/src/a.c", 12, true); }, "O/src/a.c 12 1\n"},
        {"showFileAtLine after ;", ';', [](auto& h) { h.showFileAtLine("/src/a.c", 12, true); }, "O/src/a.c;12;1\n"},
        {"showFileAtPosition", ' ', [](auto& h) { h.showFileAtPosition("b.h", 0, false); }, "ob.h 0 0\n"},
        {"largest position", ' ', [](auto& h) { h.showFileAtPosition("b.h", 4294967295u, true); },
         "ob.h 4294967295 1\n"},
        {"showError", ' ', [](auto& h) { h.showError("No file"); }, "aNo file\n"},
        {"showMessage", ' ', [](auto& h) { h.showMessage("Connecting to Quarn..."); }, "AConnecting to Quarn...\n"},
        {"showStatus", ' ', [](auto& h) { h.showStatus("Connecting to Quarn..."); }, "AConnecting to Quarn...\n"},
        {"raiseEditor", ' ', [](auto& h) { h.raiseEditor(); }, ""},
        {"reloadFile", ' ', [](auto& h) { h.reloadFile("/ro.c", false); }, "w/ro.c 0\n"},
        {"showFileText", ';', [](auto& h) { h.showFileText("/t.c", "some text"); }, "p/t.c;some text\n"},
        {"a path holding the separator", ' ', [](auto& h) { h.showFileAtLine("/my dir/a b.c", 1, true); },
         "O/my dir/a b.c 1 1\n"},
        {"a message is not escaped", ' ', [](auto& h) { h.showError("x\ty;z"); }, "ax\ty;z\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The separator persists in the handler, so each row sets its own.
        handler.setSeparator(row.separator);
        row.write(handler);
        EXPECT_EQ(pipe.take(), row.line);
    }
    EXPECT_FALSE(handler.hasFailed());
}

TEST(QuarnEmacsRequestHandlerTest, ALongLineLeavesWholeAndInOrder)
{
    Pipe pipe;
    QuarnEmacsRequestHandler handler(pipe.writeEnd());
    // Larger than a pipe's atomic write: it leaves in pieces, but whole.
    const std::string text(30000, 'm');
    handler.showMessage(text);
    handler.showError("after");
    EXPECT_EQ(pipe.take(), "|\t|\nA" + text + "\naafter\n");
}

TEST(QuarnEmacsRequestHandlerTest, AClosedOutputFailsQuietlyAndStaysFailed)
{
    // As in the program, where the event loop ignores the signal, the write
    // fails instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a pipe whose reader closed fails with EPIPE instead of
    // ending the process.
    Pipe pipe;
    QuarnEmacsRequestHandler handler(pipe.writeEnd());
    pipe.closeRead();
    handler.showMessage("nobody reads this");
    EXPECT_TRUE(handler.hasFailed());
    // After the first failure, hasFailed stays set for later writes.
    handler.showMessage("nor this");
    EXPECT_TRUE(handler.hasFailed());
}

TEST(QuarnEmacsRequestHandlerTest, NoLineEndLeavesInsideAField)
{
    Pipe pipe;
    QuarnEmacsRequestHandler handler(pipe.writeEnd());
    EXPECT_EQ(pipe.take(), "|\t|\n");

    struct Row {
        const char* label;
        void (*write)(QuarnEmacsRequestHandler&);
        const char* line;
    };
    // A path with a line end would smuggle further commands into Emacs: it is
    // refused with one error line. A text only loses its line ends.
    const Row rows[] = {
        {"injection through a shown path",
         [](auto& h) { h.showFileAtPosition("/tmp/x\nAInjected\no/etc/shadow\t0", 0, false); },
         "aInvalid file path.\n"},
        {"line feed in a path at a line", [](auto& h) { h.showFileAtLine("/a\n.c", 3, true); },
         "aInvalid file path.\n"},
        {"carriage return in a path", [](auto& h) { h.showFileAtLine("/a\r.c", 3, true); }, "aInvalid file path.\n"},
        {"line end at the end of a path", [](auto& h) { h.showFileAtPosition("/a.c\n", 1, true); },
         "aInvalid file path.\n"},
        {"reloaded path", [](auto& h) { h.reloadFile("/w\r\n.c", true); }, "aInvalid file path.\n"},
        {"path with a text", [](auto& h) { h.showFileText("/t\n", "text"); }, "aInvalid file path.\n"},
        {"text of a file line", [](auto& h) { h.showFileText("/t.c", "one\ntwo"); }, "p/t.c one two\n"},
        {"message", [](auto& h) { h.showMessage("first\nOforged 1 1"); }, "Afirst Oforged 1 1\n"},
        {"status with CR LF", [](auto& h) { h.showStatus("a\r\nb"); }, "Aa  b\n"},
        {"error ending in a line feed", [](auto& h) { h.showError("gone\n"); }, "agone \n"},
        {"other control characters stay", [](auto& h) { h.showError("x\ty\x01"); }, "ax\ty\x01\n"},
        {"a clean path still goes out", [](auto& h) { h.showFileAtLine("/ok.c", 2, false); }, "O/ok.c 2 0\n"},
        {"a session message", [](auto& h) { h.showSessionMessage("one\ntwo"); }, "Aone two\n"},
        {"a session error", [](auto& h) { h.showSessionError("one\r\ntwo"); }, "aone  two\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.write(handler);
        EXPECT_EQ(pipe.take(), row.line);
    }
    // With line marks the bridge's own lines have letters of their own.
    handler.setLineMarks(true);
    // With marks on, session messages use 'S' and session errors 'E'; the IDE's own errors keep
    // 'a'.
    handler.showSessionMessage("Another editor\nis registered");
    EXPECT_EQ(pipe.take(), "SAnother editor is registered\n");
    handler.showSessionError("gone\r");
    EXPECT_EQ(pipe.take(), "Egone \n");
    handler.showError("the IDE's text");
    EXPECT_EQ(pipe.take(), "athe IDE's text\n");
    EXPECT_FALSE(handler.hasFailed());
}

TEST(QuarnEmacsRequestHandlerTest, NumbersFromTheIdeAreNeverNegative)
{
    Pipe pipe;
    QuarnEmacsRequestHandler handler(pipe.writeEnd());
    pipe.take();

    struct Row {
        const char* key;
        std::int32_t number;
        const char* line;
    };
    // A negative line or position shows the file at its start.
    const Row rows[] = {
        {"Line", -5, "O/src/a.c 0 1\n"},  {"Line", INT32_MIN, "O/src/a.c 0 1\n"},
        {"Pos", -1, "o/src/a.c 0 1\n"},   {"Line", 0, "O/src/a.c 0 1\n"},
        {"Line", 12, "O/src/a.c 12 1\n"}, {"Pos", INT32_MAX, "o/src/a.c 2147483647 1\n"},
    };
    PotDict attributes;
    attributes.set("FullName", "/src/a.c");
    attributes.set("Writable", true);
    SysEvent work;
    // post only queues the request; the SysWork event handed to HandleEvent makes it run, so the
    // line is there for take().
    work.type = SysWork;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.number));
        PotDict args;
        args.set("PIP", "pip:a");
        // The number is stored as a 32-bit Pot, as the IDE sends it.
        args.set(row.key, Pot(row.number));
        args.set("Attributes", attributes);
        handler.post("ShowFileAt", args);
        handler.HandleEvent(work);
        EXPECT_EQ(pipe.take(), row.line);
    }
}

} // namespace
} // namespace quarn
