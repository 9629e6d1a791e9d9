#ifndef LOGGER_SIGNALTRANSLATOR_H
#define LOGGER_SIGNALTRANSLATOR_H

#include <exception>
#include <type_traits>

#include "Backtrace.h"
#include "SignalSupervisor.h"

// Turns one fatal signal into its exception (see SignalExceptions.h). The
// exception is made by the signal supervisor outside the handler, so no
// handler allocates, prints or throws.
template <class SignalException>
class SignalTranslator {
public:
    SignalTranslator() { static SingletonTranslator translator; }

private:
    class SingletonTranslator {
    public:
        SingletonTranslator() {
            SignalSupervisor::Install(SignalException::GetSignalNumber(), &SignalHandler, &makeException);
        }

        static void SignalHandler(int signalNumber) { SignalSupervisor::Forward(signalNumber); }

    private:
        static std::exception_ptr makeException(void* const* frames, int count) {
            if constexpr (std::is_base_of<Backtrace, SignalException>::value)
                return std::make_exception_ptr(SignalException(frames, count));
            else
                return std::make_exception_ptr(SignalException());
        }
    };
};

#endif
