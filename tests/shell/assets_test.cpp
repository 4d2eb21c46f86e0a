/*
 * Tests the embedded asset table: how a request path resolves to an asset, which MIME type a
 * path's extension gives, that the compressed copies built into the program match the page files
 * on disk, and that decompress refuses a stream whose bytes or recorded size disagree. Tables are
 * either built here from entries of path, compressed bytes and recorded size, or taken from
 * embedded_assets(). resolve and find hand back pointers into the table, null on a miss, and
 * decompress returns a Result whose ok() the tests check before reading its value.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrav::shell {
namespace {

// resolve compares paths byte for byte. It does not fold case, remove dot segments, decode percent
// escapes or strip a query. Anything that misses a stored path, "" and "/" included, gets
// /index.html. The entries carry no bytes because only their paths are looked at.
TEST(AssetTable, RequestPathRules) {
  const AssetTable table({{"/index.html", {}, 0}, {"/assets/app.js", {}, 0}, {"/assets/logo.png", {}, 0}});
  struct Case {
    const char* name;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"empty path", "", "/index.html"},
      {"root", "/", "/index.html"},
      {"the page", "/index.html", "/index.html"},
      {"a script", "/assets/app.js", "/assets/app.js"},
      {"an image", "/assets/logo.png", "/assets/logo.png"},
      {"unknown file", "/assets/missing.js", "/index.html"},
      {"a folder", "/assets/", "/index.html"},
      {"no leading slash", "assets/app.js", "/index.html"},
      {"case differs", "/INDEX.HTML", "/index.html"},
      {"dot segments stay a miss", "/assets/../assets/app.js", "/index.html"},
      {"encoded separator", "/assets%2Fapp.js", "/index.html"},
      {"query not stripped by the table", "/assets/app.js?v=1", "/index.html"},
      {"a path outside the page", "/etc/passwd", "/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Asset* asset = table.resolve(c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, c.expected);
  }
}

// The fallback is itself a table entry: without /index.html a miss yields null, while an exact hit
// still resolves.
TEST(AssetTable, NoPageMeansNoAnswer) {
  const AssetTable table({{"/assets/app.js", {}, 0}});
  EXPECT_EQ(table.resolve("/"), nullptr);
  EXPECT_EQ(table.resolve("/missing"), nullptr);
  ASSERT_NE(table.resolve("/assets/app.js"), nullptr);
}

// The extension is compared without regard to case, as LOGO.PNG shows. A name with no extension,
// an unknown last extension or an empty path gets application/octet-stream. A dot in a directory
// name does not count as the file's extension.
TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/kestrav-page.js", "text/javascript; charset=utf-8"},
      {"/assets/kestrav-page.css", "text/css; charset=utf-8"},
      {"/assets/orvan-kestrav-logo-BbQ69Q4G.png", "image/png"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/assets/icon.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/archive.tar.gz", "application/octet-stream"},
      {"/assets.js/noextension", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mime_type(c.path), c.expected);
  }
}

// Binary mode keeps the bytes unchanged for the comparison; a file that cannot be opened reads as
// empty.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the page is compiled in under its request path and comes back byte for byte.
TEST(EmbeddedAssets, MatchThePageFiles) {
  // KESTRAV_WEB_DIR is a macro the test is compiled with. directory_iterator lists only the top
  // level of assets, and together with the size check on the table this means it holds exactly
  // index.html plus those files.
  const std::filesystem::path web = KESTRAV_WEB_DIR;
  std::vector<std::pair<std::string, std::filesystem::path>> files{{"/index.html", web / "index.html"}};
  for (const auto& entry : std::filesystem::directory_iterator(web / "assets")) {
    files.emplace_back("/assets/" + entry.path().filename().string(), entry.path());
  }
  const AssetTable table = embedded_assets();
  EXPECT_EQ(table.assets().size(), files.size());
  for (const auto& [request_path, file] : files) {
    SCOPED_TRACE(request_path);
    const Asset* asset = table.find(request_path);
    ASSERT_NE(asset, nullptr);
    // The margin leaves room for the stream's fixed overhead on files too small to shrink.
    EXPECT_LT(asset->compressed.size(), asset->size + 64) << "stored without compression?";
    auto content = decompress(*asset);
    ASSERT_TRUE(content.ok()) << content.error();
    // The version marker is the one difference the build makes.
    const std::vector<std::uint8_t> bytes = read_file(file);
    std::string expected(bytes.begin(), bytes.end());
    // Every occurrence of the marker is replaced, not just the first, because each pass searches
    // the whole string again.
    for (std::size_t at; (at = expected.find("@KESTRAV_VERSION@")) != std::string::npos;) {
      expected.replace(at, std::strlen("@KESTRAV_VERSION@"), KESTRAV_VERSION);
    }
    EXPECT_EQ(std::string(content.value().begin(), content.value().end()), expected);
  }
  // The page's build label takes the project's version from the marker, which the texts module holds.
  const std::vector<std::uint8_t> source = read_file(web / "assets" / "texts.js");
  EXPECT_NE(std::string(source.begin(), source.end()).find("VERSION = '@KESTRAV_VERSION@'"),
            std::string::npos);
  const auto script = decompress(*table.find("/assets/texts.js"));
  ASSERT_TRUE(script.ok());
  EXPECT_NE(std::string(script.value().begin(), script.value().end()).find("VERSION = '" KESTRAV_VERSION "'"),
            std::string::npos);
}

// Each copy changes one thing: the recorded size one below or one above the true size, the stream
// cut by its last byte, or 64 bytes of 0xFF. decompress must fail for every one. The page must be
// larger than one byte so that size - 1 stays positive.
TEST(EmbeddedAssets, CorruptOrMislabelledStreamsAreRefused) {
  const AssetTable table = embedded_assets();
  const Asset* page = table.find("/index.html");
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->size, 1U);

  Asset longer_than_recorded = *page;
  longer_than_recorded.size = page->size - 1;
  EXPECT_FALSE(decompress(longer_than_recorded).ok());

  Asset shorter_than_recorded = *page;
  shorter_than_recorded.size = page->size + 1;
  EXPECT_FALSE(decompress(shorter_than_recorded).ok());

  std::vector<std::uint8_t> truncated(page->compressed.begin(), page->compressed.end() - 1);
  Asset cut = *page;
  cut.compressed = truncated;
  EXPECT_FALSE(decompress(cut).ok());

  const std::vector<std::uint8_t> garbage(64, 0xFF);
  Asset noise = *page;
  noise.compressed = garbage;
  EXPECT_FALSE(decompress(noise).ok());
}

}  // namespace
}  // namespace kestrav::shell
