#ifndef TOOLS_BUOYSIMULATION_H
#define TOOLS_BUOYSIMULATION_H

#include <atomic>
#include <deque>
#include <mutex>
#include <ostream>

#include "BuoyModel.h"
#include "NavigationSource.h"
#include "PtoBox.h"
#include "Sensors.h"
#include "Ue9Device.h"

// Runs the buoy model in real time and closes the loop through the
// simulated devices: each step takes the load that the logger last set on
// the UE9, advances the model, and hands the UE9 and the PTO box the
// readings of the new state. The NAV440 stream, on its own thread, asks for
// navigation payloads of the latest state.
class BuoySimulation : public NavigationSource {
public:
    // A status line goes to status every statusSeconds of model time; it
    // describes at least the last two wave periods.
    BuoySimulation(const SeaState& sea, const BuoyParameters& parameters, Ue9Device& ue9, PtoBox& box,
                   double statusSeconds, std::ostream& status);

    // Steps until stop turns true or the model time reaches duration (0: no limit).
    void Run(const std::atomic<bool>& stop, double duration = 0);

    N1_Rep NextNavigation() override;
    BuoyModel::State Latest() const;
    double NaturalPeriod() const { return _model.NaturalPeriod(); }

private:
    void step();
    // Hands the devices the readings of a state.
    void publish(const BuoyModel::State& state);
    void report(const BuoyModel::State& state, const BuoyModel::LoadCommand& command);

    SeaState _seaState;
    const BuoyParameters& _parameters;
    BuoyModel _model;
    Sensors _sensors;
    Ue9Device& _ue9;
    PtoBox& _box;
    double _statusSeconds;
    std::ostream& _status;

    mutable std::mutex _lock;
    BuoyModel::State _latest;

    struct Sample {
        double time;    // s
        double piston;  // in
        double energy;  // J absorbed since the start
    };
    std::deque<Sample> _recent;  // a few per second, over the status window
    double _energy;              // J absorbed since the start
    double _lastStatus;          // s
};

#endif
