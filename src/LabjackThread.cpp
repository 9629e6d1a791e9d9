#include "LabjackThread.h"

namespace {
const uint32_t CyclePauseMs = 7;
}

LabjackThread::LabjackThread(bool log) : _logBuoyData(log) {}

void* LabjackThread::Run(void*) {
    for (;;) Thread::Sleep(CyclePauseMs);
    return nullptr;
}
