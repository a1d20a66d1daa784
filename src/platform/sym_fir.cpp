// Whether the eight-wide kernels may run on this machine.
#include "platform/sym_fir.h"

namespace platform {

bool WideVectors() {
#if ZUMIR_WIDE_VECTORS
    static const bool wide = __builtin_cpu_supports("avx2") != 0;
    return wide;
#else
    return false;
#endif
}

}  // namespace platform
