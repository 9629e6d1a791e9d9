/*
 * Compares the kernel's own architecture from /proc with the machine uname reports.
 */
#include "Emulation.h"

#include <sys/utsname.h>

#include <fstream>
#include <string>

bool UnderEmulation() {
    std::ifstream arch("/proc/sys/kernel/arch");
    std::string kernel;
    utsname self{};
    // An unreadable file or failed uname counts as not emulated.
    if (!(arch >> kernel) || uname(&self) != 0) return false;
    return kernel != self.machine;
}
