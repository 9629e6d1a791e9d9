// The netCDF export of a build without the netCDF library (the ARM and
// 32-bit builds, where Debian has no library for the target at hand).
#include <stdexcept>

#include "NetcdfExport.h"

bool NetcdfExport::Available() { return false; }

NetcdfExport::NetcdfExport(const std::string& path, const std::map<std::string, std::string>&, const std::string&)
    : _path(path), _file(-1), _open(false), _buffered(0), _written(0), _latMin(0), _latMax(0), _lonMin(0),
      _lonMax(0), _havePosition(false), _latitude(nullptr), _longitude(nullptr) {
    throw std::runtime_error("this logdump was built without netCDF (LOGGER_WITH_NETCDF=OFF); cannot write " + path);
}

NetcdfExport::~NetcdfExport() = default;
void NetcdfExport::Add(const LogEntryRep&, const TimeStamp&, uint8_t) {}
void NetcdfExport::Close() {}
void NetcdfExport::flush() {}
void NetcdfExport::check(int, const std::string&) const {}
