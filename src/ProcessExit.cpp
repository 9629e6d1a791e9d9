#include "ProcessExit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

void EndProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);  // nothing is left to report a failure to
    _exit(status);
}
