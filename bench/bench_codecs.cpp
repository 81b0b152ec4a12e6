// Encoding and decoding costs of the value formats: a small XML-RPC call,
// a response of about 100 KB, and text and binary round trips of the same
// large value.

#include "base/format/PBFReader.h"
#include "base/format/PBFWriter.h"
#include "base/format/SiPOFReader.h"
#include "base/format/SiPOFWriter.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "net/xmlrpc/XMLRPCPotReader.h"
#include "net/xmlrpc/XMLRPCPotWriter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quarn;

// The envelope of a call around the parameters' markup.
std::string callDocument(const std::string& method, const Pot& params, XMLRPCPotWriter& writer)
{
    // The writer appends each value's markup directly onto `document`, so one string grows through
    // the whole envelope instead of pieces being joined afterwards.
    std::string document = "<?xml version=\"1.0\"?><methodCall><methodName>";
    document += method;
    document += "</methodName><params>";
    // `params` is read by position with `size()` and `at(i)`, so it must be an array; each element
    // becomes its own `<param>`. With smallParams that means three of them: path, number and
    // selection.
    for (std::size_t i = 0; i < params.size(); ++i) {
        document += "<param>";
        writer.writeValue(params.at(i), document);
        document += "</param>";
    }
    document += "</params></methodCall>";
    return document;
}

// The methodResponse envelope carries exactly one `<param>`, so the whole result goes into a
// single value.
std::string responseDocument(const Pot& result, XMLRPCPotWriter& writer)
{
    std::string document = "<?xml version=\"1.0\"?><methodResponse><params><param>";
    writer.writeValue(result, document);
    document += "</param></params></methodResponse>";
    return document;
}

// What an editor action sends: a file, a position and a record.
Pot smallParams()
{
    PotArray params;
    params.append(Pot("/home/user/project/src/main.cpp"));
    params.append(Pot(1234));
    PotFrame selection("EditorSelection");
    selection.set(Pot("start"), Pot(10));
    selection.set(Pot("end"), Pot(42));
    selection.set(Pot("text"), Pot("QuarnEmacsPlugin::connect"));
    params.append(selection);
    return params;
}

// A list of symbol records, about 100 KB as XML-RPC markup.
Pot largeResult()
{
    PotArray symbols;
    for (int i = 0; i < 175; ++i) {
        PotDict symbol;
        symbol.set(Pot("name"), Pot("symbol_" + std::to_string(i)));
        symbol.set(Pot("file"), Pot("/home/user/project/src/module" + std::to_string(i % 17) + ".cpp"));
        symbol.set(Pot("line"), Pot(i * 7 + 1));
        symbol.set(Pot("column"), Pot(i % 80));
        // i / 3.0 yields non-integral doubles for most i, so number formatting and parsing are
        // part of the measured work.
        symbol.set(Pot("weight"), Pot(i / 3.0));
        symbol.set(Pot("public"), Pot(i % 2 == 0));
        symbol.set(Pot("kind"), Pot(i % 3 == 0 ? "function" : "class & <struct>"));
        symbols.append(symbol);
    }
    // The symbol list sits under a named frame beside a boolean status, adding one more nesting
    // level above the array of dicts.
    PotFrame result("IACResult");
    result.set(Pot("status"), Pot(true));
    result.set(Pot("symbols"), symbols);
    return result;
}

void BM_XmlRpcEncodeSmallCall(benchmark::State& state)
{
    // The value is built once outside the loop, so only envelope encoding is timed.
    Pot params = smallParams();
    XMLRPCPotWriter writer;
    // Sizes are summed per iteration and passed to SetBytesProcessed, so the report shows output
    // bytes per second.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string document = callDocument("ExternalEditor.showFile", params, writer);
        bytes += document.size();
        // Passing the string's data to DoNotOptimize keeps the compiler from discarding a document
        // nobody reads.
        benchmark::DoNotOptimize(document.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_XmlRpcEncodeSmallCall);

void BM_XmlRpcDecodeSmallCall(benchmark::State& state)
{
    XMLRPCPotWriter writer;
    // The input document is encoded once before the loop. Each iteration decodes those same bytes
    // with the one reused reader.
    std::string document = callDocument("ExternalEditor.showFile", smallParams(), writer);
    XMLRPCPotReader reader;
    for (auto _ : state) {
        Pot call = reader.read(document.data(), document.size());
        benchmark::DoNotOptimize(call.pyObject());
    }
    // The document never changes, so iterations × size equals the sum that the encoding benchmarks
    // accumulate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlRpcDecodeSmallCall);

void BM_XmlRpcEncodeLargeResponse(benchmark::State& state)
{
    Pot result = largeResult();
    XMLRPCPotWriter writer;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string document = responseDocument(result, writer);
        bytes += document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_XmlRpcEncodeLargeResponse);

void BM_XmlRpcDecodeLargeResponse(benchmark::State& state)
{
    XMLRPCPotWriter writer;
    std::string document = responseDocument(largeResult(), writer);
    // This reports the real markup size next to the timing, which shows how close largeResult
    // comes to the intended 100 KB.
    state.counters["document_bytes"] = static_cast<double>(document.size());
    XMLRPCPotReader reader;
    for (auto _ : state) {
        Pot response = reader.read(document.data(), document.size());
        benchmark::DoNotOptimize(response.pyObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlRpcDecodeLargeResponse);

void BM_TextRoundTrip(benchmark::State& state)
{
    Pot value = largeResult();
    SiPOFWriter writer;
    SiPOFReader reader;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration writes and then reads back. Only the written text's length is counted, so
        // throughput is per byte of one direction even though both directions are timed.
        PotString text = writer.write(value);
        Pot back = reader.read(text);
        bytes += text.length();
        benchmark::DoNotOptimize(back.pyObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TextRoundTrip);

void BM_BinaryRoundTrip(benchmark::State& state)
{
    Pot value = largeResult();
    PBFWriter writer;
    PBFReader reader;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // This is the same measurement as the text round trip but with the binary format, so the
        // two rates can be compared on the same value.
        PotString stream = writer.write(value);
        Pot back = reader.read(stream);
        bytes += stream.length();
        benchmark::DoNotOptimize(back.pyObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BinaryRoundTrip);

} // namespace

BENCHMARK_MAIN();
