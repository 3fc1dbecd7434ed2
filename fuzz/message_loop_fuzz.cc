// The message loop and its input queue together, over a scripted standard
// input (a pipe) and a scripted service that holds every tool call while the
// host's next bytes arrive. The input is a script of lines: requests with
// unique ids, tool calls (some asking for progress reports), cancellations of earlier, later or no
// requests (spelled with escapes, or naming an id of another type), bursts of cancellations of
// requests never sent, blank lines of every kind, long lines, lines that do not parse, lines that
// are not UTF-8. The script is cut into parts: the first is there at the start; each later part
// arrives when a call reaches the service (written in pieces, the call's waits reading between
// them) or when the loop reaches the line that ends the part before. That line is a tool call too,
// one the scripted service answers at once with an empty object, and its reply is not checked. The
// service is scripted through the tests' call settings, as the program
// would reach it: the loop runs exactly as it does in the program. The queue's limit and read size
// are small, so that backlogs happen.
//
// Beyond not crashing: progress reports name a call that asked for them,
// count up, and come before its reply; the replies come in the order of the requests, at
// most one each, exactly one for a request that nothing cancels; never one for
// a request whose cancellation the server had read by the time the call
// waited (the call's own, or one queued behind a queued request), and such a
// queued request never reaches the service; a call's reply carries the
// service's answer to it; reading during a call never takes the queue past
// its limit by more than one read; the exit status and failure line are those
// of the first line that is not UTF-8.
//
// Input: byte 0 sets the queue's limit, byte 1 its read size; then one byte
// per line (low 4 bits the kind, high 4 bits a variant), some with a byte
// after it.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "net/wait_ready.h"
#include "server/dispatch.h"
#include "server/envelopes.h"
#include "server/input_queue.h"
#include "server/line_reader.h"
#include "server/message_loop.h"
#include "service/forward.h"
#include "support/test_settings.h"

namespace {

void check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) {
    std::fprintf(stderr, "message_loop_fuzz: %s\n", what);
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
}

// Ends every part but the last: the loop reaching it lets the next part in.
// No request of the script has its id, and no cancellation names it.
const std::string next_part_id = "\"next\"";
const std::string next_part_line =
    R"({"jsonrpc":"2.0","id":"next","method":"tools/call","params":{"name":"ask","arguments":{}}})";

const std::string bad_line_failure =
    "Error: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }\n";

// ---------------------------------------------------------------------------
// The script.

struct script_line {
  enum class kind { request, cancel, parse_error, other };
  kind what = kind::other;
  std::size_t end = 0;  // offset past the line, line feed included
  bool has_lf = true;
  bool is_bad = false;     // not UTF-8
  std::string id;          // compact text: of the id, or of the requestId cancelled
  std::uint64_t call = 0;  // the number a scripted tool call sends the service, else 0
};

script_line line_of(script_line::kind what, std::string id = {}, std::uint64_t call = 0) {
  script_line l;
  l.what = what;
  l.id = std::move(id);
  l.call = call;
  return l;
}

script_line bad_line() {
  script_line l;
  l.is_bad = true;
  return l;
}

struct script {
  server::queue_limits limits;
  std::string input;
  std::vector<std::size_t> part_ends;
  std::vector<std::size_t> cuts;  // where a part arriving during a call is cut into pieces
  std::vector<script_line> lines;
};

constexpr std::string_view blank_lines[] = {
    "",
    " ",
    "\t",
    "\r",
    "\f",
    "\v",
    "\xC2\xA0",
    "\xE3\x80\x80",
    "\xE2\x80\xA8",
    " \t \r",
    "\xC2\x85",
    "\xE1\x9A\x80",
    "\xE2\x80\x8A",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE2\x80\xA9",
};
constexpr std::string_view unparsed_lines[] = {
    "{", "x", "\xC2\xA0{}", "{} {}", "[1,]", "\"\\u12\"", "{\"id\":1", "nul",
};
constexpr std::string_view bad_lines[] = {
    "\xFF",
    "\xC0\x80",
    "\xED\xA0\x80",
    "\xA0",
    "a\xC2",
    "\xF4\x90\x80\x80",
    "{\"id\":1,\"method\":\"ping\"}\xFE",
    "\xE2\x80",
};

