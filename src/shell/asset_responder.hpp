// The one answer to a request for the page's files, the same on every shell: the asset table's path rules,
// its MIME types and the headers every response carries, among them the page's Content-Security-Policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.hpp"
#include "shell/bridge.hpp"

namespace kestrav::shell {

// Only the app's own files run or style the page: no inline script or style, no eval, no other origin, no
// frames, plugins, forms or base URL. Images may also be data: URIs (the style sheet's film-grain background
// is an inline SVG; an image runs no script). The bridge script is injected by the web view itself (a user
// script), which the policy does not govern.
inline constexpr std::string_view content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct AssetResponse {
  int status = 200;
  std::string_view reason = "OK";
  std::string content_type;
  // Every header, Content-Type first.
  std::vector<std::pair<std::string_view, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The response for `uri`; nothing when the URI is not on `origin` (not the shell's to answer). A path that
// names no asset gets the page (AssetTable::resolve); a table without the page answers 404, a corrupt asset
// 500, each with a plain-text body.
std::optional<AssetResponse> respond_to_request(const AssetTable& assets, const Origin& origin,
                                                std::string_view uri);

}  // namespace kestrav::shell
