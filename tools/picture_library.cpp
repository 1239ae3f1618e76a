/*
 * Writes a scene as SVG text with no outside help, and loads a shared library when first asked for
 * it. svgOf opens the root element and passes the items in order to a single SvgWriter, so later
 * items are painted over earlier ones. The writer appends everything to one string through small
 * helpers that format numbers and leave out empty or default attributes. pictureLibrary finds the
 * library file, opens it, checks its version and keeps the outcome, good or bad, until the process
 * ends.
 */
#include "picture_library.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "text.h"

#ifndef TAVSOUND_PICTURE_INSTALL_DIR
#define TAVSOUND_PICTURE_INSTALL_DIR "lib/tavsound/picture"
#endif

namespace tavtool {
namespace {

namespace fs = std::filesystem;
using namespace tavpicture;

constexpr const char* kLibraryFile = "libtavsound-picture.so";

// A non-empty TAVSOUND_PICTURE is taken without checking that the file exists, so a wrong path
// shows up as a load error rather than falling back to the installed library.
std::string libraryPath() {
  if (const char* env = std::getenv("TAVSOUND_PICTURE"); env && *env) return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path prefix = exe.parent_path().parent_path();
    for (const fs::path& dir : {prefix / TAVSOUND_PICTURE_INSTALL_DIR,
                                prefix / "lib" / "tavsound" / "picture", exe.parent_path()})
      if (fs::exists(dir / kLibraryFile, ec)) return (dir / kLibraryFile).string();
  }
  // A name without a slash makes dlopen search the system's usual library folders.
  return kLibraryFile;
}

// library is set only after every check has passed, so null means failure even while handle is
// open. The handle is closed when the static owner is destroyed at exit.
struct Loaded {
  void* handle = nullptr;
  const Library* library = nullptr;
  std::string error;
  ~Loaded() {
    if (handle != nullptr) dlclose(handle);
  }
};

}  // namespace

const Library* pictureLibrary(std::string* error) {
  // The initializer runs once, and concurrent first calls wait for it. A failure is kept too:
  // later calls give the same reason without trying again, even if the environment has changed.
  static const std::unique_ptr<Loaded> loaded = [] {
    auto l = std::make_unique<Loaded>();
    const std::string path = libraryPath();
    // Kept mapped after dlclose: cairo's and fontconfig's caches stay
    // reachable until the process ends.
    l->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (l->handle == nullptr) {
      const char* why = dlerror();
      l->error = "cannot load the picture library: " + std::string(why ? why : path);
      return l;
    }
    using Entry = const Library* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(l->handle, kLibraryEntry));
    const Library* library = entry ? entry() : nullptr;
    // The version is compared before the library is handed out, so callers never use a table laid
    // out for another build. A missing entry point ends here as well.
    if (library == nullptr || library->version != kLibraryVersion) {
      l->error = "the picture library " + path + " is not the one this tool was built with";
      return l;
    }
    l->library = library;
    return l;
  }();
  if (loaded->library == nullptr && error) *error = loaded->error;
  return loaded->library;
}

namespace {

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass over long text needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t at = out.size();
    // vsnprintf also writes a terminating zero, so room for one more byte is made and then cut
    // off. Text of 255 characters still fits buf; 256 takes this path.
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// Tenths keep their decimal even when it is zero: 12 is written "12.0" with tenth set and "12"
// without.
void num(std::string& s, const Coord& c) {
  if (c.tenth) {
    append(s, "%.1f", c.v);
  } else {
    append(s, "%g", c.v);
  }
}

void attr(std::string& s, const char* name, const Coord& c) {
  append(s, " %s=\"", name);
  num(s, c);
  s += '"';
}

void attr(std::string& s, const char* name, const std::string& value) {
  if (!value.empty()) append(s, " %s=\"%s\"", name, value.c_str());
}

// SVG takes a missing opacity as 1, so only smaller values are written.
void opacity(std::string& s, const char* name, double value) {
  if (value < 1) append(s, " %s=\"%g\"", name, value);
}

// Three bytes become four digits of six bits each, and a short last group is padded with '='. The
// two bytes "Ma" give v = 0x4D6100, hence the digits 19, 22 and 4 and one pad: "TWE=".
std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Null stands for the start anchor, which is SVG's default and needs no attribute.
const char* anchorName(Text::Anchor a) {
  return a == Text::Anchor::Middle ? "middle" : a == Text::Anchor::End ? "end" : nullptr;
}

struct SvgWriter {
  std::string& s;

  void operator()(const Rect& r) {
    s += "<rect";
    attr(s, "x", r.x);
    attr(s, "y", r.y);
    attr(s, "width", r.w);
    attr(s, "height", r.h);
    // SVG fills a shape black when fill is missing, so an empty fill has to be written as "none".
    attr(s, "fill", r.fill.empty() ? std::string("none") : r.fill);
    opacity(s, "fill-opacity", r.fillOpacity);
    attr(s, "stroke", r.stroke);
    opacity(s, "stroke-opacity", r.strokeOpacity);
    if (r.title.empty()) {
      s += "/>\n";
    } else {
      s += "><title>" + tavcore::xmlEscape(r.title) + "</title></rect>\n";
    }
  }

