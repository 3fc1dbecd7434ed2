// Reading and writing JSON: ours beside RapidJSON's DOM (the speed anchor)
// and nlohmann::json with its default sorted-key object (the like-for-like
// anchor), on documents generated from a fixed seed.
//
//   cmake --preset bench && cmake --build --preset bench --target json_bench
//   ./build/bench/bench/json_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "json/json_document.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "rapidjson/document.h"
#include "rapidjson/prettywriter.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"
#include "server/envelopes.h"
#include "service/tool_result.h"

namespace {

constexpr std::size_t mib = 1024 * 1024;

// Builds JSON text by hand so that keys come in the order a service writes
// them, not sorted, and strings carry the escapes we want.
class text_maker {
 public:
  explicit text_maker(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  void word(std::string& out) {
    static constexpr std::string_view words[] = {
        "entity",  "attribute", "law",    "receipt", "coverage", "claim",   "domain",
        "verify",  "signed",    "gap",    "rule",    "dataset",  "holds",   "because",
        "article", "section",   "region", "amount",  "currency", "applies", "exempt"};
    out += words[below(std::size(words))];
  }

  // Plain ASCII words, `count` of them.
  void plain_string(std::string& out, std::size_t count) {
    out += '"';
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      word(out);
    }
    out += '"';
  }

  // Words mixed with escapes and raw non-ASCII text.
  void rich_string(std::string& out, std::size_t count) {
    static constexpr std::string_view extras[] = {"\\n",
                                                  "\\\"",
                                                  "\\\\",
                                                  "\\t",
                                                  "\\u00e9",
                                                  "\\u2028",
                                                  "\\ud83d\\ude00",
                                                  "\xc3\xa9t\xc3\xa9",
                                                  "\xe6\xb3\x95\xe5\xbe\x8b",
                                                  "\xf0\x9f\x93\x9c",
                                                  "/",
                                                  "\\/"};
    out += '"';
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      if (below(3) == 0) {
        out += extras[below(std::size(extras))];
      } else {
        word(out);
      }
    }
    out += '"';
  }

  void number(std::string& out) {
    switch (below(4)) {
      case 0:
        out += std::to_string(below(1000000));
        break;
      case 1:
        out += std::to_string(-static_cast<std::int64_t>(below(100000)));
        break;
      case 2:
        out += json::to_compact_text(json::value(unit()));
        break;
      default:
        out += json::to_compact_text(json::value((unit() - 0.5) * 1e6));
        break;
    }
  }

 private:
  std::mt19937_64 rng_;
};

// A typical service answer: an array of records with short and medium
// strings, integers, floats and some nesting.
std::string api_answer(std::size_t target) {
  text_maker m(20261215);
  std::string out = "{\"status\":\"ok\",\"results\":[";
  for (std::size_t id = 0; out.size() < target; ++id) {
    if (id > 0) out += ',';
    out += "{\"id\":" + std::to_string(100000 + id);
    out += ",\"entity\":";
    m.plain_string(out, 1 + m.below(2));
    out += ",\"attribute\":";
    m.plain_string(out, 1);
    out += ",\"summary\":";
    m.plain_string(out, 8 + m.below(20));
    out += ",\"score\":" + json::to_compact_text(json::value(m.unit()));
    out += ",\"verified\":";
    out += m.below(2) ? "true" : "false";
    out += ",\"laws\":[";
    const std::size_t laws = m.below(4);
    for (std::size_t i = 0; i < laws; ++i) {
      if (i > 0) out += ',';
      out += "{\"law_id\":\"L-" + std::to_string(m.below(100000)) + "\",\"weight\":";
      out += json::to_compact_text(json::value(m.unit() * 10));
      out += ",\"article\":" + std::to_string(m.below(400)) + "}";
    }
    out += "],\"receipt\":{\"signature\":\"";
    for (int i = 0; i < 64; ++i) out += "0123456789abcdef"[m.below(16)];
    out += "\",\"issued_at\":" + std::to_string(1700000000 + m.below(100000000));
    out += ",\"parent\":null}}";
  }
  out += "],\"total\":1234,\"elapsed_ms\":12.5}";
  return out;
}

std::string number_heavy(std::size_t target) {
  text_maker m(7);
  std::string out = "{\"series\":[";
  for (std::size_t i = 0; out.size() < target; ++i) {
    if (i > 0) out += ',';
    out += '[';
    for (int j = 0; j < 16; ++j) {
      if (j > 0) out += ',';
      m.number(out);
    }
    out += ']';
  }
  out += "]}";
  return out;
}

