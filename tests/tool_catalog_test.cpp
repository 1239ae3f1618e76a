// tavsound catalog: the page's rows, escaped text and links, the files
// beside it, and the page in headless Chromium (players load the sounds'
// durations, a header click sorts, a filter hides rows).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using tavtest::contains;
using tavtest::fixture;
using tavtest::runProgram;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;

std::string text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every match of the pattern's first group.
std::vector<std::string> all(const std::string& s, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The body rows of the page, each as its HTML.
std::vector<std::string> rows(const std::string& page) {
  const size_t body = page.find("<tbody>");
  const size_t end = page.find("</tbody>");
  if (body == std::string::npos || end == std::string::npos) return {};
  return all(page.substr(body, end - body), "<tr\\b[^>]*>([\\s\\S]*?)</tr>");
}

// A cell's sort value: the n-th data-v of a row (0 the number, then id, rate,
// channels, duration).
std::vector<std::string> values(const std::string& row) {
  return all(row, "data-v=\"([^\"]*)\"");
}

// Names that need escaping, in a file's path and as a resource's name.
constexpr const char* kTricky = "<b>&\"x'";

// A collection of a plain sound, one whose path needs escaping, a
// resource file (its sound named like that file) and an input that fails.
struct Collection {
  TempDir dir;
  std::string out = dir.file("catalogue");
  std::vector<std::string> sources;
  Collection() {
    const std::string tricky = dir.file(std::string(kTricky) + ".wav");
    fs::copy_file(fixture("meta/wave_markers_text.wav"), tricky);
    const std::string fork = dir.file("Sounds.rsrc");
    EXPECT_EQ(runTool({"pack", "-o", fork, tricky, fixture("meta/snd_standard_loop.snd")}).exitCode,
              0);
    sources = {fixture("meta/aiff_fidelity.aiff"), tricky, fork, dir.file("missing.wav")};
  }
};

TEST(ToolCatalog, PageListsEverySoundEscapedWithItsFiles) {
  Collection c;
  const ToolRun run = runTool(
      {"catalog", "-o", c.out, "-j", "3", c.sources[0], c.sources[1], c.sources[2], c.sources[3]});
  EXPECT_EQ(run.exitCode, 1) << run.err;  // the missing input
  EXPECT_TRUE(contains(run.err, "missing.wav: reading the header failed")) << run.err;
  const std::string page = text(c.out + "/index.html");
  const std::vector<std::string> r = rows(page);
  ASSERT_EQ(r.size(), 5u) << page;  // the resource file gives two

  // No text from a file reaches the page unescaped.
  EXPECT_FALSE(contains(page, kTricky));
  EXPECT_FALSE(contains(page, "<b>"));
  const std::string escaped = "&lt;b&gt;&amp;&quot;x&apos;";
  EXPECT_TRUE(contains(r[1], escaped + ".wav")) << r[1];  // its path
  EXPECT_TRUE(contains(r[2], "Sounds.rsrc")) << r[2];
  EXPECT_TRUE(contains(r[2], ">" + escaped + "<")) << r[2];  // the resource's name
  EXPECT_EQ(values(r[2])[1], "128");
  EXPECT_EQ(values(r[3])[1], "129");
  // What info tells: markers, loop, text, the exact rate.
  EXPECT_TRUE(contains(r[0], "seven at 5")) << r[0];
  EXPECT_TRUE(contains(r[0], "20&ndash;60, forward")) << r[0];
  EXPECT_TRUE(contains(r[0], "title: Name é")) << r[0];
  EXPECT_TRUE(contains(r[4], "error\">reading the header failed: cannot open it")) << r[4];
  EXPECT_FALSE(contains(r[4], "<audio")) << r[4];

  // Every link is a file in the folder, numbered by row; nothing else is left there.
  std::vector<std::string> links = all(page, "src=\"([^\"]*)\"");
  ASSERT_EQ(links.size(), 8u);
  for (const std::string& link : links)
    EXPECT_TRUE(fs::is_regular_file(c.out + "/" + link)) << link;
  EXPECT_EQ(links[0], "0001.svg");
  EXPECT_EQ(links[7], "0004.wav");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(c.out)) names.push_back(e.path().filename());
  links.push_back("index.html");
  std::sort(names.begin(), names.end());
  std::sort(links.begin(), links.end());
  EXPECT_EQ(names, links);
  EXPECT_TRUE(contains(page, "<img loading=\"lazy\" width=\"440\" height=\""));
  EXPECT_EQ(all(page, "(<audio controls preload=\"none\")").size(), 4u);

  // The copies are 16-bit PCM WAVE (the oracle: soxi from sox).
  for (const char* wav : {"0001.wav", "0003.wav", "0004.wav"}) {
    const ToolRun soxi = runProgram("/usr/bin/soxi", {"-t", c.out + "/" + wav});
    EXPECT_EQ(soxi.out, "wav\n") << wav;
    EXPECT_EQ(runProgram("/usr/bin/soxi", {"-b", c.out + "/" + wav}).out, "16\n") << wav;
    EXPECT_EQ(runProgram("/usr/bin/soxi", {"-e", c.out + "/" + wav}).out, "Signed Integer PCM\n")
        << wav;
  }
  // The copies are convert's, the pictures plot's.
  const std::string converted = c.dir.file("convert.wav");
  ASSERT_EQ(runTool({"convert", "--to", "wav", "--pcm", "-b", "16", "--resource", "129",
                     c.sources[2], converted})
                .exitCode,
            0);
  EXPECT_EQ(text(c.out + "/0004.wav"), text(converted));
  const std::string plotted = c.dir.file("plot.svg");
  ASSERT_EQ(
      runTool({"plot", c.sources[0], "--width", "720", "--height", "260", "-o", plotted}).exitCode,
      0);
  EXPECT_EQ(text(c.out + "/0001.svg"), text(plotted));
}