class script_builder {
 public:
  explicit script_builder(std::size_t max_input) : max_input_(max_input) {}

  bool full() const { return s_.input.size() >= max_input_; }

  void op(std::uint8_t b, std::uint8_t next) {
    const unsigned variant = b >> 4;
    switch (b & 0x0f) {
      case 0:
        // Variant 4 asks for progress reports, with the call's number as its token.
        request(variant, "tools/call",
                variant & 4
                    ? R"(,"params":{"name":"ask","arguments":{"n":N},"_meta":{"progressToken":N}})"
                    : R"(,"params":{"name":"ask","arguments":{"n":N}})",
                true);
        break;
      case 1:
        request(variant, "ping", "", false);
        break;
      case 2:
        cancel(variant);
        break;
      case 3:
        add(std::string(blank_lines[variant]), {}, variant & 1);
        break;
      case 4: {
        const std::size_t size = (std::size_t(next) + 1) * 64;
        if (variant & 1) {
          add(std::string(size, ' '), {}, variant & 2);
        } else {
          request(variant & 2, "ping", R"(,"params":{"pad":")" + std::string(size, 'x') + "\"}",
                  false);
        }
        break;
      }
      case 5:
        add(std::string(unparsed_lines[variant & 7]), line_of(script_line::kind::parse_error),
            variant & 8);
        break;
      case 6:
        add(std::string(bad_lines[variant & 7]), bad_line(), variant & 8);
        break;
      case 7:
        add(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}, variant & 1);
        break;
      case 8:
        part_due_ = !s_.lines.empty();
        break;
      case 9:
        s_.cuts.push_back(s_.input.size() + next);
        break;
      case 10:
        request(variant, "no/such/method", "", false);
        break;
      case 11:
        // A tools/call of a name that is no tool: answered at once, never held.
        request(variant, "tools/call", R"(,"params":{"name":"nope"})", false);
        break;
      case 12:
        no_last_lf_ = true;
        break;
      case 13:
        burst_of_cancels((std::size_t(next) + 1) * 8);
        break;
      default:
        request(variant, "initialize", "", false);
        break;
    }
  }

  script finish(server::queue_limits limits) && {
    if (no_last_lf_ && !s_.lines.empty()) {
      s_.input.pop_back();
      s_.lines.back().end = s_.input.size();
      s_.lines.back().has_lf = false;
    }
    s_.part_ends.push_back(s_.input.size());
    s_.limits = limits;
    return std::move(s_);
  }

 private:
  // An id of one of three types: a number, a string, an object whose keys
  // are written out of order (ids compare as compact texts).
  struct id_spelling {
    std::string written, compact;
  };
  static id_spelling spell(std::uint64_t n, unsigned type, bool loosely) {
    const std::string d = std::to_string(n);
    switch (type % 3) {
      case 0:
        return {d, d};
      case 1:
        return {"\"s" + d + "\"", "\"s" + d + "\""};
      default:
        return {loosely ? "{ \"a\" : [ " + d + " ] , \"k\" : " + d + " }"
                        : "{\"k\":" + d + ",\"a\":[" + d + "]}",
                "{\"a\":[" + d + "],\"k\":" + d + "}"};
    }
  }

  void request(unsigned variant, std::string_view method, std::string params, bool is_call) {
    const std::uint64_t n = next_n_++;
    const unsigned type = variant % 3;
    issued_.push_back({n, type});
    const id_spelling id = spell(n, type, false);
    for (auto at = params.find('N'); at != std::string::npos; at = params.find('N', at)) {
      params.replace(at, 1, std::to_string(n));
    }
    add(R"({"jsonrpc":"2.0","id":)" + id.written + R"(,"method":")" + std::string(method) + "\"" +
            params + "}",
        line_of(script_line::kind::request, id.compact, is_call ? n : 0), variant & 8);
  }

  // Cancels one of the last four requests, or the next one (not yet sent);
  // variant 4 names its id with another type, variant 8 spells the method
  // with escapes.
  void cancel(unsigned variant) {
    const std::size_t back = variant & 3;
    std::uint64_t n = next_n_;
    unsigned type = variant % 3;
    if (back < issued_.size()) {
      n = issued_[issued_.size() - 1 - back].n;
      type = issued_[issued_.size() - 1 - back].type;
    }
    if (variant & 4) type += 1;
    const id_spelling id = spell(n, type, true);
    const std::string method =
        variant & 8 ? R"(notifications\/cancell\u0065d)" : "notifications/cancelled";
    add(R"({"jsonrpc":"2.0","method":")" + method + R"(","params":{"requestId":)" + id.written +
            R"(,"reason":"x"}})",
        line_of(script_line::kind::cancel, id.compact), false);
  }

  // `count` cancellations of distinct requests that were never sent, as a
  // host that cancels in a loop writes them: each leaves a record in the
  // queue that nothing meets.
  void burst_of_cancels(std::size_t count) {
    for (std::size_t i = 0; i < count && !full(); ++i) {
      const std::string id = "\"b" + std::to_string(burst_n_++) + "\"";
      add(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id +
              "}}",
          line_of(script_line::kind::cancel, id), false);
    }
  }

  void add(std::string text, script_line info, bool crlf) {
    if (part_due_) {
      // The line that lets the next part in ends this one.
      put(next_part_line, {}, false);
      s_.part_ends.push_back(s_.input.size());
      part_due_ = false;
    }
    put(text, std::move(info), crlf);
  }

  void put(const std::string& text, script_line info, bool crlf) {
    s_.input += text;
    s_.input += crlf ? "\r\n" : "\n";
    info.end = s_.input.size();
    s_.lines.push_back(std::move(info));
  }

  struct issued {
    std::uint64_t n;
    unsigned type;
  };
  std::size_t max_input_;
  script s_;
  std::vector<issued> issued_;
  std::uint64_t next_n_ = 1;
  std::uint64_t burst_n_ = 0;
  bool part_due_ = false;
  bool no_last_lf_ = false;
};

