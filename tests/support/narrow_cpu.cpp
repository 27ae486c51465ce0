// Links in place of bytes/cpu_features.cpp: a processor that offers no
// vector instructions beyond the build's own, so that the narrower forms of
// the loops that pick one at run time are tested on a machine that has the
// wider.
#include "bytes/cpu_features.h"

bool CpuHasSsse3() {
    return false;
}

bool CpuHasAvx2() {
    return false;
}
