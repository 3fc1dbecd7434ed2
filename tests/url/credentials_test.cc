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
      {"mailto:user@example.com", "mailto:user@example.com"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(url::mask_credentials(r.in), r.out);
  }
}
