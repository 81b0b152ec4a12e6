// One client on one kept-alive connection: sends the same request again and
// again, each time after the whole previous answer arrived, and reports the
// rate and the latency percentiles as one JSON line.
//
//   perf_rpc_client --port P --request FILE [--calls N] [--warmup N]
//                   [--cpu C] [--fixed-response BYTES] [--expect TEXT]
//                   [--save-response FILE] [--reconnect 1]
//
// Without --fixed-response an answer is an HTTP message delimited by its
// Content-Length; with it, exactly that many bytes (the raw ping-pong).
// With --reconnect 1 every call opens a connection of its own, sends the
// request, reads the whole answer and closes the connection.

#include "BenchSocket.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn::bench;

namespace {

// Settings from the command line; fixedResponse at or below zero selects HTTP answers read by
// Content-Length, and a positive value selects raw answers of exactly that many bytes.
struct Options {
    int port = 0;
    std::string requestFile;
    long calls = 5000;
    long warmup = 300;
    int cpu = -1;
    long fixedResponse = -1;
    std::string expect;
    std::string saveResponse;
    bool reconnect = false;
};

// Reads the arguments as key-value pairs; an unknown key makes it fail, and a last argument
// without a value is ignored because the loop needs i + 1 < argc.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--port")
            options.port = std::atoi(value);
        else if (key == "--request")
            options.requestFile = value;
        else if (key == "--calls")
            options.calls = std::atol(value);
        else if (key == "--warmup")
            options.warmup = std::atol(value);
        else if (key == "--cpu")
            options.cpu = std::atoi(value);
        else if (key == "--fixed-response")
            options.fixedResponse = std::atol(value);
        else if (key == "--expect")
            options.expect = value;
        else if (key == "--save-response")
            options.saveResponse = value;
        else if (key == "--reconnect")
            options.reconnect = std::atoi(value) != 0;
        else
            return false;
    }
    // atoi and atol give 0 for text that is no number, so a bad --port or --calls fails here;
    // calls above zero also keeps the percentile index in main from underflowing.
    return options.port > 0 && !options.requestFile.empty() && options.calls > 0;
}

// Reads one HTTP answer: head up to the blank line, then Content-Length
// bytes of body. Returns the size of the whole message, or 0 on failure.
class ResponseReader {
public:
    // The 64 KiB reserve is only a starting size; the buffer still grows for larger answers.
    explicit ResponseReader(int fd) : m_fd(fd) { m_buffer.reserve(1 << 16); }

    // Used with --reconnect, where each call brings a socket of its own.
    void setSocket(int fd) { m_fd = fd; }

    // Clearing first keeps one answer at a time in the buffer, and the returned body view points
    // into it, so the view is only valid until the next readHttp call.
    std::size_t readHttp(std::string_view& body)
    {
        m_buffer.clear();
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            if (!fill())
                return 0;
            headEnd = m_buffer.find("\r\n\r\n");
        }
        // The 4 skips the CR LF CR LF of the blank line: for a blank line found at offset 100, the
        // body starts at 104.
        const std::size_t bodyStart = headEnd + 4;
        // Only the head is searched, so text in the body is never read as a Content-Length header.
        const std::size_t length = contentLength(std::string_view(m_buffer).substr(0, headEnd));
        if (length == std::string::npos)
            return 0;
        while (m_buffer.size() < bodyStart + length) {
            if (!fill())
                return 0;
        }
        body = std::string_view(m_buffer).substr(bodyStart, length);
        // Only a 200 status in HTTP/1.0 or HTTP/1.1 counts as an answer; the status is checked
        // after the whole body has arrived.
        if (m_buffer.compare(0, 12, "HTTP/1.0 200") != 0 && m_buffer.compare(0, 12, "HTTP/1.1 200") != 0)
            return 0;
        return bodyStart + length;
    }

