// How far any search for IMA ADPCM codes can go on a sound: the squared error
// of WAVE blocks coded by beams far wider than the encoder's (every code of
// every state, equal states merged), beside the encoder's own search and
// beside the decodes of other encoders, all on the same blocks.
//
// usage: ima_bound SOURCE.wav [--align A] [--every K] [--width N]... [--exact]
//                  [DECODED.wav ...]
// SOURCE and each DECODED are 16-bit PCM WAVE (DECODED: another encoder's
// output decoded to PCM, e.g. by sndfile-convert -pcm16). Every K-th block
// is measured (default 20); each --width adds a beam (default 256 and 1024).
// --exact merges only equal (predictor, step index) states; otherwise those
// of one step index within 1/64 of the step are one, as the encoder does.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "codecs/ima_encode.h"

namespace {

struct Pcm {
  uint32_t channels = 0;
  std::vector<int16_t> samples;
};

uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | d[at + static_cast<size_t>(i)];
  return v;
}

bool readWave(const char* path, Pcm& pcm) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), {});
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0) return false;
  for (size_t at = 12; at + 8 <= d.size();) {
    const size_t size = le(d, at + 4, 4);
    if (std::memcmp(&d[at], "fmt ", 4) == 0 && size >= 16 && at + 24 <= d.size()) {
      pcm.channels = le(d, at + 10, 2);
      if (le(d, at + 8, 2) != 1 || le(d, at + 22, 2) != 16) return false;
    } else if (std::memcmp(&d[at], "data", 4) == 0) {
      const size_t n = std::min(size, d.size() - at - 8) / 2;
      pcm.samples.resize(n);
      std::memcpy(pcm.samples.data(), &d[at + 8], 2 * n);
      return pcm.channels > 0;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// The least squared error a beam of `width` states finds over x[0..n),
// starting from the exact first sample with any step index.
uint64_t beamError(const int16_t* x, uint32_t n, int16_t first, uint32_t width, bool exact) {
  struct State {
    uint64_t cost;
    int32_t predictor;
    uint32_t row;
  };
  std::vector<State> states, next;
  for (uint32_t index = 0; index <= tav::kImaMaxIndex; ++index)
    states.push_back({0, first, 16 * index});
  std::unordered_map<uint64_t, uint32_t> seen;
  for (uint32_t t = 0; t < n; ++t) {
    next.clear();
    seen.clear();
    for (const State& s : states) {
      for (uint32_t code = 0; code < 16; ++code) {
        const tav::ImaTransition tr = tav::kImaTransitions.entry[s.row + code];
        const int32_t v = tav::imaClamp16(s.predictor + tr.difference);
        const int64_t e = int64_t{x[t]} - v;
        const uint64_t cost = s.cost + static_cast<uint64_t>(e * e);
        const uint32_t cell =
            exact ? static_cast<uint32_t>(v + 32768)
                  : static_cast<uint32_t>((static_cast<uint64_t>(v + 32768) *
                                           tav::kImaSearchRows.cell[tr.nextRow >> 4]) >>
                                          32);
        const uint64_t key = uint64_t{cell} << 32 | tr.nextRow;
        const auto [it, added] = seen.try_emplace(key, static_cast<uint32_t>(next.size()));
        if (added) {
          next.push_back({cost, v, tr.nextRow});
        } else if (cost < next[it->second].cost) {
          next[it->second] = {cost, v, tr.nextRow};
        }
      }
    }
    if (next.size() > width) {
      std::nth_element(next.begin(), next.begin() + width, next.end(),
                       [](const State& a, const State& b) { return a.cost < b.cost; });
      next.resize(width);
    }
    states.swap(next);
  }
  uint64_t best = ~uint64_t{0};
  for (const State& s : states) best = std::min(best, s.cost);
  return best;
}

// The encoder's own search on the same block, as ImaBlockCoder calls it.
uint64_t searchError(tav::ImaSearch& search, const int16_t* x, uint32_t n, int16_t first) {
  tav::ImaEncodeState roots[tav::kImaMaxIndex + 1];
  for (uint32_t index = 0; index <= tav::kImaMaxIndex; ++index) roots[index] = {first, 16 * index};
  std::vector<uint8_t> codes(n);
  const uint32_t r = search.encode(x, n, roots, tav::kImaMaxIndex + 1, 24, codes.data());
  int32_t predictor = roots[r].predictor;
  uint32_t row = roots[r].row;
  uint64_t error = 0;
  for (uint32_t t = 0; t < n; ++t) {
    predictor = tav::imaStep(codes[t], predictor, row);
    const int64_t e = int64_t{x[t]} - predictor;
    error += static_cast<uint64_t>(e * e);
  }
  return error;
}

double db(double signal, double error) {
  return 10 * std::log10(signal / error);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t align = 2048, every = 20;
  bool exact = false;
  std::vector<uint32_t> widths;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--align" && i + 1 < argc) {
      align = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--every" && i + 1 < argc) {
      every = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--width" && i + 1 < argc) {
      widths.push_back(static_cast<uint32_t>(std::max(1, std::atoi(argv[++i]))));
    } else if (a == "--exact") {
      exact = true;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (widths.empty()) widths = {256, 1024};
  std::vector<Pcm> pcm(files.size());
  for (size_t f = 0; f < files.size(); ++f) {
    if (!readWave(files[f], pcm[f])) {
      std::fprintf(stderr, "ima_bound: %s: not a 16-bit PCM WAVE\n", files[f]);
      return 2;
    }
  }
  if (pcm.empty()) {
    std::fprintf(stderr,
                 "usage: ima_bound SOURCE.wav [--align A] [--every K] [--width N]... "
                 "[--exact] [DECODED.wav ...]\n");
    return 2;
  }
  const Pcm& source = pcm[0];
  const uint32_t channels = source.channels;
  const uint32_t frames = tav::ImaBlockCoder::adpcmFramesPerBlock(align, channels);
  if (frames == 0) {
    std::fprintf(stderr, "ima_bound: no block of %u bytes for %u channels\n", align, channels);
    return 2;
  }
  const uint32_t blocks = static_cast<uint32_t>(source.samples.size() / channels / frames);

  // Per measured block and channel: the signal, then the error of the
  // search, of each beam and of each decoded file.
  const size_t columns = 2 + widths.size() + (files.size() - 1);
  std::vector<std::vector<double>> sums(std::max(1u, std::thread::hardware_concurrency()),
                                        std::vector<double>(columns, 0.0));
  std::atomic<uint32_t> nextBlock{0};
  const auto work = [&](std::vector<double>& sum) {
    tav::ImaSearch search;
    std::vector<int16_t> x(frames);
    for (uint32_t b; (b = nextBlock.fetch_add(every)) < blocks;) {
      for (uint32_t c = 0; c < channels; ++c) {
        const size_t base = size_t{b} * frames * channels;
        for (uint32_t t = 0; t < frames; ++t) x[t] = source.samples[base + t * channels + c];
        for (uint32_t t = 1; t < frames; ++t) sum[0] += static_cast<double>(x[t]) * x[t];
        sum[1] += static_cast<double>(searchError(search, x.data() + 1, frames - 1, x[0]));
        for (size_t w = 0; w < widths.size(); ++w)
          sum[2 + w] +=
              static_cast<double>(beamError(x.data() + 1, frames - 1, x[0], widths[w], exact));
        for (size_t f = 1; f < files.size(); ++f) {
          double error = 0;
          for (uint32_t t = 1; t < frames; ++t) {
            const size_t at = base + t * channels + c;
            const double d = at < pcm[f].samples.size() ? x[t] - pcm[f].samples[at] : x[t];
            error += d * d;
          }
          sum[2 + widths.size() + f - 1] += error;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sums.size(); ++i) threads.emplace_back(work, std::ref(sums[i]));
  for (auto& t : threads) t.join();
  std::vector<double> total(columns, 0.0);
  for (const auto& s : sums)
    for (size_t i = 0; i < columns; ++i) total[i] += s[i];

  std::printf("%u of %u blocks of %u frames, %u channels; SNR dB over their coded samples\n",
              (blocks + every - 1) / every, blocks, frames, channels);
  std::printf("%-40s %7.3f\n", "tavsound search (16 states)", db(total[0], total[1]));
  for (size_t w = 0; w < widths.size(); ++w) {
    const std::string label = "beam of " + std::to_string(widths[w]) + ", every code" +
                              (exact ? ", exact merge" : ", 1/64-step merge");
    std::printf("%-40s %7.3f\n", label.c_str(), db(total[0], total[2 + w]));
  }
  for (size_t f = 1; f < files.size(); ++f)
    std::printf("%-40s %7.3f\n", files[f], db(total[0], total[2 + widths.size() + f - 1]));
  return 0;
}
