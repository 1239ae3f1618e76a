// A picture as a list of things to draw, built once and drawn by each back
// end: SVG in the tool, PNG and PDF in the picture library. Coordinates are
// pixels from the top left; colours are "#rrggbb".
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tavpicture {

// A coordinate and how SVG writes it: to a tenth of a pixel, or as short as
// it goes (whole numbers without a point).
struct Coord {
  double v = 0;
  bool tenth = true;
};
inline Coord tenth(double v) {
  return {v, true};
}
inline Coord exact(double v) {
  return {v, false};
}

struct Rect {
  Coord x{}, y{}, w{}, h{};
  std::string fill{}, stroke{};
  double fillOpacity = 1, strokeOpacity = 1;
  std::string title{};  // a tooltip (SVG only)
};

struct Line {
  Coord x1{}, y1{}, x2{}, y2{};
  std::string stroke{};  // empty: the group's
  double width = 0;      // 0: one pixel
  std::string dash{};    // "5 3": on and off lengths
};

// A filled and stroked outline of moves, lines and horizontal or vertical
// steps.
struct Path {
  struct Step {
    char op;  // 'M', 'L' (x, y), 'H' (x), 'V' (y)
    Coord a, b;
  };
  std::vector<Step> steps{};
  bool closed = false;
  std::string fill{}, stroke{};
  double fillOpacity = 1, strokeWidth = 1;
  bool roundJoins = false;
};

struct Circle {
  Coord cx{}, cy{};
  double r = 1;
  std::string fill{};
};

struct Text {
  enum class Anchor { Start, Middle, End };
  Coord x{}, y{};
  std::string text{};  // UTF-8; a byte that is no UTF-8 stands for that Latin-1 letter
  double size = 0;     // 0: the picture's 12 px
  bool bold = false;
  std::string fill{};  // empty: black
  Anchor anchor = Anchor::Start;
  bool anchorAfterFill = false;    // where SVG states the anchor
  bool halo = false;               // a white outline under the letters
  std::string tail{}, tailFill{};  // a run in normal weight after the text
};

// RGB pixels, three bytes each, row by row from the top.
struct Raster {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A raster stretched over a rectangle.
struct Image {
  Coord x{}, y{}, w{}, h{};
  Raster raster{};
  std::string png{};  // the raster encoded, for SVG (filled in before writing it)
};

// The things that follow, up to the matching GroupEnd, share a stroke and a
// tooltip.
struct Group {
  std::string stroke{}, title{};
};
struct GroupEnd {};

using Item = std::variant<Rect, Line, Path, Circle, Text, Image, Group, GroupEnd>;

struct Scene {
  int width = 0, height = 0;
  std::vector<Item> items;

  template <typename T>
  void add(T item) {
    items.emplace_back(std::move(item));
  }
};

}  // namespace tavpicture
