/* The whole ABI between a host and the module, for C. */
#ifndef TAVSOUND_C_TAVSOUND_H
#define TAVSOUND_C_TAVSOUND_H

#include "tavsound/c/anchors.h"
#include "tavsound/c/exports.h"
#include "tavsound/c/holds.h"
#include "tavsound/c/host.h"
#include "tavsound/c/ids.h"
#include "tavsound/c/module.h"
#include "tavsound/c/receptors.h"
#include "tavsound/c/types.h"

#endif
