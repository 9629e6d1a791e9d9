#ifndef TESTS_EMULATION_H
#define TESTS_EMULATION_H

// Whether this process runs under a user-mode emulator (the 32-bit builds
// run under qemu where the kernel cannot run them): the emulator reports
// its guest's machine while the kernel names its own. Rates measured there
// say nothing about the logger.
bool UnderEmulation();

#endif
