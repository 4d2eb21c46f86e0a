/*
 * Builds the HTTP answer for one request URI from the compiled-in asset table. request_path
 * decides whether the URI is on the shell's origin, and resolve picks the asset or the page.
 * decompress expands the chosen asset, and each outcome, a 404 or a 500 included, gets the same
 * three headers.
 */
#include "shell/asset_responder.hpp"

namespace kestrav::shell {

namespace {

AssetResponse plain_text(int status, std::string_view reason, std::string_view text) {
  AssetResponse response;
  response.status = status;
  response.reason = reason;
  response.content_type = "text/plain; charset=utf-8";
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

std::optional<AssetResponse> respond_to_request(const AssetTable& assets, const Origin& origin,
                                                std::string_view uri) {
  const std::optional<std::string_view> path = request_path(uri, origin);
  if (!path) return std::nullopt;
  AssetResponse response;
  if (const Asset* asset = assets.resolve(*path); asset == nullptr) {
    response = plain_text(404, "Not Found", "not found");
  } else if (Result<std::vector<std::uint8_t>> content = decompress(*asset); !content.ok()) {
    response = plain_text(500, "Internal Server Error", content.error());
  } else {
    response.content_type = std::string(mime_type(asset->path));
    response.body = std::move(content).value();
  }
  // The headers are built after the branches, so the plain-text error answers carry the policy and
  // nosniff too. Content-Type is copied from content_type so the two agree.
  response.headers = {
      {"Content-Type", response.content_type},
      {"Content-Security-Policy", std::string(content_security_policy)},
      {"X-Content-Type-Options", "nosniff"},
  };
  return response;
}

}  // namespace kestrav::shell
