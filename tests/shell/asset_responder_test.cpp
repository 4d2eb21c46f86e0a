// The one responder both shells serve the page with: which file answers which URI, with which type, status
// and headers.
#include "shell/asset_responder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrav::shell {
namespace {

// Takes the first header whose name matches exactly, with case counted. A missing header yields
// the sentinel "(absent)" rather than an empty string, so a lost header fails the equality checks
// below with a readable value.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "(absent)";
}

// Each URI goes through respond_to_request against the https origin. Scheme and host match without
// regard to case, and query and fragment are dropped. Unknown paths and dot segments are served
// /index.html. A longer host, user info, another host or another scheme gives no response at all.
TEST(AssetResponder, AnswersOnlyItsOriginWithTheTablesRulesAndHeaders) {
  const AssetTable assets = embedded_assets();
  constexpr Origin origin{"https", "kestrav.localhost"};
  struct Case {
    const char* uri;
    const char* served;  // asset path, or null when the URI is not ours
    const char* type;
  };
  const Case cases[] = {
      {"https://kestrav.localhost", "/index.html", "text/html; charset=utf-8"},
      {"https://kestrav.localhost/", "/index.html", "text/html; charset=utf-8"},
      {"HTTPS://KESTRAV.LOCALHOST/index.html?v=1#x", "/index.html", "text/html; charset=utf-8"},
      {"https://kestrav.localhost/assets/kestrav-page.js", "/assets/kestrav-page.js",
       "text/javascript; charset=utf-8"},
      {"https://kestrav.localhost/assets/kestrav-page.css?v=3", "/assets/kestrav-page.css",
       "text/css; charset=utf-8"},
      {"https://kestrav.localhost/assets/orvan-kestrav-logo-BbQ69Q4G.png",
       "/assets/orvan-kestrav-logo-BbQ69Q4G.png", "image/png"},
      {"https://kestrav.localhost/no/such/file.js", "/index.html", "text/html; charset=utf-8"},
      {"https://kestrav.localhost/assets/../index.html", "/index.html", "text/html; charset=utf-8"},
      {"https://kestrav.localhost.evil/index.html", nullptr, nullptr},
      {"https://kestrav.localhost@evil/index.html", nullptr, nullptr},
      {"https://example.com/index.html", nullptr, nullptr},
      {"kestrav://app/index.html", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    // An empty optional means the URI is not on the origin; a present one is always a full
    // response, errors included.
    const std::optional<AssetResponse> response = respond_to_request(assets, origin, c.uri);
    if (c.served == nullptr) {
      EXPECT_FALSE(response.has_value());
      continue;
    }
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->content_type, c.type);
    // The content type must lead the header list, not merely appear in it.
    EXPECT_EQ(response->headers.front().first, "Content-Type");
    EXPECT_EQ(header(*response, "Content-Type"), c.type);
    EXPECT_EQ(header(*response, "Content-Security-Policy"), content_security_policy);
    EXPECT_EQ(header(*response, "X-Content-Type-Options"), "nosniff");
    // The expected body is the table's own entry decompressed, so the test follows whatever bytes
    // the build embedded. Each served path must name an asset the table holds, since find's result
    // is dereferenced here.
    const Result<std::vector<std::uint8_t>> expected = decompress(*assets.find(c.served));
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(response->body, expected.value());
  }
}

TEST(AssetResponder, MissingPageAndCorruptAssetsAreErrorsWithThePolicyStill) {
  constexpr Origin origin{"kestrav", "app"};
  static constexpr std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    AssetTable table;
    int status;
  };
  const Case cases[] = {
      {"no page in the table", AssetTable({{"/assets/a.js", garbage, 4}}), 404},
      {"a corrupt page", AssetTable({{"/index.html", garbage, 10}}), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AssetResponse> response = respond_to_request(c.table, origin, "kestrav://app/x");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(header(*response, "Content-Security-Policy"), content_security_policy);
    EXPECT_FALSE(response->body.empty());
  }
}

// The policy allows the app's own files and nothing that would run text as code.
TEST(ContentSecurityPolicy, AllowsOnlyTheAppsOwnFiles) {
  // Each directive is matched together with its trailing "; ", so the separator after it is
  // checked too; frame-ancestors is matched bare.
  const std::string policy(content_security_policy);
  for (const char* directive : {"default-src 'none'; ", "script-src 'self'; ", "style-src 'self'; ",
                                "img-src 'self' data:; ", "base-uri 'none'; ", "frame-ancestors 'none'"}) {
    SCOPED_TRACE(directive);
    EXPECT_NE(policy.find(directive), std::string::npos);
  }
  // Each of these is a plain substring search over the whole policy, so it also catches the text
  // inside longer tokens.
  for (const char* never : {"unsafe-inline", "unsafe-eval", "http:", "https:", "*", "blob:", "frame-src"}) {
    SCOPED_TRACE(never);
    EXPECT_EQ(policy.find(never), std::string::npos);
  }
  // data: only for images: a data: script or frame would be text run as code.
  EXPECT_EQ(policy.find("data:"), policy.rfind("data:"));
}

}  // namespace
}  // namespace kestrav::shell
