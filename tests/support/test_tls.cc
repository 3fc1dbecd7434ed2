/*
 * Makes throwaway certificates with OpenSSL and runs a TLS peer on loopback that records what a
 * client offered and then behaves as its options say. A CA signs the leaf, which the server's
 * constructor loads into one SSL_CTX before it listens and starts the thread. That thread takes
 * connections one at a time; a record is filled partly by the ClientHello callback and partly
 * after the handshake, then appended under the mutex. Ending the server means writing to the stop
 * pipe, joining the thread and only then closing the descriptors.
 */
#include "support/test_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "tls/openssl_ptr.h"

namespace test_support {
namespace {

// Owners of the OpenSSL objects only the test certificates make.
using x509_extension_ptr = tls::openssl_ptr<X509_EXTENSION, X509_EXTENSION_free>;
using bignum_ptr = tls::openssl_ptr<BIGNUM, BN_free>;
using evp_pkey_ptr = tls::openssl_ptr<EVP_PKEY, EVP_PKEY_free>;

}  // namespace
namespace {

// The client's close_notify may meet a socket the server has already closed.
const bool sigpipe_ignored = [] {
  // OpenSSL writes to sockets without MSG_NOSIGNAL, so an unhandled SIGPIPE would end the whole
  // test process; ignored, the write fails instead. The setting is process-wide, and child
  // programs inherit it across exec.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The text comes from the oldest entry in the calling thread's OpenSSL error queue, which this
// also removes.
[[noreturn]] void fail(const std::string& what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error("test TLS setup: " + what + ": " + text);
}

// The shared owner lets a test_cert be copied, into server options for one, without duplicating
// the key.
std::shared_ptr<EVP_PKEY> new_key() {
  evp_pkey_ptr key(EVP_EC_gen("P-256"));
  if (!key) fail("EC key");
  return key;
}

// The context carries both certificates because some values are computed from them: "hash" needs
// the subject's public key already set, and "keyid" reads the issuer's subject key identifier.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  x509_extension_ptr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext) fail("extension " + value);
  // X509_add_ext stores a copy, so `ext` still frees its own; -1 appends at the end.
  X509_add_ext(cert, ext.get(), -1);
}

// `from` and `until` are offsets from now, negative for the past. The issuer name, extensions and
// signature are left to the caller.
std::shared_ptr<X509> new_cert(const std::string& common_name, EVP_PKEY* key,
                               std::chrono::seconds from, std::chrono::seconds until) {
  std::shared_ptr<X509> cert = tls::x509_ptr(X509_new());
  X509_set_version(cert.get(), X509_VERSION_3);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial fits in eight DER bytes; a set bit would need a leading zero
  // byte to stay positive.
  serial[0] &= 0x7f;
  const bignum_ptr bn(BN_bin2bn(serial, sizeof serial, nullptr));
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(from.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(until.count()));
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_pubkey(cert.get(), key);
  return cert;
}

std::int64_t unix_time(const ASN1_TIME* t) {
  std::tm tm{};
  ASN1_TIME_to_tm(t, &tm);
  // The broken-down time is UTC, so timegm is needed; mktime would shift it by the local time
  // zone.
  return std::int64_t(timegm(&tm));
}

}  // namespace

std::string test_cert::pem() const {
  const tls::bio_ptr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // `data` points into the BIO's own memory, so the text is copied out before `bio` is freed.
  return std::string(data, std::size_t(size));
}

std::int64_t test_cert::not_before() const { return unix_time(X509_get0_notBefore(cert.get())); }
std::int64_t test_cert::not_after() const { return unix_time(X509_get0_notAfter(cert.get())); }

test_cert make_test_ca(const std::string& common_name) {
  test_cert ca;
  ca.key = new_key();
  // From 24 hours ago to 30 days ahead, which encloses a default leaf's span of one hour ago to 24
  // hours ahead.
  ca.cert =
      new_cert(common_name, ca.key.get(), std::chrono::hours(-24), std::chrono::hours(24 * 30));
  X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(ca.cert.get()));
  add_extension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // make_leaf depends on this extension: its authority key identifier is taken from it.
  add_extension(ca.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the names, dates, key and extensions; a later
  // change would invalidate it. X509_sign returns the signature's size, or 0 on failure.
  if (X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) == 0) fail("sign CA");
  return ca;
}