// ---------------------------------------------------------------------------
// The run.

// What the service saw of one held call, and how far the server had read
// standard input when the call stopped waiting.
struct held_call {
  std::uint64_t n;
  std::size_t read_by_then;
};

// The queue after a wait of a call that read into it: it never reads past
// its limit by more than one read, and stops reading once past it. Nothing
// leaves the queue during a call and every read stops once the queue is past
// its limit, so a check after each wait that read sees any read that went too
// far. (What the reader had read before the call joins the queue at its start
// without a read, and may be more.)
void check_queue(const server::input_queue& queue, const server::queue_limits& limits) {
  check(queue.queued_bytes() <= limits.max_queued_bytes + limits.read_bytes,
        "the queue read past its limit and one read");
  if (queue.queued_bytes() > limits.max_queued_bytes) {
    check(queue.fd() == -1, "the queue reads on past its limit");
  }
}

class harness {
 public:
  harness(const script& s, int in_read, int in_write)
      : s_(s), in_read_(in_read), in_write_(in_write), ready_fd_(::eventfd(1, EFD_CLOEXEC)) {}
  ~harness() {
    if (in_write_ >= 0) ::close(in_write_);
    ::close(ready_fd_);
  }

  // Lets the next part in, whole.
  void next_part() {
    if (next_part_ == s_.part_ends.size()) return;
    write_to(s_.part_ends[next_part_]);
    ++next_part_;
    if (next_part_ == s_.part_ends.size()) {
      ::close(in_write_);
      in_write_ = -1;
    }
  }

