// The tool's help texts and usage errors, one place for every command.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace tavtool {
namespace {

struct CommandHelp {
  const char* name;
  const char* usage;  // the usage lines, without the leading "usage: "
  const char* body;   // what it does, options, examples
};

constexpr CommandHelp kHelp[] = {
    {"info", "tavsound info [--json] [--resource ID|NAME] FILE...",
     "Describes sound files as the module reads them: container, encoding, sample\n"
     "rate, channels, bits, frames, duration, where the sample data lies, block\n"
     "alignment, the sustain loop and the release loop (their frames, the markers\n"
     "they run between and their play mode) and every marker, the loops' marked;\n"
     "a marker or loop past the sound's end is marked \"outside\". One aligned\n"
     "block per file, or\n"
     "with --json a JSON array of one object per sound, in the order given. A\n"
     "resource file (see 'tavsound help list') shows each of its snd resources.\n"
     "Control characters in text are shown escaped, as JSON escapes them.\n"
     "\n"
     "options:\n"
     "  --json            machine-readable output; a file that cannot be read gets\n"
     "                    an \"error\" object with the step, code and reason\n"
     "                    (sample_rate is a whole number, or has its fraction when\n"
     "                    the file's rate has one, as the text's 22254.545)\n"
     "  --resource ID|NAME  only this snd resource of a resource file\n"
     "\n"
     "examples:\n"
     "  tavsound info voice.aiff\n"
     "  tavsound info --json sounds/*.wav\n"
     "  cat voice.wav | tavsound info -\n"},
    {"convert",
     "tavsound convert [--to wav|aiff|aifc|snd] [--pcm] [-e ENC] [-b BITS] [--dither] [--fast]\n"
     "                        [--rate HZ [--quality Q]] [--channels 1|2] [--gain DB]\n"
     "                        [--norm[=DBFS]] [--resource ID|NAME] IN OUT\n"
     "       tavsound convert --to wav|aiff|aifc|snd [--pcm] [-e ENC] [-b BITS] [-j N] --out-dir "
     "DIR "
     "FILE...",
     "Converts between RIFF WAVE, AIFF/AIFC and \"snd \" resources.\n"
     "\n"
     "The first form writes OUT; its format comes from --to or from the extension\n"
     "of OUT (.wav, .aif, .aiff, .aifc, .snd); aifc writes an AIFC form (PCM as\n"
     "\"NONE\"), aif and aiff plain AIFF for PCM. The second form writes one file\n"
     "per input into DIR, named after the input with the new extension; names are\n"
     "never taken as paths, so nothing is written outside DIR, and two inputs with\n"
     "the same name are refused rather than overwrite each other.\n"
     "\n"
     "A resource file (see 'tavsound help list') gives its only snd resource, or\n"
     "the one --resource names (a name several resources share is refused with\n"
     "their ids); in batch mode each of its snd resources becomes\n"
     "DIR/NAME_ID.EXT (Sounds.rsrc: Sounds_128.wav, Sounds_129.wav); resources\n"
     "whose references share one body are written once, as the first of them, and\n"
     "the others' ids are named on stderr.\n"
     "\n"
     "Markers and the sustain loop are kept where the target holds them. Compressed\n"
     "data stays as stored when the target keeps that encoding (WAVE: IMA ADPCM;\n"
     "AIFF and snd: IMA4) and is decoded to 16-bit PCM otherwise; what the target\n"
     "cannot hold (markers, the loop) is named in a warning, and so is each marker\n"
     "or loop past the sound's end, which no output keeps. A rate with a fraction\n"
     "(22254.5454 Hz) stays exact in AIFF and snd and is rounded to the nearest\n"
     "whole rate in WAVE. IN may be \"-\" for standard input, a pipe or a FIFO; one\n"
     "whose first bytes are neither a sound nor a resource file is refused at once.\n"
     "\n"
     "OUT replaces an existing file only once it is complete, keeping its\n"
     "permissions; a failed conversion leaves nothing behind. A symlink at OUT is\n"
     "followed: the file it leads to is replaced and the link stays. OUT may also\n"
     "be \"-\" (standard output), a FIFO or a character device: the finished bytes\n"
     "are written straight into it, so there is no all-or-nothing guarantee for\n"
     "those. OUT is never the input itself, a folder or another kind of file.\n"
     "\n"
     "options:\n"
     "  --to FORMAT       the output format: wav, aiff, aifc or snd\n"
     "  --pcm             always write PCM, decoding compressed data\n"
     "  -e ENC            the output encoding, sox's names: signed-integer,\n"
     "                    unsigned-integer, floating-point, u-law, a-law, ima-adpcm\n"
     "  -b BITS           the output width (8, 16, 24, 32; 32/64 for floats);\n"
     "                    narrowing rounds to nearest and saturates\n"
     "  --dither          narrowing adds triangular dither (fixed seed: same bytes)\n"
     "  --fast            IMA ADPCM: nearest code per sample instead of the search\n"
     "  --out-dir DIR     batch mode: write the outputs into DIR (made if missing)\n"
     "  --resource ID|NAME  the snd resource of a resource file to convert\n"
     "  --rate HZ         resample to HZ (a fraction allowed) through libsoxr,\n"
     "                    loaded only then; markers and loops move with the sound\n"
     "  --quality Q       libsoxr's preset: quick, low, medium, high (default),\n"
     "                    very-high (as sox's rate -q, -l, -m, -h, -v)\n"
     "  --channels 1|2    mix down to the channels' average, or duplicate mono\n"
     "  --gain DB         scale by DB decibels, as sox's gain\n"
     "  --norm[=DBFS]     scale the peak to DBFS (default 0), as sox's norm; reads\n"
     "                    the input twice\n"
     "                    Processing works in double on the decoded sound and\n"
     "                    writes PCM at the source's width (or -b's; --dither\n"
     "                    dithers there); samples past full scale are counted\n"
     "  -j N, --jobs N    run N conversions at once (batch mode; default 1)\n"
     "  -q, --quiet       no progress line on the terminal\n"
     "\n"
     "examples:\n"
     "  tavsound convert voice.wav voice.aiff\n"
     "  tavsound convert --pcm loop.aifc loop.wav\n"
     "  tavsound convert --rate 48000 --quality very-high sound.snd sound.wav\n"
     "  tavsound convert --to wav -j 4 --out-dir converted/ sounds/*.aiff\n"},
    {"plot", "tavsound plot FILE -o OUT.svg [--width PX] [--height PX] [--resource ID|NAME]",
     "Draws the waveform of every channel as a min/max envelope over time, the\n"
     "markers as labelled lines and the sustain loop as a shaded span, above a time\n"
     "axis in seconds, into a plain SVG file any browser shows. The samples are\n"
     "read once, decoded, in bounded memory, so long files are fine. FILE may be\n"
     "\"-\" for standard input; OUT is written as convert writes its output.\n"
     "\n"
     "options:\n"
     "  -o, --output OUT  the SVG file to write (\"-\" for standard output)\n"
     "  --width PX        picture width, 400 to 20000 (default 1300)\n"
     "  --height PX       picture height, 200 to 20000 (default 700); a picture\n"
     "                    with many channels grows taller to give each lane 24 px\n"
     "  --resource ID|NAME  the snd resource of a resource file to draw\n"
     "\n"
     "examples:\n"
     "  tavsound plot voice.aiff -o voice.svg\n"},
    {"list", "tavsound list [--json] FILE...",
     "Lists the snd resources of resource files: a bare resource fork (.rsrc), a\n"
     "MacBinary I/II/III (.bin), BinHex 4.0 (.hqx), AppleSingle or AppleDouble\n"
     "file, or a data file whose fork lies beside it as \"._NAME\" or\n"
     "\".AppleDouble/NAME\". Each snd resource shows its id, name, encoding, rate,\n"
     "channels, frames, duration and loop; resources of other types are counted.\n"
     "A resource that plays notes or a synthesizer says it holds no sampled sound.\n"
     "Resources whose references share one body say so. A wrapper inside a\n"
     "wrapper's data fork (MacBinary sent through BinHex) is unwrapped, 4 deep.\n"
     "\n"
     "options:\n"
     "  --json            an array of {\"file\", \"resources\": [...]} with the field\n"
     "                    names of info --json; \"shares_body_with\": the ids of\n"
     "                    resources whose references point at the same body\n"
     "\n"
     "examples:\n"
     "  tavsound list Sounds.rsrc Game.bin\n"
     "  tavsound convert --to wav --out-dir wav/ Sounds.rsrc\n"},
    {"pack", "tavsound pack -o OUT [--wrap raw|appledouble|macbinary] [--first-id N] IN...",
     "Makes a resource file holding each input sound as an snd resource: ids from\n"
     "N (default 128) in the order given, names from the inputs' file names, loops\n"
     "kept. A resource file among the inputs gives each of its snd resources. What\n"
     "a resource cannot hold (markers, text) is named in a warning, as convert does.\n"
     "\n"
     "options:\n"
     "  -o, --output OUT  the file to write (replaced only once complete)\n"
     "  --wrap KIND       raw: a bare resource fork (default); appledouble: an\n"
     "                    AppleDouble file (name it ._NAME beside NAME);\n"
     "                    macbinary: MacBinary III with an empty data fork\n"
     "  --first-id N      the first resource id (-32768 to 32767)\n"
     "\n"
     "examples:\n"
     "  tavsound pack -o Sounds.rsrc beep.wav click.aiff\n"
     "  tavsound pack --wrap macbinary -o Sounds.bin *.aiff\n"},
    {"classes", "tavsound classes",
     "Lists every module's class table (classes, their interfaces and instance\n"
     "sizes), then every entry of the one registry their classes fill, with\n"
     "their values, in the order decompressors are offered a sound.\n"
     "\n"
     "examples:\n"
     "  tavsound classes\n"
     "  tavsound --module build/lib/tavsound/TAVSOUND.so classes\n"},
};

const CommandHelp* find(const std::string& command) {
  for (const CommandHelp& h : kHelp)
    if (command == h.name) return &h;
  return nullptr;
}

}  // namespace

