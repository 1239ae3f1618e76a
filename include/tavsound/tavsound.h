// The whole ABI between the host and the module.
#pragma once

#include "tavsound/anchors.h"
#include "tavsound/exports.h"
#include "tavsound/holds.h"
#include "tavsound/ids.h"
#include "tavsound/interfaces.h"
#include "tavsound/types.h"
