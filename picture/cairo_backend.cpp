// PNG and PDF: a scene drawn with cairo.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backends.h"

namespace tavpicture {
namespace {

// With these deleters the cairo objects are given back on every way out of a function, early error
// returns included.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

// Cairo's stream callback; closure is the output string. An exception must not pass through
// cairo's C code, so a failed append becomes a status that cairo reports to its caller.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

struct Colour {
  double r = 0, g = 0, b = 0;
};

// Reads "#rrggbb" only; anything else, the empty string included, gives black. "#ff8000" gives r =
// 1, g = 128/255 (about 0.5) and b = 0.
Colour colourOf(const std::string& hex) {
  Colour c;
  if (hex.size() != 7 || hex[0] != '#') return c;
  const unsigned long v = std::strtoul(hex.c_str() + 1, nullptr, 16);
  c.r = static_cast<double>((v >> 16) & 0xff) / 255;
  c.g = static_cast<double>((v >> 8) & 0xff) / 255;
  c.b = static_cast<double>(v & 0xff) / 255;
  return c;
}

void source(cairo_t* cr, const std::string& hex, double alpha = 1) {
  const Colour c = colourOf(hex);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Valid UTF-8 for cairo: a byte that starts no UTF-8 sequence is taken as
// the Latin-1 letter it is, as the SVG back end writes it.
std::string utf8Of(const std::string& s) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = p[i];
    // The length the lead byte announces, 0 for a byte that cannot lead. The checks below set n
    // back to 0 when the sequence turns out to be malformed.
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
    // 0xC0 and 0xC1 could only start overlong forms, and lead bytes above 0xF4 lie past U+10FFFF.
    if (n > 1 && (c == 0xC0 || c == 0xC1 || c > 0xF4)) n = 0;
    // A sequence cut off by the end of the string fails as well; setting n to 0 also ends the
    // loop.
    for (size_t k = 1; n > 1 && k < n; ++k)
      if (i + k >= s.size() || (p[i + k] & 0xC0) != 0x80) n = 0;
    // After 0xE0 a low second byte would be an overlong form, and after 0xED a high one a
    // surrogate.
    if (n == 3 && ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))) n = 0;
    // The same for four bytes: overlong after 0xF0, past U+10FFFF after 0xF4.
    if (n == 4 && ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))) n = 0;
    // Control characters become spaces. This includes the zero byte, which would otherwise end the
    // string early when it is passed on as c_str().
    if (n == 1 && c < 0x20) {
      out += ' ';
    } else if (n > 0) {
      out.append(s, i, n);
    } else {
      // Two-byte form of the single letter: 0xE9 becomes 0xC3 0xA9. Only this one byte is
      // consumed, so the next is judged afresh.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
      n = 1;
    }
    i += n;
  }
  return out;
}

// Visitor that draws the scene's items in their order, one overload for each kind. Every shape
// leaves an empty path behind, so the next one starts clean. The only state carried between items
// is the stroke colour of the enclosing groups; the cairo context is borrowed and must outlive the
// painter.
class Painter {
 public:
  explicit Painter(cairo_t* cr) : cr_(cr) {}

  void operator()(const Rect& r) {
    // The path is built once; the preserve calls keep it for the outline after the fill, and
    // cairo_new_path drops it at the end.
    cairo_rectangle(cr_, r.x.v, r.y.v, r.w.v, r.h.v);
    if (!r.fill.empty()) {
      source(cr_, r.fill, r.fillOpacity);
      cairo_fill_preserve(cr_);
    }
    if (!r.stroke.empty()) {
      // A one-pixel outline on the half pixel, as a browser draws it.
      source(cr_, r.stroke, r.strokeOpacity);
      cairo_set_line_width(cr_, 1);
      cairo_stroke_preserve(cr_);
    }
    cairo_new_path(cr_);
  }