private:
    bool fill()
    {
        char chunk[65536];
        // A return of 0 means the peer closed and below 0 means an error; both end the read of the
        // answer.
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    static std::size_t contentLength(std::string_view head)
    {
        std::size_t at = 0;
        // Starting past the first CR LF skips the start line; the last line of the head has no CR
        // LF after it, and substr then clamps the over-long length to the end of the head.
        while ((at = head.find("\r\n", at)) != std::string_view::npos) {
            at += 2;
            std::string_view line = head.substr(at, head.find("\r\n", at) - at);
            constexpr std::string_view ContentLengthName = "content-length:";
            // The line must be longer than the name, and case is ignored because only the line's
            // character is lowered: "Content-Length: 42" leaves " 42", which strtoul reads as 42
            // after skipping the blank.
            if (line.size() > ContentLengthName.size()
                && std::equal(ContentLengthName.begin(), ContentLengthName.end(), line.begin(),
                              [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
                return std::strtoul(std::string(line.substr(ContentLengthName.size())).c_str(), nullptr, 10);
        }
        // npos marks a head without Content-Length, which readHttp turns into a failed read.
        return std::string::npos;
    }

    int m_fd;
    std::string m_buffer;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Bad arguments and an unreadable or empty request exit with 2; connection and call failures
    // exit with 1.
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --port P --request FILE [--calls N] [--warmup N] [--cpu C] "
                     "[--fixed-response BYTES] [--expect TEXT] [--save-response FILE] [--reconnect 1]\n",
                     argv[0]);
        return 2;
    }
    std::string request;
    if (!readFile(options.requestFile.c_str(), request) || request.empty()) {
        std::fprintf(stderr, "cannot read %s\n", options.requestFile.c_str());
        return 2;
    }
    const bool pinned = pinToCpu(options.cpu);
    // With --reconnect there is no shared connection: fd stays -1 and each call opens its own.
    int fd = options.reconnect ? -1 : connectLoopback(options.port);
    if (fd < 0 && !options.reconnect) {
        std::fprintf(stderr, "cannot connect to port %d\n", options.port);
        return 1;
    }

    ResponseReader reader(fd);
    // Raw answers land in this one buffer each time; their bytes are never inspected, only
    // counted.
    std::string fixed(options.fixedResponse > 0 ? static_cast<std::size_t>(options.fixedResponse) : 0, '\0');
    std::size_t responseBytes = 0;
    std::size_t bodyBytes = 0;
    std::string_view lastBody;
    // Sends the request and reads one answer on the given socket, recording its size for the
    // report; in raw mode bodyBytes stays 0.
    auto exchangeOn = [&](int on) -> bool {
        if (!sendAll(on, request.data(), request.size()))
            return false;
        if (options.fixedResponse > 0) {
            responseBytes = fixed.size();
            return recvExactly(on, fixed.data(), fixed.size());
        }
        responseBytes = reader.readHttp(lastBody);
        bodyBytes = lastBody.size();
        return responseBytes > 0;
    };
    // When reconnecting, each timed call includes connecting and closing as well as the exchange.
    auto exchange = [&]() -> bool {
        if (!options.reconnect)
            return exchangeOn(fd);
        const int own = connectLoopback(options.port);
        if (own < 0)
            return false;
        reader.setSocket(own);
        const bool answered = exchangeOn(own);
        ::close(own);
        return answered;
    };

    // The first answer is checked (and kept when asked), the rest only
    // counted: a wrong answer must not pass for a fast one.
    if (!exchange()) {
        std::fprintf(stderr, "the first call got no answer\n");
        return 1;
    }
    // In reconnect mode the first call's body is the one checked, since the keep-alive test below
    // is skipped.
    if (options.reconnect && !options.expect.empty() && lastBody.find(options.expect) == std::string_view::npos) {
        std::fprintf(stderr, "unexpected answer: %.*s\n", static_cast<int>(lastBody.size()), lastBody.data());
        return 1;
    }
    // A second HTTP call on the same connection shows that the server kept it open; its body is
    // the one checked against --expect and saved, so raw and reconnect modes never write
    // --save-response.
    if (options.fixedResponse <= 0 && !options.reconnect) {
        std::string_view body;
        if (!sendAll(fd, request.data(), request.size()) || reader.readHttp(body) == 0) {
            std::fprintf(stderr, "the connection was not kept alive\n");
            return 1;
        }
        if (!options.expect.empty() && body.find(options.expect) == std::string_view::npos) {
            std::fprintf(stderr, "unexpected answer: %.*s\n", static_cast<int>(body.size()), body.data());
            return 1;
        }
        if (!options.saveResponse.empty()) {
            if (std::FILE* out = std::fopen(options.saveResponse.c_str(), "wb")) {
                std::fwrite(body.data(), 1, body.size(), out);
                std::fclose(out);
            }
        }
    }
    // Warm-up calls go through the same path but are not timed.
    for (long i = 0; i < options.warmup; ++i) {
        if (!exchange()) {
            std::fprintf(stderr, "a warm-up call failed\n");
            return 1;
        }
    }

    // One slot per timed call; parseOptions guarantees calls is above zero.
    std::vector<std::int64_t> latencies(static_cast<std::size_t>(options.calls));
    // The total span also counts the clock reads and loop steps between calls, so seconds is at
    // least the sum of the latencies.
    const std::int64_t start = nowNs();
    for (auto& latency : latencies) {
        const std::int64_t before = nowNs();
        if (!exchange()) {
            std::fprintf(stderr, "a call failed\n");
            return 1;
        }
        latency = nowNs() - before;
    }
    const double seconds = static_cast<double>(nowNs() - start) / 1e9;
    // Only the shared connection is still open here; reconnecting calls already closed their own.
    if (fd >= 0)
        ::close(fd);

    // Sorting lets each percentile be read as a plain index.
    std::sort(latencies.begin(), latencies.end());
    // Takes the rank below: with 5000 calls, p99 reads index floor(0.99 × 4999) = 4949 and p50
    // reads index 2499; dividing by 1e3 turns nanoseconds into microseconds.
    auto percentile = [&](double q) {
        return static_cast<double>(latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))])
               / 1e3;
    };
    // response_bytes and response_body_bytes describe the last call only.
    std::printf("{\"calls\": %ld, \"seconds\": %.6f, \"calls_per_s\": %.1f, \"p50_us\": %.2f, \"p99_us\": %.2f, "
                "\"request_bytes\": %zu, \"response_bytes\": %zu, \"response_body_bytes\": %zu, \"pinned\": %s}\n",
                options.calls, seconds, static_cast<double>(options.calls) / seconds, percentile(0.50),
                percentile(0.99), request.size(), responseBytes, bodyBytes, pinned ? "true" : "false");
    return 0;
}
