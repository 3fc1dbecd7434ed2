#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/url_host.h"

namespace {

url::url parse_ok(std::string_view text, const url::url* base = nullptr) {
  const std::string copy(text);  // exact-size heap copy: ASan sees over-reads
  auto parsed = url::parse_url(copy, base);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : url::error_name(parsed.error()));
  return parsed ? *parsed : url::url{};
}

}  // namespace

TEST(url_error, names_and_texts_are_the_fixed_pairs) {
  struct row {
    url::url_error error;
    std::string_view name, text;
  };
  const row rows[] = {
      {url::url_error::empty_host, "EmptyHost", "empty host"},
      {url::url_error::idna_error, "IdnaError", "invalid international domain name"},
      {url::url_error::invalid_port, "InvalidPort", "invalid port number"},
      {url::url_error::invalid_ipv4_address, "InvalidIpv4Address", "invalid IPv4 address"},
      {url::url_error::invalid_ipv6_address, "InvalidIpv6Address", "invalid IPv6 address"},
      {url::url_error::invalid_domain_character, "InvalidDomainCharacter",
       "invalid domain character"},
      {url::url_error::relative_url_without_base, "RelativeUrlWithoutBase",
       "relative URL without a base"},
      {url::url_error::relative_url_with_cannot_be_a_base_base, "RelativeUrlWithCannotBeABaseBase",
       "relative URL with a cannot-be-a-base base"},
      {url::url_error::set_host_on_cannot_be_a_base_url, "SetHostOnCannotBeABaseUrl",
       "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {url::url_error::overflow, "Overflow", "URLs more than 4 GB are not supported"},
  };
  static_assert(std::size(rows) == std::size_t(url::url_error::count_));
  for (const row& r : rows) {
    EXPECT_EQ(url::error_name(r.error), r.name);
    EXPECT_EQ(url::error_text(r.error), r.text);
  }
}

// Node's URL throws one TypeError for every failure; this table fixes which
// name each kind of failure gets.
TEST(url_error, each_failure_of_the_parser_has_its_name) {
  struct row {
    std::string_view input, base, name;
  };
  const row rows[] = {
      {"", "", "RelativeUrlWithoutBase"},
      {"verify", "", "RelativeUrlWithoutBase"},
      {"//host/p", "", "RelativeUrlWithoutBase"},
      {"x", "mailto:a", "RelativeUrlWithCannotBeABaseBase"},
      {"?q", "data:text", "RelativeUrlWithCannotBeABaseBase"},
      {"http://", "", "EmptyHost"},
      {"https:///", "", "EmptyHost"},
      {"https://?x", "", "EmptyHost"},
      {"http://user@/", "", "EmptyHost"},
      {"http://user:pw@:80/", "", "EmptyHost"},
      {"http://:80/", "", "EmptyHost"},
      {"foo://:80/", "", "EmptyHost"},
      {"http://%C2%AD/", "", "EmptyHost"},  // a soft hyphen maps to nothing
      {"file://%C2%AD/", "", "EmptyHost"},
      {"http://host:65536/", "", "InvalidPort"},
      {"http://host:99999999999999999999/", "", "InvalidPort"},
      {"http://host:8o/", "", "InvalidPort"},
      {"http://host:-1/", "", "InvalidPort"},
      {"foo://host:x", "", "InvalidPort"},
      {"http://[::1]:a/", "", "InvalidPort"},
      {"http://1.2.3.256/", "", "InvalidIpv4Address"},
      {"http://0x100000000/", "", "InvalidIpv4Address"},
      {"http://1.2.3.4.5/", "", "InvalidIpv4Address"},
      {"http://foo.09/", "", "InvalidIpv4Address"},
      {"http://example.0x/", "", "InvalidIpv4Address"},
      {"http://256.0.0.1/", "", "InvalidIpv4Address"},
      {"http://[::1/", "", "InvalidIpv6Address"},
      {"http://[1:2:3]/", "", "InvalidIpv6Address"},
      {"http://[::1]x/", "", "InvalidIpv6Address"},
      {"http://[1::2::3]/", "", "InvalidIpv6Address"},
      {"http://[::1.2.3.]/", "", "InvalidIpv6Address"},
      {"foo://[x]/", "", "InvalidIpv6Address"},
      {"http://a b/", "", "InvalidDomainCharacter"},
      {"http://a%25b/", "", "InvalidDomainCharacter"},
      {"http://a%00b/", "", "InvalidDomainCharacter"},
      {"http://a<b/", "", "InvalidDomainCharacter"},
      {"http://a|b/", "", "InvalidDomainCharacter"},
      {"foo://a<b/", "", "InvalidDomainCharacter"},
      {"foo://a b/", "", "InvalidDomainCharacter"},
      {"file://a^b/", "", "InvalidDomainCharacter"},
      {"http://xn--te\xC5\xA1la/", "", "IdnaError"},
      {"http://%FF/", "", "IdnaError"},  // not UTF-8 once decoded: U+FFFD
      {"http://a\xE2\x80\x8C"
       "b/",
       "", "IdnaError"},  // ZWNJ: CheckJoiners
      {"http://\xD9\x8A"
       "a/",
       "", "IdnaError"},  // RTL label ending in L: CheckBidi
      {"http://\xEF\xBF\xBD.com/", "", "IdnaError"},
      {"http://host:65536/", "https://ok/", "InvalidPort"},
      {"//[::1/", "https://ok/", "InvalidIpv6Address"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    std::optional<url::url> base;
    if (!r.base.empty()) base = parse_ok(r.base);
    const std::string copy(r.input);
    auto parsed = url::parse_url(copy, base ? &*base : nullptr);
    ASSERT_FALSE(parsed) << parsed->href();
    EXPECT_EQ(url::error_name(parsed.error()), r.name);
  }
}

TEST(url, parts_for_the_request_line_and_host_line) {
  struct row {
    std::string_view input, href, host_header, target;
    std::uint16_t port;
  };
  const row rows[] = {
      {"https://svc.example/verify", "https://svc.example/verify", "svc.example", "/verify", 443},
      {"HTTPS://SVC.Example:443/verify", "https://svc.example/verify", "svc.example", "/verify",
       443},
      {"https://svc.example:8443/a/verify", "https://svc.example:8443/a/verify", "svc.example:8443",
       "/a/verify", 8443},
      {"http://svc.example:80", "http://svc.example/", "svc.example", "/", 80},
      {"http://svc.example:443/", "http://svc.example:443/", "svc.example:443", "/", 443},
      {"https://svc.example/?k=v/verify#frag", "https://svc.example/?k=v/verify#frag",
       "svc.example", "/?k=v/verify", 443},
      {"https://svc.example/p?#f", "https://svc.example/p?#f", "svc.example", "/p", 443},
      {"https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/", "xn--bcher-kva.example", "/", 443},
      {"http://0x7f.1:8080/", "http://127.0.0.1:8080/", "127.0.0.1:8080", "/", 8080},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", "/", 80},
      {"http://[0:0:0:0:0:0:0:1]:8080/x", "http://[::1]:8080/x", "[::1]:8080", "/x", 8080},
      {"https://[2001:DB8::0:1]/", "https://[2001:db8::1]/", "[2001:db8::1]", "/", 443},
      {" \thttps://svc.exa\nmple/a b/../c\x01"
       "d\x01 ",
       "https://svc.example/c%01d", "svc.example", "/c%01d", 443},
      {"https:\\\\svc.example\\a\\.\\b", "https://svc.example/a/b", "svc.example", "/a/b", 443},
      {"https://svc.example/\xE2\x82\xAC?\xE2\x82\xAC'",
       "https://svc.example/%E2%82%AC?%E2%82%AC%27", "svc.example", "/%E2%82%AC?%E2%82%AC%27", 443},
      {"wss://svc.example/", "wss://svc.example/", "svc.example", "/", 443},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    const url::url u = parse_ok(r.input);
    EXPECT_EQ(u.href(), r.href);
    EXPECT_EQ(u.host_header(), r.host_header);
    EXPECT_EQ(u.request_target(), r.target);
    EXPECT_EQ(u.port_or_default(), r.port);
  }
}

TEST(url, urls_without_a_host_parse) {
  for (std::string_view input : {"mailto:x/verify", "data:,hi", "foo:/a/b", "urn:isbn:1"}) {
    SCOPED_TRACE(input);
    const url::url u = parse_ok(input);
    EXPECT_FALSE(u.host.has_value());
    EXPECT_FALSE(u.is_special());
    EXPECT_EQ(u.port_or_default(), 0);
  }
  EXPECT_EQ(parse_ok("mailto:x/verify").path, "x/verify");
  EXPECT_TRUE(parse_ok("mailto:x/verify").has_opaque_path);
  // A host-less path beginning with "//" keeps "/." so it cannot read as an
  // authority when parsed again.
  EXPECT_EQ(parse_ok("web+demo:/.//not-a-host/").href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(parse_ok("web+demo:/.//not-a-host/").path, "//not-a-host/");
}

TEST(url, locations_resolve_against_the_request_url) {
  const url::url base = parse_ok("https://user:pw@svc.example:8443/api/v1/verify?x=1#f");
  struct row {
    std::string_view location, href;
  };
  const row rows[] = {
      {"other", "https://user:pw@svc.example:8443/api/v1/other"},
      {"../../up?q", "https://user:pw@svc.example:8443/up?q"},
      {"/abs", "https://user:pw@svc.example:8443/abs"},
      {"?only=query", "https://user:pw@svc.example:8443/api/v1/verify?only=query"},
      {"#frag2", "https://user:pw@svc.example:8443/api/v1/verify?x=1#frag2"},
      {"", "https://user:pw@svc.example:8443/api/v1/verify?x=1"},
      {"//elsewhere/p", "https://elsewhere/p"},
      {"\\\\elsewhere\\p", "https://elsewhere/p"},
      {"https:no-slashes", "https://user:pw@svc.example:8443/api/v1/no-slashes"},
      {"http://plain:80/", "http://plain/"},
      {"HTTPS://NEW.example/%7e/", "https://new.example/%7e/"},
      {"/a/./b/%2E%2e/c", "https://user:pw@svc.example:8443/a/c"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.location);
    EXPECT_EQ(parse_ok(r.location, &base).href(), r.href);
  }
  const url::url opaque = parse_ok("mailto:a?b");
  EXPECT_EQ(parse_ok("#c", &opaque).href(), "mailto:a?b#c");
}

TEST(url, credentials_for_authorization_and_display) {
  const url::url u = parse_ok("https://us%20er:p@ss:w@svc.example/verify");
  EXPECT_EQ(u.username, "us%20er");
  EXPECT_EQ(u.password, "p%40ss%3Aw");
  EXPECT_TRUE(u.has_credentials());
  EXPECT_EQ(u.href(), "https://us%20er:p%40ss%3Aw@svc.example/verify");
  EXPECT_EQ(u.display_href(), "https://us%20er:***@svc.example/verify");
  EXPECT_EQ(parse_ok("https://token@svc.example/").display_href(), "https://***@svc.example/");
  EXPECT_EQ(parse_ok("https://:pw@svc.example/").href(), "https://:pw@svc.example/");
  EXPECT_EQ(parse_ok("https://:pw@svc.example/").display_href(), "https://:***@svc.example/");
  EXPECT_EQ(parse_ok("https://svc.example/a@b").display_href(), "https://svc.example/a@b");
  EXPECT_EQ(parse_ok("https://u:p@svc.example/a?k=v&w#f").display_href(),
            "https://u:***@svc.example/a?k=***&***#***");
  EXPECT_FALSE(parse_ok("https://@svc.example/").has_credentials());
}

TEST(url, server_name_drops_brackets_and_knows_addresses) {
  struct row {
    std::string_view input, name;
    bool is_ip;
  };
  const row rows[] = {
      {"https://svc.example/", "svc.example", false},
      {"https://127.0.0.1/", "127.0.0.1", true},
      {"https://0x7f.0.0.1/", "127.0.0.1", true},
      {"https://[::1]:8443/", "::1", true},
      {"https://[::ffff:1.2.3.4]/", "::ffff:102:304", true},
      {"foo://1.2.3.4/", "1.2.3.4", false},  // an opaque host, not an address
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    const url::url u = parse_ok(r.input);
    EXPECT_EQ(u.server_name(), r.name);
    EXPECT_EQ(u.host_type == url::host_kind::ipv4 || u.host_type == url::host_kind::ipv6, r.is_ip);
  }
}

TEST(url_host, ipv4_forms_and_ipv6_compression) {
  struct row {
    std::string_view input, host;
  };
  const row rows[] = {
      {"127.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"017700000001", "127.0.0.1"},
      {"0X7F.0.0.0X1", "127.0.0.1"},
      {"4294967295", "255.255.255.255"},
      {"1.2.3.4.", "1.2.3.4"},
      {"0x", "0.0.0.0"},
      {"00.0x0.0", "0.0.0.0"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
      {"[0:0:0:0:0:0:0:0]", "[::]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[1:2:3:4:5:6:7::]", "[1:2:3:4:5:6:7:0]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    auto host = url::parse_host(r.input, false);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->text, r.host);
  }
  EXPECT_FALSE(url::parse_ipv4("1.2.3.4.5"));
  EXPECT_FALSE(url::parse_ipv6("1:2:3:4:5:6:7:8:9"));
  EXPECT_FALSE(url::parse_ipv6("::1.2.3.4.5"));
  EXPECT_FALSE(url::parse_ipv6("::01.2.3.4"));
}

TEST(url, not_utf8_input_reads_as_replacement_characters) {
  const std::string input = "https://svc.example/\xFF?\xC3";
  EXPECT_EQ(parse_ok(input).href(), "https://svc.example/%EF%BF%BD?%EF%BF%BD");
}