  void operator()(const Line& l) {
    s += "<line";
    attr(s, "x1", l.x1);
    attr(s, "y1", l.y1);
    attr(s, "x2", l.x2);
    attr(s, "y2", l.y2);
    attr(s, "stroke", l.stroke);
    if (l.width > 0) append(s, " stroke-width=\"%g\"", l.width);
    attr(s, "stroke-dasharray", l.dash);
    s += "/>";
    if (!inTitledGroup) s += '\n';
  }

  void operator()(const Path& p) {
    s += "<path";
    attr(s, "fill", p.fill.empty() ? std::string("none") : p.fill);
    opacity(s, "fill-opacity", p.fillOpacity);
    attr(s, "stroke", p.stroke);
    append(s, " stroke-width=\"%g\"", p.strokeWidth);
    if (p.roundJoins) s += " stroke-linejoin=\"round\"";
    s += " d=\"";
    for (const Path::Step& step : p.steps) {
      s += step.op;
      num(s, step.a);
      // Moves and lines take a point; any other step writes a alone. The letters separate the
      // steps, as in "M10 20L30 40Z".
      if (step.op == 'M' || step.op == 'L') {
        s += ' ';
        num(s, step.b);
      }
    }
    if (p.closed) s += 'Z';
    s += "\"/>\n";
  }

  void operator()(const Circle& c) {
    s += "<circle";
    attr(s, "cx", c.cx);
    attr(s, "cy", c.cy);
    append(s, " r=\"%g\"", c.r);
    attr(s, "fill", c.fill);
    s += "/>\n";
  }

  void operator()(const Text& t) {
    s += "<text";
    attr(s, "x", t.x);
    attr(s, "y", t.y);
    if (t.size > 0) append(s, " font-size=\"%g\"", t.size);
    if (t.bold) s += " font-weight=\"bold\"";
    const char* anchor = anchorName(t.anchor);
    // anchorAfterFill changes only the order of the attributes, not how the text looks.
    if (anchor && !t.anchorAfterFill) append(s, " text-anchor=\"%s\"", anchor);
    attr(s, "fill", t.fill);
    // paint-order puts the white outline beneath the letters; by default the stroke would cover
    // part of the fill.
    if (t.halo) s += " stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"";
    if (anchor && t.anchorAfterFill) append(s, " text-anchor=\"%s\"", anchor);
    s += '>';
    s += tavcore::xmlEscape(t.text);
    if (!t.tail.empty()) {
      // The tail sits inside the text element and would inherit its bold weight, so the normal
      // weight is stated.
      s += "<tspan font-weight=\"normal\"";
      attr(s, "fill", t.tailFill);
      s += '>' + tavcore::xmlEscape(t.tail) + "</tspan>";
    }
    s += "</text>\n";
  }

  void operator()(const Image& i) {
    s += "<image";
    attr(s, "x", i.x);
    attr(s, "y", i.y);
    attr(s, "width", i.w);
    attr(s, "height", i.h);
    s += " preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
    s += base64(i.png);
    s += "\"/>\n";
  }

  // A group with a tooltip holds its things on one line, as the markers are.
  void operator()(const Group& g) {
    s += "<g";
    attr(s, "stroke", g.stroke);
    s += '>';
    inTitledGroup = !g.title.empty();
    if (inTitledGroup) {
      s += "<title>" + tavcore::xmlEscape(g.title) + "</title>";
    } else {
      s += '\n';
    }
  }
  void operator()(const GroupEnd&) {
    s += "</g>\n";
    inTitledGroup = false;
  }

  // Carries over from a Group to the Lines after it, until GroupEnd or another Group changes it.
  bool inTitledGroup = false;
};

}  // namespace

std::string svgOf(const Scene& scene) {
  std::string s;
  s.reserve(scene.items.size() * 60 + 4096);
  bool images = false;
  // The xlink prefix used by image elements must be declared on the root, so images are looked for
  // before anything is written.
  for (const Item& item : scene.items) images = images || std::holds_alternative<Image>(item);
  append(s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  append(s,
         "<svg xmlns=\"http://www.w3.org/2000/svg\"%s width=\"%d\" height=\"%d\" viewBox=\"0 0 "
         "%d %d\" font-family=\"sans-serif\" font-size=\"12\">\n",
         images ? " xmlns:xlink=\"http://www.w3.org/1999/xlink\"" : "", scene.width, scene.height,
         scene.width, scene.height);
  SvgWriter write{s};
  // write is passed as an lvalue, so one writer and its group state serve the whole scene.
  for (const Item& item : scene.items) std::visit(write, item);
  s += "</svg>\n";
  return s;
}

}  // namespace tavtool
