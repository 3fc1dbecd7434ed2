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
      // Where such a host begins cannot be told, and a password may hold
      // any character: the user-info runs to the last "@".
      {"user:SeCrEt@localhost/a@b?c@d#e@f", "user:***@f"},
      {"u:Se/CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"u:Se?CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"u:Se#CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"u:S/e?C#r@E@t@[::1]:8787/api", "u:***@[::1]:8787/api"},
      {"foo:/alice:S3cret@host", "foo:/alice:***@host"},
      {"file:///alice:S3cret@host", "file:///alice:***@host"},
      {"localhost:8787", "localhost:8787"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(url::mask_credentials(r.in), r.out);
  }
}

// Everywhere a URL is shown, no secret it carries is: the password, every
// value of the query (names kept) and the fragment, whatever the shape of
// the URL and whether it parses or not. Every other byte stays.
TEST(mask_url, hides_the_password_the_query_values_and_the_fragment) {
  struct row {
    std::string_view in, out;
  };
  const row rows[] = {
      {"http://127.0.0.1:9/api?api_key=SECRET123", "http://127.0.0.1:9/api?api_key=***"},
      {"http://127.0.0.1:9/api?api_key=SECRET123/gaps", "http://127.0.0.1:9/api?api_key=***"},
      {"https://h/api/?k=v&token=SECRET&v=2", "https://h/api/?k=***&token=***&v=***"},
      {"https://h/?a=&b=SECRET&=&&c", "https://h/?a=&b=***&=&&***"},
      {"https://h/?SECRET", "https://h/?***"},
      {"https://h/?", "https://h/?"},
      {"https://h/gaps#SECRET", "https://h/gaps#***"},
      {"https://h/gaps#", "https://h/gaps#"},
      {"https://h/gaps?k=SECRET#SECRET2", "https://h/gaps?k=***#***"},
      {"https://h/gaps#frag?k=SECRET", "https://h/gaps#***"},
      {"https://user:PW@h:8443/api?key=SECRET#F", "https://user:***@h:8443/api?key=***#***"},
      {"https://h/api?key=%53%45%43%52%45%54&x=a%26b", "https://h/api?key=***&x=***"},
      {"https://h/api?k=a=b", "https://h/api?k=***"},
      {"https://h?u=a:SECRET@c", "https://h?u=***"},
      {"https://h/?k=SECRET ", "https://h/?k=*** "},
      {"https://h/a@b/c?d", "https://h/a@b/c?***"},
      {"https://h/plain/path", "https://h/plain/path"},
      {"", ""},
      // Text the parser rejects, its password and its query both hidden.
      {"http://user:S3CRETPW@[::1", "http://***@[::1"},
      {"http://user:S3CRETPW@[::1]:99999/?k=SECRET", "http://***@[::1]:99999/?k=***"},
      {"http://user:S3CRETPW@exa mple/", "http://***@exa mple/"},
      {"http://user:S3/CRETPW@host", "http://***@host"},
      {"http://user:S3CRETPW@h\xff/", "http://***@h\xef\xbf\xbd/"},
      {"//user:S3CRETPW@[::1", "//user:***@[::1"},
      {"http://h:99999/?k=SECRET", "http://h:99999/?k=***"},
      {"http://h:99999/?a=b@x&token=SECRET", "http://***@***&token=***"},
      // No scheme: the password may hold "/", "?" and "#".
      {"u:Se/CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"u:Se?CrEt@127.0.0.1:8787/api?k=SECRET", "u:***@127.0.0.1:8787/api?k=***"},
      {"u:Se#CrEt@127.0.0.1:8787", "u:***@127.0.0.1:8787"},
      {"t0ken?x@localhost", "***@localhost"},
      // A relative Location: an "@" in its query is not a password's end.
      {"/login?next=/a@b&token=SECRET", "***@***&token=***"},
      {"/login?token=SECRET#SECRET2", "/login?token=***#***"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(url::mask_url(r.in), r.out);
  }
}
