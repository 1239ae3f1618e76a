// The tavsound tool as a process: help and usage errors, batch conversion,
// parallel conversion, JSON for programs and SVG pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using tavtest::fixture;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;

using tavtest::contains;

// The names of the entries of a folder, sorted.
std::vector<std::string> listing(const std::string& dir) {
  // Folder iteration has no fixed order, so the names are sorted to let tests compare the result
  // with a literal list. The order is by byte: capitals come before the underscore and the
  // underscore before small letters, which is how the expected lists must be written. A missing
  // folder makes the iterator throw, which fails the calling test.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- A small JSON reader: enough to check the tool's output parses ----

struct Json {
  // JsonParser sets the kind for every value except null, which relies on this default. A Json
  // passed to the parser should therefore be freshly made.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  // Also carries booleans, as 1 for true and 0 for false.
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // Keyed by name, so the order of the fields in the text is lost; tests can check which fields
  // exist but not where they stand.
  std::map<std::string, Json> fields;
  // A missing key gives a null pointer, and so does any value that is not an object, since its map
  // is empty. The pointer points into this object's map and must not outlive it.
  const Json* get(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  }
};

// A recursive descent parser over one text. The reading methods start at at_ and, on success,
// leave it just past what they read; after a failure the position means nothing and the parse is
// over. An object serves for one parse, because at_ is not reset. It refers to the caller's
// string, so a temporary text lasts only when parse is called in the same expression, as the tests
// do.
class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  // The whole text as one value, or false.
  bool parse(Json& out) {
    // A valid value followed by more text is refused by the last comparison. For {"a":1}{ the
    // object ends at index 7 while the size is 8, so the result is false.
    if (!value(out)) return false;
    space();
    return at_ == s_.size();
  }

 private:
  // The cast matters: isspace has undefined behaviour for a negative char, which a byte of UTF-8
  // can be.
  void space() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Compares without looking at what follows the word. In nullx the x is left over, and the caller
  // refuses it because it expects a comma, a closing bracket or the end.
  bool literal(const char* word) {
    const std::string w(word);
    if (s_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  // Reads a quoted string and appends its characters to out, so out must come in empty. On success
  // at_ is past the closing quote.
  bool string(std::string& out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    for (++at_; at_ < s_.size(); ++at_) {
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      // A raw control character is an error, so a line break or tab that the tool forgot to escape
      // makes the parse fail. Bytes from 0x80 up pass through unchanged, which keeps UTF-8 text
      // intact.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // Moves from the backslash to the escape letter; the loop's own step then moves past that
      // letter. A text ending in a backslash fails here.
      if (++at_ >= s_.size()) return false;
      const char e = s_[at_];
      if (e == 'u') {
        // The four hex digits sit at at_ + 1 to at_ + 4, so at_ + 4 must still be a valid index.
        if (at_ + 4 >= s_.size()) return false;
        for (int k = 1; k <= 4; ++k)
          if (!std::isxdigit(static_cast<unsigned char>(s_[at_ + k]))) return false;
        out += static_cast<char>(std::stoi(s_.substr(at_ + 1, 4), nullptr, 16) & 0xFF);
        // Lands on the last hex digit, and the loop's step goes past it.
        at_ += 4;
      } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else {
        return false;
      }
    }
    // The text ran out before a closing quote.
    return false;
  }
  // Walks the number's parts by hand before converting, because stod alone would also take
  // hexadecimal, inf, nan and leading spaces, and would stop quietly at the first bad character.
  // For -1.5e3 it takes the sign, one digit, the fraction and the exponent, and gives -1500.
  bool number(double& out) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    size_t digits = 0;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, ++digits;
    if (digits == 0) return false;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      // The count starts anew for each part, so that 1. and 1e are refused even though digits came
      // before the point or the exponent letter.
      digits = 0;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, ++digits;
      if (digits == 0) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      digits = 0;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, ++digits;
      if (digits == 0) return false;
    }
    // The slice is known to be a number by now, so stod can throw only when the value is out of
    // range for a double.
    out = std::stod(s_.substr(start, at_ - start));
    return true;
  }
  // Chooses by the first character and calls itself for members and items. The depth counter
  // bounds the recursion: a value at level 64 is read, one at level 65 is refused, so runaway
  // nesting fails the test and does not exhaust the stack.
  bool value(Json& out) {
    space();
    if (at_ >= s_.size() || ++depth_ > 64) return false;
    bool ok = false;
    const char c = s_[at_];
    if (c == '{') {
      out.kind = Json::Kind::Object;
      ++at_;
      space();
      // The empty object is settled before the loop, because the loop demands a key on every turn.
      // That is also what refuses a trailing comma: in {"a": 1,} the turn after the comma finds a
      // brace where a quote must be.
      if (at_ < s_.size() && s_[at_] == '}') {
        ++at_;
        ok = true;
      }
      while (!ok) {
        space();
        std::string key;
        Json item;
        if (!string(key)) break;
        space();
        // The bounds test comes first, so s_[at_++] never reads past the end; it consumes the
        // colon in the same step. {"a" 1} fails here because the 1 stands where the colon should.
        if (at_ >= s_.size() || s_[at_++] != ':' || !value(item)) break;
        // emplace leaves an existing entry alone and reports false, which turns a key given twice
        // into a parse failure.
        if (!out.fields.emplace(key, std::move(item)).second) break;  // duplicate key
        space();
        if (at_ < s_.size() && s_[at_] == ',') {
          ++at_;
        } else {
          // With no comma, the closing brace is the one thing accepted; ok stays false for
          // anything else or at the end of the text.
          ok = at_ < s_.size() && s_[at_++] == '}';
          break;
        }
      }
    } else if (c == '[') {
      out.kind = Json::Kind::Array;
      ++at_;
      space();
      // Settled apart for the same reason as the empty object: the loop below needs an item on
      // each turn, so [1,] is refused.
      if (at_ < s_.size() && s_[at_] == ']') {
        ++at_;
        ok = true;
      }
      while (!ok) {
        Json item;
        if (!value(item)) break;
        out.items.push_back(std::move(item));
        space();
        if (at_ < s_.size() && s_[at_] == ',') {
          ++at_;
        } else {
          // In [1 2] the 2 is found where a comma or the closing bracket must stand, so ok stays
          // false.
          ok = at_ < s_.size() && s_[at_++] == ']';
          break;
        }
      }
    } else if (c == '"') {
      out.kind = Json::Kind::String;
      ok = string(out.text);
    } else if (c == 't' || c == 'f') {
      out.kind = Json::Kind::Bool;
      out.number = c == 't';
      ok = literal(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      // The kind is left at its default, which is Null.
      ok = literal("null");
    } else {
      // Everything else is tried as a number. A stray letter fails in number() because no digit is
      // found.
      out.kind = Json::Kind::Number;
      ok = number(out.number);
    }
    // Undoes the count made on entry, so siblings do not add up and depth_ measures nesting alone.
    // The early return above skips this, which does no harm since a failure ends the whole parse.
    --depth_;
    return ok;
  }

  // A reference and not a copy: the text must live as long as the parser.
  const std::string& s_;
  // Stays at or below the size of the text; literal() relies on this, since compare throws when
  // its start lies past the end.
  size_t at_ = 0;
  int depth_ = 0;
};

// ---- A minimal XML well-formedness check ----

struct XmlCheck {
  // Set to true only after the whole document has been walked, so any early return reports a
  // failure, with its reason in error.
  bool ok = false;
  std::string error;
  // The first element opened; it keeps its name after that element has been closed.
  std::string root;
  // Opening and self-closing tags are counted, closing tags are not, so <g></g> and <g/> both
  // count as one.
  std::map<std::string, int> elements;  // element name -> count
};

// Covers the ASCII names that these pictures use, not the full set of characters XML allows.
bool nameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' ||
         c == '.';
}

// Text and attribute values: no '<', and every '&' starts a known entity or
// a character reference.
bool goodText(const std::string& t, std::string& error) {
  // Each failure uses the comma operator to store the reason and return false in one statement.
  // The caller then hands back its result with that reason already in place.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '<') return error = "'<' in text", false;
    if (t[i] != '&') continue;
    // The nearest semicolon ends the reference, wherever it is. In "a & b; c" the reference reads
    // as " b", which is not known, so a bare ampersand is caught even when a semicolon follows
    // later.
    const size_t end = t.find(';', i);
    if (end == std::string::npos) return error = "unterminated reference", false;
    const std::string ref = t.substr(i + 1, end - i - 1);
    // The five entities that XML defines without a DTD; an HTML name such as nbsp is refused.
    const bool named = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
    // The size test keeps a lone # out and makes ref[1] valid below.
    bool numeric = ref.size() > 1 && ref[0] == '#';
    if (numeric) {
      const bool hex = ref[1] == 'x';
      const std::string digits = ref.substr(hex ? 2 : 1);
      // Refuses #x with nothing after it. For #xE9 the digits are E9 and the hex test applies to
      // both; for #233 they are 233 and must be decimal.
      numeric = !digits.empty();
      for (const char d : digits)
        numeric = numeric && (hex ? std::isxdigit(static_cast<unsigned char>(d))
                                  : std::isdigit(static_cast<unsigned char>(d)));
    }
    if (!named && !numeric) return error = "unknown reference &" + ref + ";", false;
    // Continues from the semicolon, which the loop's step then passes.
    i = end;
  }
  return true;
}

