#include "ArchiveGenerator.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "BuoyModel.h"
#include "Log.h"
#include "Messages.h"
#include "RecordAssembly.h"
#include "SeaTrack.h"
#include "WaveBuoy.h"
#include "Sensors.h"
#include "gain_scheduled.h"
#include "hotel_scaling.h"
#include "latching.h"
#include "resistive.h"

namespace {

// What the control thread last read from the LabJack: raw volts, then
// volts and amperes, in the order the record stores them.
struct HotelReading {
    double values[10] = {};
};

HotelReading readHotel(const Sensors& sensors, const BuoyModel::State& state) {
    double volts[6];
    sensors.AnalogInputs(state, volts);
    HotelReading h;
    for (int k = 0; k < 5; ++k) h.values[k] = volts[k + 1];
    h.values[5] = ScaleBatteryVoltage(volts[1]);
    h.values[6] = ScaleBatteryCurrent(volts[2]);
    h.values[7] = ScaleRectifiedVoltage(volts[3]);
    h.values[8] = ScaleRectifiedCurrent(volts[4]);
    h.values[9] = ScaleConvertedCurrent(volts[5]);
    return h;
}

// The sea's own figures from its components, as a wave measurement would
// find them once the sea has built up: energy period m-1/m0, peak period,
// and the wave energy flux in deep water, rho g sum(S cg).
struct SeaTruth {
    double te = 0, tp = 0, energyFlux = 0;
};

SeaTruth seaTruth(const Sea& sea, const SeaState& state, const BuoyParameters& parameters) {
    double m0 = 0, m_1 = 0, flux = 0;
    for (const Sea::Component& c : sea.Components()) {
        const double variance = c.amplitude * c.amplitude / 2;
        m0 += variance;
        m_1 += variance * 2 * 3.14159265358979323846 / c.frequency;
        flux += variance * parameters.Gravity / (2 * c.frequency);  // deep water group speed g / (2 omega)
    }
    SeaTruth t;
    t.te = m0 > 0 ? m_1 / m0 : 0;
    t.tp = state.period;
    t.energyFlux = parameters.WaterDensity * parameters.Gravity * flux;
    return t;
}

// Sums over one block of the records written, from the model's side.
struct BlockSums {
    uint64_t records = 0;
    double heave = 0, heave2 = 0, elevation = 0, elevation2 = 0;
    double absorbed = 0, rectified = 0;
    std::map<uint32_t, uint64_t> perController;
    std::string sea;
    double height = 0, period = 0;
    SeaTruth truth;
};

double hm0(double sum, double sum2, uint64_t n) {
    const double mean = sum / static_cast<double>(n);
    return 4 * std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean));
}

class TruthFile {
public:
    TruthFile(const std::string& path, double block) : _out(path), _block(block) {
        if (!_out) throw std::runtime_error("cannot write " + path);
        _out << "block_start,records,sea,height,period,controller,controller_share,heave_hm0,elevation_hm0,"
                "absorbed_power,rectified_power,sea_te,sea_tp,sea_energy_flux\n";
    }

    void Add(double epoch, const BuoyModel::State& s, uint32_t controller, const SeaState& sea,
             const SeaTruth& seaTruth) {
        const int64_t block = static_cast<int64_t>(std::floor(epoch / _block));
        if (block != _current) {
            flush();
            _current = block;
        }
        BlockSums& b = _sums;
        if (b.records == 0) {
            b.sea = sea.kind == SeaKind::Regular ? "regular" : sea.kind == SeaKind::PiersonMoskowitz ? "pm" : "jonswap";
            b.height = sea.height;
            b.period = sea.period;
            b.truth = seaTruth;
        }
        ++b.records;
        b.heave += s.heave;
        b.heave2 += s.heave * s.heave;
        b.elevation += s.sea.elevation;
        b.elevation2 += s.sea.elevation * s.sea.elevation;
        b.absorbed += s.absorbedPower;
        b.rectified += s.pto.voltage * s.pto.current;
        ++b.perController[controller];
    }