  void operator()(const Line& l) {
    // A line without a colour of its own takes the group's; with neither it is not drawn.
    const std::string& stroke = l.stroke.empty() ? groupStroke_ : l.stroke;
    if (stroke.empty()) return;
    // Saved and restored around the line so that its dash pattern does not carry over to later
    // outlines.
    cairo_save(cr_);
    std::vector<double> dashes;
    // Reads numbers parted by white space and stops at the first text that is not a number: "4 2"
    // gives 4 drawn and 2 left out.
    for (const char* p = l.dash.c_str(); *p;) {
      char* end = nullptr;
      const double d = std::strtod(p, &end);
      if (end == p) break;
      dashes.push_back(d);
      p = end;
    }
    if (!dashes.empty()) cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
    cairo_set_line_width(cr_, l.width > 0 ? l.width : 1);
    source(cr_, stroke);
    cairo_move_to(cr_, l.x1.v, l.y1.v);
    cairo_line_to(cr_, l.x2.v, l.y2.v);
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  void operator()(const Path& p) {
    // The current point is kept here because H and V give one coordinate only: M 10 20, H 30, V 5
    // draws to (30, 20) and then to (30, 5).
    double x = 0, y = 0;
    for (const Path::Step& s : p.steps) {
      switch (s.op) {
        case 'M':
          x = s.a.v, y = s.b.v;
          cairo_move_to(cr_, x, y);
          break;
        case 'L':
          x = s.a.v, y = s.b.v;
          cairo_line_to(cr_, x, y);
          break;
        case 'H':
          x = s.a.v;
          cairo_line_to(cr_, x, y);
          break;
        case 'V':
          y = s.a.v;
          cairo_line_to(cr_, x, y);
          break;
        default:
          break;
      }
    }
    if (p.closed) cairo_close_path(cr_);
    if (!p.fill.empty()) {
      source(cr_, p.fill, p.fillOpacity);
      cairo_fill_preserve(cr_);
    }
    if (!p.stroke.empty()) {
      cairo_set_line_width(cr_, p.strokeWidth);
      cairo_set_line_join(cr_, p.roundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
      source(cr_, p.stroke);
      cairo_stroke_preserve(cr_);
    }
    cairo_new_path(cr_);
  }

  void operator()(const Circle& c) {
    // Starts a separate piece of path, so that no line is drawn from an earlier current point to
    // the start of the arc.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, c.cx.v, c.cy.v, c.r, 0, 6.283185307179586);
    source(cr_, c.fill);
    cairo_fill(cr_);
  }

  // Draws text and an optional tail as one run. The tail is in normal weight and may have its own
  // colour, so the face is selected again before each part is measured or drawn; measuring with
  // the wrong face would shift the anchor.
  void operator()(const Text& t) {
    const std::string text = utf8Of(t.text), tail = utf8Of(t.tail);
    const double size = t.size > 0 ? t.size : 12;
    cairo_set_font_size(cr_, size);
    auto face = [&](bool bold) {
      cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                             bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    };
    // The advance rather than the inked width, so that spaces at the end of the text still hold
    // the tail apart.
    auto advance = [&](const std::string& s) {
      cairo_text_extents_t e;
      cairo_text_extents(cr_, s.c_str(), &e);
      return e.x_advance;
    };
    face(t.bold);
    double width = advance(text);
    if (!tail.empty()) {
      face(false);
      width += advance(tail);
    }
    // The anchor applies to both parts together: with widths 40 and 20 at x = 100, Middle starts
    // at 70 and End at 40.
    double x = t.x.v;
    if (t.anchor == Text::Anchor::Middle) x -= width / 2;
    if (t.anchor == Text::Anchor::End) x -= width;
    face(t.bold);
    cairo_move_to(cr_, x, t.y.v);
    // cairo_text_path leaves the current point after its last letter, which is where the tail
    // continues.
    cairo_text_path(cr_, text.c_str());
    if (!tail.empty()) {
      face(false);
      cairo_text_path(cr_, tail.c_str());
    }
    // The white outline goes down before the letters, so that they cover its inner half and only
    // the outer 1.5 units show.
    if (t.halo) {
      cairo_set_line_width(cr_, 3);
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
      source(cr_, "#ffffff");
      cairo_stroke_preserve(cr_);
    }
    cairo_new_path(cr_);
    // The letters themselves filled as glyphs, which PDF keeps as text.
    face(t.bold);
    source(cr_, t.fill.empty() ? "#000000" : t.fill);
    // Clearing the path also cleared the current point, so the start is set again.
    cairo_move_to(cr_, x, t.y.v);
    cairo_show_text(cr_, text.c_str());
    if (!tail.empty()) {
      face(false);
      source(cr_, t.tailFill.empty() ? "#000000" : t.tailFill);
      cairo_show_text(cr_, tail.c_str());
    }
    cairo_new_path(cr_);
  }

  // An image with no area, or whose surface cannot be made, is skipped without an error.
  void operator()(const Image& i) {
    const Raster& r = i.raster;
    if (r.width == 0 || r.height == 0 || i.w.v <= 0 || i.h.v <= 0) return;
    Surface image = surfaceOf(r);
    if (!image) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, i.x.v, i.y.v, i.w.v, i.h.v);
    cairo_clip(cr_);
    // The origin moves to the image's corner before scaling, so that one raster pixel becomes one
    // unit of the source: 100 pixels across a width of 300 give a scale of 3. The clip keeps the
    // padded edges inside the rectangle.
    cairo_translate(cr_, i.x.v, i.y.v);
    cairo_scale(cr_, i.w.v / r.width, i.h.v / r.height);
    cairo_set_source_surface(cr_, image.get(), 0, 0);
    // Smooth between pixels, the edge pixels carried to the edges.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void operator()(const Group& g) {
    // The outer colour is saved even if the group sets none, so that each GroupEnd has one entry
    // to take back; a group without a stroke inherits the outer one.
    strokes_.push_back(groupStroke_);
    if (!g.stroke.empty()) groupStroke_ = g.stroke;
  }
  void operator()(const GroupEnd&) {
    if (strokes_.empty()) return;
    groupStroke_ = strokes_.back();
    strokes_.pop_back();
  }

  // An image surface holding the raster; null when cairo has no memory.
  static Surface surfaceOf(const Raster& r) {
    // The raster must hold exactly 3 bytes per pixel, as the loop below reads without further
    // checks. The product is formed in size_t so that it does not wrap at 32 bits.
    if (r.rgb.size() != size_t{r.width} * r.height * 3) return nullptr;
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(r.width),
                                         static_cast<int>(r.height)));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards.
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (uint32_t y = 0; y < r.height; ++y) {
      // Rows are found by cairo's stride, which may be larger than the width times 4. Each pixel
      // is a 32-bit word in native byte order with red in bits 16 to 23, so whole words are
      // written, not bytes.
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
      const uint8_t* p = &r.rgb[size_t{y} * r.width * 3];
      for (uint32_t x = 0; x < r.width; ++x, p += 3)
        row[x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    cairo_surface_mark_dirty(s.get());
    return s;
  }

 private:
  cairo_t* cr_;
  std::string groupStroke_;
  std::vector<std::string> strokes_;
};

// Returns false so that callers can report and leave in one statement; error may be null.
bool fail(std::string* error, const char* what, cairo_status_t status) {
  if (error) *error = std::string(what) + ": " + cairo_status_to_string(status);
  return false;
}

}  // namespace