// Walks the document tag by tag, with at just past the last tag and a stack of the elements still
// open. It knows a subset of XML: a prolog, comments, elements, quoted attributes and references.
// Other constructs starting with <! or <?, such as a DOCTYPE, fail for want of a tag name. The
// returns with a comma store the reason and hand back check, whose ok is still false.
XmlCheck checkXml(const std::string& doc) {
  XmlCheck check;
  std::vector<std::string> open;
  size_t at = 0;
  if (doc.compare(0, 5, "<?xml") == 0) {
    at = doc.find("?>");
    if (at == std::string::npos) return check.error = "unterminated prolog", check;
    at += 2;
  }
  bool rootClosed = false;
  while (at < doc.size()) {
    const size_t lt = doc.find('<', at);
    // The stretch between the last tag and the next one, or the rest of the document when no tag
    // follows; it may be empty.
    const std::string text = doc.substr(at, lt == std::string::npos ? std::string::npos : lt - at);
    if (!goodText(text, check.error)) return check;
    // Outside the root just white space may stand, such as the line break after the prolog and the
    // one ending the file.
    if (open.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos)
      return check.error = "text outside the root", check;
    if (lt == std::string::npos) break;
    // Comments are skipped whole, so markup inside them neither counts as elements nor has to
    // balance.
    if (doc.compare(lt, 4, "<!--") == 0) {
      const size_t end = doc.find("-->", lt);
      if (end == std::string::npos) return check.error = "unterminated comment", check;
      at = end + 3;
      continue;
    }
    // Decides where the name starts: two characters after the bracket for </g>, one for <g>.
    const bool closing = lt + 1 < doc.size() && doc[lt + 1] == '/';
    size_t p = lt + (closing ? 2 : 1);
    const size_t nameStart = p;
    while (p < doc.size() && nameChar(doc[p])) ++p;
    const std::string name = doc.substr(nameStart, p - nameStart);
    if (name.empty()) return check.error = "a tag without a name", check;
    std::vector<std::string> attributes;
    // Reads attributes until > or />. The length is tested right after the spaces, so the reads of
    // doc[p] below it stay inside the document.
    for (;;) {
      while (p < doc.size() && std::isspace(static_cast<unsigned char>(doc[p]))) ++p;
      if (p >= doc.size()) return check.error = "unterminated tag <" + name, check;
      if (doc[p] == '>' || doc.compare(p, 2, "/>") == 0) break;
      if (closing) return check.error = "attributes in a closing tag", check;
      const size_t a = p;
      while (p < doc.size() && nameChar(doc[p])) ++p;
      const std::string attribute = doc.substr(a, p - a);
      // An attribute is a name, an equals sign and a quote with no spaces between them, which is
      // stricter than XML itself. a=1 fails here because no quote follows the sign.
      if (attribute.empty() || p + 1 >= doc.size() || doc[p] != '=' ||
          (doc[p + 1] != '"' && doc[p + 1] != '\''))
        return check.error = "a bad attribute in <" + name, check;
      if (std::find(attributes.begin(), attributes.end(), attribute) != attributes.end())
        return check.error = "a repeated attribute " + attribute, check;
      attributes.push_back(attribute);
      // The value ends at the same kind of quote that opened it, so the other kind may appear
      // inside.
      const char quote = doc[p + 1];
      const size_t end = doc.find(quote, p + 2);
      if (end == std::string::npos) return check.error = "unterminated attribute", check;
      if (!goodText(doc.substr(p + 2, end - p - 2), check.error)) return check;
      p = end + 1;
    }
    // The loop above stops at > or at the slash of />, so this one character tells which; the tag
    // then takes one or two characters.
    const bool empty = doc[p] == '/';
    at = p + (empty ? 2 : 1);
    if (closing) {
      // A closing tag must match the innermost open element. In <svg><path></svg> that is path, so
      // the svg tag is refused.
      if (open.empty() || open.back() != name)
        return check.error = "</" + name + "> closes nothing open", check;
      open.pop_back();
      rootClosed = open.empty();
      continue;
    }
    // Once the root has closed nothing more may open. For <a/><b/> the first element closes the
    // root at once, and b is then refused as a second one.
    if (rootClosed || (open.empty() && !check.root.empty()))
      return check.error = "a second root <" + name + ">", check;
    if (check.root.empty()) check.root = name;
    ++check.elements[name];
    // A self-closing element never goes on the stack. If the stack is empty at that point the
    // element was the root itself, and the document is complete.
    if (!empty)
      open.push_back(name);
    else
      rootClosed = open.empty();
  }
  // The text ended while elements were still open; the innermost one is named.
  if (!open.empty()) return check.error = "<" + open.back() + "> is never closed", check;
  // Reached by an empty document or one holding nothing but a prolog, comments and white space.
  if (check.root.empty()) return check.error = "no root element", check;
  check.ok = true;
  return check;
}

// ---- Help and usage ----

TEST(ToolHelp, HelpVersionAndUsageExitCodes) {
  // A null pointer for either text means that stream is not checked in that case.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* stdoutHas;  // or nullptr
    const char* stderrHas;  // or nullptr
  };
  TempDir dir;
  const std::string wav = fixture("pcm/wave_s16_stereo.wav");
  // Exit code 0 goes with help asked for, which is printed on standard output; code 2 goes with a
  // wrong command line, explained on standard error. Several of the wrong lines name a good input
  // and an output in dir, so that the check after the loop can tell whether anything was written
  // before the refusal.
  const Case cases[] = {
      {{"--help"}, 0, "usage: tavsound", nullptr},
      {{"help"}, 0, "commands:", nullptr},
      {{"help", "convert"}, 0, "--out-dir DIR", nullptr},
      {{"convert", "--help"}, 0, "--out-dir DIR", nullptr},
      {{"plot", "-h"}, 0, "usage: tavsound plot", nullptr},
      {{"plot", "--help"}, 0, "--width PX        picture width, 400 to 20000", nullptr},
      {{"convert", "--help"}, 0, "no all-or-nothing guarantee", nullptr},
      {{"info", "--help"}, 0, "usage: tavsound info", nullptr},
      {{"--version"}, 0, "tavsound 0.", nullptr},
      {{}, 2, nullptr, "usage: tavsound"},
      {{"frobnicate"}, 2, nullptr, "unknown command 'frobnicate'"},
      {{"help", "frobnicate"}, 2, nullptr, "no command 'frobnicate'"},
      {{"--bogus", "info"}, 2, nullptr, "unknown option '--bogus'"},
      {{"convert"}, 2, nullptr, "Try 'tavsound help convert'"},
      {{"convert", wav}, 2, nullptr, "needs an input and an output"},
      {{"convert", "--to", "mp3", wav, dir.file("x")},
       2,
       nullptr,
       "--to needs wav, aiff, aifc, snd, au, caf, rifx, sd2, flac or gsm"},
      {{"convert", wav, dir.file("x.mp3")}, 2, nullptr, "cannot tell the format"},
      {{"convert", "--out-dir", dir.path(), wav}, 2, nullptr, "needs --to"},
      {{"convert", "--to", "wav", "-j", "0", "--out-dir", dir.path(), wav}, 2, nullptr, "-j needs"},
      {{"convert", "--to", "wav", "--out-dir", dir.path()}, 2, nullptr, "no input files"},
      {{"convert", "--out-dir"}, 2, nullptr, "--out-dir needs a folder"},
      {{"convert", "-R", wav, dir.file("x.wav")}, 2, nullptr, "-R goes with --out-dir"},
      {{"convert", "--frob", wav, dir.file("x.wav")}, 2, nullptr, "unknown option '--frob'"},
      {{"plot", wav}, 2, nullptr, "needs -o"},
      {{"plot", "-o", dir.file("x.svg")}, 2, nullptr, "needs a sound file"},
      {{"plot", wav, "-o", dir.file("x.svg"), "--width", "9"}, 2, nullptr, "--width"},
      {{"classes", "extra"}, 2, nullptr, "takes no arguments"},
  };
  for (const Case& c : cases) {
    // The arguments joined, so a failure message shows which command line it came from.
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.err;
    if (c.stdoutHas) {
      EXPECT_TRUE(contains(run.out, c.stdoutHas)) << line << "\n" << run.out;
    }
    if (c.stderrHas) {
      EXPECT_TRUE(contains(run.err, c.stderrHas)) << line << "\n" << run.err;
    }
  }
  // The two spellings must give the same text in full, not just share the words looked for above.
  EXPECT_EQ(runTool({"help", "convert"}).out, runTool({"convert", "--help"}).out);
  EXPECT_TRUE(listing(dir.path()).empty()) << "usage errors wrote files";
}

// Every option a command's help explains is in its usage line (as its first
// spelling); convert's batch line names every one of them.
TEST(ToolHelp, UsageLinesNameEveryOption) {
  for (const char* command : {"info", "convert", "plot", "catalog", "list", "pack"}) {
    const std::string help = runTool({command, "--help"}).out;
    // The search for options starts at this heading, so lines of the usage part that begin with a
    // dash are not taken for explanations.
    const size_t optionsAt = help.find("\noptions:\n");
    ASSERT_NE(optionsAt, std::string::npos) << help;
    // The usage part runs to the first blank line.
    std::string usage = help.substr(0, help.find("\n\n"));
    // Cuts away convert's single-file line, since the batch line has to name all options by
    // itself. If the second line were gone, substr would throw and fail the test.
    if (std::string(command) == "convert")
      usage = usage.substr(usage.find("\n       tavsound convert"));
    // Counts the options found, so that a change of the help's layout cannot make the test pass
    // with nothing checked.
    size_t seen = 0;
    // An explanation starts with exactly two spaces and a dash; deeper indented continuation lines
    // do not match. The match begins at the line break, so the dash is at at + 3. For "  -j N,
    // --jobs N" the next space is at at + 5, which gives a length of 2 and the option -j.
    for (size_t at = help.find("\n  -", optionsAt); at != std::string::npos;
         at = help.find("\n  -", at + 1), ++seen) {
      // "  -j N, --jobs N    what": the first spelling ends at a space or comma.
      const std::string option = help.substr(at + 3, help.find_first_of(" ,", at + 3) - at - 3);
      // The character after the option is part of the search, so that -r is not found inside
      // --rate.
      EXPECT_TRUE(contains(usage, option + " ") || contains(usage, option + "]") ||
                  contains(usage, option + "|"))
          << command << ": " << option << " not in\n"
          << usage;
    }
    EXPECT_GT(seen, 0u) << command;
  }
}