test_cert make_leaf(const test_cert& ca, const leaf_options& options) {
  test_cert leaf;
  leaf.key = new_key();
  leaf.cert =
      new_cert("vantelmor test server", leaf.key.get(), options.valid_from, options.valid_until);
  X509_set_issuer_name(leaf.cert.get(), X509_get_subject_name(ca.cert.get()));
  add_extension(leaf.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf.cert.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(leaf.cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid");
  std::string sans;
  for (const std::string& dns : options.dns_names)
    sans += (sans.empty() ? "" : ",") + ("DNS:" + dns);
  for (const std::string& ip : options.ip_addresses)
    sans += (sans.empty() ? "" : ",") + ("IP:" + ip);
  if (!sans.empty()) add_extension(leaf.cert.get(), ca.cert.get(), NID_subject_alt_name, sans);
  if (!options.extended_key_usage.empty()) {
    add_extension(leaf.cert.get(), ca.cert.get(), NID_ext_key_usage, options.extended_key_usage);
  }
  if (X509_sign(leaf.cert.get(), ca.key.get(), EVP_sha256()) == 0) fail("sign leaf");
  return leaf;
}

namespace {

// Pairs are big-endian: bytes 0x13 0x01 become 0x1301. An odd last byte is dropped, and zero
// length gives an empty list.
std::vector<std::uint16_t> read_u16_list(const unsigned char* data, std::size_t length) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i + 1 < length; i += 2)
    out.push_back(std::uint16_t(data[i] << 8 | data[i + 1]));
  return out;
}

// Records what the client offered before the server decides anything.
int client_hello_callback(SSL* ssl, int*, void*) {
  // serve_one sets this pointer before SSL_accept; without it there would be no record to fill.
  auto* record = static_cast<server_record*>(SSL_get_app_data(ssl));
  const unsigned char* data = nullptr;
  std::size_t length = SSL_client_hello_get0_ciphers(ssl, &data);
  // The bytes belong to OpenSSL and are only good during the callback, hence the copy.
  record->offered_suites = read_u16_list(data, length);
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &data, &length) == 1 &&
      length >= 2) {
    // The first two bytes hold the list's own length: 00 04 00 1d 00 17 gives 0x001d and 0x0017.
    record->offered_groups = read_u16_list(data + 2, length - 2);
  }
  record->offered_alpn =
      SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &data,
                                &length) == 1;
  // server_name extension: list length (2), type (1), name length (2), name.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &length) == 1) {
    record->sent_sni = true;
    // The name starts after those 2 + 1 + 2 bytes, so "localhost" comes from a 14-byte extension.
    // Everything after them is taken as one name.
    if (length > 5) record->sni.assign(reinterpret_cast<const char*>(data + 5), length - 5);
  }
  return SSL_CLIENT_HELLO_SUCCESS;
}

// Limits each blocking receive or send, not the whole exchange, so a silent client cannot hold the
// server's thread, and the join in finish, forever.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A request head and its Content-Length body.
std::string read_request(SSL* ssl) {
  std::string in;
  char buf[4096];
  for (;;) {
    const auto head_end = in.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      if (const auto at = in.find("Content-Length: "); at != std::string::npos && at < head_end) {
        // 16 is the length of "Content-Length: ", and stoul stops at the line's carriage return.
        // Requiring `at < head_end` keeps the same text in a body from counting.
        length = std::stoul(in.substr(at + 16));
      }
      // The 4 is the blank line's "\r\n\r\n": a head ending at 50 with a length of 10 is complete
      // at 64 bytes.
      if (in.size() >= head_end + 4 + length) return in;
    }
    const int n = SSL_read(ssl, buf, sizeof buf);
    // A close, error or timeout returns whatever has arrived, possibly a partial request.
    if (n <= 0) return in;
    in.append(buf, std::size_t(n));
  }
}

