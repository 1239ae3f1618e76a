/* Identifier values for C hosts: the same 16-byte constants as tavsound/ids.h,
   declared from the one list in tavsound/id_list.h. */
#ifndef TAVSOUND_C_IDS_H
#define TAVSOUND_C_IDS_H

#include "tavsound/c/types.h"
#include "tavsound/id_list.h"

#define TAV_ID_C(NAME, shortName, ...) static const ZELID NAME = {{__VA_ARGS__}};
TAV_ID_LIST(TAV_ID_C)
#undef TAV_ID_C

#endif
