/* Describes a sound, sums its decoded samples and converts it, through the
   C API of libtavsound. Usage: api_host IN OUT [FORMAT] */
#include <stdio.h>
#include <stdlib.h>

#include "tavsound/embed.h"

static int report(const char* what) {
  fprintf(stderr, "api_host: %s: %s\n", what, tav_last_error());
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: api_host IN OUT [wav|aiff|snd]\n");
    return 2;
  }
  tav_host* host = NULL;
  tav_sound* sound = NULL;
  int status = 0;
  if (tav_host_new(NULL, &host) != TAV_RESULT_OK) return report("loading the module");
  if (tav_sound_open_file(host, argv[1], NULL, &sound) != TAV_RESULT_OK) {
    status = report("opening");
  } else {
    tav_info info = {.size = sizeof info};
    tav_sound_info(sound, &info);
    printf("%s: %s %s, %d Hz, %d channels, %u frames, %u markers\n", argv[1], info.container,
           info.encoding, info.sample_rate, info.channels, info.frames, info.marker_count);

    /* The peak of the decoded samples, read in small blocks. */
    float block[256 * 8];
    const size_t frames = info.channels > 0 && info.channels <= 8 ? 256 : 1;
    size_t got = 0, total = 0;
    float peak = 0;
    ZELRESULT r;
    while ((r = tav_sound_read(sound, TAV_SAMPLES_FLOAT32, block, frames, &got)) == TAV_RESULT_OK &&
           got > 0) {
      for (size_t i = 0; i < got * (size_t)info.channels; ++i) {
        const float v = block[i] < 0 ? -block[i] : block[i];
        if (v > peak) peak = v;
      }
      total += got;
    }
    if (r != TAV_RESULT_OK) status = report("decoding");
    printf("decoded %zu frames, peak %.4f\n", total, peak);

    /* Fields left out are zero: the source's encoding, no processing. */
    const tav_convert_options options = {.size = sizeof options,
                                         .to = argc == 4 ? argv[3] : NULL};
    if (status == 0 && tav_sound_convert_file(sound, argv[2], &options) != TAV_RESULT_OK)
      status = report("converting");
  }
  tav_sound_free(sound);
  tav_host_free(host);
  return status;
}