// Drops cairo's font caches and fontconfig's configuration once a picture
// is done: the library holds nothing between pictures, so nothing is left
// for a leak checker to find at exit.
struct FontsReleased {
  ~FontsReleased() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

bool renderWithCairo(const Scene& scene, Format format, std::string* out, std::string* error) {
  // Declared first and so destroyed last: cairo's static data may be reset only when no surface or
  // context is left. That data is shared by the process, so no other thread may be using cairo at
  // that moment.
  const FontsReleased released;
  out->clear();
  if (scene.width <= 0 || scene.height <= 0) {
    if (error) *error = "the picture has no size";
    return false;
  }
  // The PDF page is measured in points while the scene keeps its pixel coordinates: 800 by 600
  // pixels give a page of 600 by 450 points, and the context is scaled by the same factor.
  constexpr double kPointsPerPixel = 0.75;
  Surface surface(format == Format::Pdf
                      ? cairo_pdf_surface_create_for_stream(appendTo, out,
                                                            scene.width * kPointsPerPixel,
                                                            scene.height * kPointsPerPixel)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, scene.width, scene.height));
  if (const cairo_status_t s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS)
    return fail(error, "making the picture failed", s);
  {
    // The inner block releases the context before the surface is encoded and finished.
    Context cr(cairo_create(surface.get()));
    if (format == Format::Pdf) cairo_scale(cr.get(), kPointsPerPixel, kPointsPerPixel);
    Painter paint(cr.get());
    // The same painter visits all items, so a group's colour lasts until its GroupEnd.
    for (const Item& item : scene.items) std::visit(paint, item);
    // A cairo context keeps its first error and ignores later drawing, so one check after all
    // items is enough.
    if (const cairo_status_t s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS)
      return fail(error, "drawing failed", s);
  }
  if (format == Format::Png) {
    if (const cairo_status_t s = cairo_surface_write_to_png_stream(surface.get(), appendTo, out);
        s != CAIRO_STATUS_SUCCESS)
      return fail(error, "encoding PNG failed", s);
  }
  // Finishing makes the PDF surface write what it still holds through appendTo, so out is complete
  // only after this call, and a failed write shows in the status read next.
  cairo_surface_finish(surface.get());
  if (const cairo_status_t s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS)
    return fail(error, "finishing the picture failed", s);
  return true;
}

// Encodes the raster at its own size, without a scene or a painter. On failure out may hold the
// part of the PNG written so far.
bool encodePngWithCairo(const Raster& raster, std::string* out, std::string* error) {
  out->clear();
  Surface s = Painter::surfaceOf(raster);
  if (!s) {
    if (error) *error = "no memory for the image";
    return false;
  }
  if (const cairo_status_t status = cairo_surface_write_to_png_stream(s.get(), appendTo, out);
      status != CAIRO_STATUS_SUCCESS)
    return fail(error, "encoding PNG failed", status);
  return true;
}

}  // namespace tavpicture
