/*
 * Turns arbitrary text into file names and gives a batch of planned outputs names that do not
 * clash. safeName walks the text one UTF-8 sequence at a time, as measured by utf8Length, then
 * mends the start, the length, the end and reserved names, in that order. nameOutputs compares
 * folder and name through nameKey, first adding input extensions to clashing stems, then counting
 * up until a name is free. It compares the outputs with each other, not with files already on
 * disk.
 */
#include "names.h"

#include <map>
#include <set>

#include "fork.h"

namespace tavcore {

namespace {

// The length of the UTF-8 sequence at s[at], or 0 when it is not one (a
// stray byte, an overlong form, a surrogate, past U+10FFFF).
size_t utf8Length(const std::string& s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // C0 and C1 could begin nothing but overlong two-byte forms, and F5 upward would pass U+10FFFF,
  // so they fall through to 0 along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads n - 1 bytes beyond at.
  if (at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 AF, which would decode to 0x2F, a '/'.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

bool reservedOnWindows(const std::string& name) {
  // The device name ends at the first dot, and spaces before that dot do not count, so "con .txt"
  // is tested as "CON".
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

void trimEnd(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
}

}  // namespace

std::string safeName(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8Length(text, at);
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // Moves on by a single byte, so a sequence cut short gives one '_' for each of its bytes: E2
    // 82 at the end becomes "__".
    if (n == 0) {
      out += '_';
      ++at;
      continue;
    }
    // C1 controls, U+0080 to U+009F.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (n == 1 &&
        (c < 0x20 || c == 0x7F ||
         std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos))
      out += '_';
    else if (c1)
      out += '_';
    else if (n == 1 && c == ' ' && out.empty())
      ;  // leading spaces go
    else
      out.append(text, at, n);
    at += n;
  }
  // Done after the loop, when leading spaces are gone, so that " .x" is caught too and becomes
  // "_x".
  if (!out.empty() && (out[0] == '.' || out[0] == '-')) out[0] = '_';
  if (out.size() > kSafeNameBytes) {
    // out[cut] is the first byte to go. While it is a continuation byte the cut moves back to the
    // start of its character: a three-byte character at offset 198 moves the cut from 200 to 198
    // and is dropped whole.
    size_t cut = kSafeNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  // Follows the cut, which can leave a space or dot at the end, and precedes the device check, so
  // that "con." is seen as "con".
  trimEnd(out);
  if (out.empty()) return "_";
  if (reservedOnWindows(out)) {
    const size_t dot = out.find('.');
    const size_t end = dot == std::string::npos ? out.size() : dot;
    out.insert(end, "_");
    if (out.size() > kSafeNameBytes) out.erase(kSafeNameBytes);  // only the 200th byte may go
  }
  return out;
}

std::string safeNameFromMacRoman(const uint8_t* bytes, size_t size) {
  return safeName(tavplatform::macRomanToUtf8(bytes, size));
}

std::string nameKey(const std::string& name) {
  std::string key = name;
  for (size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c >= 'A' && c <= 'Z') {
      key[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < key.size()) {
      // U+00C0 to U+00DE (but U+00D7, the multiplication sign) are the
      // capitals of U+00E0 to U+00FE.
      const unsigned char d = static_cast<unsigned char>(key[i + 1]);
      // Capitals and small letters differ by 0x20 in the second byte: É is C3 89 and é is C3 A9.
      // The key keeps the name's length.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) key[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return key;
}

std::vector<std::string> nameOutputs(const std::vector<PlannedName>& outputs) {
  auto key = [](const std::string& folder, const std::string& name) {
    return nameKey(folder) + '/' + nameKey(name);
  };
  std::vector<std::string> stems(outputs.size());
  std::map<std::string, std::vector<size_t>> byName;
  for (size_t n = 0; n < outputs.size(); ++n) {
    stems[n] = outputs[n].stem;
    byName[key(outputs[n].folder, outputs[n].stem + outputs[n].extension)].push_back(n);
  }
  for (const auto& [name, users] : byName) {
    if (users.size() < 2) continue;
    const std::string& first = outputs[users[0]].inputExtension;
    bool differ = false;
    // Extensions are compared by nameKey too, so "WAV" and "wav" count as one and such a group is
    // left to the counter below.
    for (const size_t n : users) differ |= nameKey(outputs[n].inputExtension) != nameKey(first);
    if (!differ) continue;
    // An output without an input extension keeps its plain stem. The longer stem goes through
    // safeName again because the suffix may take it past the length limit.
    for (const size_t n : users)
      if (!outputs[n].inputExtension.empty())
        stems[n] = safeName(outputs[n].stem + " (" + outputs[n].inputExtension + ")");
  }
  std::set<std::string> taken;
  std::vector<std::string> names(outputs.size());
  for (size_t n = 0; n < outputs.size(); ++n) {
    const PlannedName& o = outputs[n];
    std::string name = stems[n] + o.extension;
    // Each try starts from the stem, so counters do not pile up. The new name is checked as well:
    // stems "drum", "drum" and "drum 2" give "drum.wav", "drum 2.wav" and "drum 2 2.wav".
    for (unsigned count = 2; taken.count(key(o.folder, name)) != 0; ++count)
      name = stems[n] + " " + std::to_string(count) + o.extension;
    taken.insert(key(o.folder, name));
    names[n] = std::move(name);
  }
  return names;
}

}  // namespace tavcore
