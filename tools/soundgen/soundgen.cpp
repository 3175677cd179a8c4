#include "tools/soundgen/soundgen.h"
