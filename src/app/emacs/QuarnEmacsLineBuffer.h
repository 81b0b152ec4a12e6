#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Cuts what Emacs writes into command lines. A line ends at a line feed or
/// a carriage return; a read may end anywhere, so the unfinished tail of a
/// chunk is kept and joined with the next one. Trailing spaces, tabs and
/// line ends are removed and empty lines dropped; a NUL byte ends the text
/// of its line (what follows it up to the line end is dropped).
///
/// A line that grows past MaxLineLength without ending is dropped whole,
/// together with the rest of it up to its line end, so hostile input cannot
/// make the bridge hold an unbounded tail.
class QuarnEmacsLineBuffer {
public:
    static constexpr std::size_t MaxLineLength = 1024 * 1024;

    /// The lines that `chunk` completes, in order.
    std::vector<std::string> feed(std::string_view chunk);
    /// At end of input: the unfinished tail as a last line (empty when
    /// there is none); the buffer is then empty.
    std::string finish();

    /// Bytes held for the next chunk.
    std::size_t pendingLength() const { return m_tail.size(); }

private:
    std::string m_tail;
    // The tail hit a NUL: bytes up to the next line end are not kept.
    bool m_cut = false;
    // The tail grew too long: everything up to the next line end is dropped.
    bool m_dropping = false;
};

} // namespace quarn