// Waits `delay`; false when the server is told to stop meanwhile.
bool pause_unless_stopped(int stop_fd, std::chrono::milliseconds delay) {
  pollfd stop{stop_fd, POLLIN, 0};
  // Only a timeout returns 0; a poll error counts as stopped too. The stop byte is not read, so
  // later polls see it as well.
  return poll(&stop, 1, int(delay.count())) == 0;
}

// Sends `bytes` one at a time, `delay` apart, until they are all sent, the
// socket fails, `until` passes or the server stops.
void trickle_bytes(int fd, std::string_view bytes, std::chrono::milliseconds delay,
                   std::chrono::steady_clock::time_point until, int stop_fd) {
  for (char c : bytes) {
    if (std::chrono::steady_clock::now() >= until) return;
    if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
    if (!pause_unless_stopped(stop_fd, delay)) return;
  }
}

}  // namespace

tls_server::tls_server(tls_server_options options) : options_(std::move(options)) {
  ctx_.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* ctx = ctx_.get();
  // Set before the certificate is loaded, since OpenSSL checks the certificate against this level
  // at that point.
  SSL_CTX_set_security_level(ctx, options_.security_level);
  SSL_CTX_set_min_proto_version(ctx, options_.min_version);
  SSL_CTX_set_max_proto_version(ctx, options_.max_version);
  SSL_CTX_set_cipher_list(ctx, options_.tls12_ciphers.c_str());
  if (SSL_CTX_use_certificate(ctx, options_.leaf.cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, options_.leaf.key.get()) != 1) {
    fail("server certificate");
  }
  SSL_CTX_set_client_hello_cb(ctx, client_hello_callback, nullptr);

  // Either loopback family, with the port the kernel picks.
  sockaddr_storage addr{};
  socklen_t length;
  // Any address other than "::1" listens on 127.0.0.1.
  const bool v6 = options_.address == "::1";
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  // The zeroed `addr` asks for port 0; getsockname then overwrites it with the port the kernel
  // chose.
  listen_fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      pipe(stop_pipe_) != 0) {
    throw std::runtime_error("test TLS server: cannot listen on " + options_.address);
  }
  port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
             : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  // Started last, since run uses the context, the listening socket and the stop pipe. Clients may
  // connect at once: the kernel queues them until accept.
  thread_ = std::thread([this] { run(); });
}

