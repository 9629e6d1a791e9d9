#ifndef LOGGER_EXCEPTIONHANDLER_H
#define LOGGER_EXCEPTIONHANDLER_H

#include <cstdlib>
#include <exception>

// Replaces the terminate handler: an exception that nothing catches ends the
// process abnormally, without any further message.
class ExceptionHandler {
public:
    ExceptionHandler() { static SingletonHandler handler; }

private:
    class SingletonHandler {
    public:
        SingletonHandler() { std::set_terminate(Handler); }
        [[noreturn]] static void Handler() { std::abort(); }
    };
};

#endif