    uint32_t Finish() {
        flush();
        _out.flush();
        if (!_out) throw std::runtime_error("cannot write the truth file");
        return _blocks;
    }

private:
    void flush() {
        BlockSums& b = _sums;
        if (b.records == 0) return;
        uint32_t controller = 0;
        uint64_t most = 0;
        for (const auto& entry : b.perController) {
            if (entry.second > most) {
                most = entry.second;
                controller = entry.first;
            }
        }
        const double n = static_cast<double>(b.records);
        char line[400];
        (void)std::snprintf(line, sizeof line, "%.0f,%llu,%s,%.3f,%.3f,%u,%.6f,%.6f,%.6f,%.3f,%.3f,%.6f,%.6f,%.3f\n",
                            static_cast<double>(_current) * _block, static_cast<unsigned long long>(b.records),
                            b.sea.c_str(), b.height, b.period, controller, static_cast<double>(most) / n,
                            hm0(b.heave, b.heave2, b.records), hm0(b.elevation, b.elevation2, b.records),
                            b.absorbed / n, b.rectified / n, b.truth.te, b.truth.tp, b.truth.energyFlux);
        _out << line;
        ++_blocks;
        _sums = BlockSums();
    }

    std::ofstream _out;
    double _block;
    int64_t _current = -1;
    BlockSums _sums;
    uint32_t _blocks = 0;
};

// The logger keeps all three controllers and switches between them; each
// keeps its own state meanwhile.
class Controllers {
public:
    Controller& Select(uint32_t kind) {
        switch (kind) {
            case Controller::Resistive: return _resistive;
            case Controller::Scheduled: return _scheduled;
            case Controller::Latched: return _latching;
            default: throw std::invalid_argument("unknown controller " + std::to_string(kind));
        }
    }

private:
    ResistiveLoading _resistive;
    GainScheduled _scheduled;
    Latching _latching;
};

TimeStamp epochOf(int64_t startEpoch, double offset) {
    const int64_t micro = startEpoch * 1000000 + std::llround(offset * 1e6);
    return TimeStamp(static_cast<int32_t>(micro / 1000000), static_cast<int32_t>(micro % 1000000));
}

std::string describe(const ArchiveSegment& segment) {
    const char* const names[] = {"?", "resistive", "gain-scheduled", "latching"};
    return "archivegen: sea " + Describe(segment.sea) + ", controller " +
           names[segment.controller <= 3 ? segment.controller : 0] + ", " +
           std::to_string(static_cast<long long>(segment.duration)) + " s";
}

// One segment's loop, step by step: the model runs two steps per record
// with the control thread's cycle in between where it falls due; each
// record is assembled as the acquisition thread would, written through Log,
// and added to the truth.
class SegmentRun {
public:
    SegmentRun(const ArchiveSegment& segment, const BuoyParameters& parameters, const Sensors& sensors,
               Controller& controller)
        : _sensors(sensors),
          _controller(controller),
          _model(segment.sea, parameters),
          _track(_model.Waves(), parameters.TimeStep / 2),
          _hotel(readHotel(sensors, _model.Current())) {}

    const BuoyModel& Model() const { return _model; }

    // The control thread's cycles due by now: read the LabJack, step the
    // controller, set the load for what follows.
    void Control() {
        while (_nextControl <= _model.Current().time) {
            _hotel = readHotel(_sensors, _model.Current());
            _duty = _controller.Control(_hotel.values[7]);
            _nextControl += 1.0 / Controller::TicksPerSecond;
        }
    }

    // One model step; the whole surface only where the instruments read it.
    void StepModel(bool recordFollows) {
        const double halfway = _track.Advance();
        const double atEnd = _track.Advance();
        Sea::Surface end{0, 0, 0, 0, 0, atEnd};
        if (recordFollows) end = _track.Surface();
        _model.StepThrough({_duty, true}, halfway, end);
    }