  // Settings whose every connection is the scripted service, which waits
  // with `queue`: the queue is the call's side watch. For tool calls made
  // while the harness lives.
  http::client_settings serve_calls_from(server::input_queue& queue) {
    queue_ = &queue;
    return http::client_settings{
        .connect_limit = std::chrono::seconds{10},
        .overall_limit = std::chrono::seconds{30},
        .user_agent = std::string(test_support::program_agent),
        .open_stream = [this](const http::connection_target&)
            -> base::result<std::unique_ptr<net::byte_stream>, http::failure> {
          return std::unique_ptr<net::byte_stream>(std::make_unique<held_service>(*this));
        }};
  }

  const std::vector<held_call>& calls() const { return calls_; }

 private:
  // The scripted service: it reads the request, lets the next part of the
  // script arrive in pieces while the call waits, then answers {"n":N}.
  // The call's arguments, from the request it wrote: {"n":N} for a call of
  // the script, {} for the line that lets the next part in.
  class held_service final : public net::byte_stream {
   public:
    explicit held_service(harness& h) : h_(h) {}

    base::result<std::size_t, net::error> read_some(char* buf, std::size_t len) override {
      if (!answered_) {
        answered_ = true;
        std::string body = "{}";
        if (const auto n = called_with()) {
          if (!h_.hold(*n, *h_.queue_)) {
            return base::unexpected(net::call_abandoned());
          }
          body = "{\"n\":" + std::to_string(*n) + "}";
        } else {
          h_.next_part();
        }
        answer_ =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }
      const std::size_t k = std::min(len, answer_.size() - at_);
      answer_.copy(buf, k, at_);
      at_ += k;
      return k;
    }
    base::result<void, net::error> write_all(std::string_view bytes) override {
      written_.append(bytes);
      return {};
    }
    void set_deadline(const net::deadline&) override {}

   private:
    // N of a call of the script, from the body after the request head.
    std::optional<std::uint64_t> called_with() const {
      const auto head_end = written_.find("\r\n\r\n");
      check(head_end != std::string::npos, "a request without its head");
      auto body = json::parse_document(std::string_view(written_).substr(head_end + 4));
      check(body.has_value(), "a request body that is not JSON", written_);
      const auto n = body->root().find("n");
      if (!n) return std::nullopt;
      return n->as_unsigned();
    }

    harness& h_;
    std::string written_;
    bool answered_ = false;
    std::string answer_;
    std::size_t at_ = 0;
  };

  // The queue as a wait serves it: standard input, read into the queue.
  struct queue_watch final : net::side_watch {
    explicit queue_watch(server::input_queue& q) : queue(q) {}
    std::array<net::watched_fd, max_watched> watched() const override {
      return {net::watched_fd{.fd = queue.fd(), .events = POLLIN}, net::watched_fd{}};
    }
    bool on_ready(int /*fd*/, short /*revents*/) override { return queue.on_readable(); }
    bool abandoned() const override { return queue.abandoned(); }
    server::input_queue& queue;
  };

  // One wait of the call: standard input is served until it has nothing
  // more to give, the queue stops watching it, or the call is given up.
  void wait(server::input_queue& queue) {
    const std::size_t before = queue.queued_bytes();
    queue_watch watch(queue);
    (void)net::wait_ready(ready_fd_, POLLIN, net::deadline::after(std::chrono::seconds{10}),
                          &watch);
    if (queue.queued_bytes() != before) check_queue(queue, s_.limits);
  }

  // False when the call was given up.
  bool hold(std::uint64_t n, server::input_queue& watch) {
    if (next_part_ < s_.part_ends.size()) {
      const std::size_t end = s_.part_ends[next_part_];
      for (std::size_t cut : s_.cuts) {
        if (cut <= written_ || cut >= end) continue;
        write_to(cut);
        if (!watch.abandoned()) wait(watch);
      }
      next_part();
    }
    if (!watch.abandoned()) wait(watch);
    int unread = 0;
    check(::ioctl(in_read_, FIONREAD, &unread) == 0, "FIONREAD");
    calls_.push_back({n, written_ - std::size_t(unread)});
    return !watch.abandoned();
  }