// What convert keeps as stored and what it decodes, as its help says.
TEST(ToolHelp, ConvertKeepsWhatItsHelpSays) {
  const std::string help = runTool({"convert", "--help"}).out;
  // Turning line breaks into spaces lets a phrase that the help wraps onto a new line still be
  // found as one piece.
  std::string prose;  // the help's words, lines joined
  for (const char c : help) prose += c == '\n' ? ' ' : c;
  for (const char* said :
       {"u-law and A-law everywhere", "IMA ADPCM and MS ADPCM in WAVE",
        "IMA4 and MACE in AIFC and snd", "decoded to 16-bit PCM", "float to 32-bit PCM"})
    EXPECT_TRUE(contains(prose, said)) << said << " not in\n" << help;
  struct Case {
    const char* option;  // or ""
    const char* input;
    const char* out;
    const char* encoding;  // as info shows the output's
    int bits;
  };
  // Several inputs appear twice with different targets, to show both sides of the rule: MS ADPCM
  // stays as it is in WAVE but becomes 16-bit PCM in AIFF, and IMA ADPCM stays in WAVE but not in
  // snd. The last two rows force decoding with --pcm, float giving 32 bits and MACE 16.
  const Case cases[] = {
      {"", "codecs/sndfile_ulaw_mono.aifc", "o.wav", "\xC2\xB5-law", 16},
      {"", "codecs/ffmpeg_alaw_stereo.wav", "o.snd", "A-law", 16},
      {"", "codecs/ffmpeg_msadpcm_stereo.wav", "o.wav", "MS ADPCM", 16},
      {"", "codecs/ffmpeg_msadpcm_stereo.wav", "o.aiff", "PCM 16-bit", 16},
      {"", "ima/sox_mono22050.wav", "o.wav", "IMA ADPCM", 16},
      {"", "ima/sox_mono22050.wav", "o.snd", "PCM 16-bit", 16},
      {"", "ima/ffmpeg_mono22050.aifc", "o.snd", "IMA4", 16},
      {"", "codecs/mace3_mono.aifc", "o.snd", "MACE 3:1", 16},
      {"", "codecs/mace6_mono.aifc", "o.wav", "PCM 16-bit", 16},
      {"", "codecs/ffmpeg_fl32_stereo.aifc", "o.wav", "IEEE float", 32},
      {"", "codecs/ffmpeg_float64_stereo.wav", "o.aiff", "IEEE float", 32},
      {"--pcm", "codecs/ffmpeg_fl32_stereo.aifc", "o.aiff", "PCM 32-bit", 32},
      {"--pcm", "codecs/mace3_mono.aifc", "o.aiff", "PCM 16-bit", 16},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", fixture(c.input), dir.file(c.out)};
    // The option goes right after the command name. Most rows have none, and an empty argument
    // must not be passed in its place.
    if (*c.option) args.insert(args.begin() + 1, c.option);
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << c.input << " -> " << c.out << "\n" << run.err;
    const ToolRun info = runTool({"info", dir.file(c.out)});
    // The label in front and the line break behind make this a comparison of the whole value, so
    // IMA4 cannot pass as the start of something longer.
    EXPECT_TRUE(contains(info.out, std::string("Encoding        : ") + c.encoding + "\n"))
        << c.input << " -> " << c.out << "\n"
        << info.out;
    EXPECT_TRUE(contains(info.out, "Bits per sample : " + std::to_string(c.bits) + "\n"))
        << c.input << " -> " << c.out << "\n"
        << info.out;
  }
}

// ---- convert ----

TEST(ToolConvert, FailureNamesFileStepAndCodeAndLeavesNothing) {
  TempDir dir;
  const ToolRun broken = runTool({"convert", fixture("bad/zero_channels.wav"), dir.file("x.aiff")});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_TRUE(contains(broken.err, "zero_channels.wav: reading the header failed: kResultFailed ("))
      << broken.err;
  const ToolRun foreign = runTool({"convert", fixture("bad/not_sound.txt"), dir.file("y.wav")});
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_TRUE(
      contains(foreign.err, "not_sound.txt: reading the header failed: kResultSourceRefused"))
      << foreign.err;
  // Both failed runs named an output in this folder. An empty listing rules out a half-written
  // result as well as a temporary file under another name.
  EXPECT_TRUE(listing(dir.path()).empty()) << "a failed conversion left a file";

  // A good file is not replaced by a failed conversion into it.
  const std::string kept = dir.file("kept.wav");
  // Three bytes that are no sound at all, so any rewriting of the file would show.
  tavtest::writeFile(kept, {1, 2, 3});
  EXPECT_EQ(runTool({"convert", fixture("bad/zero_channels.wav"), kept}).exitCode, 1);
  EXPECT_EQ(readFile(kept), (std::vector<uint8_t>{1, 2, 3}));
  // The earlier target names must still be absent, and nothing may be left next to the kept file.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"kept.wav"});
}

// Puts the broken file second of four, so the files after it show that the batch goes on. One
// failure makes the exit code 1 even though three outputs were written.
TEST(ToolConvert, BatchConvertsTheGoodReportsTheBad) {
  TempDir dir;
  const std::string out = dir.file("out");  // made by the tool
  const ToolRun run =
      runTool({"convert", "--to", "aiff", "--out-dir", out, fixture("pcm/wave_s16_stereo.wav"),
               fixture("bad/zero_channels.wav"), fixture("snd/standard_8bit_mono.snd"),
               fixture("ima/sox_mono22050.wav")});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(listing(out), (std::vector<std::string>{"sox_mono22050.aiff", "standard_8bit_mono.aiff",
                                                    "wave_s16_stereo.aiff"}));
  EXPECT_TRUE(contains(run.err, "zero_channels.wav: reading the header failed: kResultFailed ("))
      << run.err;
  // The failure is told twice: with its step and code number when it happens, and again in this
  // closing summary, which gives the full path but no number.
  EXPECT_TRUE(contains(run.err, "1 of 4 files failed:\n  " + fixture("bad/zero_channels.wav") +
                                    ": reading the header: kResultFailed\n"))
      << run.err;

  // Each output is what the single-file form writes.
  const std::string single = dir.file("single.aiff");
  ASSERT_EQ(runTool({"convert", fixture("ima/sox_mono22050.wav"), single}).exitCode, 0);
  // Ties the batch form to the single-file form byte for byte, so the two cannot drift apart in
  // what they write.
  EXPECT_EQ(readFile(single), readFile(out + "/sox_mono22050.aiff"));

  // All good: exit 0, only the warning for what snd cannot hold when stderr is
  // not a terminal.
  const ToolRun good =
      runTool({"convert", "--to", "snd", "--out-dir", out, fixture("aiff/markers_loop.aiff")});
  // This run goes into a folder that already exists and holds files, while the first run had to
  // make it.
  EXPECT_EQ(good.exitCode, 0) << good.err;
  // Compared whole and not searched, so any progress output or extra line on standard error fails
  // the test.
  EXPECT_EQ(good.err, "tavsound: convert: " + out +
                          "/markers_loop.snd: warning: snd cannot hold 1 marker of the input; "
                          "dropped\n");
  EXPECT_TRUE(fs::exists(out + "/markers_loop.snd"));
}

// A conversion maps only the libraries it uses: the dynamic loader's own
// account (LD_DEBUG=files) of every object it opens, for conversions that
// need none of the optional ones and for one that needs each.
TEST(ToolConvert, LoadsOnlyTheLibrariesItUses) {
  // Beginnings of library file names, without versions; they are put into a pattern below.
  const std::vector<std::string> optional = {"libFLAC", "libgsm", "libsoxr", "libcairo",
                                             "libfftw3"};
  struct Case {
    std::vector<std::string> args;
    std::string loads;  // the one optional library that must load, or none
  };
  TempDir dir;
  // In every row the input and the output are the last two arguments, which the trace line below
  // relies on to name the input.
  const std::vector<Case> cases = {
      {{fixture("pcm/wave_s16_stereo.wav"), dir.file("a.aiff")}, ""},
      {{"--pcm", fixture("ima/sox_mono22050.wav"), dir.file("b.wav")}, ""},
      {{"-e", "u-law", fixture("pcm/wave_s16_stereo.wav"), dir.file("c.wav")}, ""},
      {{fixture("codecs/sox_gsm_mono.wav"), dir.file("d.aiff")}, "libgsm"},
      {{"--rate", "11025", fixture("pcm/wave_s16_stereo.wav"), dir.file("e.wav")}, "libsoxr"},
  };
  // Set in the test's own environment for the tool to inherit. The loader then writes its account
  // to standard error, so run.err holds it along with the tool's messages.
  ASSERT_EQ(setenv("LD_DEBUG", "files", 1), 0);
  // All runs are made before any result is checked. An ASSERT leaves the test at once, and with
  // the variable still set the later tests would get loader output in their standard error.
  std::vector<ToolRun> runs;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(runTool(args));
  }
  unsetenv("LD_DEBUG");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].args[cases[i].args.size() - 2]);
    ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
    // Without this, a loader that printed nothing would make every library look unloaded, and the
    // rows that expect none would pass without proof.
    ASSERT_TRUE(contains(runs[i].err, "file=")) << "the loader reported nothing";
    for (const std::string& library : optional) {
      // The part between file= and the library name may not contain a space, so the match stays
      // inside one file name, with or without a folder in front.
      const bool loaded = std::regex_search(runs[i].err, std::regex("file=[^ ]*" + library));
      // Checks both directions: the library the row names must load, and the other four must not.
      EXPECT_EQ(loaded, library == cases[i].loads) << library;
    }
  }
}

