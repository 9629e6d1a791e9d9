#include "NetcdfExport.h"

#include <netcdf.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "RecordCsv.h"
#include "TimeSteps.h"

namespace {

// Records per chunk: large enough for deflate to find the repetition in
// slowly changing fields, small enough to keep memory low.
const size_t ChunkRecords = 16384;
const int DeflateLevel = 1;  // the higher levels cost far more time than they save space here

// How a field is stored: counts stay counts (CF packing gives the unit,
// exactly, in a quarter of the bytes of a double), in signed types wide
// enough for them; computed values stay doubles.
nc_type typeOf(const RecordField& field) {
    switch (field.storage) {
        case FieldStorage::Int16: return NC_SHORT;
        case FieldStorage::Int32:
        case FieldStorage::Fixed:
        case FieldStorage::UInt16: return NC_INT;  // 16-bit unsigned too, so a fill value cannot be a reading
        case FieldStorage::UInt32: return field.IsCoded() ? NC_BYTE : NC_INT;  // time of week < 2^31
        case FieldStorage::UInt64: return NC_INT64;
        default: return NC_DOUBLE;
    }
}

// The PTO box's numbers are counts of 2^-10.
static_assert(std::is_same<Real, Fixed<10>>::value, "PTO readings are Fixed<10>");
const double CountsPerReal = 1024.0;

// Stored number × this = the count held in the file.
double countsPerStored(const RecordField& field) { return field.storage == FieldStorage::Fixed ? CountsPerReal : 1.0; }

// A count as a 64-bit integer. A damaged record can hold a count beyond the
// variable's type (a sequence number at 2^63 and up, a time of week at 2^31
// and up); a float-to-integer conversion out of range is undefined, so such a
// count keeps its low bits, as the record's unsigned field held them.
int64_t wholeCount(double value) {
    const double TwoTo63 = 9223372036854775808.0;
    if (value >= TwoTo63) return static_cast<int64_t>(static_cast<uint64_t>(value));
    return static_cast<int64_t>(value);
}

// A value into a chunk, as the variable's type; counts are whole numbers.
void put(nc_type type, unsigned char* into, double value) {
    switch (type) {
        case NC_BYTE: *reinterpret_cast<signed char*>(into) = static_cast<signed char>(wholeCount(value)); break;
        case NC_SHORT: {
            const auto v = static_cast<int16_t>(wholeCount(value));
            std::memcpy(into, &v, sizeof v);
            break;
        }
        case NC_INT: {
            const auto v = static_cast<int32_t>(wholeCount(value));
            std::memcpy(into, &v, sizeof v);
            break;
        }
        case NC_INT64: {
            const int64_t v = wholeCount(value);
            std::memcpy(into, &v, sizeof v);
            break;
        }
        default: std::memcpy(into, &value, sizeof value);
    }
}

size_t sizeOf(nc_type type) {
    switch (type) {
        case NC_BYTE: return 1;
        case NC_SHORT: return 2;
        case NC_INT: return 4;
        default: return 8;
    }
}

std::string isoNow() {
    const time_t now = ::time(nullptr);
    tm utc{};
    char text[32] = "";
    if (gmtime_r(&now, &utc) != nullptr) (void)strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// "1 2 3" as numbers of the variable's type.
template <typename T>
std::vector<T> numbers(const char* text) {
    std::vector<T> values;
    char* end = nullptr;
    for (const char* p = text; *p != '\0'; p = end) {
        values.push_back(static_cast<T>(std::strtoll(p, &end, 10)));
        if (end == p) break;
    }
    return values;
}

}  // namespace

bool NetcdfExport::Available() { return true; }

void NetcdfExport::check(int status, const std::string& what) const {
    if (status != NC_NOERR) throw std::runtime_error("cannot write " + _path + " (" + what + "): " + nc_strerror(status));
}

NetcdfExport::NetcdfExport(const std::string& path, const std::map<std::string, std::string>& attributes,
                           const std::string& history)
    : _path(path), _file(-1), _open(false), _attributes(attributes), _buffered(0), _written(0), _latMin(0),
      _latMax(0), _lonMin(0), _lonMax(0), _havePosition(false), _latitude(FindRecordField("latitude")),
      _longitude(FindRecordField("longitude")), _altitude(FindRecordField("altitude")) {
    check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &_file), "create");
    _open = true;
    // Every value is written, so nothing needs filling in beforehand.
    int previousFill = 0;
    check(nc_set_fill(_file, NC_NOFILL, &previousFill), "fill mode");
    int time = -1;
    check(nc_def_dim(_file, "time", NC_UNLIMITED, &time), "time dimension");
    const size_t chunk[1] = {ChunkRecords};
    const auto text = [this](int var, const char* name, const std::string& value) {
        check(nc_put_att_text(_file, var, name, value.size(), value.c_str()), name);
    };

    // Time as whole microseconds: a double of seconds since 1970 cannot
    // hold every microsecond stamp, and readers would decode them off.
    const auto series = [&](const char* name, nc_type type, int& id) {
        check(nc_def_var(_file, name, type, 1, &time, &id), name);
        check(nc_def_var_chunking(_file, id, NC_CHUNKED, chunk), name);
        check(nc_def_var_deflate(_file, id, 1, 1, DeflateLevel), name);
        check(nc_set_var_chunk_cache(_file, id, 1, 1, 0.0f), name);
        check(nc_def_var_fill(_file, id, 1, nullptr), name);
    };
    series("time", NC_INT64, _timeId);
    text(_timeId, "units", "microseconds since 1970-01-01T00:00:00Z");
    text(_timeId, "standard_name", "time");
    text(_timeId, "long_name",
         "time of the sample (logger clock, UTC), corrected across steps of the clock that the NAV440 time "
         "confirms, to the clock at the start of the run");
    text(_timeId, "calendar", "standard");
    // The logger's clock counts POSIX seconds: every day 86,400 of them.
    text(_timeId, "units_metadata", "leap_seconds: none");
    text(_timeId, "axis", "T");
    text(_timeId, "ancillary_variables", "time_quality");
    series("recorded_time", NC_INT64, _recordedId);
    text(_recordedId, "units", "microseconds since 1970-01-01T00:00:00Z");
    text(_recordedId, "long_name", "time stamp of the sample as recorded (logger clock, UTC)");
    text(_recordedId, "calendar", "standard");
    text(_recordedId, "units_metadata", "leap_seconds: none");
    text(_recordedId, "coverage_content_type", "auxiliaryInformation");
    series("time_quality", NC_BYTE, _qualityId);
    text(_qualityId, "long_name", "quality of the time stamp");
    const signed char qualities[] = {ClockSteps::AsRecorded, ClockSteps::CorrectedAcrossStep,
                                     ClockSteps::StampedFromBacklog,
                                     ClockSteps::CorrectedAcrossStep | ClockSteps::StampedFromBacklog};
    check(nc_put_att_schar(_file, _qualityId, "flag_values", NC_BYTE, 4, qualities), "flag_values");
    text(_qualityId, "flag_meanings",
         "as_recorded corrected_across_clock_step stamped_from_nav440_backlog "
         "corrected_across_clock_step_and_stamped_from_nav440_backlog");
    text(_qualityId, "coverage_content_type", "qualityInformation");
    for (const int id : {_recordedId, _qualityId}) {
        text(id, "coordinates", "time nominal_latitude nominal_longitude");
        text(id, "platform", "platform");
    }
    _times.reserve(ChunkRecords);
    _recorded.reserve(ChunkRecords);
    _quality.reserve(ChunkRecords);

    for (const RecordField& field : RecordFields()) {
        if (field.storage == FieldStorage::Time) continue;
        const nc_type type = typeOf(field);
        Variable v;
        v.field = &field;
        v.type = type;
        v.counts = countsPerStored(field);
        v.size = sizeOf(type);
        check(nc_def_var(_file, field.variable, type, 1, &time, &v.id), field.variable);
        check(nc_def_var_chunking(_file, v.id, NC_CHUNKED, chunk), field.variable);
        check(nc_def_var_deflate(_file, v.id, 1, 1, DeflateLevel), field.variable);
        // Chunks are written whole and never read back: a cache would only
        // hold finished chunks in memory (tens of megabytes over the variables).
        check(nc_set_var_chunk_cache(_file, v.id, 1, 1, 0.0f), field.variable);
        if (field.fromPtoBox) {
            // Samples the PTO box did not answer.
            if (type == NC_DOUBLE) {
                const double fill = NC_FILL_DOUBLE;
                check(nc_def_var_fill(_file, v.id, 0, &fill), field.variable);
                v.fill = fill;
            } else {
                const int fill = NC_FILL_INT;
                check(nc_def_var_fill(_file, v.id, 0, &fill), field.variable);
                v.fill = fill;
            }
        } else {
            check(nc_def_var_fill(_file, v.id, 1, nullptr), field.variable);
        }
        if (type != NC_DOUBLE && (field.scale != 1.0 || v.counts != 1.0)) {
            // Packed: the physical value is the count × scale_factor.
            const double scale = field.scale / v.counts, offset = 0.0;
            check(nc_put_att_double(_file, v.id, "scale_factor", NC_DOUBLE, 1, &scale), "scale_factor");
            check(nc_put_att_double(_file, v.id, "add_offset", NC_DOUBLE, 1, &offset), "add_offset");
        }
        if (field.units[0] != '\0') text(v.id, "units", field.units);
        // A temperature reading, not a difference of two.
        if (std::string(field.units) == "degree_Celsius") text(v.id, "units_metadata", "temperature: on_scale");
        // The GPS track is data of the station, whose position is the
        // nominal one below: the track keeps its names out of the way.
        const bool track = v.field == _latitude || v.field == _longitude;
        if (field.standardName[0] != '\0' && !track) text(v.id, "standard_name", field.standardName);
        text(v.id, "long_name", field.longName);
        if (std::string(field.variable) == "altitude") text(v.id, "positive", "up");
        text(v.id, "coordinates", "time nominal_latitude nominal_longitude");
        text(v.id, "platform", "platform");
        if (field.IsCoded()) {
            if (type == NC_BYTE) {
                const std::vector<signed char> flags = numbers<signed char>(field.flagValues);
                check(nc_put_att_schar(_file, v.id, "flag_values", NC_BYTE, flags.size(), flags.data()), "flags");
            } else {
                const std::vector<int> flags = numbers<int>(field.flagValues);
                check(nc_put_att_int(_file, v.id, "flag_values", NC_INT, flags.size(), flags.data()), "flags");
            }
            text(v.id, "flag_meanings", field.flagMeanings);
        }
        text(v.id, "coverage_content_type",
             field.IsCoded() || field.storage == FieldStorage::UInt64 ? "auxiliaryInformation" : "physicalMeasurement");
        text(v.id, "record_field", field.name);
        v.chunk.resize(ChunkRecords * v.size);
        _variables.push_back(std::move(v));
    }

    // The station: its nominal position (scalar coordinates, from the
    // metadata or the median GPS fix) and the platform it is.
    const auto scalar = [&](const char* name, const char* standard, const char* units, const char* axis, int& id) {
        check(nc_def_var(_file, name, NC_DOUBLE, 0, nullptr, &id), name);
        text(id, "standard_name", standard);
        text(id, "long_name", std::string("nominal ") + standard + " of the buoy's station");
        text(id, "units", units);
        text(id, "axis", axis);
    };
    scalar("nominal_latitude", "latitude", "degrees_north", "Y", _nominalLatitudeId);
    scalar("nominal_longitude", "longitude", "degrees_east", "X", _nominalLongitudeId);
    check(nc_def_var(_file, "platform", NC_INT, 0, nullptr, &_platformId), "platform");
    const auto metadata = [this](const char* name, const char* otherwise) {
        const auto found = _attributes.find(name);
        return found != _attributes.end() ? found->second : std::string(otherwise);
    };
    text(_platformId, "long_name", metadata("platform_name", "Velmora wave-energy buoy"));
    text(_platformId, "ioos_code", metadata("ioos_code", metadata("platform_id", "velmora_buoy").c_str()));
    text(_platformId, "type", "buoy");

    // A time series of one platform, named by the operator's metadata; its
    // id along a station dimension of one, as the IOOS profile has it.
    int stations = -1;
    check(nc_def_dim(_file, "station", 1, &stations), "station dimension");
    int station = -1;
    check(nc_def_var(_file, "platform_id", NC_STRING, 1, &stations, &station), "platform_id");
    text(station, "cf_role", "timeseries_id");
    text(station, "long_name", "platform");
    check(nc_enddef(_file), "header");
    const auto found = _attributes.find("platform_id");
    const char* id = found != _attributes.end() ? found->second.c_str() : "velmora_buoy";
    check(nc_put_var_string(_file, station, &id), "platform_id");
    const int container = 0;  // the platform variable carries only attributes
    check(nc_put_var_int(_file, _platformId, &container), "platform");

    _attributes.emplace("history", isoNow() + " " + history);
}

