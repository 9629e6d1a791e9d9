#include "ProcessExit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

void EndProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
}
