// VANTELMOR_PROXY and VANTELMOR_CA_FILE as main reads them: the start-up
// line of each that is set, and the connections they make.
#include "service/connection_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/connect_proxy.h"
#include "support/send_outcome.h"
#include "support/test_tls.h"

namespace service {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A folder of its own for the files of one test, removed with it.
class scratch_folder {
 public:
  scratch_folder()
      : path_(fs::temp_directory_path() /
              ("vantelmor-connection-setup-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~scratch_folder() { fs::remove_all(path_); }

  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name) << text;
    return (path_ / name).string();
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::vector<std::string> lines_of(const char* proxy, const char* ca_file) {
  return read_connection_setup(proxy, ca_file).startup_lines;
}

TEST(connection_setup, one_start_up_line_per_setting_that_is_set) {
  EXPECT_EQ(lines_of(nullptr, nullptr), std::vector<std::string>{});
  EXPECT_EQ(lines_of("", ""), std::vector<std::string>{});
  EXPECT_EQ(
      lines_of("http://alice:s3cret@127.0.0.1:3128", nullptr),
      std::vector<std::string>{"[vantelmor-client] proxy: http://alice:***@127.0.0.1:3128/\n"});
  EXPECT_EQ(lines_of("https://alice:s3cret@proxy.example:1", nullptr),
            std::vector<std::string>{
                "[vantelmor-client] VANTELMOR_PROXY=https://alice:***@proxy.example:1: the scheme "
                "'https' is not http: a proxy is reached in plain HTTP; every call fails until it "
                "is fixed; a working value looks like http://proxy.example:3128 or "
                "http://user:password@proxy.example:3128\n"});

  const test_support::test_cert one = test_support::make_test_ca("one");
  const test_support::test_cert two = test_support::make_test_ca("two");
  const scratch_folder folder;
  const std::string both = folder.file(
      "both.pem", "a bundle\n" + one.pem() +
                      "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + two.pem());
  const std::string none = folder.file("none.pem", "no certificate here\n");
  const std::string missing = folder.path() + "/missing.pem";
  const std::string shown_dir = folder.path();
  EXPECT_EQ(lines_of(nullptr, both.c_str()),
            std::vector<std::string>{"[vantelmor-client] extra CA certificates: " + both +
                                     ": 2 added to the built-in roots\n"});
  const std::string built_in_only = "; only the built-in roots are trusted\n";
  EXPECT_EQ(lines_of(nullptr, none.c_str()),
            std::vector<std::string>{"[vantelmor-client] VANTELMOR_CA_FILE=" + none +
                                     ": holds no PEM certificate" + built_in_only});
  EXPECT_EQ(lines_of(nullptr, missing.c_str()),
            std::vector<std::string>{"[vantelmor-client] VANTELMOR_CA_FILE=" + missing +
                                     ": cannot be read: No such file or directory (os error 2)" +
                                     built_in_only});
  EXPECT_EQ(
      lines_of(nullptr, shown_dir.c_str()),
      std::vector<std::string>{"[vantelmor-client] VANTELMOR_CA_FILE=" + shown_dir +
                               ": cannot be read: Is a directory (os error 21)" + built_in_only});
  // The proxy's line first, then the CA file's.
  const std::vector<std::string> lines = lines_of("http://127.0.0.1:3128", both.c_str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[vantelmor-client] proxy: http://127.0.0.1:3128/\n");
  EXPECT_TRUE(lines[1].starts_with("[vantelmor-client] extra CA certificates: ")) << lines[1];
}

TEST(connection_setup, the_ca_file_is_trusted_beside_the_built_in_roots) {
  const test_support::test_cert ca = test_support::make_test_ca("vantelmor private CA");
  const scratch_folder folder;
  const std::string ca_file = folder.file("ca.pem", ca.pem());
  const std::string no_ca_file =
      folder.file("other.pem", test_support::make_test_ca("other").pem());
  test_support::connect_proxy proxy;
  struct row {
    const char* proxy;
    std::string ca_file;
    bool trusted;
  };
  const std::string proxy_url = proxy.url();
  for (const row& r :
       {row{nullptr, ca_file, true}, row{nullptr, no_ca_file, false},
        row{proxy_url.c_str(), ca_file, true}, row{proxy_url.c_str(), no_ca_file, false}}) {
    SCOPED_TRACE(r.ca_file + (r.proxy ? " through the proxy" : ""));
    test_support::tls_server_options opts;
    opts.leaf = test_support::make_leaf(ca);
    opts.read_http_request = true;
    opts.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    test_support::tls_server server(opts);
    const http::client_settings settings{
        .connect_limit = 5s,
        .overall_limit = 10s,
        .user_agent = "vantelmor-client/0.1.0",
        .open_stream = read_connection_setup(r.proxy, r.ca_file.c_str()).open_stream};
    http::client c(settings);
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/verify";
    EXPECT_EQ(test_support::describe(c.send(c.make_request("POST", url), "{}")),
              r.trusted ? "response 200: ok"
                        : "failure: " + url +
                              ": Connection Failed: tls connection init failed: invalid peer "
                              "certificate: UnknownIssuer");
  }
  EXPECT_EQ(proxy.tunnels(), 2u);
}

}  // namespace
}  // namespace service