std::string string_heavy(std::size_t target) {
  text_maker m(11);
  std::string out = "[";
  for (std::size_t i = 0; out.size() < target; ++i) {
    if (i > 0) out += ',';
    out += "{\"title\":";
    m.rich_string(out, 3 + m.below(5));
    out += ",\"text\":";
    m.rich_string(out, 40 + m.below(200));
    out += '}';
  }
  out += ']';
  return out;
}

// The string-heavy records under one key: an object, so that its full reply
// carries structuredContent beside the text.
std::string string_heavy_object(std::size_t target) {
  return "{\"documents\":" + string_heavy(target) + "}";
}

std::string request_line() {
  std::string out =
      R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"verify",)"
      R"("arguments":{"entity":"Acme Holdings Ltd","attribute":"registered_capital",)"
      R"("claim":"The registered capital of Acme Holdings is at least 50000 EUR since 2021",)"
      R"("context":{"jurisdiction":"EU","as_of":"2024-06-30","confidence":0.92}}}})";
  return out;
}

// The answer shapes of the process-level benchmark (bench/process_bench.sh),
// each within the 10 MiB limit on a service answer.
std::string small_integers(std::size_t target) {
  text_maker m(3);
  std::string out = "[";
  for (std::size_t i = 0; out.size() < target; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(m.below(100));
  }
  out += ']';
  return out;
}

// Integers 0..999, as many as `target` bytes hold.
std::string integers(std::size_t target) {
  text_maker m(5);
  std::string out = "[";
  for (std::size_t i = 0; out.size() < target; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(m.below(1000));
  }
  out += ']';
  return out;
}

std::string small_object() {
  std::string out =
      R"({"status":"ok","entity":"Acme Holdings Ltd","attribute":"registered_capital",)"
      R"("holds":true,"score":0.92,"receipt":"r-1f0c2a"})";
  out.insert(out.size() - 2, std::string(133 - out.size(), 'x'));
  return out;
}

constexpr std::size_t below_limit = 10 * mib - 4096;  // room for the last record

// The largest text make(target) whose tool result fits in a reply line (an
// answer that fits in no form is replaced by the too-large error object).
template <typename maker>
std::string largest_fitting(maker make) {
  const std::size_t room = server::max_reply_line_bytes - server::ok_line_size(json::value(7), 0);
  for (std::size_t target = below_limit;; target -= 32 * 1024) {
    std::string text = make(target);
    if (service::fitting_answer_form(json::parse_document(text)->root(), false, room)) return text;
  }
}

// The largest text make(target) whose full tool result (the pretty text, and
// structuredContent for an object) fits in a reply line: the reply both the
// product and a server written with the MCP SDK write in full.
template <typename maker>
std::string largest_full(maker make) {
  const std::size_t room = server::max_reply_line_bytes - server::ok_line_size(json::value(7), 0);
  const auto is_full = [&](const std::string& text) {
    return service::fitting_answer_form(json::parse_document(text)->root(), false, room) ==
           service::answer_form::pretty_and_structured;
  };
  std::size_t fits = 1024;  // a target whose text fits
  std::size_t too_large = below_limit;
  constexpr std::size_t step = 4096;
  while (too_large - fits > step) {
    const std::size_t mid = (fits + too_large) / 2;
    (is_full(make(mid)) ? fits : too_large) = mid;
  }
  return make(fits);
}

constexpr int shape_count = 9;

// Shape `i`, made the first time it is asked for: the bisections take a
// while, and a run that times a few shapes makes only those.
const std::pair<const char*, std::string>& shape(int i) {
  static const char* const names[shape_count] = {"api_full",  "ints_full",   "strings_full",
                                                 "api_10MiB", "ints_10MiB",  "strings_10MiB",
                                                 "api_1MiB",  "object_133B", "api_10MiB_refused"};
  static std::pair<const char*, std::string> made[shape_count];
  auto& s = made[i];
  if (s.first != nullptr) return s;
  switch (i) {
    case 0:
      s.second = largest_full(api_answer);
      break;
    case 1:
      s.second = largest_full(integers);
      break;
    case 2:
      s.second = largest_full(string_heavy_object);
      break;
    case 3:
      s.second = largest_fitting(api_answer);
      break;
    case 4:
      s.second = largest_fitting(small_integers);
      break;
    case 5:
      s.second = largest_fitting(string_heavy);
      break;
    case 6:
      s.second = api_answer(mib);
      break;
    case 7:
      s.second = small_object();
      break;
    default:
      s.second = api_answer(below_limit);
      break;
  }
  s.first = names[i];
  return s;
}

enum document_id { api, numbers, strings, request };

