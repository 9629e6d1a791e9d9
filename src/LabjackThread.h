#ifndef LOGGER_LABJACKTHREAD_H
#define LOGGER_LABJACKTHREAD_H

#include "threads.h"

// The PTO load-control and hotel-data thread.
class LabjackThread : public Thread {
public:
    explicit LabjackThread(bool log);

protected:
    void* Run(void* parameter) override;

private:
    bool _logBuoyData;
};

#endif
