#include "app/emacs/QuarnEmacsRequestHandler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace quarn {
namespace {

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
    Pipe pipe;
    QuarnEmacsRequestHandler handler(pipe.writeEnd());
    pipe.closeRead();
    handler.showMessage("nobody reads this");
    EXPECT_TRUE(handler.hasFailed());
    handler.showMessage("nor this");
    EXPECT_TRUE(handler.hasFailed());
}

} // namespace
} // namespace quarn