NetcdfExport::~NetcdfExport() {
    if (_open) nc_close(_file);
}

void NetcdfExport::Add(const LogEntryRep& record, const TimeStamp& time, uint8_t quality) {
    const bool reply = HasPtoReply(record);
    for (Variable& v : _variables) {
        const RecordField& field = *v.field;
        unsigned char* into = v.chunk.data() + _buffered * v.size;
        if (field.fromPtoBox && !reply) {
            put(v.type, into, v.fill);
        } else if (v.type == NC_DOUBLE) {
            put(v.type, into, field.stored(record) * field.scale);
        } else {
            put(v.type, into, field.stored(record) * v.counts);
        }
    }
    const TimeStamp recorded = record.Epoch;
    _times.push_back(int64_t(time.Seconds()) * 1000000 + time.MicroSeconds());
    _recorded.push_back(int64_t(recorded.Seconds()) * 1000000 + recorded.MicroSeconds());
    _quality.push_back(static_cast<signed char>(quality));
    if (Records() == 0) _first = time;
    _last = time;
    // A unit without a fix reports 0, 0; that is no position.
    if (int32_t(record.Ahrs.latitudeGPS) != 0 || int32_t(record.Ahrs.longitudeGPS) != 0) {
        // Every hundredth fix, for the median position: enough, and small.
        if (_fixes++ % 100 == 0) {
            _latitudes.push_back(int32_t(record.Ahrs.latitudeGPS));
            _longitudes.push_back(int32_t(record.Ahrs.longitudeGPS));
        }
        const double lat = _latitude->Physical(record);
        const double lon = _longitude->Physical(record);
        if (!_havePosition || lat < _latMin) _latMin = lat;
        if (!_havePosition || lat > _latMax) _latMax = lat;
        if (!_havePosition || lon < _lonMin) _lonMin = lon;
        if (!_havePosition || lon > _lonMax) _lonMax = lon;
        const double alt = _altitude->Physical(record);
        if (!_havePosition || alt < _altMin) _altMin = alt;
        if (!_havePosition || alt > _altMax) _altMax = alt;
        _havePosition = true;
    }
    if (++_buffered == ChunkRecords) flush();
}

