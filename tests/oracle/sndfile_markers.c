/* An independent reader and writer of markers, loops and text: libsndfile.
 *
 *   sndfile_markers read FILE    prints what libsndfile reads, one item a line:
 *       cue INDEX POSITION NAME
 *       instrument BASENOTE DETUNE KEY_LO KEY_HI VELOCITY_LO VELOCITY_HI GAIN
 *       loop MODE START END COUNT          (mode: none, forward, backward, alternating)
 *       string KIND TEXT                   (kind: title, artist, copyright, comment, software,
 * date) sndfile_markers write OUT    writes 1000 frames of 16-bit mono at 8000 Hz (WAVE or AIFF by
 *       the name) with three cue points, an instrument with a forward loop 100..900 and text.
 */
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Any mode other than the three named, SF_LOOP_NONE included, prints as "none". The strings are
   literals, so the caller frees nothing. */
static const char* loopMode(int mode) {
  switch (mode) {
    case SF_LOOP_FORWARD:
      return "forward";
    case SF_LOOP_BACKWARD:
      return "backward";
    case SF_LOOP_ALTERNATING:
      return "alternating";
    default:
      return "none";
  }
}

/* Returns 1 only when the file cannot be opened; cues, instrument or text that are absent just
   print no line. */
static int readFile(const char* path) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (f == NULL) {
    /* There is no handle after a failed open, so the error is asked for with NULL. */
    fprintf(stderr, "%s: %s\n", path, sf_strerror(NULL));
    return 1;
  }
  uint32_t count = 0;
  if (sf_command(f, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
    SF_CUES* cues = calloc(1, sizeof *cues);
    if (cues != NULL && sf_command(f, SFC_GET_CUE, cues, sizeof *cues) == SF_TRUE) {
      /* SF_CUES has room for 100 cue points; the second bound keeps the loop inside the array
         should cue_count be larger. With 150 cues, the first 100 would print. */
      for (uint32_t i = 0; i < cues->cue_count && i < 100; ++i)
        printf("cue %d %u %s\n", cues->cue_points[i].indx, cues->cue_points[i].sample_offset,
               cues->cue_points[i].name);
    }
    free(cues);
  }
  SF_INSTRUMENT inst;
  memset(&inst, 0, sizeof inst);
  if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE) {
    printf("instrument %d %d %d %d %d %d %d\n", inst.basenote, inst.detune, inst.key_lo,
           inst.key_hi, inst.velocity_lo, inst.velocity_hi, inst.gain);
    /* The loops array of SF_INSTRUMENT has 16 entries, hence the second bound. */
    for (int i = 0; i < inst.loop_count && i < 16; ++i)
      printf("loop %s %u %u %u\n", loopMode(inst.loops[i].mode), inst.loops[i].start,
             inst.loops[i].end, inst.loops[i].count);
  }
  static const struct {
    int type;
    const char* name;
  } kinds[] = {{SF_STR_TITLE, "title"},         {SF_STR_ARTIST, "artist"},
               {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_COMMENT, "comment"},
               {SF_STR_SOFTWARE, "software"},   {SF_STR_DATE, "date"}};
  for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
    const char* s = sf_get_string(f, kinds[k].type);
    /* An empty string counts as absent. The text belongs to libsndfile, so it is printed before
       sf_close. */
    if (s != NULL && s[0] != '\0') printf("string %s %s\n", kinds[k].name, s);
  }
  sf_close(f);
  return 0;
}

static int writeFile(const char* path) {
  SF_INFO info;
  memset(&info, 0, sizeof info);
  info.samplerate = 8000;
  info.channels = 1;
  const size_t n = strlen(path);
  /* The n > 4 guard keeps both offsets inside the string: at n = 5, path + n - 5 is its start.
     "a.aiff" has n = 6 and compares from index 1. The match is case-sensitive, and any other
     ending gives WAVE. */
  const int aiff =
      n > 4 && (strcmp(path + n - 4, ".aif") == 0 || strcmp(path + n - 5, ".aiff") == 0);
  info.format = (aiff ? SF_FORMAT_AIFF : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (f == NULL) {
    fprintf(stderr, "%s: %s\n", path, sf_strerror(NULL));
    return 1;
  }
  SF_CUES cues;
  memset(&cues, 0, sizeof cues);
  cues.cue_count = 3;
  const uint32_t at[3] = {10, 250, 640};
  const char* names[3] = {"intro", "verse", "end"};
  for (int i = 0; i < 3; ++i) {
    /* Cue numbers start at 1, so the three cues are 1, 2 and 3 at frames 10, 250 and 640. */
    cues.cue_points[i].indx = i + 1;
    cues.cue_points[i].position = at[i];
    cues.cue_points[i].fcc_chunk = 0x61746164; /* "data" */
    cues.cue_points[i].sample_offset = at[i];
    strcpy(cues.cue_points[i].name, names[i]);
  }
  SF_INSTRUMENT inst;
  memset(&inst, 0, sizeof inst);
  inst.basenote = 64;
  inst.detune = 0;
  inst.key_lo = 10;
  inst.key_hi = 100;
  inst.velocity_lo = 1;
  inst.velocity_hi = 127;
  inst.loop_count = 1;
  inst.loops[0].mode = SF_LOOP_FORWARD;
  inst.loops[0].start = 100;
  inst.loops[0].end = 900;
  inst.loops[0].count = 0;
  /* Cues, instrument and text are all set before the first sample is written, so that they can go
     into the header ahead of the sound. */
  if (sf_command(f, SFC_SET_CUE, &cues, sizeof cues) != SF_TRUE ||
      sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst) != SF_TRUE) {
    fprintf(stderr, "%s: cannot set markers: %s\n", path, sf_strerror(f));
    sf_close(f);
    return 1;
  }
  sf_set_string(f, SF_STR_TITLE, "A title");
  sf_set_string(f, SF_STR_ARTIST, "An artist");
  sf_set_string(f, SF_STR_COPYRIGHT, "(C) 2026");
  sf_set_string(f, SF_STR_COMMENT, "A comment");
  short samples[1000];
  /* A rising ramp from -18000 to 999 * 37 - 18000 = 18963, which stays within 16 bits. With one
     channel, 1000 samples are 1000 frames, so the cues and the loop end at 900 lie inside the
     sound. */
  for (int i = 0; i < 1000; ++i) samples[i] = (short)(i * 37 - 18000);
  sf_write_short(f, samples, 1000);
  sf_close(f);
  return 0;
}

/* Exit codes: 0 for success, 1 when reading or writing fails, 2 for a wrong argument count or an
   unknown verb. */
int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "read") == 0) return readFile(argv[2]);
  if (argc == 3 && strcmp(argv[1], "write") == 0) return writeFile(argv[2]);
  fprintf(stderr, "usage: sndfile_markers read FILE | write OUT\n");
  return 2;
}
