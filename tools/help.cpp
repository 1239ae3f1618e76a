// The tool's help texts and usage errors, one place for every command.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace tavtool {
namespace {

// One command's help, in two parts because the printers need different amounts of it:
// printCommandHelp writes both, usageError the usage alone. The pointers refer to string literals,
// which live as long as the program, so a pointer into the table never goes stale. An entry must
// set all three fields: one left out of the braces would be null, and the texts are handed to %s,
// which must not get a null pointer.
struct CommandHelp {
  // The word find matches. The printers do not write this field: the usage text spells the command
  // again, so renaming a command means changing this, its usage lines and the examples in its
  // body.
  const char* name;
  // Has no newline at its end, since both printers add their own. Later lines bring their own
  // indentation: a second form starts with seven spaces, the width of "usage: ", so that its
  // "tavsound" stands under the first one.
  const char* usage;  // the usage lines, without the leading "usage: "
  // Must end with a newline, because printCommandHelp writes it last and adds nothing after it. It
  // starts directly with its text, as the blank line above it comes from the format there.
  const char* body;   // what it does, options, examples
};

// Looked up by name, so the order of entries would matter only if two shared a name, when the
// first wins. Adjacent literals join into one string and only the commas part the fields: a comma
// lost between usage and body would glue them into one usage text and leave body null. Limits and
// defaults are typed in by hand, such as plot's width of 400 to 20000 or pack's first id of 128.
// Nothing here is computed from the commands' code, so a changed default has to be changed here as
// well.
constexpr CommandHelp kHelp[] = {
    {"info",
     "tavsound info [--json] [-R] [--resource ID|NAME] [--path FOLDER:FILE]\n"
     "                     FILE|FOLDER...\n"
     "       tavsound info -r|-c|-s|-D|-b|-e|-t [-R] [--resource ID|NAME]\n"
     "                     [--path FOLDER:FILE] FILE|FOLDER...",
     "Describes sound files as the module reads them: container, encoding, sample\n"
     "rate, channels, bits, frames, duration, where the sample data lies, block\n"
     "alignment, the sustain loop and the release loop (their frames, the markers\n"
     "they run between and their play mode) and every marker, the loops' marked;\n"
     "a marker or loop past the sound's end is marked \"outside\". One aligned\n"
     "block per file, or\n"
     "with --json a JSON array of one object per sound, in the order given. A\n"
     "resource file (see 'tavsound help list') shows each of its snd resources,\n"
     "a disk image the sounds of its files.\n"
     "Control characters in text are shown escaped, as JSON escapes them.\n"
     "A folder gives its files in byte order of their names (with -R the files\n"
     "of the folders inside it too); those that are no sounds are skipped and\n"
     "counted on stderr.\n"
     "\n"
     "options:\n"
     "  -R, --recursive   walk the folders inside a folder too (links to folders\n"
     "                    are not followed)\n"
     "  --json            machine-readable output; a file that cannot be read gets\n"
     "                    an \"error\" object with the step, code and reason\n"
     "                    (sample_rate is a whole number, or has its fraction when\n"
     "                    the file's rate has one, as the text's 22254.545)\n"
     "  --resource ID|NAME  only this snd resource of a resource file\n"
     "  --path FOLDER:FILE  only this file of a disk image (its path on the volume,\n"
     "                    with or without the volume's name first)\n"
     "\n"
     "One field, as soxi prints it, one line per sound (for scripts); a file that\n"
     "cannot be read gives no line and its reason on stderr:\n"
     "  -r                the sample rate (22254.545: three decimals when the rate\n"
     "                    has a fraction, where soxi prints 22254.5)\n"
     "  -c                channels\n"
     "  -s                frames: what the file holds (an ADPCM file's \"fact\"\n"
     "                    count, where soxi counts whole blocks)\n"
     "  -D                duration in seconds (0.100045)\n"
     "  -b                bits per sample as stored (4 for IMA and MS ADPCM, 0 for\n"
     "                    MACE)\n"
     "  -e                the encoding by soxi's names (Signed Integer PCM,\n"
     "                    Unsigned Integer PCM, Floating Point PCM, u-law, A-law,\n"
     "                    IMA ADPCM, MS ADPCM), else as the block names it\n"
     "  -t                the container as --to names it: wav, aiff, aifc, snd,\n"
     "                    au, caf\n"
     "\n"
     "examples:\n"
     "  tavsound info voice.aiff\n"
     "  tavsound info -D sounds/*.wav\n"
     "  tavsound info --path \"Drums:Kick\" Samples.dsk\n"
     "  tavsound info --json sounds/*.wav\n"
     "  tavsound info -R -D sounds/\n"
     "  cat voice.wav | tavsound info -\n"},
    {"convert",
     "tavsound convert [--to wav|aiff|aifc|snd|au|caf|rifx] [--pcm] [-e ENC] [-b BITS]\n"
     "                        [--dither] [--fast] [--rate HZ [--quality Q]]\n"
     "                        [--channels 1|2] [--gain DB] [--norm[=DBFS]]\n"
     "                        [--resource ID|NAME] IN OUT\n"
     "       tavsound convert --to wav|aiff|aifc|snd|au|caf|rifx [--pcm] [-e ENC] [-b BITS]\n"
     "                        [--dither] [--fast] [--rate HZ [--quality Q]]\n"
     "                        [--channels 1|2] [--gain DB] [--norm[=DBFS]]\n"
     "                        [--resource ID|NAME] [-j N] [-q]\n"
     "                        [-R] [--name-by name|id] --out-dir DIR FILE|FOLDER...",
     "Converts between RIFF WAVE, AIFF/AIFC, \"snd \" resources, Sun/NeXT .au and\n"
     "CAF.\n"
     "\n"
     "The first form writes OUT; its format comes from --to or from the extension\n"
     "of OUT (.wav, .aif, .aiff, .aifc, .snd, .au, .caf); aifc writes an AIFC form\n"
     "(PCM as \"NONE\"), aif and aiff plain AIFF for PCM; rifx (no extension\n"
     "names it) a big-endian WAVE. RIFX, RF64 and BW64 files are read too. The\n"
     "second form writes one file per input into DIR, named after the input with\n"
     "the new extension; names are never taken as paths, so nothing is written\n"
     "outside DIR.\n"
     "\n"
     "A FOLDER gives its files in byte order of their names; with -R the folders\n"
     "inside it too, whose files go into the same folders inside DIR (links to\n"
     "folders are not followed; links to files are). A folder's files that are no\n"
     "sounds are skipped and counted (\"412 converted, 3 failed, 96 skipped: not\n"
     "sounds\"); a damaged sound is a failure.\n"
     "\n"
     "Output names are made safe for any file system: '/', '\\', ':', '*', '?',\n"
     "'\"', '<', '>', '|' and control characters become '_', as do a leading '.'\n"
     "or '-'; trailing spaces and dots go; at most 200 bytes; Windows' device\n"
     "names (CON, NUL, COM1...) get a '_'. Outputs that would share a name (the\n"
     "case of letters aside) take their input's extension, drum.aif and drum.wav\n"
     "giving \"drum (aif).wav\" and \"drum (wav).wav\", then a counter (\"drum 2.wav\")\n"
     "in the order of the inputs, so a run gives the same names with any -j.\n"
     "\n"
     "A resource file (see 'tavsound help list') gives its only snd resource, or\n"
     "the one --resource names (a name several resources share is refused with\n"
     "their ids); in batch mode each of its snd resources becomes\n"
     "DIR/NAME_ID RESOURCE-NAME.EXT (Sounds.rsrc: \"Sounds_128 Wild Eep.wav\"; with\n"
     "--name-by id, or for a resource without a name, Sounds_128.wav); resources\n"
     "whose references share one body are written once, as the first of them, and\n"
     "the others' ids are named on stderr.\n"
     "\n"
     "Markers and the sustain loop are kept where the target holds them. Compressed\n"
     "data stays as stored when the target keeps that encoding: u-law and A-law\n"
     "everywhere, IMA ADPCM and MS ADPCM in WAVE, IMA4 and MACE in AIFC and snd,\n"
     "IMA4 in CAF, float where the target stores it.\n"
     "Other compressed data is decoded to 16-bit PCM (with --pcm: all of it, float\n"
     "to 32-bit PCM). What the target cannot hold (markers, the loop, text) is\n"
     "named in a warning, and so is each marker or loop past the sound's end,\n"
     "which no output keeps. A rate with a fraction (22254.5454 Hz) stays exact in\n"
     "AIFF, snd and CAF and is rounded to the nearest whole rate in WAVE and .au.\n"
     "IN may be \"-\" for standard input, a pipe or a FIFO; one whose first bytes\n"
     "are neither a sound nor a resource file is refused at once.\n"
     "\n"
     "OUT replaces an existing file only once it is complete, keeping its\n"
     "permissions; a failed conversion leaves nothing behind. A symlink at OUT is\n"
     "followed: the file it leads to is replaced and the link stays. OUT may also\n"
     "be \"-\" (standard output), a FIFO or a character device: the finished bytes\n"
     "are written straight into it, so there is no all-or-nothing guarantee for\n"
     "those. OUT is never the input itself, a folder or another kind of file.\n"
     "\n"
     "options:\n"
     "  --to FORMAT       the output format: wav, aiff, aifc, snd, au, caf or rifx\n"
     "                    (big-endian WAVE, PCM only, written as .wav)\n"
     "  --pcm             always write PCM, decoding compressed data (float to\n"
     "                    32-bit, the rest to 16-bit)\n"
     "  -e ENC            the output encoding, sox's names or a unique start of\n"
     "                    one: signed-integer, unsigned-integer, floating-point,\n"
     "                    u-law (mu-law), a-law, ima-adpcm (IMA ADPCM in WAVE,\n"
     "                    IMA4 in AIFC, snd and CAF), gsm-full-rate (GSM 6.10, one\n"
     "                    channel; WAVE and AIFC); a target that cannot hold it is\n"
     "                    a usage error naming what it holds\n"
     "  -b BITS           the output width (8, 16, 24, 32; 32/64 for floats; 4 for\n"
     "                    IMA; alone, signed integer); narrowing rounds to nearest\n"
     "                    and saturates\n"
     "  --dither          narrowing adds triangular dither (fixed seed: same bytes)\n"
     "  --fast            IMA ADPCM: nearest code per sample instead of the search\n"
     "  --out-dir DIR     batch mode: write the outputs into DIR (made if missing;\n"
     "                    one that cannot be made or written is refused, with\n"
     "                    the system's reason, before any conversion)\n"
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
     "  -R, --recursive   batch mode: walk the folders inside a FOLDER too\n"
     "  --name-by name|id  batch mode: name a resource's output by its id and name\n"
     "                    (name, the default) or by its id alone\n"
     "  -q, --quiet       no progress line on the terminal\n"
     "\n"
     "examples:\n"
     "  tavsound convert voice.wav voice.aiff\n"
     "  tavsound convert --pcm loop.aifc loop.wav\n"
     "  tavsound convert --rate 48000 --quality very-high sound.snd sound.wav\n"
     "  tavsound convert --to wav -j 4 --out-dir converted/ sounds/*.aiff\n"
     "  tavsound convert --to wav -R -j 8 --out-dir wav/ \"Old Sounds/\"\n"},
    {"plot",
     "tavsound plot FILE -o OUT.svg|OUT.png|OUT.pdf [--format svg|png|pdf] [--spectrogram]\n"
     "                     [--width PX] [--height PX] [--resource ID|NAME]\n"
     "       tavsound plot FILE... --out-dir DIR [--format svg|png|pdf] [--spectrogram] ...",
     "Draws the waveform of every channel as a min/max envelope over time, the\n"
     "markers as labelled lines and the sustain loop as a shaded span, above a time\n"
     "axis in seconds: as SVG (any browser shows it; labels stay text), PNG or PDF\n"
     "(one page, 0.75 pt a pixel), chosen by OUT's extension (.svg, .png, .pdf, in\n"
     "any case) or --format. The samples are read once, decoded, in bounded memory,\n"
     "so long files are fine. FILE may be \"-\" for standard input; OUT is written\n"
     "as convert writes its output. PNG, PDF and --spectrogram load the picture\n"
     "library (cairo, FFTW) installed beside the modules; SVG needs nothing else.\n"
     "\n"
     "options:\n"
     "  -o, --output OUT  the picture to write (\"-\": SVG on standard output, or\n"
     "                    what --format says)\n"
     "  --format FMT      svg, png or pdf, whatever OUT's extension\n"
     "  --spectrogram     a spectrogram of the channels mixed, below the lanes:\n"
     "                    Hann-windowed FFTs of 512 to 4096 frames, one a column,\n"
     "                    the loudest 90 dB from dark to bright, 0 Hz at the bottom\n"
     "                    (in SVG an embedded PNG image)\n"
     "  --out-dir DIR     draw each FILE into DIR, named after it (NAME.svg, or the\n"
     "                    --format's extension; each snd resource of a resource\n"
     "                    file as NAME_ID); DIR is made when missing, outputs whose\n"
     "                    names clash are refused, the others drawn\n"
     "  --width PX        picture width, 400 to 20000 (default 1300)\n"
     "  --height PX       picture height, 200 to 20000 (default 700); a picture\n"
     "                    with many channels grows taller to give each lane 24 px\n"
     "  --resource ID|NAME  the snd resource of a resource file to draw\n"
     "\n"
     "examples:\n"
     "  tavsound plot voice.aiff -o voice.svg\n"
     "  tavsound plot --spectrogram voice.aiff -o voice.png\n"
     "  tavsound plot --format pdf *.wav --out-dir pictures/\n"},
    {"list", "tavsound list [--json] [-R] FILE|FOLDER...",
     "Lists the snd resources of resource files: a bare resource fork (.rsrc), a\n"
     "MacBinary I/II/III (.bin), BinHex 4.0 (.hqx), AppleSingle or AppleDouble\n"
     "file, or a data file whose fork lies beside it as \"._NAME\" or\n"
     "\".AppleDouble/NAME\". Each snd resource shows its id, name, encoding, rate,\n"
     "channels, frames, duration and loop; resources of other types are counted.\n"
     "A resource that plays notes or a synthesizer says it holds no sampled sound.\n"
     "Resources whose references share one body say so. A wrapper inside a\n"
     "wrapper's data fork (MacBinary sent through BinHex) is unwrapped, 4 deep.\n"
     "A folder gives its files in byte order of their names (with -R the files\n"
     "of the folders inside it too); those that are no resource files are\n"
     "skipped and counted on stderr.\n"
     "A disk image (raw HFS or HFS+, Disk Copy 4.2, a partitioned disk, an\n"
     "ISO 9660/HFS CD) lists each file that has sounds by its path on the volume:\n"
     "its data fork when that is a WAVE, AIFF, AIFC or snd sound (id \"data\"), and\n"
     "the snd resources of its resource fork.\n"
     "\n"
     "options:\n"
     "  -R, --recursive   walk the folders inside a folder too (links to folders\n"
     "                    are not followed)\n"
     "  --json            an array of {\"file\", \"wrapper\", \"other_resources\",\n"
     "                    \"resources\": [...]} with the field names of info --json;\n"
     "                    \"file\" as given (\"-\": standard input); \"wrapper\":\n"
     "                    {\"kind\": raw|appledouble|applesingle|macbinary|binhex,\n"
     "                    \"inner\": [the kinds inside it], \"companion\": the\n"
     "                    \"._NAME\" file the fork came from, or null};\n"
     "                    \"shares_body_with\": the ids of resources whose\n"
     "                    references point at the same body; a disk image's\n"
     "                    files carry \"volume_path\" and \"data_fork\", their\n"
     "                    \"wrapper\" kind the image's (diskcopy42, partitioned,\n"
     "                    hybridcd) with the volume's (hfs, hfsplus) inside, or\n"
     "                    the volume's alone\n"
     "\n"
     "examples:\n"
     "  tavsound list Sounds.rsrc Game.bin\n"
     "  tavsound list --json Library.iso\n"
     "  tavsound convert --to wav --out-dir wav/ Sounds.rsrc\n"},
    {"pack",
     "tavsound pack -o OUT [--wrap raw|appledouble|macbinary] [--first-id N]\n"
     "                     IN...",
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

// Gives the table's entry for a command, or null when there is none, which the caller must test
// for. The match is on the whole name and its case: "info" finds the first entry, while "inf",
// "Info" and an empty string find nothing. The pointer refers to the constant table and not to the
// argument, so it stays good after a temporary string passed in is gone.
const CommandHelp* find(const std::string& command) {
  // The loop variable has to be a reference: with a copy, the address returned below would be that
  // of a local that ends with the iteration. Comparing a std::string with a const char* compares
  // the characters, not the pointers.
  for (const CommandHelp& h : kHelp)
    if (command == h.name) return &h;
  // Not an error in itself: printCommandHelp turns it into false, and usageError merely leaves out
  // its usage line.
  return nullptr;
}

}  // namespace

// Writes the general help to the stream the caller picks. In main.cpp a request for help sends it
// to standard output with status 0, while a command line without a command sends it to standard
// error with status 2, so that a script reading standard output does not take it for results. Its
// list of commands is separate text, built neither from kHelp nor from main.cpp's kCommands, so a
// command's new name or purpose must be written here too.
void printMainHelp(FILE* out) {
  // Written with fputs and not a printf call, so the text goes out as it stands and a percent sign
  // added to it would need no doubling. The exit statuses it lists are kept elsewhere: usageError
  // and main.cpp return 2 for a wrong command line, and finishStandardOutput turns 0 into 1 when
  // the output could not be written.
  std::fputs(
      "usage: tavsound [--module PATH] COMMAND [ARGS...]\n"
      "\n"
      "Reads and writes RIFF WAVE, AIFF/AIFC and \"snd \" resource sounds, also inside\n"
      "resource files, through the TAVSOUND and TAVCODECS modules: integer PCM,\n"
      "floats, u-law, A-law and IMA ADPCM / IMA4; MS ADPCM and MACE 3:1 / 6:1 are\n"
      "read, and kept as stored where the target holds them. Sun/NeXT .au and CAF\n"
      "files are read and written through the TAVFORMATS module.\n"
      "\n"
      "commands:\n"
      "  info FILE|FOLDER...        describe sound files (--json; -r, -D...: one field)\n"
      "  convert IN OUT             convert one file (format from --to or OUT's name)\n"
      "  convert --out-dir DIR F... convert many files or folders into DIR (-R, -j N)\n"
      "  plot FILE -o OUT.svg       draw the waveform, markers and loop (SVG, PNG, PDF)\n"
      "  list FILE|FOLDER...        list the snd resources of resource files\n"
      "  pack -o OUT IN...          make a resource file of snd resources\n"
      "  classes                    list every module's classes and registry entries\n"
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

// Writes one command's full help and tells whether the command was found. The result says nothing
// about whether the writing worked: for standard output that is checked once, at the end of the
// run, by finishStandardOutput in main.cpp. A caller can use the call itself as its test, as
// main.cpp's help does before it prints its own error.
bool printCommandHelp(const std::string& command, FILE* out) {
  const CommandHelp* h = find(command);
  // Leaves before anything is written, so after a false the caller can put its own message out
  // without half a help text before it.
  if (h == nullptr) return false;
  // The texts are arguments and not the format, so a percent sign in them prints as it is. The two
  // newlines end the usage and leave a blank line: for classes the output is "usage: tavsound
  // classes", an empty line, then the body from "Lists every module's class table" on.
  std::fprintf(out, "usage: %s\n\n%s", h->usage, h->body);
  return true;
}

// Reports a wrong command line on standard error and returns 2, so a command can end with this
// call as its return value. The format and the arguments after it follow printf's rules and have
// to match; a std::string must be passed as its c_str(). With command "plot", format "bad width
// '%s'" and argument "12", the first line reads: tavsound: plot: bad width '12'. The command must
// not be null, since find's parameter makes a std::string from it.
int usageError(const char* command, const char* format, ...) {
  // The prefix is a call of its own so that the caller's format stays as given. Joining the two
  // would mean building a new format string, in which a percent sign in the command's name would
  // be read as a conversion.
  std::fprintf(stderr, "tavsound: %s: ", command);
  va_list args;
  // Names format because it is the last parameter before the dots, as va_start requires; a
  // parameter added after it would have to be named here instead. It must also stay a plain
  // pointer: va_start is undefined for a reference, so format cannot become a const std::string&.
  va_start(args, format);
  // This call uses the argument list up: printing the message a second time, say to a log, would
  // need a va_copy made before this line.
  std::vfprintf(stderr, format, args);
  // Has to run in the same function as va_start and before it returns, so no early return may be
  // put between the two.
  va_end(args);
  // The message's line is ended here, so callers give a format without a newline; one of their own
  // would leave an empty line before the usage.
  std::fputc('\n', stderr);
  // Prints the usage without the body, to keep the error short, though it can still take several
  // lines, four for info. A command the table does not hold gets its message and the hint below,
  // but no usage. The temporary string made for the lookup is gone after the condition, while h
  // points into the table and stays valid.
  if (const CommandHelp* h = find(command)) std::fprintf(stderr, "usage: %s\n", h->usage);
  // Repeats the command as the caller gave it, so that should be the word the user types: for
  // convert this reads Try 'tavsound help convert'.
  std::fprintf(stderr, "Try 'tavsound help %s'.\n", command);
  // The status the main help lists for a usage error, kept apart from 1, some work failed, so that
  // a script can tell a mistyped option from a file that could not be converted.
  return 2;
}

}  // namespace tavtool