void NetcdfExport::flush() {
    if (_buffered == 0) return;
    const size_t start[1] = {static_cast<size_t>(_written)};
    const size_t count[1] = {_buffered};
    check(nc_put_vara_longlong(_file, _timeId, start, count, _times.data()), "time");
    check(nc_put_vara_longlong(_file, _recordedId, start, count, _recorded.data()), "recorded_time");
    check(nc_put_vara_schar(_file, _qualityId, start, count, _quality.data()), "time_quality");
    _times.clear();
    _recorded.clear();
    _quality.clear();
    for (Variable& v : _variables) check(nc_put_vara(_file, v.id, start, count, v.chunk.data()), v.field->variable);
    _written += _buffered;
    _buffered = 0;
}

void NetcdfExport::Close() {
    if (!_open) return;
    flush();
    check(nc_redef(_file), "attributes");
    std::map<std::string, std::string> global = {
        {"Conventions", "CF-1.11, ACDD-1.3, IOOS-1.2"},
        {"standard_name_vocabulary", "CF Standard Name Table v84"},
        {"keywords_vocabulary", "GCMD:GCMD Keywords"},
        {"keywords", "EARTH SCIENCE > OCEANS > OCEAN WAVES > WAVE HEIGHT, "
                     "EARTH SCIENCE > OCEANS > OCEAN WAVES > SEA STATE, "
                     "EARTH SCIENCE > OCEANS > OCEAN TEMPERATURE > WATER TEMPERATURE"},
        {"platform_vocabulary", "https://mmisw.org/ont/ioos/platform"},
        {"processing_level", "raw records of the buoy's logger, converted to physical units"},
        {"geospatial_vertical_units", "m"},
        {"geospatial_vertical_positive", "up"},
        {"featureType", "timeSeries"},
        {"title", "Velmora wave-energy buoy: motion, hotel power and PTO data"},
        {"summary", "Samples of the buoy's logger: NAV440 attitude, rates, accelerations and GPS position; "
                    "battery, rectified and converted power; the PTO controller box's temperatures, "
                    "pressures, force and piston position; and the state of the PTO load controller."},
        {"source", std::string("logger data records read by logdump ") + LOGGER_VERSION},
        {"platform", "buoy"},
        {"instrument", "NAV440 inertial and GPS unit; LabJack UE9; PTO controller box"},
        {"date_created", isoNow()},
        {"cdm_data_type", "TimeSeries"},
    };
    if (Records() != 0) {
        global["time_coverage_start"] = RecordCsv::IsoTime(_first);
        global["time_coverage_end"] = RecordCsv::IsoTime(_last);
        const double span = (_last - _first).GetDouble();
        char text[64];
        (void)std::snprintf(text, sizeof text, "PT%.6fS", span);
        global["time_coverage_duration"] = text;
        // The mean step; a run's median step is in logdump's summary.
        (void)std::snprintf(text, sizeof text, "PT%.6fS", Records() > 1 ? span / double(Records() - 1) : 0.0);
        global["time_coverage_resolution"] = text;
    }
    for (const auto& [name, value] : _attributes) global[name] = value;
    for (const auto& [name, value] : global) {
        // What only places the station (read below) is no global attribute.
        if (name == "nominal_latitude" || name == "nominal_longitude" || name == "ioos_code") continue;
        check(nc_put_att_text(_file, NC_GLOBAL, name.c_str(), value.size(), value.c_str()), name);
    }
    // A surface buoy: its data are where its GPS antenna rides, at the
    // sea's surface when there is no fix.
    const double bottom = _havePosition ? _altMin : 0.0, top = _havePosition ? _altMax : 0.0;
    check(nc_put_att_double(_file, NC_GLOBAL, "geospatial_vertical_min", NC_DOUBLE, 1, &bottom), "vertical");
    check(nc_put_att_double(_file, NC_GLOBAL, "geospatial_vertical_max", NC_DOUBLE, 1, &top), "vertical");
    if (_havePosition) {
        // The same bounds as ACDD's text form: a point, or the box around the track.
        char wkt[256];
        if (_latMin == _latMax && _lonMin == _lonMax)
            (void)std::snprintf(wkt, sizeof wkt, "POINT (%.7f %.7f)", _latMin, _lonMin);
        else
            (void)std::snprintf(wkt, sizeof wkt,
                                "POLYGON ((%.7f %.7f, %.7f %.7f, %.7f %.7f, %.7f %.7f, %.7f %.7f))", _latMin,
                                _lonMin, _latMin, _lonMax, _latMax, _lonMax, _latMax, _lonMin, _latMin, _lonMin);
        check(nc_put_att_text(_file, NC_GLOBAL, "geospatial_bounds", std::strlen(wkt), wkt), "bounds");
        check(nc_put_att_text(_file, NC_GLOBAL, "geospatial_bounds_crs", 9, "EPSG:4326"), "bounds");
        const std::pair<const char*, double> bounds[] = {{"geospatial_lat_min", _latMin},
                                                         {"geospatial_lat_max", _latMax},
                                                         {"geospatial_lon_min", _lonMin},
                                                         {"geospatial_lon_max", _lonMax}};
        for (const auto& [name, value] : bounds)
            check(nc_put_att_double(_file, NC_GLOBAL, name, NC_DOUBLE, 1, &value), name);
        check(nc_put_att_text(_file, NC_GLOBAL, "geospatial_lat_units", 13, "degrees_north"), "units");
        check(nc_put_att_text(_file, NC_GLOBAL, "geospatial_lon_units", 12, "degrees_east"), "units");
    }
    check(nc_enddef(_file), "attributes");
    const auto median = [](std::vector<int32_t>& counts, const RecordField* field) {
        if (counts.empty()) return NC_FILL_DOUBLE;
        const auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
        std::nth_element(counts.begin(), middle, counts.end());
        return counts[counts.size() / 2] * field->scale;
    };
    const auto nominal = [&](const char* name, std::vector<int32_t>& counts, const RecordField* field) {
        const auto given = _attributes.find(name);
        if (given == _attributes.end()) return median(counts, field);
        char* end = nullptr;
        const double value = std::strtod(given->second.c_str(), &end);
        if (end == given->second.c_str() || *end != '\0')
            throw std::runtime_error(std::string(name) + " in .Log_metadata is not a number: " + given->second);
        return value;
    };
    const double latitude = nominal("nominal_latitude", _latitudes, _latitude);
    const double longitude = nominal("nominal_longitude", _longitudes, _longitude);
    check(nc_put_var_double(_file, _nominalLatitudeId, &latitude), "nominal_latitude");
    check(nc_put_var_double(_file, _nominalLongitudeId, &longitude), "nominal_longitude");
    _open = false;
    check(nc_close(_file), "close");
}
