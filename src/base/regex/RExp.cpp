#include "base/regex/RExp.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex.h>

namespace quarn {

struct RExp::Compiled {
    re_pattern_buffer buffer;
    re_registers registers;
};

void RExp::CompiledDeleter::operator()(Compiled* compiled) const
{
    regfree(&compiled->buffer);
    // re_search allocates the registers with malloc on first use.
    std::free(compiled->registers.start);
    std::free(compiled->registers.end);
    delete compiled;
}

RExp::RExp(std::string_view pattern) : m_pattern(pattern)
{
    auto compiled = std::unique_ptr<Compiled, CompiledDeleter>(new Compiled);
    std::memset(&compiled->buffer, 0, sizeof compiled->buffer);
    std::memset(&compiled->registers, 0, sizeof compiled->registers);
    // regfree releases the fastmap; a fastmap makes re_search skip quickly to
    // the bytes that can start a match.
    compiled->buffer.fastmap = static_cast<char*>(std::malloc(256));
    compiled->buffer.translate = nullptr;

    // re_compile_pattern reads the process-wide syntax; pin ours (which is
    // also the library's initial value) for the duration of the compile.
    reg_syntax_t previous = re_set_syntax(RE_SYNTAX_EMACS);
    const char* error = re_compile_pattern(m_pattern.data(), m_pattern.size(), &compiled->buffer);
    re_set_syntax(previous);

    if (error != nullptr) {
        // The deleter of `compiled` frees what the failed compile left.
        m_errorText = error;
        return;
    }
    compiled->buffer.regs_allocated = REGS_UNALLOCATED;
    m_compiled = std::move(compiled);
}

RExp::~RExp() = default;
RExp::RExp(RExp&& other) noexcept = default;
RExp& RExp::operator=(RExp&& other) noexcept = default;

std::size_t RExp::groupCount() const
{
    return m_compiled ? m_compiled->buffer.re_nsub : 0;
}

long RExp::search(const char* text, std::size_t length, std::size_t start)
{
    m_spans.clear();
    if (!m_compiled || length > static_cast<std::size_t>(INT_MAX) || start > length)
        return -1;
    if (text == nullptr)
        text = "";

    const auto size = static_cast<regoff_t>(length);
    const auto from = static_cast<regoff_t>(start);
    re_registers& regs = m_compiled->registers;
    regoff_t found = re_search(&m_compiled->buffer, text, size, from, size - from, &regs);
    if (found < 0)
        return -1; // -1 no match, -2 internal failure: neither is a match.

    const std::size_t groups = m_compiled->buffer.re_nsub + 1;
    m_spans.reserve(groups);
    for (std::size_t i = 0; i < groups; ++i) {
        if (i < regs.num_regs)
            m_spans.emplace_back(regs.start[i], regs.end[i]);
        else
            m_spans.emplace_back(-1, -1);
    }
    return found;
}

long RExp::groupStart(std::size_t n) const
{
    return n < m_spans.size() ? m_spans[n].first : -1;
}

long RExp::groupEnd(std::size_t n) const
{
    return n < m_spans.size() ? m_spans[n].second : -1;
}

std::string_view RExp::group(std::string_view text, std::size_t n) const
{
    long begin = groupStart(n);
    long end = groupEnd(n);
    if (begin < 0 || end < begin || static_cast<std::size_t>(end) > text.size())
        return {};
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string RExp::replaceAll(std::string_view text, std::string_view replacement)
{
    return replaceAll(text, [replacement](const RExp&, std::string_view) { return std::string(replacement); });
}

std::string RExp::replaceAll(std::string_view text, const Replacer& replacer)
{
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position <= text.size()) {
        long found = search(text, position);
        if (found < 0)
            break;
        const auto begin = static_cast<std::size_t>(found);
        const auto end = static_cast<std::size_t>(matchEnd());
        result.append(text.substr(position, begin - position));
        result.append(replacer(*this, text));
        if (end > begin) {
            position = end;
            continue;
        }
        // An empty match: keep the byte after it so the scan moves on.
        if (begin < text.size())
            result.push_back(text[begin]);
        position = begin + 1;
    }
    if (position < text.size())
        result.append(text.substr(position));
    return result;
}

} // namespace quarn