tls_server::~tls_server() {
  // The thread may still be polling these descriptors, so it must end before they are closed.
  finish();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::vector<server_record> tls_server::finish() {
  // After the first call the thread is no longer joinable, so calling again, as the destructor
  // does, just copies the records.
  if (thread_.joinable()) {
    // Wakes a stalled connection or an accept that no client will complete.
    const char stop = 's';
    (void)!write(stop_pipe_[1], &stop, 1);
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  return records_;
}

void tls_server::run() {
  for (int i = 0; i < options_.connections; ++i) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // Thirty seconds without a client ends the serving, as does a poll error. The stop pipe is
    // checked before accepting, so it wins when both are readable.
    if (poll(fds, 2, 30000) <= 0 || (fds[1].revents & POLLIN) != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    set_timeouts(fd, 10);
    serve_one(fd);
    close(fd);
  }
}

void tls_server::serve_one(int fd) {
  // Declared outside the switch so that it outlives the SSL object pointing at it. Behaviours that
  // make no SSL object append it with its defaults.
  server_record record;
  switch (options_.behaviour) {
    case server_behaviour::close_in_handshake:
    case server_behaviour::stall_in_handshake: {
      // Take the ClientHello off the socket, so that closing sends a FIN and
      // not a reset.
      char hello[16384];
      (void)!recv(fd, hello, sizeof hello, 0);
      if (options_.behaviour == server_behaviour::stall_in_handshake) {
        pollfd stop{stop_pipe_[0], POLLIN, 0};
        poll(&stop, 1, 60000);
      }
      break;
    }
    case server_behaviour::trickle_in_handshake: {
      char hello[16384];
      (void)!recv(fd, hello, sizeof hello, 0);
      // A handshake record of the largest size, of which one byte comes at a time.
      const char header[] = {0x16, 0x03, 0x03, 0x40, 0x00};
      (void)!send(fd, header, sizeof header, MSG_NOSIGNAL);
      // The header's length bytes 0x40 0x00 are 16,384, the size of this body. At the default 50
      // ms a byte for 6 seconds, only about 120 bytes go out.
      trickle_bytes(fd, std::string(16384, '\x02'), options_.trickle_delay,
                    std::chrono::steady_clock::now() + options_.trickle_for, stop_pipe_[0]);
      break;
    }
    case server_behaviour::trickle_record:
    case server_behaviour::read_slowly: {
      const tls::ssl_ptr owner(SSL_new(ctx_.get()));
      SSL* ssl = owner.get();
      // The SSL object does not take ownership of the descriptor; run closes it after this method
      // returns.
      SSL_set_fd(ssl, fd);
      SSL_set_app_data(ssl, &record);
      // Taken before the handshake, so the handshake's time counts against `trickle_for`.
      const auto until = std::chrono::steady_clock::now() + options_.trickle_for;
      if (SSL_accept(ssl) == 1) {
        record.handshake_ok = true;
        if (options_.behaviour == server_behaviour::read_slowly) {
          // `slow_chunk` bytes a tick, whatever the record sizes.
          std::string buf(16384, '\0');
          bool open = true;
          while (open && std::chrono::steady_clock::now() < until &&
                 pause_unless_stopped(stop_pipe_[0], options_.trickle_delay)) {
            // Reads on until at least `slow_chunk` bytes are in: with 1,000-byte records and a
            // chunk of 2,048, three reads take 3,000.
            for (std::size_t got = 0; open && got < options_.slow_chunk;) {
              const int n = SSL_read(ssl, buf.data(), int(buf.size()));
              open = n > 0;
              if (open) got += std::size_t(n);
            }
          }
        } else {
          if (options_.read_http_request) record.request = read_request(ssl);
          if (!options_.answer.empty()) {
            SSL_write(ssl, options_.answer.data(), int(options_.answer.size()));
          }
          // The record is made in memory, then sent a byte at a time.
          BIO* memory = BIO_new(BIO_s_mem());
          // The SSL object now owns `memory`, so it is not freed here. Reads still use the socket,
          // but later writes stay in memory, which is why the answer is sent first.
          SSL_set0_wbio(ssl, memory);
          SSL_write(ssl, options_.trickled.data(), int(options_.trickled.size()));
          char* data = nullptr;
          const long size = BIO_get_mem_data(memory, &data);
          // The view points into the memory BIO, which lives until `owner` goes at the end of this
          // block.
          trickle_bytes(fd, std::string_view(data, std::size_t(size)), options_.trickle_delay,
                        until, stop_pipe_[0]);
        }
      }
      break;
    }
    case server_behaviour::answer:
    case server_behaviour::answer_without_close_notify: {
      const tls::ssl_ptr owner(SSL_new(ctx_.get()));
      SSL* ssl = owner.get();
      SSL_set_fd(ssl, fd);
      SSL_set_app_data(ssl, &record);
      if (SSL_accept(ssl) == 1) {
        record.handshake_ok = true;
        record.session_reused = SSL_session_reused(ssl) == 1;
        record.version = SSL_get_version(ssl);
        if (options_.read_http_request) record.request = read_request(ssl);
        SSL_write(ssl, options_.answer.data(), int(options_.answer.size()));
        if (options_.behaviour == server_behaviour::answer) {
          // Sends the server's close_notify only. The other behaviour skips it, so its client sees
          // the connection end without one.
          SSL_shutdown(ssl);
          // Wait for the client to finish with its own close_notify or EOF.
          char rest[1024];
          // This also drains unread bytes, which could otherwise turn the close into a reset. It
          // ends on any failure, including the receive timeout.
          while (SSL_read(ssl, rest, sizeof rest) > 0) {
          }
        }
      }
      break;
    }
  }
  // The SSL object is freed by now; leave this thread's error queue empty
  // for the next connection.
  ERR_clear_error();
  // Held only for the append, because finish reads the same vector.
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

// The caller owns the returned descriptor. IPv4 only, so a server listening on "::1" is not
// reached.
int connect_loopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace test_support
