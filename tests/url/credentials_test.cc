#include "url/credentials.h"

#include <gtest/gtest.h>

TEST(mask_credentials, hides_passwords_and_lone_tokens_and_nothing_else) {
  struct row {
    std::string_view in, out;
  };
  const row rows[] = {
      {"https://user:secret@host", "https://user:***@host"},
      {"https://user:secret@host:8443/a/?q=1#f", "https://user:***@host:8443/a/?q=1#f"},
      {"https://t0ken@host", "https://***@host"},
      {"https://user:@host", "https://user:***@host"},
      {"https://a@b:c@host/x@y", "https://a@b:***@host/x@y"},
      {"https://host/path@x", "https://host/path@x"},
      {"https://host?u=a:b@c", "https://host?u=a:b@c"},
      {"https://host///", "https://host///"},
      {"", ""},
      {"not a url", "not a url"},
      // The user-info is where the URL parser finds it, with or without
      // slashes, through tabs and newlines, whatever the scheme's case.
      {"http:alice:S3cret@127.0.0.1:8080", "http:alice:***@127.0.0.1:8080"},
      {"http:/\t/alice:S3cret@127.0.0.1:8080", "http:/\t/alice:***@127.0.0.1:8080"},
      {"HTTPS:\\\\/alice:S3cret@host/", "HTTPS:\\\\/alice:***@host/"},
      {" http://al\tice:S3\ncret@host ", " http://al\tice:***@host "},
      {"http:S3cret@host", "http:***@host"},
      {"http://alice:S3c@ret@host/x@y", "http://alice:***@host/x@y"},
      {"http://host\\a:b@c", "http://host\\a:b@c"},
      {"foo://alice:S3cret@host/", "foo://alice:***@host/"},
      // Text the parser rejects: from after the scheme's colon and slashes
      // to the last "@".
      {"http://alice:S3cret/Marker@host", "http://***@host"},
      {"http://alice:S3cret@127.0.0.1:99999", "http://***@127.0.0.1:99999"},
      {"http:S3cret@exa mple/a@b", "http:***@b"},
      {"file://alice:S3cret@host/", "file://***@host/"},
      {"1http://alice:S3cret@host", "1http://***@host"},
      {"us%65r:SeCrEt@localhost", "us%65r:***@localhost"},
      // Text with no authority to look in that still reads as credentials
      // and a host (a forgotten "http://" makes "user" the scheme): before
      // the last "@" ahead of the first "/", "?" or "#", after a leading
      // scheme-like word.
      {"user:SeCrEt@127.0.0.1:8787", "user:***@127.0.0.1:8787"},
      {"user:SeCrEt@localhost", "user:***@localhost"},
      {"mailto:user:SeCrEt@x", "mailto:user:***@x"},
      {"foo:alice:S3cret@host", "foo:alice:***@host"},
      {"mailto:user@example.com", "mailto:***@example.com"},
      {"t0ken@127.0.0.1:8787", "***@127.0.0.1:8787"},
      {"not a url@x", "***@x"},
      {"user:a@b:SeCrEt@localhost", "user:a@b:***@localhost"},
      {"user:Se@Cr@Et@localhost", "user:***@localhost"},
      {"svc+v1.2-x:user:SeCrEt@host", "svc+v1.2-x:user:***@host"},
      {"user:SeCrEt@[::1]:8787", "user:***@[::1]:8787"},
      {"user:Se%43ret@localhost", "user:***@localhost"},
      {" user:Se\tCrEt@localhost ", " user:***@localhost "},
      {"user:SeCrEt@localhost/a@b?c@d#e@f", "user:***@localhost/a@b?c@d#e@f"},
      {"user:pass/word@host", "user:pass/word@host"},
      {"user:pass?word@host", "user:pass?word@host"},
      {"user:pass#word@host", "user:pass#word@host"},
      {"foo:/alice:S3cret@host", "foo:/alice:S3cret@host"},
      {"file:///alice:S3cret@host", "file:///alice:S3cret@host"},
      {"localhost:8787", "localhost:8787"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(url::mask_credentials(r.in), r.out);
  }
}