// Runs one batch twice, with one job and with four, into separate folders, and compares exit
// codes, messages, names and bytes. The one-job run serves as the reference.
TEST(ToolConvert, ParallelGivesTheSameBytes) {
  std::vector<std::string> inputs;
  for (const char* dir : {"pcm", "ima", "aiff", "snd"}) {
    for (const auto& e : fs::directory_iterator(fixture(dir))) {
      const std::string ext = e.path().extension().string();
      if (ext == ".wav" || ext == ".aiff" || ext == ".aifc" || ext == ".snd")
        inputs.push_back(e.path().string());
    }
  }
  // Sorting first makes the choice below repeatable: whichever order the folders are listed in,
  // the same path wins for each stem.
  std::sort(inputs.begin(), inputs.end());
  // One input per name, so no two clash in the output folder.
  std::map<std::string, std::string> byStem;
  // emplace does not replace an entry, so the first path in sorted order is kept for a stem and
  // later ones are dropped.
  for (const std::string& in : inputs) byStem.emplace(fs::path(in).stem().string(), in);
  inputs.clear();
  for (const auto& [stem, in] : byStem) inputs.push_back(in);
  // Guards against a wrong or emptied fixture folder, which would leave the test with little to
  // run in parallel.
  ASSERT_GE(inputs.size(), 20u);
  for (const char* target : {"wav", "aiff"}) {
    TempDir one, four;
    std::vector<std::string> args = {"convert", "--to", target, "-j"};
    std::vector<std::string> serial = args, parallel = args;
    serial.insert(serial.end(), {"1", "--out-dir", one.path()});
    parallel.insert(parallel.end(), {"4", "--out-dir", four.path()});
    serial.insert(serial.end(), inputs.begin(), inputs.end());
    parallel.insert(parallel.end(), inputs.begin(), inputs.end());
    const ToolRun a = runTool(serial);
    const ToolRun b = runTool(parallel);
    // Some fixtures are broken on purpose; both runs must agree on which.
    EXPECT_EQ(a.exitCode, b.exitCode) << a.err << "\n" << b.err;
    // The same messages, in any order (failures are told as they happen).
    auto messages = [](std::string err, const std::string& dir) {
      // The two runs differ in their folder, so its path is replaced by one fixed word before
      // comparing. The loop ends because the replacement does not contain the path.
      for (size_t at; (at = err.find(dir)) != std::string::npos;)
        err.replace(at, dir.size(), "DIR");
      std::vector<std::string> lines;
      // Takes lines that end in a line break; text after the last one is not kept.
      for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(err.substr(at, end - at));
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    EXPECT_EQ(messages(a.err, one.path()), messages(b.err, four.path()));
    const std::vector<std::string> names = listing(one.path());
    // Allows for up to four broken inputs. Without a lower bound, two runs that both wrote nothing
    // would count as equal.
    EXPECT_GE(names.size(), inputs.size() - 4) << a.err;
    EXPECT_EQ(names, listing(four.path()));
    for (const std::string& name : names)
      EXPECT_EQ(readFile(one.file(name)), readFile(four.file(name))) << target << ": " << name;
  }
}

// Uses inputs whose names or paths could lead outside the output folder, then checks both the
// folder and its parent for what was written.
TEST(ToolConvert, BatchNamesNeverEscapeTheFolder) {
  TempDir dir;
  const std::string src = dir.file("src");
  const std::string out = dir.file("out");
  fs::create_directories(src);
  fs::create_directories(out);
  const std::vector<uint8_t> wav = readFile(fixture("pcm/wave_u8_mono.wav"));
  // A file name starting with two dots; its output is expected under the plain name _.wav.aiff.
  tavtest::writeFile(src + "/..wav", wav);
  tavtest::writeFile(src + "/plain.wav", wav);
  // An output name already taken by a link to a file outside the folder:
  // the conversion replaces the link, never writes through it.
  const std::string outside = dir.file("outside.aiff");
  tavtest::writeFile(outside, {9, 9, 9});
  fs::create_symlink(outside, out + "/linked.aiff");
  tavtest::writeFile(src + "/linked.wav", wav);

  // The first path goes up and down again through .. and must come out simply as plain.aiff. The
  // dash stands for standard input, which offers no name to build an output from and is the one
  // failure of the four.
  const ToolRun run =
      runTool({"convert", "--to", "aiff", "--out-dir", out, src + "/../src/plain.wav",
               src + "/..wav", "-", src + "/linked.wav"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(listing(out), (std::vector<std::string>{"_.wav.aiff", "linked.aiff", "plain.aiff"}))
      << run.err;
  // Together with the unchanged bytes of the outside file below, this shows that the link itself
  // was replaced by a regular file.
  EXPECT_FALSE(fs::is_symlink(out + "/linked.aiff"));
  EXPECT_EQ(readFile(outside), (std::vector<uint8_t>{9, 9, 9}));
  // The parent folder holds just what the test put there, so no output landed a level too high.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"out", "outside.aiff", "src"}));
  EXPECT_TRUE(contains(run.err, "standard input has no file name")) << run.err;
  EXPECT_TRUE(contains(run.err, "1 of 4 files failed")) << run.err;
}

// ---- list ----

// The table's columns line up by what a terminal shows: "µ-law" is five
// columns wide though six bytes long.
TEST(ToolList, ColumnsAlignByCharacters) {
  TempDir dir;
  // Short names, so that no value outgrows its column.
  for (const auto& [name, from] : {std::pair{"u.snd", "codecs/snd_ulaw_mono_fixed.snd"},
                                   std::pair{"p.snd", "snd/extended_16bit_stereo.snd"},
                                   std::pair{"a.snd", "codecs/snd_alaw_stereo_fixed.snd"}})
    tavtest::writeFile(dir.file(name), readFile(fixture(from)));
  // Packs the three sounds into one resource file, so that list prints one table with a row for
  // each.
  ASSERT_EQ(runTool({"pack", "-o", dir.file("Mixed.rsrc"), dir.file("u.snd"), dir.file("p.snd"),
                     dir.file("a.snd")})
                .exitCode,
            0);
  const ToolRun run = runTool({"list", dir.file("Mixed.rsrc")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The non-ASCII row has to be present, or the alignment checks below would prove nothing.
  ASSERT_TRUE(contains(run.out, "\xC2\xB5-law")) << run.out;
  // The column of " Hz" in each row, counted in code points.
  std::vector<size_t> columns;
  // Table rows are the lines indented by two spaces. The match begins at the preceding line break,
  // hence at + 1 for the start of the row.
  for (size_t at = run.out.find("\n  "); at != std::string::npos;
       at = run.out.find("\n  ", at + 1)) {
    const std::string row = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    const std::string before = row.substr(0, row.find(" Hz"));
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 is one per character.
    // The sign before -law is C2 B5: C2 counts and B5 does not, so six bytes give five columns.
    columns.push_back(static_cast<size_t>(std::count_if(before.begin(), before.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    })));
  }
  ASSERT_EQ(columns.size(), 3u) << run.out;
  EXPECT_EQ(columns[0], columns[1]) << run.out;
  EXPECT_EQ(columns[0], columns[2]) << run.out;
}

// ---- info --json ----

TEST(ToolInfo, JsonParsesWithStableFields) {
  const ToolRun one = runTool({"info", "--json", fixture("tool/labels_loop.aiff")});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // An array even for one file.
  Json oneList;
  ASSERT_TRUE(JsonParser(one.out).parse(oneList)) << one.out;
  ASSERT_EQ(oneList.kind, Json::Kind::Array);
  ASSERT_EQ(oneList.items.size(), 1u);
  const Json& single = oneList.items[0];
  ASSERT_EQ(single.kind, Json::Kind::Object);
  // Looks for the keys alone. A field whose value is null still counts as present, since get
  // returns a pointer to it.
  for (const char* field :
       {"file", "container", "encoding", "sample_rate", "channels", "bits_per_sample", "frames",
        "duration_seconds", "data_offset", "data_size", "block_align", "loop", "markers"})
    EXPECT_NE(single.get(field), nullptr) << field << " in " << one.out;
  ASSERT_NE(single.get("markers"), nullptr);
  // Every marker, the loop's among them; the loop names its markers.
  ASSERT_EQ(single.get("markers")->items.size(), 4u) << one.out;
  const Json* label = single.get("markers")->items[0].get("label");
  ASSERT_NE(label, nullptr);
  // The label holds quotes, angle brackets and an ampersand, so it checks the tool's escaping and
  // the parser's unescaping together.
  EXPECT_EQ(label->text, "a <b> & \"c\"");
  const Json* loop = single.get("loop");
  ASSERT_NE(loop, nullptr);
  // The first pair spells out its type so that the braced list has one; the others convert to it.
  // Comparing doubles for equality is exact here, as all the values are small whole numbers.
  for (const auto& [field, value] : {std::pair<const char*, double>{"start_frame", 400},
                                     {"end_frame", 1200},
                                     {"start_marker", 2},
                                     {"end_marker", 3}}) {
    ASSERT_NE(loop->get(field), nullptr) << field << " in " << one.out;
    EXPECT_EQ(loop->get(field)->number, value) << field;
  }
  ASSERT_NE(loop->get("mode"), nullptr) << one.out;
  EXPECT_EQ(loop->get("mode")->text, "forward");
  EXPECT_NE(single.get("release_loop"), nullptr) << one.out;
  // The second marker has the id 2 that the loop gives as its start_marker, so the loop's
  // references can be looked up in the list.
  EXPECT_EQ(single.get("markers")->items[1].get("id")->number, 2);

  // The broken file stands in the middle. It must keep its place in the array as an object with an
  // error, so that item n still belongs to argument n, and the output must remain valid JSON
  // although the exit code is 1.
  const ToolRun several =
      runTool({"info", "--json", fixture("ima/sox_stereo44100.wav"),
               fixture("bad/zero_channels.wav"), fixture("snd/compressed_ima4_stereo.snd")});
  EXPECT_EQ(several.exitCode, 1);
  Json list;
  ASSERT_TRUE(JsonParser(several.out).parse(list)) << several.out;
  ASSERT_EQ(list.kind, Json::Kind::Array);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].get("encoding")->text, "IMA ADPCM");
  EXPECT_EQ(list.items[0].get("channels")->number, 2);
  ASSERT_NE(list.items[1].get("error"), nullptr) << several.out;
  EXPECT_EQ(list.items[1].get("error")->get("code")->text, "kResultFailed");
  EXPECT_EQ(list.items[2].get("encoding")->text, "IMA4");
}

// info's single fields print what soxi prints (the oracle: soxi from sox)
// where the values are of one kind: whole files sox reads in full. Where
// they differ by design: frames and duration count what the file holds (the
// "fact" chunk's frames of ADPCM, a cut file's frames), not whole blocks or
// the header's claim; a rate with a fraction has three decimals.
TEST(ToolInfo, SingleFieldsAsSoxiPrintsThem) {
  const char* const flags[] = {"-r", "-c", "-s", "-D", "-b", "-e", "-t"};
  const char* const sameAsSoxi[] = {
      "pcm/wave_u8_mono.wav",
      "pcm/aiff_s8_mono.aiff",
      "pcm/wave_s24_stereo.wav",
      "pcm/aiff_s32_mono.aiff",
      "pcm/wave_ext_s24_stereo.wav",
      "aiff/twos_s16_stereo.aifc",
      "codecs/ffmpeg_sowt_stereo.aifc",
      "codecs/ffmpeg_alaw_stereo.wav",
      "codecs/ffmpeg_float64_stereo.wav",
      "codecs/ffmpeg_fl32_stereo.aifc",
  };
  for (const char* file : sameAsSoxi) {
    for (const char* flag : flags) {
      const ToolRun soxi = tavtest::runProgram("/usr/bin/soxi", {flag, fixture(file)});
      // Must hold before comparing: if soxi were absent or refused the file, there would be no
      // reference to compare with.
      ASSERT_EQ(soxi.exitCode, 0) << "soxi " << flag << " " << file << ": " << soxi.err;
      const ToolRun ours = runTool({"info", flag, fixture(file)});
      EXPECT_EQ(ours.exitCode, 0) << ours.err;
      // Compares whole outputs, line break included.
      EXPECT_EQ(ours.out, soxi.out) << "info " << flag << " " << file;
    }
  }
  // Encodings whose blocks outlast the sound: soxi agrees on all but the length.
  for (const char* file : {"ima/sox_six11025.wav", "codecs/sndfile_msadpcm_stereo.wav"})
    for (const char* flag : {"-r", "-c", "-b", "-e", "-t"})
      EXPECT_EQ(runTool({"info", flag, fixture(file)}).out,
                tavtest::runProgram("/usr/bin/soxi", {flag, fixture(file)}).out)
          << flag << " " << file;

  // One line per sound, in order: files, each snd resource of a resource
  // file; a file that cannot be read gives no line, its reason on stderr.
  TempDir dir;
  // Makes a resource file with two sounds of one and six channels, so the order of the lines
  // printed for it can be told from the values.
  ASSERT_EQ(runTool({"pack", "-o", dir.file("Two.rsrc"), fixture("snd/standard_8bit_mono.snd"),
                     fixture("ima/sox_six11025.wav")})
                .exitCode,
            0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  // The lengths can be worked out: 1103 frames at 11025 a second last 0.100045 seconds. In the -t
  // row the middle file is broken, so three files give two lines and exit code 1. The last two
  // rows ask for two kinds of output at once, which is a usage error with nothing on standard
  // output.
  const Case cases[] = {
      {{"-r", fixture("rates/aiff22k_8bit.aiff"), fixture("pcm/wave_s16_stereo.wav")},
       0,
       "22254.545\n8000\n"},
      {{"-s", fixture("ima/sox_six11025.wav"), fixture("codecs/sndfile_msadpcm_stereo.wav")},
       0,
       "1103\n1103\n"},
      {{"-D", fixture("ima/sox_six11025.wav")}, 0, "0.100045\n"},
      {{"-c", dir.file("Two.rsrc")}, 0, "1\n6\n"},
      {{"-e", dir.file("Two.rsrc"), fixture("ima/ffmpeg_mono22050.aifc")},
       0,
       "Unsigned Integer PCM\nSigned Integer PCM\nIMA ADPCM\n"},
      {{"-t", fixture("snd/standard_8bit_mono.snd"), fixture("bad/zero_channels.wav"),
        fixture("pcm/wave_s16_stereo.wav")},
       1,
       "snd\nwav\n"},
      {{"-b", fixture("codecs/mace3_mono.aifc"), fixture("snd/compressed_ima4_stereo.snd")},
       0,
       "0\n4\n"},
      {{"-r", "-c", fixture("pcm/wave_s16_stereo.wav")}, 2, ""},
      {{"--json", "-c", fixture("pcm/wave_s16_stereo.wav")}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "info");
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

// Frames are unsigned 32-bit counts: a marker past 2^31 prints as such, in the
// block and in JSON (it printed negative).
TEST(ToolInfo, FramesPast2GiBPrintUnsigned) {
  std::vector<uint8_t> aiff = readFile(fixture("tool/labels_loop.aiff"));
  // Starts after the 12 bytes of the FORM header: id, size and form type. It then moves on byte by
  // byte until the MARK id is found.
  size_t mark = 12;
  while (mark + 8 <= aiff.size() &&
         std::string(aiff.begin() + mark, aiff.begin() + mark + 4) != "MARK")
    ++mark;
  // Fails when the chunk was not found, as mark then stands too near the end, and it makes sure
  // that the four bytes written below lie inside the file.
  ASSERT_LT(mark + 16, aiff.size());
  // AIFF is big-endian, so these bytes are 0xFF000064. Read as a signed number that would be
  // -16777116.
  const uint8_t position[4] = {0xFF, 0x00, 0x00, 0x64};  // first marker at 4278190180
  // The chunk's id and size take 8 bytes, the marker count 2 and the first marker's id 2, so its
  // position starts 12 bytes after the start of the chunk.
  std::copy(position, position + 4, aiff.begin() + mark + 8 + 4);
  TempDir dir;
  const std::string path = dir.file("far.aiff");
  tavtest::writeFile(path, aiff);
  const ToolRun block = runTool({"info", path});
  ASSERT_EQ(block.exitCode, 0) << block.err;
  EXPECT_NE(block.out.find("frame 4278190180"), std::string::npos) << block.out;
  const ToolRun json = runTool({"info", "--json", path});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  Json list;
  ASSERT_TRUE(JsonParser(json.out).parse(list)) << json.out;
  ASSERT_EQ(list.items.size(), 1u);
  const Json* markers = list.items[0].get("markers");
  ASSERT_NE(markers, nullptr);
  ASSERT_FALSE(markers->items.empty());
  // A double holds whole numbers exactly up to 2^53, so equality is a fair test for any 32-bit
  // frame count.
  EXPECT_EQ(markers->items[0].get("frame")->number, 4278190180.0) << json.out;
}

// AIFF marker ids are positive 16-bit numbers: a sound with more markers than
// that is refused as too large for AIFF, and converts to WAVE whole.
TEST(ToolConvert, MoreMarkersThanAiffHoldsIsTooLarge) {
  // One more than 32767, the largest positive signed 16-bit number.
  const uint32_t n = 32768;
  std::vector<uint8_t> cue, wav;
  // Writes the lowest byte first, as WAVE wants it: 0x61746164 comes out as the bytes 64 61 74 61,
  // which spell data.
  auto le32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Writes id, size and body. RIFF wants a padding byte after a body of odd length; none is
  // written, which is right as long as the bodies are even, as the three here are: 16, 4 + 24 *
  // 32768 and 65536 bytes.
  auto chunk = [&](const char* id, const std::vector<uint8_t>& body) {
    wav.insert(wav.end(), id, id + 4);
    le32(wav, static_cast<uint32_t>(body.size()));
    wav.insert(wav.end(), body.begin(), body.end());
  };
  le32(cue, n);
  for (uint32_t i = 0; i < n; ++i) {
    // One cue point is six 32-bit fields: its id counting from 1, its play position, the chunk it
    // refers to, two zeros and its sample offset.
    for (uint32_t v : {i + 1, i, 0x61746164u /* "data" */, 0u, 0u, i}) le32(cue, v);
  }
  // PCM, one channel, 8000 frames a second (0x1F40), 16000 bytes a second (0x3E80), 2 bytes a
  // frame and 16 bits.
  const std::vector<uint8_t> fmt = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  // The size field is zero for now, since it is not known until the chunks are in; it is filled in
  // below with the file's length less the first 8 bytes.
  wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  chunk("fmt ", fmt);
  chunk("cue ", cue);
  // Two bytes a frame give 32768 frames, so the last cue point, at frame 32767, still lies inside
  // the sound.
  chunk("data", std::vector<uint8_t>(2 * n, 0));
  const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  TempDir dir;
  tavtest::writeFile(dir.file("many.wav"), wav);
  const ToolRun aiff = runTool({"convert", dir.file("many.wav"), dir.file("many.aiff")});
  EXPECT_EQ(aiff.exitCode, 1);
  EXPECT_NE(aiff.err.find("kResultTooLarge"), std::string::npos) << aiff.err;
  EXPECT_NE(aiff.err.find("32767 AIFF markers"), std::string::npos) << aiff.err;
  EXPECT_NE(aiff.err.find("many.aiff: writing failed"), std::string::npos) << aiff.err;
  // The refusal must not leave a partial AIFF file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("many.aiff")));
  // The same input going into WAVE shows that the refusal above came from AIFF's limit and not
  // from a fault in the built file.
  const ToolRun wave = runTool({"convert", dir.file("many.wav"), dir.file("copy.wav")});
  EXPECT_EQ(wave.exitCode, 0) << wave.err;
}

// ---- plot ----

TEST(ToolPlot, SvgIsWellFormedWithOnePathPerChannel) {
  TempDir dir;
  struct Case {
    std::string file;
    int channels;
  };
  const Case cases[] = {
      {fixture("tool/labels_loop.aiff"), 2},    {fixture("pcm/wave_u8_mono.wav"), 1},
      {fixture("ima/sox_stereo44100.wav"), 2},  {fixture("snd/compressed_ima4_stereo.snd"), 2},
      {fixture("pcm/aiff_s24_stereo.aiff"), 2}, {fixture("pcm/wave_s32_mono.wav"), 1},
  };
  for (const Case& c : cases) {
    // The source's extension stays in the picture's name, giving labels_loop.aiff.svg, which is
    // read again after the loop.
    const std::string svg = dir.file(fs::path(c.file).filename().string() + ".svg");
    const ToolRun run = runTool({"plot", c.file, "-o", svg});
    ASSERT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
    const std::vector<uint8_t> bytes = readFile(svg);
    const std::string doc(bytes.begin(), bytes.end());
    // Not const, because operator[] on the map adds a zero entry for a missing name; a picture
    // without any path thus compares as 0.
    XmlCheck xml = checkXml(doc);
    EXPECT_TRUE(xml.ok) << c.file << ": " << xml.error;
    EXPECT_EQ(xml.root, "svg") << c.file;
    EXPECT_EQ(xml.elements["path"], c.channels) << c.file;
    EXPECT_TRUE(contains(doc, fs::path(c.file).filename().string())) << "title of " << c.file;
    EXPECT_TRUE(contains(doc, "time (s)")) << c.file;
  }

  // Markers are labelled lines with their labels escaped; the loop a span.
  const std::vector<uint8_t> bytes = readFile(dir.file("labels_loop.aiff.svg"));
  const std::string doc(bytes.begin(), bytes.end());
  // The quotes are escaped too, and the brackets around the label show that it is the whole
  // content of its text element.
  EXPECT_TRUE(contains(doc, ">a &lt;b&gt; &amp; &quot;c&quot;</text>")) << doc;
  EXPECT_TRUE(contains(doc, ">caf\xC3\xA9</text>"));  // a Mac Roman name, as UTF-8
  EXPECT_TRUE(contains(doc, "sustain loop, frames 400 to 1200"));
  EXPECT_GT(checkXml(doc).elements["line"], 0);
}

// The d attributes of a picture's paths.
std::vector<std::string> envelopes(const std::string& svgPath) {
  const std::vector<uint8_t> bytes = readFile(svgPath);
  const std::string doc(bytes.begin(), bytes.end());
  std::vector<std::string> paths;
  // The space before d keeps attributes that merely end in that letter, such as id, from matching.
  // The value begins four characters after the match and runs to the next quote.
  for (size_t at = 0; (at = doc.find("<path", at)) != std::string::npos; ++at) {
    const size_t d = doc.find(" d=\"", at);
    if (d == std::string::npos) break;
    paths.push_back(doc.substr(d + 4, doc.find('"', d + 4) - d - 4));
  }
  return paths;
}

// Converts each source to PCM in another container, plots both files and expects the same path
// data, character for character. A wrong sign or byte order in either reader would change the
// drawn curve.
TEST(ToolPlot, SameSamplesDrawTheSameInEveryContainer) {
  TempDir dir;
  struct Case {
    const char* source;
    const char* target;  // converted with --pcm; the picture must not change
  };
  const Case cases[] = {
      {"pcm/aiff_s8_mono.aiff", "a.wav"},      // 8-bit signed and unsigned
      {"pcm/wave_u8_mono.wav", "b.snd"},       // 8-bit unsigned and signed
      {"pcm/aiff_s24_stereo.aiff", "c.wav"},   // 24-bit big- and little-endian
      {"pcm/wave_s32_mono.wav", "d.aiff"},     // 32-bit
      {"ima/sox_stereo44100.wav", "e.wav"},    // IMA ADPCM and its decoded samples
      {"ima/ffmpeg_mono22050.aifc", "f.snd"},  // IMA4 and its decoded samples
  };
  for (const Case& c : cases) {
    const std::string converted = dir.file(c.target);
    ASSERT_EQ(runTool({"convert", "--pcm", fixture(c.source), converted}).exitCode, 0) << c.source;
    ASSERT_EQ(runTool({"plot", fixture(c.source), "-o", dir.file("source.svg")}).exitCode, 0);
    ASSERT_EQ(runTool({"plot", converted, "-o", dir.file("converted.svg")}).exitCode, 0);
    const std::vector<std::string> a = envelopes(dir.file("source.svg"));
    // Two pictures without any path would compare as equal, so an empty list must fail first.
    EXPECT_FALSE(a.empty()) << c.source;
    EXPECT_EQ(a, envelopes(dir.file("converted.svg"))) << c.source << " and " << c.target;
  }
}

// The numbers of a path's d attribute.
std::vector<double> coordinates(const std::string& d) {
  // Takes the numbers in order and skips everything else, path letters and commas included:
  // M1.5,-2L3 4 gives 1.5, -2, 3 and 4.
  std::vector<double> out;
  for (size_t at = 0; at < d.size();) {
    if (std::isdigit(static_cast<unsigned char>(d[at])) || d[at] == '-' || d[at] == '.') {
      // stod reports how many characters it used, so the scan resumes right after the number.
      size_t used = 0;
      out.push_back(std::stod(d.substr(at), &used));
      at += used;
    } else {
      ++at;
    }
  }
  return out;
}

// The same sine at 8, 16, 24 and 32 bits draws the same envelope, within
// what 8 bits can tell apart.
TEST(ToolPlot, EveryBitDepthScalesAlike) {
  TempDir dir;
  // One group is mono and the other stereo, because files are compared channel by channel. The
  // first file of a group is the reference for the rest.
  const std::vector<std::vector<const char*>> groups = {
      {"pcm/wave_s32_mono.wav", "pcm/wave_u8_mono.wav", "pcm/aiff_s8_mono.aiff",
       "pcm/aiff_s32_mono.aiff"},
      {"pcm/wave_s16_stereo.wav", "pcm/wave_s24_stereo.wav", "pcm/aiff_s24_stereo.aiff",
       "pcm/aiff_s16_stereo.aiff", "pcm/wave_ext_s24_stereo.wav"},
  };
  for (const auto& group : groups) {
    std::vector<std::vector<std::string>> pictures;
    for (const char* file : group) {
      ASSERT_EQ(runTool({"plot", fixture(file), "-o", dir.file("p.svg")}).exitCode, 0) << file;
      pictures.push_back(envelopes(dir.file("p.svg")));
    }
    for (size_t n = 1; n < group.size(); ++n) {
      ASSERT_EQ(pictures[n].size(), pictures[0].size()) << group[n];
      for (size_t c = 0; c < pictures[0].size(); ++c) {
        const std::vector<double> want = coordinates(pictures[0][c]);
        const std::vector<double> got = coordinates(pictures[n][c]);
        // The numbers are compared by position, so both paths need the same count, or the loop
        // below would read past the end.
        ASSERT_EQ(got.size(), want.size()) << group[n];
        double worst = 0;
        for (size_t k = 0; k < want.size(); ++k)
          worst = std::max(worst, std::abs(got[k] - want[k]));
        // The limit applies to the largest single difference in any coordinate, in units of the
        // picture, so one bad point is enough to fail.
        EXPECT_LT(worst, 3.0) << group[n] << " channel " << c + 1 << " against " << group[0];
      }
    }
  }
}

// A source that cannot be read must leave no picture, not even an empty one, and the message names
// the step and the code as convert's does.
TEST(ToolPlot, FailureWritesNothing) {
  TempDir dir;
  const ToolRun run = runTool({"plot", fixture("bad/zero_channels.wav"), "-o", dir.file("x.svg")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "zero_channels.wav: reading the header failed: kResultFailed"))
      << run.err;
  EXPECT_TRUE(listing(dir.path()).empty());
}

// The SVG back end writes the pictures the tool drew before it had others,
// byte for byte: lanes, loop, markers and labels; a stem; no samples.
TEST(ToolPlot, SvgIsAsBefore) {
  TempDir dir;
  // Each output takes the name of the reference picture it is compared with.
  const std::pair<const char*, const char*> cases[] = {
      {"tool/labels_loop.aiff", "labels_loop.svg"},
      {"tool/one_frame.aiff", "one_frame.svg"},
      {"fuzz/aifc_ima4_ssnd_offset_past_end.aifc", "no_samples.svg"},
  };
  for (const auto& [in, picture] : cases) {
    // The size is given outright, so the comparison does not hang on the default size.
    const ToolRun run = runTool(
        {"plot", fixture(in), "--width", "401", "--height", "203", "-o", dir.file(picture)});
    ASSERT_EQ(run.exitCode, 0) << in << ": " << run.err;
    EXPECT_EQ(readFile(dir.file(picture)), readFile(fixture(std::string("tool/plot/") + picture)))
        << in;
  }
}

// What tests/png_read.py tells of a PNG (or of the PNG an SVG embeds).
struct PngFacts {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  // In the order in which the colours were asked for.
  std::vector<int> near;       // pixels near each asked colour
  std::vector<int> brightest;  // per column, the row of its brightest pixel
};

// Runs the Python script and turns the JSON it prints into PngFacts. When the script fails, ok
// stays false and error holds its standard error; callers check ok before they use the numbers.
PngFacts readPng(const std::string& path, const std::vector<std::string>& near = {},
                 bool brightest = false) {
  // The macro has to be a string literal, since it is joined to the rest of the path at compile
  // time.
  std::vector<std::string> args = {TAVSOUND_FIXTURES "/../png_read.py", path};
  for (const std::string& c : near) args.insert(args.end(), {"--near", c});
  if (brightest) args.push_back("--brightest");
  const ToolRun run = tavtest::runProgram("/usr/bin/python3", args);
  PngFacts facts;
  Json v;
  if (run.exitCode != 0 || !JsonParser(run.out).parse(v)) return facts.error = run.err, facts;
  facts.ok = true;
  // The fields are used without a null check, so the script has to print width, height and near
  // whenever it succeeds. The brightest rows are optional and are tested for below.
  facts.width = static_cast<int>(v.get("width")->number);
  facts.height = static_cast<int>(v.get("height")->number);
  for (const Json& n : v.get("near")->items) facts.near.push_back(static_cast<int>(n.number));
  if (const Json* b = v.get("brightest"))
    for (const Json& n : b->items) facts.brightest.push_back(static_cast<int>(n.number));
  return facts;
}

std::string headOf(const std::string& path, size_t n) {
  const std::vector<uint8_t> bytes = readFile(path);
  // A file shorter than n gives what it has, so comparing it with a longer signature fails cleanly
  // and does not read past the end.
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(std::min(n, bytes.size())));
}

// A mono 16-bit WAVE file of a sine.
void writeTone(const std::string& path, uint32_t rate, double hz, uint32_t frames) {
  std::vector<uint8_t> wav;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
  tag("RIFF");
  // The size field leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36, plus 2 bytes a frame.
  u32(36 + 2 * frames);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  // Two 16-bit fields written as one number, the first in the low half. Written lowest byte first,
  // this gives 01 00 01 00.
  u32(1 | 1 << 16);  // PCM, one channel
  u32(rate);
  u32(rate * 2);
  u32(2 | 16 << 16);  // 2 bytes a frame, 16 bits
  tag("data");
  u32(2 * frames);
  for (uint32_t n = 0; n < frames; ++n) {
    // The peak of 16000 is about half of full scale, so the tone cannot overflow 16 bits.
    const auto v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * hz * n / rate)));
    wav.push_back(static_cast<uint8_t>(v));
    wav.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  tavtest::writeFile(path, wav);
}

// Checks what was written by the first bytes of the file, not by its name, since the two may
// disagree on purpose.
TEST(ToolPlot, FormatComesFromTheNameOrFormat) {
  TempDir dir;
  const std::string in = fixture("tool/labels_loop.aiff");
  struct Case {
    std::vector<std::string> args;
    std::string file;  // written
    std::string head;  // what it starts with
  };
  // The eight bytes that every PNG file starts with.
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  // The suffix and the value of --format count in any mix of capitals. The fourth row shows that
  // --format wins over the name, and the last that it makes a name without a suffix usable.
  const Case cases[] = {
      {{"-o", dir.file("a.png")}, "a.png", png},
      {{"-o", dir.file("b.PDF")}, "b.PDF", "%PDF-"},
      {{"-o", dir.file("c.Svg")}, "c.Svg", "<?xml"},
      {{"-o", dir.file("d.pdf"), "--format", "svg"}, "d.pdf", "<?xml"},
      {{"-o", dir.file("e"), "--format=PNG"}, "e", png},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"plot", in};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
    EXPECT_EQ(headOf(dir.file(c.file), c.head.size()), c.head) << c.file;
  }
  // Standard output: SVG unless --format says otherwise.
  EXPECT_EQ(runTool({"plot", in, "-o", "-"}).out.substr(0, 5), "<?xml");
  EXPECT_EQ(runTool({"plot", in, "-o", "-", "--format", "pdf"}).out.substr(0, 5), "%PDF-");

  TempDir empty;
  // Just the last suffix decides, so x.svg.bak is refused although it contains .svg.
  for (const char* name : {"x.txt", "x", "x.svg.bak"}) {
    const ToolRun run = runTool({"plot", in, "-o", empty.file(name)});
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_TRUE(contains(run.err, "name it .svg, .png or .pdf, or use --format")) << run.err;
  }
  const ToolRun bad = runTool({"plot", in, "-o", empty.file("x.png"), "--format", "gif"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(contains(bad.err, "--format needs svg, png or pdf (not 'gif')")) << bad.err;
  EXPECT_TRUE(listing(empty.path()).empty());
}

// Checks a PNG by its size and by pixels near the drawing colours, and a PDF by its page and its
// text, so neither depends on exact bytes.
TEST(ToolPlot, PngAndPdfHoldThePicture) {
  TempDir dir;
  // Two channels in their palette colours, the red markers; a mono sound
  // has no second channel's green.
  ASSERT_EQ(runTool({"plot", fixture("tool/labels_loop.aiff"), "--width", "640", "--height", "300",
                     "-o", dir.file("stereo.png")})
                .exitCode,
            0);
  PngFacts stereo = readPng(dir.file("stereo.png"), {"1f77b4", "2ca02c", "d62728"});
  ASSERT_TRUE(stereo.ok) << stereo.error;
  EXPECT_EQ(stereo.width, 640);
  EXPECT_EQ(stereo.height, 300);
  // Lower bounds and not exact counts, so small changes in how lines are smoothed do not break the
  // test.
  EXPECT_GT(stereo.near[0], 300);
  EXPECT_GT(stereo.near[1], 300);
  EXPECT_GT(stereo.near[2], 100);
  ASSERT_EQ(runTool({"plot", TAVSOUND_EXAMPLES "/hello.wav", "-o", dir.file("mono.png")}).exitCode,
            0);
  PngFacts mono = readPng(dir.file("mono.png"), {"1f77b4", "2ca02c"});
  ASSERT_TRUE(mono.ok) << mono.error;
  // No size was given here, so this is the default width.
  EXPECT_EQ(mono.width, 1300);
  EXPECT_GT(mono.near[0], 300);
  EXPECT_EQ(mono.near[1], 0);

  // PDF: a page of the picture's size at 0.75 pt a pixel, its labels as text.
  ASSERT_EQ(runTool({"plot", fixture("tool/labels_loop.aiff"), "--width", "640", "--height", "300",
                     "-o", dir.file("p.pdf")})
                .exitCode,
            0);
  const ToolRun info = tavtest::runProgram("/usr/bin/pdfinfo", {dir.file("p.pdf")});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // pdfinfo lines its values up with spaces, so the patterns allow any number of them. 640 by 300
  // pixels at 0.75 points each give 480 by 225.
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +1\n"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Page size: +480 x 225 pts\n"))) << info.out;
  // The dash sends the text to standard output, where it can be searched.
  const ToolRun text = tavtest::runProgram("/usr/bin/pdftotext", {dir.file("p.pdf"), "-"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* words : {"labels_loop.aiff", "time (s)", "caf\xC3\xA9", "a <b> & \"c\""})
    EXPECT_TRUE(contains(text.out, words)) << words << " in " << text.out;
}

// A 1 kHz sine at 8 kHz: in every column but the edges the brightest row
// is a quarter of the way up; the loop and markers run over the panel.
TEST(ToolPlot, SpectrogramShowsTheTone) {
  TempDir dir;
  // One second of sound: 8000 frames at 8000 a second.
  writeTone(dir.file("tone.wav"), 8000, 1000, 8000);
  ASSERT_EQ(
      runTool({"plot", "--spectrogram", dir.file("tone.wav"), "-o", dir.file("t.svg")}).exitCode,
      0);
  const std::vector<uint8_t> bytes = readFile(dir.file("t.svg"));
  const std::string svg(bytes.begin(), bytes.end());
  XmlCheck xml = checkXml(svg);
  ASSERT_TRUE(xml.ok) << xml.error;
  EXPECT_EQ(xml.elements["image"], 1);
  EXPECT_EQ(xml.elements["path"], 1);
  // Reads the PNG embedded in the SVG and asks for the brightest row of every column.
  const PngFacts image = readPng(dir.file("t.svg"), {}, true);
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.width, 1212);
  ASSERT_GT(image.height, 50);
  // Frequencies run up to half the rate, 4000 Hz, so 1000 Hz lies a quarter of the way up. Rows
  // count from the top, so a panel 200 rows high would have it at 199 - 50 = 149.
  const int want = image.height - 1 - image.height / 4;
  int off = 0;
  // Leaves out 20 columns at each side and counts the others that are more than one row off, the
  // comparison adding 0 or 1.
  for (int x = 20; x < image.width - 20; ++x) off += std::abs(image.brightest[x] - want) > 1;
  EXPECT_EQ(off, 0) << "expected row " << want;

  // The loop and the markers are drawn after the panel, down to its bottom.
  ASSERT_EQ(
      runTool({"plot", "--spectrogram", fixture("tool/labels_loop.aiff"), "-o", dir.file("l.svg")})
          .exitCode,
      0);
  const std::vector<uint8_t> loopBytes = readFile(dir.file("l.svg"));
  const std::string loop(loopBytes.begin(), loopBytes.end());
  static const std::regex panel(
      "<image x=\"64\" y=\"([0-9.]+)\" width=\"1212\" height=\"([0-9.]+)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(loop, m, panel));
  // Worked out before the next search, because m is used again and its old groups are lost.
  const double bottom = std::stod(m[1]) + std::stod(m[2]);
  static const std::regex span(
      "<rect x=\"[0-9.]+\" y=\"([0-9.]+)\" width=\"[0-9.]+\" "
      "height=\"([0-9.]+)\" fill=\"#ffb000\"");
  ASSERT_TRUE(std::regex_search(loop, m, span));
  // The loop's span must end where the panel ends, within about a tenth of a unit.
  EXPECT_NEAR(std::stod(m[1]) + std::stod(m[2]), bottom, 0.11);
  static const std::regex marker("y2=\"([0-9.]+)\" stroke=\"#d62728\"");
  ASSERT_TRUE(std::regex_search(loop, m, marker));
  EXPECT_NEAR(std::stod(m[1]), bottom, 0.11);
  // SVG paints in document order, so what comes later lies on top. Were the image to come after
  // the loop or the markers, it would cover them.
  EXPECT_LT(loop.find("<image"), loop.find("fill=\"#ffb000\""));
  EXPECT_LT(loop.find("<image"), loop.find("stroke=\"#d62728\""));

  // Drawn by another renderer, the SVG shows the panel's colours (its
  // outline leaves the image uncovered).
  const ToolRun rendered =
      tavtest::runProgram("/usr/bin/rsvg-convert", {dir.file("t.svg"), "-o", dir.file("svg.png")});
  ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
  // Counts the pixels of the tone's bright colour; if the picture were hidden or left out by the
  // renderer, there would be too few.
  const PngFacts shown = readPng(dir.file("svg.png"), {"fcffa4"});
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_GT(shown.near[0], 1000);

  // PNG: the tone's bright band is there.
  ASSERT_EQ(
      runTool({"plot", "--spectrogram", dir.file("tone.wav"), "-o", dir.file("t.png")}).exitCode,
      0);
  const PngFacts png = readPng(dir.file("t.png"), {"fcffa4"});
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_GT(png.near[0], 1000);
}

TEST(ToolPlot, OutDirNamesPicturesAsConvertNamesItsOutputs) {
  TempDir dir;
  // The two inputs lie in different folders and have different extensions, yet their outputs go
  // into one folder.
  const std::string a = dir.file("a.wav"), b = dir.file("sub/b.aiff");
  fs::create_directories(dir.file("sub"));
  fs::copy_file(fixture("pcm/wave_u8_mono.wav"), a);
  fs::copy_file(fixture("tool/labels_loop.aiff"), b);
  ASSERT_EQ(runTool({"pack", "-o", dir.file("Sounds.rsrc"), a, b}).exitCode, 0);
  const std::string out = dir.file("out");  // made by plot
  ToolRun run =
      runTool({"plot", a, b, dir.file("Sounds.rsrc"), "--out-dir", out, "--format", "png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each sound of a resource file gives its own picture, named after the file, the resource id and
  // the sound's name. The order is by byte, so the capital S comes first.
  EXPECT_EQ(listing(out), (std::vector<std::string>{"Sounds_128 a.png", "Sounds_129 b.png",
                                                    "a.png", "b.png"}));
  EXPECT_TRUE(readPng(out + "/Sounds_129 b.png").ok);
  // Without --format, pictures going into a folder are SVG.
  run = runTool({"plot", a, "--out-dir", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(headOf(out + "/a.svg", 5), "<?xml");

  // Clashing names are told apart as convert tells them (convert is the
  // oracle), and only what cannot be read or named is refused: standard
  // input, a missing input.
  TempDir clash;
  // Two names that differ only in case, which needs a file system that tells them apart: copy_file
  // throws when the target exists.
  fs::copy_file(fixture("pcm/wave_u8_mono.wav"), clash.file("b.wav"));
  fs::copy_file(fixture("pcm/wave_u8_mono.wav"), clash.file("B.wav"));
  const std::vector<std::string> inputs = {b, clash.file("B.wav"), clash.file("b.wav"), a};
  // The dash and the missing file are mixed in among the good inputs. The names of the others must
  // come out as if these two were not there, because convert below gets the good ones alone.
  std::vector<std::string> args = {"plot", inputs[0], inputs[1], "-", inputs[2], inputs[3],
                                   clash.file("none.wav"), "--out-dir", clash.file("o")};
  run = runTool(args);
  EXPECT_EQ(run.exitCode, 1);
  args = {"convert", "--to", "wav", "--out-dir", clash.file("c")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(runTool(args).exitCode, 0);
  std::vector<std::string> converted;
  // Swaps the last extension, so that convert's names can be compared with plot's.
  for (const std::string& name : listing(clash.file("c")))
    converted.push_back(fs::path(name).replace_extension(".svg").string());
  EXPECT_EQ(listing(clash.file("o")), converted);
  // Three inputs share the name b when case is ignored, so the source's type is added to each.
  // B.wav and b.wav would still clash as b (wav), so the later one also gets a number. The sound
  // named a has no rival and keeps its name.
  EXPECT_EQ(converted,
            (std::vector<std::string>{"B (wav).svg", "a.svg", "b (aiff).svg", "b (wav) 2.svg"}));
  EXPECT_TRUE(contains(run.err, "-: naming the output failed: standard input has no file name"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "none.wav: reading the header failed")) << run.err;
  EXPECT_TRUE(contains(run.err, "tavsound: plot: 2 of 6 pictures failed")) << run.err;

  // Giving both kinds of target is a usage error, code 2, while a target that turns out to be a
  // file is a failure of the run, code 1.
  EXPECT_EQ(runTool({"plot", a, "--out-dir", out, "-o", dir.file("x.svg")}).exitCode, 2);
  run = runTool({"plot", a, "--out-dir", a});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "not a folder the outputs can go into")) << run.err;
}

// cairo and FFTW are the picture library's, never the tool's: SVG needs no
// library, and without it PNG, PDF and spectrograms say so and write nothing.
TEST(ToolPlot, PictureLibraryIsLoadedOnlyWhenAPictureNeedsIt) {
  // Lists the libraries an ELF file asks for directly, as readelf prints them in its NEEDED
  // entries. It returns a string, so it has to use EXPECT, as ASSERT works only in functions
  // returning void.
  auto needed = [](const std::string& file) {
    const ToolRun run = tavtest::runProgram("/usr/bin/readelf", {"-d", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string libraries;
    static const std::regex entry("\\(NEEDED\\)[^\\[]*\\[([^\\]]+)\\]");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), entry), end; it != end; ++it)
      libraries += (*it)[1].str() + " ";
    return libraries;
  };
  const std::string tool = needed(TAVSOUND_TOOL_PATH);
  // Shows that the reading works at all; an empty list would make the two checks below pass for
  // nothing.
  EXPECT_TRUE(contains(tool, "libc.so")) << tool;
  EXPECT_FALSE(contains(tool, "cairo")) << tool;
  EXPECT_FALSE(contains(tool, "fftw")) << tool;
  const std::string library = needed(TAVSOUND_PICTURE_LIBRARY);
  EXPECT_TRUE(contains(library, "libcairo.so")) << library;
  EXPECT_TRUE(contains(library, "libfftw3f.so")) << library;

  TempDir dir;
  // Points the tool at a picture library that does not exist. The variable stays set until after
  // the loop, and the checks in between are EXPECTs, so a failure there cannot leave the test
  // before it is unset.
  ASSERT_EQ(setenv("TAVSOUND_PICTURE", dir.file("missing.so").c_str(), 1), 0);
  const std::string in = fixture("tool/labels_loop.aiff");
  EXPECT_EQ(runTool({"plot", in, "-o", dir.file("fine.svg")}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    const char* what;
  };
  // The third row writes SVG and still needs the library, because of the spectrogram; a plain SVG
  // does not, as the run above shows.
  const Case cases[] = {
      {{"plot", in, "-o", dir.file("x.png")}, "PNG output"},
      {{"plot", in, "-o", dir.file("x.pdf")}, "PDF output"},
      {{"plot", "--spectrogram", in, "-o", dir.file("x.svg")}, "--spectrogram"},
      {{"plot", in, "--out-dir", dir.file("o"), "--format", "png"}, "PNG output"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(contains(run.err, std::string("tavsound: plot: ") + c.what +
                                      " needs the picture library, which is missing: cannot load "
                                      "the picture library: " +
                                      dir.file("missing.so")))
        << run.err;
  }
  unsetenv("TAVSOUND_PICTURE");
  // The folder o from the last row must be absent too, so the missing library has to be noticed
  // before anything is created.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"fine.svg"});
}

// The checkers themselves catch what they are for.
TEST(ToolCheckers, RejectBrokenDocuments) {
  Json v;
  // Each text breaks one rule: a trailing comma, a missing comma, a missing colon, an unknown
  // escape, text after the value, and a letter right after a number.
  for (const char* bad : {"{\"a\": 1,}", "[1 2]", "{\"a\" 1}", "\"\\q\"", "{\"a\":1}{", "01x"})
    EXPECT_FALSE(JsonParser(bad).parse(v)) << bad;
  // A good text has to pass as well, or a parser that refused everything would satisfy the loop
  // above.
  EXPECT_TRUE(JsonParser("[{\"a\": [true, null, -1.5e3, \"\\u00e9\"]}]").parse(v));
  // In order: a tag closed out of turn, an attribute without quotes, an unknown entity, a second
  // root, a repeated attribute and a bare bracket in text.
  for (const char* bad : {"<svg><path></svg>", "<svg a=1/>", "<svg>&bogus;</svg>", "<a/><b/>",
                          "<svg x=\"1\" x=\"2\"/>", "<svg>a < b</svg>"})
    EXPECT_FALSE(checkXml(bad).ok) << bad;
  // Covers the accepted forms in one document: a prolog, white space outside the root, nesting, a
  // self-closing element, a hexadecimal reference and a final line break.
  EXPECT_TRUE(checkXml("<?xml version=\"1.0\"?>\n<svg><g><path d=\"M0 0\"/></g>&#xE9;</svg>\n").ok);
}

}  // namespace
