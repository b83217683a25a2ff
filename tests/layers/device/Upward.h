#pragma once

// A header of a lower folder that includes one of a higher folder: the layer check must name it.
#include "controller/Anything.h"