TEST(ToolCatalog, RewritesTheFolderInPlace) {
  Collection c;
  ASSERT_EQ(runTool({"catalog", "-o", c.out, c.sources[0], c.sources[2]}).exitCode, 0);
  ASSERT_EQ(runTool({"catalog", c.sources[1], "--output", c.out}).exitCode, 0);
  const std::vector<std::string> r = rows(text(c.out + "/index.html"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(contains(r[0], "&lt;b&gt;"));
}

TEST(ToolCatalog, UsageErrors) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"catalog", "-o", dir.file("c")}, "needs a sound file"},
      {{"catalog", fixture("meta/aiff_fidelity.aiff")}, "needs -o DIR"},
      {{"catalog", "-j", "0", "-o", dir.file("c"), fixture("meta/aiff_fidelity.aiff")}, "-j needs"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.err;
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("c")));
  // A folder that cannot be made.
  const ToolRun run = runTool({"catalog", "-o", fixture("meta/aiff_fidelity.aiff") + "/c",
                               fixture("meta/aiff_fidelity.aiff")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "cannot put the catalogue there")) << run.err;
}

// ---- in a browser ----

std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

// The page with a probe after its own script: each player's duration into
// data-duration once its metadata loads, then the given script; the DOM as
// Chromium leaves it.
std::string rendered(const std::string& dir, const std::string& then) {
  std::string page = text(dir + "/index.html");
  const std::string probe =
      "<script>\n"
      "for (const a of document.querySelectorAll('audio')) {\n"
      "  const note = () => { a.dataset.duration = a.duration; };\n"
      "  if (a.readyState >= 1) note(); else a.addEventListener('loadedmetadata', note);\n"
      "  a.addEventListener('error', () => { a.dataset.duration = 'error'; });\n"
      "}\n"
      "const head = name => Array.from(document.querySelectorAll('thead th'))\n"
      "  .find(th => th.textContent === name);\n" +
      then + "\n</script>\n";
  page.insert(page.rfind("</body>"), probe);
  const std::string probePage = dir + "/probe.html";
  std::ofstream(probePage) << page;
  const ToolRun run =
      runProgram(chromium(), {"--headless", "--no-sandbox", "--disable-gpu",
                              "--virtual-time-budget=10000", "--dump-dom", "file://" + probePage});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

class ToolCatalogBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (chromium().empty()) GTEST_SKIP() << "no chromium";
    ASSERT_EQ(runTool({"catalog", "-o", out, fixture("meta/snd_standard_loop.snd"),
                       fixture("meta/aiff_fidelity.aiff"), fixture("rates/aiff22k_8bit.aiff"),
                       fixture("meta/snd_extended_loop.snd")})
                  .exitCode,
              0);
  }
  TempDir dir;
  std::string out = dir.file("c");
};