const std::string& document(int which) {
  static const std::vector<std::string> docs = {api_answer(10 * mib), number_heavy(2 * mib),
                                                string_heavy(2 * mib), request_line()};
  return docs[static_cast<std::size_t>(which)];
}

const char* document_name(int which) {
  static constexpr const char* names[] = {"api_10MiB", "numbers_2MiB", "strings_2MiB",
                                          "request_line"};
  return names[which];
}

void label(benchmark::State& state, int which) {
  state.SetLabel(document_name(which));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document(which).size()));
}

// Reading: the value is built and released in each round, for every library.
// Ours reads into a document, as the product reads every answer; the value
// tree made from it (parse_json) is for small texts and comes second.

// The product hands the reader the body it has just received, which the
// document then keeps; the benchmark gives it a fresh copy of the text in
// each round, made outside the timing (but for the request line, whose
// copy costs less than pausing the timer).
std::string body_for_round(benchmark::State& state, const std::string& text) {
  if (text.size() < 64 * 1024) return text;
  state.PauseTiming();
  std::string body = text;
  state.ResumeTiming();
  return body;
}

void read_ours(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = document(which);
  for (auto _ : state) {
    auto d = json::parse_document(body_for_round(state, text));
    if (!d) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  label(state, which);
}

void read_ours_value_tree(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = document(which);
  for (auto _ : state) {
    auto v = json::parse_json(text);
    if (!v) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  label(state, which);
}

// Where the product's reply goes, 64 KiB at a time: standard output. The
// benchmarks hand it nowhere, so that they time the making of the line.
class discarding_sink final : public json::text_sink {
 public:
  bool put(std::string_view block) override {
    benchmark::DoNotOptimize(block.data());
    bytes += block.size();
    return true;
  }
  std::size_t bytes = 0;
};

void read_rapidjson(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = document(which);
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  label(state, which);
}

// RapidJSON's default float reading is not always correctly rounded; with
// kParseFullPrecisionFlag it is, as ours is, which makes a like-for-like pair.
void read_rapidjson_full_precision(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = document(which);
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  label(state, which);
}

void read_nlohmann(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = document(which);
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  label(state, which);
}

// Writing, from a value read beforehand; the rate counts input bytes.

void compact_ours(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const json::document d = *json::parse_document(document(which));
  const json::node v = d.root();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_compact_text(v));
  label(state, which);
}

void pretty_ours(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const json::document d = *json::parse_document(document(which));
  const json::node v = d.root();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_pretty_text(v));
  label(state, which);
}