void printMainHelp(FILE* out) {
  std::fputs(
      "usage: tavsound [--module PATH] COMMAND [ARGS...]\n"
      "\n"
      "Reads and writes RIFF WAVE, AIFF/AIFC and \"snd \" resource sounds, PCM and\n"
      "IMA ADPCM / IMA4, through the TAVSOUND module, also inside resource files.\n"
      "\n"
      "commands:\n"
      "  info FILE...               describe sound files (--json for programs)\n"
      "  convert IN OUT             convert one file (format from --to or OUT's name)\n"
      "  convert --out-dir DIR F... convert many files into DIR (-j N at once)\n"
      "  plot FILE -o OUT.svg       draw the waveform, markers and loop as SVG\n"
      "  list FILE...               list the snd resources of resource files\n"
      "  pack -o OUT IN...          make a resource file of snd resources\n"
      "  classes                    list every module's classes and the registry entries\n"
      "  help COMMAND               show the help of a command\n"
      "\n"
      "options:\n"
      "  --module PATH              load every module of the folder PATH, or the module\n"
      "                             file PATH alone (else $TAVSOUND_MODULE, else the\n"
      "                             lib/tavsound folder beside the tool's)\n"
      "  -h, --help                 show this help\n"
      "  --version                  show the version\n"
      "\n"
      "exit status: 0 success, 1 some work failed (writing standard output too),\n"
      "2 usage error.\n"
      "See 'tavsound help COMMAND' or 'tavsound COMMAND --help'.\n",
      out);
}

bool printCommandHelp(const std::string& command, FILE* out) {
  const CommandHelp* h = find(command);
  if (h == nullptr) return false;
  std::fprintf(out, "usage: %s\n\n%s", h->usage, h->body);
  return true;
}

int usageError(const char* command, const char* format, ...) {
  std::fprintf(stderr, "tavsound: %s: ", command);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  if (const CommandHelp* h = find(command)) std::fprintf(stderr, "usage: %s\n", h->usage);
  std::fprintf(stderr, "Try 'tavsound help %s'.\n", command);
  return 2;
}

}  // namespace tavtool