    // The acquisition thread's sample, through its own assembly steps and
    // in its order: navigation, PTO box reply (which tells the controller
    // where the piston is), then hotel values, direction and the
    // controller's values.
    LogEntry Assemble() {
        const BuoyModel::State& s = _model.Current();
        LogEntry e;
        e.Ahrs = _sensors.Navigation(s);
        const PTO_ControllerData reply = _sensors.PtoReadings(s);
        StorePtoReply(e.PTO, &reply);
        _controller.ReportPistonPosition(PistonPosition(e.PTO));
        const double* v = _hotel.values;
        const HotelValues values{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
        AssembleBuoyRecord(e, values, _controller.PistonDirection(), _controller);
        return e;
    }

private:
    const Sensors& _sensors;
    Controller& _controller;
    BuoyModel _model;
    SeaTrack _track;
    HotelReading _hotel;
    uint32_t _duty = Controller::MinimumDuty;
    double _nextControl = 0;
};

void write(Log& log, LogEntry& e, const TimeStamp& epoch, uint64_t sequence) {
    e.Epoch = epoch;
    e.sequenceNumber = static_cast<unsigned long long>(sequence);
    log.SaveData(reinterpret_cast<const char*>(&e), sizeof e);
}

}  // namespace

ArchiveSummary GenerateArchive(const ArchiveSettings& settings, std::ostream& progress) {
    if (settings.segments.empty()) throw std::invalid_argument("no segments to generate");
    if (settings.recordRate == 0 || settings.stepsPerRecord == 0 || !(settings.block > 0))
        throw std::invalid_argument("record rate, steps per record and block length must be positive");

    BuoyParameters parameters;
    parameters.TimeStep = 1.0 / (settings.recordRate * settings.stepsPerRecord);
    const double recordInterval = 1.0 / settings.recordRate;
    const Sensors sensors(parameters);

    Controllers controllers;
    // Log makes the data directory itself but not the ones above it.
    const std::filesystem::path parent = std::filesystem::path(settings.directory).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    Log log(settings.directory, settings.fileSize, false);
    TruthFile truth(settings.truthFile, settings.block);
    WaveBuoy waveBuoy;
    log.Comment("Start of Logging");

    ArchiveSummary summary;
    uint64_t sequence = 0;
    double segmentStart = 0;  // s after startEpoch
    for (size_t k = 0; k < settings.segments.size(); ++k) {
        const ArchiveSegment& segment = settings.segments[k];
        if (k > 0) {
            log.Flush();
            log.NextRun();
            log.Comment("New Logging Run");
        }
        log.Comment(describe(segment));
        progress << describe(segment) << std::endl;

        SegmentRun run(segment, parameters, sensors, controllers.Select(segment.controller));
        const SeaTruth seaFigures = seaTruth(run.Model().Waves(), segment.sea, parameters);
        const uint64_t records = static_cast<uint64_t>(std::llround(segment.duration * settings.recordRate));
        for (uint64_t r = 0; r < records; ++r) {
            for (uint32_t step = 0; step < settings.stepsPerRecord; ++step) {
                run.Control();
                run.StepModel(step + 1 == settings.stepsPerRecord);
            }
            LogEntry e = run.Assemble();
            const double offset = segmentStart + static_cast<double>(r) * recordInterval;
            write(log, e, epochOf(settings.startEpoch, offset), sequence++);
            truth.Add(static_cast<double>(settings.startEpoch) + offset, run.Model().Current(), segment.controller,
                      segment.sea, seaFigures);
        }
        const double epoch = static_cast<double>(settings.startEpoch) + segmentStart;
        const double seconds = static_cast<double>(records) * recordInterval;
        if (!settings.waveFile.empty()) waveBuoy.Measure(run.Model().Waves(), epoch, epoch, epoch + seconds);
        summary.records += records;
        summary.modelSeconds += seconds;
        segmentStart += seconds + settings.pause;
    }
    log.Flush();
    summary.runs = static_cast<uint32_t>(settings.segments.size());
    // The Log closes the file and gives up the directory as it goes.
    log.Comment("End of Logging");
    summary.truthBlocks = truth.Finish();
    if (!settings.waveFile.empty()) {
        const std::filesystem::path waves = std::filesystem::path(settings.waveFile).parent_path();
        if (!waves.empty()) std::filesystem::create_directories(waves);
        waveBuoy.Write(settings.waveFile);
        summary.waveSpectra = static_cast<uint32_t>(waveBuoy.Spectra());
    }
    return summary;
}