void compact_rapidjson(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  rapidjson::Document d;
  d.Parse(document(which).c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  label(state, which);
}

void pretty_rapidjson(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  rapidjson::Document d;
  d.Parse(document(which).c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  label(state, which);
}

void compact_nlohmann(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const auto v = nlohmann::json::parse(document(which));
  for (auto _ : state) benchmark::DoNotOptimize(v.dump());
  label(state, which);
}

void pretty_nlohmann(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const auto v = nlohmann::json::parse(document(which));
  for (auto _ : state) benchmark::DoNotOptimize(v.dump(2));
  label(state, which);
}

// The whole tool-result reply for a service answer: read it, make its pretty
// text, and write the reply line that carries the pretty text as an escaped
// string beside the answer itself in compact form.

// The reply line's bytes per second of CPU time, the figure the whole reply
// is held to (bytes_per_second counts the answer's bytes).
void line_rate(benchmark::State& state, std::size_t line_bytes) {
  state.counters["line_GBps"] = benchmark::Counter(static_cast<double>(line_bytes) * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["line_MB"] = static_cast<double>(line_bytes) * 1e-6;
}

// The product's own path: the answer read into a document, the tool result
// and its envelope written in 64 KiB blocks, as a tool call writes its reply.
void reply_ours(benchmark::State& state) {
  const std::string& text = document(api);
  std::size_t line_bytes = 0;
  for (auto _ : state) {
    auto answer = json::parse_document(body_for_round(state, text));
    discarding_sink sink;
    if (!server::reply(json::value(7), service::tool_result(std::move(*answer), false))
             .write_line(sink)) {
      state.SkipWithError("write failed");
    }
    benchmark::DoNotOptimize(sink.bytes);
    line_bytes = sink.bytes;
  }
  label(state, api);
  line_rate(state, line_bytes);
}

// RapidJSON's whole reply for `text`: read it, write its pretty text, write
// the reply line with the text and, for an object, structuredContent.
void rapidjson_reply_line(const std::string& text) {
  rapidjson::Document answer;
  answer.Parse(text.data(), text.size());
  rapidjson::StringBuffer pretty;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> pretty_writer(pretty);
  pretty_writer.SetIndent(' ', 2);
  answer.Accept(pretty_writer);
  rapidjson::StringBuffer line;
  rapidjson::Writer<rapidjson::StringBuffer> w(line);
  w.StartObject();
  w.Key("id");
  w.Int(7);
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("result");
  w.StartObject();
  w.Key("content");
  w.StartArray();
  w.StartObject();
  w.Key("text");
  w.String(pretty.GetString(), static_cast<rapidjson::SizeType>(pretty.GetSize()));
  w.Key("type");
  w.String("text");
  w.EndObject();
  w.EndArray();
  w.Key("isError");
  w.Bool(false);
  if (answer.IsObject()) {
    w.Key("structuredContent");
    answer.Accept(w);
  }
  w.EndObject();
  w.EndObject();
  line.Put('\n');
  benchmark::DoNotOptimize(line.GetString());
}

void reply_rapidjson(benchmark::State& state) {
  const std::string& text = document(api);
  for (auto _ : state) rapidjson_reply_line(text);
  label(state, api);
}

// The whole reply to a tool call for each process-benchmark shape, as the
// product makes it: read the answer, choose the form that fits the reply
// line (pretty text and structuredContent, pretty text alone, or compact
// text), make the tool result and write the line. Its RapidJSON anchor always
// makes the full form (read, pretty text, reply line) as reply_rapidjson does.
void shape_label(benchmark::State& state) {
  const auto& [name, text] = shape(static_cast<int>(state.range(0)));
  state.SetLabel(name);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void shape_reply_ours(benchmark::State& state) {
  const std::string& text = shape(static_cast<int>(state.range(0))).second;
  const json::value id = 7;
  const std::size_t envelope = server::ok_line_size(id, 0);
  std::size_t line_bytes = 0;
  for (auto _ : state) {
    auto answer = json::parse_document(body_for_round(state, text));
    // As a tool call chooses: from the sizes the reader added up.
    auto form =
        service::fitting_answer_form(json::measure_texts(*answer), answer->root().is_object(),
                                     false, server::max_reply_line_bytes - envelope);
    // An answer that fits in no form gives way to the too-large error object.
    service::tool_result result =
        form ? service::tool_result(std::move(*answer), false, *form)
             : service::tool_result(
                   json::object{
                       {"endpoint", "http://127.0.0.1:1"},
                       {"error", "upstream answer too large: " +
                                     std::to_string(json::compact_text_size(answer->root())) +
                                     " bytes"}},
                   true);
    discarding_sink sink;
    if (!server::reply(id, std::move(result)).write_line(sink)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(sink.bytes);
    line_bytes = sink.bytes;
  }
  shape_label(state);
  line_rate(state, line_bytes);
}

void shape_reply_rapidjson(benchmark::State& state) {
  const std::string& text = shape(static_cast<int>(state.range(0))).second;
  for (auto _ : state) rapidjson_reply_line(text);
  shape_label(state);
}

void all_shapes(benchmark::internal::Benchmark* b) {
  b->DenseRange(0, shape_count - 1);
  b->Unit(benchmark::kMillisecond);
}

void all_documents(benchmark::internal::Benchmark* b) {
  for (int i = api; i <= request; ++i) b->Arg(i);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(read_ours)->Apply(all_documents);
BENCHMARK(read_ours_value_tree)->Apply(all_documents);
BENCHMARK(read_rapidjson)->Apply(all_documents);
BENCHMARK(read_rapidjson_full_precision)->Apply(all_documents);
BENCHMARK(read_nlohmann)->Apply(all_documents);
BENCHMARK(compact_ours)->Apply(all_documents);
BENCHMARK(compact_rapidjson)->Apply(all_documents);
BENCHMARK(compact_nlohmann)->Apply(all_documents);
BENCHMARK(pretty_ours)->Apply(all_documents);
BENCHMARK(pretty_rapidjson)->Apply(all_documents);
BENCHMARK(pretty_nlohmann)->Apply(all_documents);
BENCHMARK(reply_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(reply_rapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(shape_reply_ours)->Apply(all_shapes);
BENCHMARK(shape_reply_rapidjson)->Apply(all_shapes);

}  // namespace

// --write-shapes DIR writes the process-benchmark shapes to DIR/<name>.json
// and exits; any other arguments go to Google Benchmark.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-shapes") == 0) {
    for (int i = 0; i < shape_count; ++i) {
      const auto& [name, text] = shape(i);
      std::ofstream(std::string(argv[2]) + "/" + name + ".json", std::ios::binary) << text;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
