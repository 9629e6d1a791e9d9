#ifndef TOOLS_UE9DEVICE_H
#define TOOLS_UE9DEVICE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "calibration.h"

// The device side of the UE9 protocol as the logger uses it: answers ReadMem
// (calibration), Feedback (analog inputs) and TimerCounter (outputs) frames,
// checks every request, keeps the last outputs, and can spoil a chosen reply.
// Thread-safe, so a model thread can set the inputs and read the outputs
// while a server thread answers requests.
class Ue9Device {
public:
    // What a TimerCounter request set.
    struct Outputs {
        bool configured = false;  // a request with the timer-enable bits has arrived
        bool fio[4] = {false, false, false, false};
        uint32_t duty = 0;         // timer 4 high time in 256ths of the period
        uint64_t timerRequests = 0;
        uint64_t feedbackRequests = 0;
    };

    enum class Fault { None, Short, Signature, Checksum, Silence };

    Ue9Device();

    static const LabjackCalibrationInfo& Calibration();

    // Volts on AIN0..AIN5, as the logger will read them back.
    void SetInputs(const double (&volts)[6]);
    Outputs LastOutputs() const;
    // Spoils the reply to the n-th request of the connection (1-based).
    void InjectFault(uint64_t requestNumber, Fault kind);

    // Total length of the frame whose first six bytes are given.
    static size_t FrameLength(const uint8_t* header);
    // Answers one whole request frame. An empty reply means: send nothing.
    // A request that fails its checks gets no reply; its problem is put in
    // complaint.
    std::vector<uint8_t> Handle(const uint8_t* request, size_t length, std::string& complaint);

    // The counts that the device reports for an input voltage at gain 1.
    static uint16_t CountsFor(double volts);

private:
    std::vector<uint8_t> readMem(const uint8_t* request);
    std::vector<uint8_t> feedback(const uint8_t* request);
    std::vector<uint8_t> timerCounter(const uint8_t* request);
    void spoil(std::vector<uint8_t>& reply);

    mutable std::mutex _lock;
    double _inputs[6];
    Outputs _outputs;
    uint64_t _requests;
    uint64_t _faultAt;
    Fault _fault;
};

Ue9Device::Fault ParseFault(const std::string& name);

#endif