  void write_to(std::size_t end) {
    while (written_ < end) {
      const ssize_t n = ::write(in_write_, s_.input.data() + written_, end - written_);
      check(n > 0, "the pipe is too small for the script");
      written_ += std::size_t(n);
    }
  }

  const script& s_;
  int in_read_;
  int in_write_;
  int ready_fd_;  // always readable: the service is ready whenever standard input is not
  std::size_t written_ = 0;
  std::size_t next_part_ = 0;
  std::vector<held_call> calls_;
  server::input_queue* queue_ = nullptr;
};

std::string read_all(int fd) {
  std::string out;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  return out;
}

// ---------------------------------------------------------------------------
// The checks.

struct reply_seen {
  std::string id;
  std::string line;
  std::optional<json::document> doc;
};

void check_run(const script& s, const harness& h, int status, const std::string& out,
               const std::string& err) {
  // Only the lines before the first that is not UTF-8 are ever handled.
  std::size_t active = 0;
  while (active < s.lines.size() && !s.lines[active].is_bad) ++active;
  const bool has_bad_line = active < s.lines.size();
  check(status == (has_bad_line ? 1 : 0), "exit status");
  check(err == (has_bad_line ? bad_line_failure : ""), "failure line", err);

  // A cancellation counts once its line feed has been read; a last line
  // without one, once the end of input has (which the run does not record).
  auto cancelled_by = [&](std::size_t request, std::size_t read) {
    for (std::size_t j = request + 1; j < active; ++j) {
      const script_line& c = s.lines[j];
      if (c.what == script_line::kind::cancel && c.id == s.lines[request].id &&
          (c.has_lf ? c.end <= read : read > s.input.size())) {
        return true;
      }
    }
    return false;
  };
  std::vector<bool> no_reply(s.lines.size(), false);
  std::vector<bool> never_held(s.lines.size(), false);
  std::vector<bool> held(s.lines.size(), false);
  for (const held_call& c : h.calls()) {
    std::size_t at = 0;
    while (at < active && s.lines[at].call != c.n) ++at;
    check(at < active, "the service held a call that was never sent or is past a bad line");
    check(!held[at] && !never_held[at],
          "a call reached the service twice, or after it was dropped");
    held[at] = true;
    // Its own cancellation, read while it waited, gives it up.
    if (cancelled_by(at, c.read_by_then)) no_reply[at] = true;
    // Requests queued behind it with their cancellation behind them are dropped.
    for (std::size_t r = at + 1; r < active; ++r) {
      if (s.lines[r].what == script_line::kind::request && s.lines[r].end <= c.read_by_then &&
          cancelled_by(r, c.read_by_then)) {
        no_reply[r] = never_held[r] = true;
      }
    }
  }

  std::vector<reply_seen> replies;
  // Progress reports: each names a call that asked for them (its number is
  // its token), comes before that call's reply, and counts up.
  std::map<std::string, std::uint64_t> last_progress;
  std::set<std::string> replied;
  for (std::size_t from = 0; from < out.size();) {
    const std::size_t lf = out.find('\n', from);
    check(lf != std::string::npos, "a reply line without its line feed", out);
    reply_seen r;
    r.line = out.substr(from, lf - from);
    auto doc = json::parse_document(std::string_view(r.line));
    check(doc.has_value(), "a reply line that is not JSON", r.line);
    if (const auto method = doc->root().find("method")) {
      check(json::to_compact_text(*method) == "\"notifications/progress\"",
            "a line that is neither a reply nor a progress report", r.line);
      const auto params = doc->root().find("params");
      const std::string token = json::to_compact_text(*params->find("progressToken"));
      const std::uint64_t progress = params->find("progress")->as_unsigned();
      std::size_t at = 0;
      while (at < active && std::to_string(s.lines[at].call) != token) ++at;
      check(at < active && s.lines[at].call != 0, "a progress report for no call", r.line);
      check(!replied.contains(s.lines[at].id), "a progress report after its call's reply", r.line);
      check(progress > last_progress[token], "progress that does not increase", r.line);
      last_progress[token] = progress;
      from = lf + 1;
      continue;
    }
    const auto id = doc->root().find("id");
    check(id.has_value(), "a reply without an id", r.line);
    r.id = json::to_compact_text(*id);
    r.doc = std::move(*doc);
    from = lf + 1;
    replied.insert(r.id);
    if (r.id == next_part_id) continue;
    replies.push_back(std::move(r));
  }

  std::size_t next = 0;
  for (std::size_t i = 0; i < active; ++i) {
    const script_line& l = s.lines[i];
    if (l.what == script_line::kind::parse_error) {
      check(next < replies.size() && replies[next].id == "null", "no -32700 reply", l.id);
      const auto error = replies[next].doc->root().find("error");
      check(error && json::to_compact_text(*error->find("code")) == "-32700", "not -32700",
            replies[next].line);
      ++next;
      continue;
    }
    if (l.what != script_line::kind::request) continue;
    const bool answered = next < replies.size() && replies[next].id == l.id;
    const bool may_be_cancelled = cancelled_by(i, s.input.size() + 1);
    if (!answered) {
      check(may_be_cancelled, "a request nothing cancels got no reply, or replies out of order",
            l.id);
      continue;
    }
    check(!no_reply[i], "a reply to a cancelled request", replies[next].line);
    if (l.call != 0) {
      check(held[i], "a call answered without reaching the service", l.id);
      const auto content = replies[next].doc->root().find("result")->find("structuredContent");
      check(content && json::to_compact_text(*content) == "{\"n\":" + std::to_string(l.call) + "}",
            "a call answered with another call's answer", replies[next].line);
    }
    ++next;
  }
  check(next == replies.size(), "replies left over, or out of order",
        next < replies.size() ? replies[next].line : "");
}

