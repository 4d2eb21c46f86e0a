/*
 * Lookups over the compiled-in assets. resolve maps a request path to an asset by exact match and
 * falls back to /index.html. mime_type picks a content type from the path's last extension.
 * decompress expands an asset's Brotli data and checks it against its recorded size.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kestrav::shell {

namespace {

constexpr std::string_view index_path = "/index.html";

// Compares case-insensitively; strings of different lengths never match.
bool iequals(std::string_view a, std::string_view b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// Matched case-insensitively against the whole extension, so ".htm" never matches ".html".
constexpr std::array<MimeEntry, 14> mime_types{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
}};

}  // namespace

const Asset* AssetTable::find(std::string_view path) const noexcept {
  const auto found =
      std::find_if(m_assets.begin(), m_assets.end(), [&](const Asset& a) { return a.path == path; });
  return found == m_assets.end() ? nullptr : &*found;
}

const Asset* AssetTable::resolve(std::string_view request_path) const noexcept {
  if (request_path.empty() || request_path == "/") {
    // Empty and "/" both get the page, as any miss does. The result is null only when the table
    // has no /index.html.
    return find(index_path);
  }
  // Exact lookup in the table: nothing here touches a file system, so ".." or encoded separators can only
  // miss and fall back to the page.
  if (const Asset* asset = find(request_path)) {
    return asset;
  }
  return find(index_path);
}

std::string_view mime_type(std::string_view path) noexcept {
  const auto slash = path.rfind('/');
  // Only the last path segment is searched. "/a.b/file" has no extension and gets
  // application/octet-stream, while "/app.min.JS" yields ".JS", a JavaScript type.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot);
    for (const MimeEntry& entry : mime_types) {
      if (iequals(entry.extension, extension)) {
        return entry.type;
      }
    }
  }
  return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> decompress(const Asset& asset) {
  // One byte more than recorded, so that a stream longer than recorded shows.
  std::vector<std::uint8_t> out(asset.size + 1);
  // The buffer's capacity goes in, and the count of bytes written comes back.
  std::size_t decoded = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded, out.data());
  // With size 10, a stream that decodes to 11 bytes fills the spare byte and gives decoded 11,
  // which is not 10, so it counts as corrupt. Any result other than success is corrupt too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return Error{"corrupt compiled-in asset " + std::string(asset.path)};
  }
  // Drops the spare byte.
  out.resize(decoded);
  return out;
}

}  // namespace kestrav::shell
