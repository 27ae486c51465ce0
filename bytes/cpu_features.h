// Which vector instructions beyond the build's own the processor offers, for
// the loops that pick a wider form at run time. Asked once, as the library
// loads: in a virtual machine each CPUID traps to the host. Portable: false
// on every processor but x86.
#pragma once

// SSSE3's byte shuffle.
bool CpuHasSsse3();

// AVX2's 32-byte integer vectors, with the system saving their registers.
bool CpuHasAvx2();