int memory_file(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  server::queue_limits limits;
  limits.max_queued_bytes = 1 + std::size_t(data[0]) * 32;
  limits.read_bytes = data[1] < 128 ? 1 + std::size_t(data[1]) : std::size_t(data[1] - 127) * 64;

  int in[2];
  check(::pipe2(in, O_CLOEXEC) == 0, "pipe");
  // Every part may wait in the pipe at once.
  (void)::fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  const int pipe_bytes = ::fcntl(in[1], F_GETPIPE_SZ);
  check(pipe_bytes >= 64 * 1024, "F_GETPIPE_SZ");
  (void)::fcntl(in[1], F_SETFL, O_NONBLOCK);

  script_builder builder(std::size_t(pipe_bytes) - 32 * 1024);
  for (std::size_t i = 2; i < size && !builder.full(); ++i) {
    builder.op(data[i], i + 1 < size ? data[i + 1] : 0);
    const unsigned kind = data[i] & 0x0f;
    if (kind == 4 || kind == 9 || kind == 13) ++i;  // these take the next byte
  }
  const script s = std::move(builder).finish(limits);

  ::setenv("VANTELMOR_URL", "http://127.0.0.1:9/", 1);
  const int out = memory_file("out");
  const int err = memory_file("err");
  int status = 0;
  std::vector<held_call> calls;
  {
    harness h(s, in[0], in[1]);
    server::line_reader reader(in[0]);
    server::input_queue queue(reader, in[0], limits);
    const http::client_settings settings = h.serve_calls_from(queue);
    h.next_part();
    status = server::serve(queue, out, err, settings);
    check_run(s, h, status, read_all(out), read_all(err));
  }
  ::close(in[0]);
  ::close(out);
  ::close(err);
  return 0;
}
