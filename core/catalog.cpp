// The catalogue's list of sounds and its page. The page's script sorts by
// a column's data-v (numbers) or its text, and hides rows whose cells do not
// contain every filter's text; it needs nothing beyond the page itself.
#include "catalog.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "text.h"

namespace tavcore {
namespace {

// Turns file names into a list of sounds, and described rows into one HTML string. catalogSounds
// opens the files and keeps a failure as an entry of its own; catalogPage works later, from rows
// its caller has filled in. The page is built by appending to a single string, with rowOf and the
// cell helpers writing each row. Cells must follow the order of kColumns, because the page's
// script finds them by position.
constexpr int kShownWidth = 440;  // the pictures' width on the page

// The columns after the sound's own: header, sorted as numbers, filtered.
struct Column {
  const char* head;
  // Becomes the header's data-sort, which decides whether the script compares numbers or
  // lower-cased text.
  bool numeric;
};
// A column added here needs a cell at the same place in rowOf, in the failed branch too. "#" must
// stay first: the script breaks ties by cell 1, the one after the sound.
constexpr Column kColumns[] = {
    {"#", true},        {"Path", false},    {"Id", true},       {"Name", false},
    {"Rate", true},     {"Channels", true}, {"Duration", true}, {"Encoding", false},
    {"Markers", false}, {"Loop", false},    {"Text", false},
};

// The player's 440px repeats kShownWidth by hand, so the two must change together.
const char kStyle[] = R"(body{font:14px/1.4 system-ui,sans-serif;margin:1em;color:#222}
h1{font-size:1.3em;margin:0 0 .5em}
table{border-collapse:collapse}
th,td{border-bottom:1px solid #ddd;padding:4px 8px;text-align:left;vertical-align:top}
thead th{position:sticky;top:0;background:#f4f4f4;cursor:pointer;user-select:none;white-space:nowrap}
thead tr.filters td{position:sticky;top:2em;background:#f4f4f4}
thead input{width:100%;min-width:3em;box-sizing:border-box;font:inherit}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.sound img{display:block;background:#fff}
td.sound audio{display:block;width:440px;margin-top:4px}
td.nowrap{white-space:nowrap}
td.path{min-width:12em;max-width:22em;overflow-wrap:anywhere}
td.text{min-width:10em;max-width:20em;overflow-wrap:anywhere}
td.error{color:#b00020}
ul{margin:0;padding-left:1.1em}
#shown{color:#555;margin-bottom:.5em}
)";

// Sorting and filtering; rows keep their listing order among equals.
const char kScript[] = R"((function () {
  const table = document.getElementById("sounds");
  const body = table.tBodies[0];
  const heads = table.tHead.rows[0].cells;
  const fields = table.tHead.rows[1].querySelectorAll("input");
  const shown = document.getElementById("shown");
  const total = body.rows.length;
  function key(row, c, numeric) {
    const cell = row.cells[c];
    const v = cell.dataset.v !== undefined ? cell.dataset.v : cell.textContent;
    if (!numeric) return v.toLowerCase();
    return v === "" ? -Infinity : Number(v);
  }
  for (let c = 0; c < heads.length; c++) {
    const th = heads[c];
    if (!th.dataset.sort) continue;
    const sort = function () {
      const numeric = th.dataset.sort === "number";
      const dir = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
      for (const h of heads) h.removeAttribute("aria-sort");
      th.setAttribute("aria-sort", dir > 0 ? "ascending" : "descending");
      const rows = Array.from(body.rows);
      rows.sort(function (a, b) {
        const x = key(a, c, numeric), y = key(b, c, numeric);
        return (x < y ? -1 : x > y ? 1 : 0) * dir || a.cells[1].dataset.v - b.cells[1].dataset.v;
      });
      body.append(...rows);
    };
    th.tabIndex = 0;
    th.addEventListener("click", sort);
    th.addEventListener("keydown", function (e) { if (e.key === "Enter") sort(); });
  }
  function filter() {
    const terms = Array.from(fields, function (f) { return f.value.trim().toLowerCase(); });
    let count = 0;
    for (const row of body.rows) {
      row.hidden = !terms.every(function (t, i) {
        return t === "" || row.cells[Number(fields[i].dataset.col)].textContent.toLowerCase().includes(t);
      });
      if (!row.hidden) count++;
    }
    shown.textContent = count === total ? "" : count + " of " + total + " shown";
  }
  for (const f of fields) f.addEventListener("input", filter);
  // Players ask for their sound's length as they come near the view: a
  // thousand asking at once would hold up the page's loading.
  const players = document.querySelectorAll("audio");
  const near = function (entries, watch) {
    for (const e of entries)
      if (e.isIntersecting) {
        e.target.preload = "metadata";
        watch.unobserve(e.target);
      }
  };
  if ("IntersectionObserver" in window) {
    const watch = new IntersectionObserver(near, {rootMargin: "1500px 0px"});
    for (const a of players) watch.observe(a);
  } else {
    for (const a of players) a.preload = "metadata";
  }
})();
)";

// The format must take exactly one double. Text beyond 47 characters is cut off.
std::string number(double v, const char* format) {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// A cell of the text (HTML already) with its sort key and class, when given.
void cell(std::string& out, const std::string& text, const std::string* key = nullptr,
          const char* cls = nullptr) {
  out += "<td";
  if (cls) out += std::string(" class=\"") + cls + "\"";
  // An empty key differs from none: data-v="" sorts below every number, while a cell without
  // data-v is sorted by its text.
  if (key) out += " data-v=\"" + xmlEscape(*key) + "\"";
  out += ">" + text + "</td>";
}

// A marker without a label is shown by its id: id 3 at frame 500 gives "#3 at 500". Labels are
// escaped, as the result goes into the page as HTML.
std::string markersCell(const FileInfo& info) {
  if (info.markers.empty()) return "";
  std::string out = "<ul>";
  for (const Marker& m : info.markers)
    out += "<li>" + (m.label.empty() ? "#" + std::to_string(m.id) : xmlEscape(m.label)) + " at " +
           std::to_string(m.frame) + "</li>";
  return out + "</ul>";
}

std::string loopCell(const FileInfo& info) {
  if (!info.hasLoop) return "";
  return std::to_string(info.loop.startFrame) + "&ndash;" + std::to_string(info.loop.endFrame) +
         ", " + loopModeName(info.loop.mode);
}

// Names and values are both escaped, since either may hold characters that HTML would read as
// markup.
std::string textCell(const FileInfo& info) {
  if (info.metadata.empty()) return "";
  std::string out = "<ul>";
  for (const auto& [name, value] : info.metadata)
    out += "<li>" + xmlEscape(name) + ": " + xmlEscape(value) + "</li>";
  return out + "</ul>";
}

// An error takes the place of both picture and player; otherwise either can be missing on its own,
// leaving at worst an empty cell.
void soundCell(std::string& out, const CatalogRow& row, size_t n) {
  if (!row.error.empty()) {
    out += "<td class=\"sound error\">" + xmlEscape(row.error) + "</td>";
    return;
  }
  out += "<td class=\"sound\">";
  // The width is also the divisor below, so a picture of zero width is left out.
  if (!row.svg.empty() && row.svgWidth > 0) {
    // Keeps the picture's proportions: 800 by 200 is shown 440 wide and 200 * 440 / 800 = 110
    // high. Giving the height lets the browser reserve the space before a lazy picture loads.
    const long height =
        std::lround(static_cast<double>(row.svgHeight) * kShownWidth / row.svgWidth);
    out += "<img loading=\"lazy\" width=\"" + std::to_string(kShownWidth) + "\" height=\"" +
           std::to_string(height) + "\" src=\"" + percentEncoded(row.svg) +
           "\" alt=\"waveform of sound " + std::to_string(n) + "\">";
  }
  // The script raises preload to metadata once the player nears the view.
  if (!row.wav.empty())
    out += "<audio controls preload=\"none\" src=\"" + percentEncoded(row.wav) + "\"></audio>";
  out += "</td>";
}

// Writes twelve cells whether or not the sound could be described: the sound, four that say where
// it is, and seven of its properties.
void rowOf(std::string& out, const CatalogRow& row, size_t n) {
  const FileInfo& i = row.info;
  const std::string index = std::to_string(n);
  out += "<tr>";
  soundCell(out, row, n);
  cell(out, index, &index, "num");
  cell(out, xmlEscape(row.where), nullptr, "path");
  // A sound that is not a resource gets an empty id, which is also its key, so it sorts before the
  // numbered ones.
  const std::string id = i.isResource ? std::to_string(i.resourceId) : "";
  cell(out, id, &id, "num");
  cell(out, i.hasName ? xmlEscape(i.resourceName) : "");
  // Three blank numeric cells stand for rate, channels and duration, four plain ones for encoding
  // to text. Without them the filter would look up cells the row lacks and stop with an error.
  if (!i.ok) {
    const std::string none;
    for (int c = 0; c < 3; ++c) cell(out, "", &none, "num");
    for (int c = 0; c < 4; ++c) cell(out, "");
    out += "</tr>\n";
    return;
  }
  // The exact rate is used when known, otherwise the plain one. The key is a bare number, as the
  // script could not convert a text with a unit.
  const std::string rate = number(i.exactRate > 0 ? i.exactRate : i.rate, "%.6f");
  cell(out, xmlEscape(rateText(i)), &rate, "num");
  const std::string channels = std::to_string(i.channels);
  cell(out, channels, &channels, "num");
  // The key keeps six decimals and the cell shows three, so 1.2341 and 1.2344 both read "1.234 s"
  // yet still sort apart.
  const std::string duration = number(i.duration, "%.6f");
  cell(out, number(i.duration, "%.3f s"), &duration, "num");
  cell(out, xmlEscape(i.encoding), nullptr, "nowrap");
  cell(out, markersCell(i), nullptr, "nowrap");
  cell(out, loopCell(i), nullptr, "nowrap");
  cell(out, textCell(i), nullptr, "text");
  out += "</tr>\n";
}

}  // namespace

// Entries follow the order of the files, and a file that cannot be opened does not stop those
// after it.
std::vector<CatalogSound> catalogSounds(const std::vector<std::string>& files) {
  std::vector<CatalogSound> sounds;
  for (const std::string& file : files) {
    const Input input = openInput(file, nullptr);
    if (!input.ok) {
      CatalogSound s;
      s.where = file;
      s.failure = input.failure;
      sounds.push_back(std::move(s));
      continue;
    }
    for (const InputSound& source : input.sounds) {
      CatalogSound s;
      s.where = file;
      s.ok = true;
      s.source = source;
      // Each sound gets the identity of its file, so several sounds from one resource file carry
      // the same one.
      s.identity = input.identity;
      sounds.push_back(std::move(s));
    }
  }
  return sounds;
}

// n counts from 0 but the name from 1, so n = 0 gives "0001" with the extension.
std::string catalogFileName(size_t n, size_t count, const char* extension) {
  int digits = 4;
  // Adds a digit for each power of ten from 10000 up: a count of 9999 keeps four, 10000 takes
  // five, 123456 takes six.
  for (size_t c = count; c >= 10000; c /= 10) ++digits;
  char text[32];
  // The * takes the width from an int argument, so digits must stay an int.
  std::snprintf(text, sizeof text, "%0*zu", digits, n + 1);
  return text + std::string(extension);
}

// A slash is escaped too, so pass a single file name and not a path. A space becomes "%20".
std::string percentEncoded(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    // Where char is signed, a byte above 127 would be negative and the shift below would index
    // outside kHex.
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      // High half first: byte 0xC3 is written as "%C3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The script relies on this layout: the table's id, one header row for sorting, a second for the
// filter fields, and a single body.
std::string catalogPage(const std::vector<CatalogRow>& rows) {
  const std::string count = std::to_string(rows.size()) + (rows.size() == 1 ? " sound" : " sounds");
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Catalogue: " +
      count + "</title>\n<style>\n";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<h1>Catalogue: " + count + "</h1>\n<div id=\"shown\"></div>\n";
  out += "<table id=\"sounds\">\n<thead>\n<tr><th>Sound</th>";
  // The Sound header is written apart, without data-sort, so the script does not make it sortable.
  for (const Column& c : kColumns)
    out += std::string("<th data-sort=\"") + (c.numeric ? "number" : "text") + "\">" + c.head +
           "</th>";
  out += "</tr>\n<tr class=\"filters\"><td></td>";
  // Starts at 1 because cell 0 holds the picture and player and has no filter; Path therefore gets
  // 2.
  int col = 1;
  for (const Column& c : kColumns)
    out += "<td><input type=\"search\" data-col=\"" + std::to_string(col++) +
           "\" aria-label=\"filter by " + c.head + "\"></td>";
  out += "</tr>\n</thead>\n<tbody>\n";
  // Rows are numbered from 1, as catalogFileName numbers its names.
  for (size_t n = 0; n < rows.size(); ++n) rowOf(out, rows[n], n + 1);
  out += "</tbody>\n</table>\n<script>\n";
  // Placed after the table because it runs at once and looks up the rows and fields, which must
  // already exist.
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace tavcore