TEST_F(ToolCatalogBrowser, PlayersLoadTheSoundsDurations) {
  // Every player asks at once, so the page's loading waits for them all.
  const std::vector<std::string> r = rows(
      rendered(out, "for (const a of document.querySelectorAll('audio')) a.preload = 'metadata';"));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(contains(r[2], ">22254.545<")) << r[2];  // the rate with its fraction
  for (const std::string& row : r) {
    const std::vector<std::string> loaded = all(row, "data-duration=\"([^\"]*)\"");
    ASSERT_EQ(loaded.size(), 1u) << row;
    const double listed = std::stod(values(row)[4]);
    // The WAVE copy keeps the whole rate: 22254 Hz for 22254.545.
    EXPECT_NEAR(std::stod(loaded[0]), listed, listed * 1e-4 + 2e-6) << row;
  }
}

TEST_F(ToolCatalogBrowser, HeadersSortAndFieldsFilter) {
  auto order = [](const std::string& dom, size_t column) {
    std::vector<std::string> keys;
    for (const std::string& row : rows(dom)) keys.push_back(values(row)[column]);
    return keys;
  };
  const std::string byDuration = rendered(out, "head('Duration').click();");
  EXPECT_EQ(order(byDuration, 0), (std::vector<std::string>{"3", "2", "4", "1"}));
  const std::string reversed = rendered(out, "head('Duration').click(); head('Duration').click();");
  EXPECT_EQ(order(reversed, 0), (std::vector<std::string>{"1", "4", "2", "3"}));
  EXPECT_TRUE(contains(reversed, "aria-sort=\"descending\""));

  const std::string filtered =
      rendered(out,
               "const f = document.querySelector('input[aria-label=\"filter by Path\"]');\n"
               "f.value = 'SND'; f.dispatchEvent(new Event('input'));");
  EXPECT_EQ(rows(filtered).size(), 4u);
  EXPECT_EQ(all(filtered, "(<tr hidden=\"\">)").size(), 2u);
  EXPECT_TRUE(contains(filtered, "2 of 4 shown"));
}

// Players far below the view wait to ask for their sound until they come near.
TEST(ToolCatalogBrowserLong, FarPlayersAskWhenNear) {
  if (chromium().empty()) GTEST_SKIP() << "no chromium";
  TempDir dir;
  const std::string out = dir.file("c");
  std::vector<std::string> args = {"catalog", "-o", out};
  args.insert(args.end(), 60, fixture("meta/aiff_fidelity.aiff"));
  ASSERT_EQ(runTool(args).exitCode, 0);
  auto asks = [](const std::string& row) { return contains(row, "preload=\"metadata\""); };
  const std::vector<std::string> still = rows(rendered(out, ""));
  ASSERT_EQ(still.size(), 60u);
  EXPECT_TRUE(asks(still.front()));
  EXPECT_FALSE(asks(still.back()));
  const std::vector<std::string> scrolled =
      rows(rendered(out, "window.scrollTo(0, document.body.scrollHeight);"));
  ASSERT_EQ(scrolled.size(), 60u);
  EXPECT_TRUE(asks(scrolled.back()));
  EXPECT_FALSE(asks(scrolled[30]));
}

}  // namespace
