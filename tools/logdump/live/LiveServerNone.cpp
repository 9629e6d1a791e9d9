// The live server of a build without cpp-httplib: it says so.
#include <stdexcept>

#include "LiveServer.h"

struct LiveServer::Impl {};

bool LiveServer::Available() { return false; }

LiveServer::LiveServer(LiveFeed&, const std::string&, uint16_t) {
    throw std::runtime_error("this logdump was built without the live server (cpp-httplib)");
}

LiveServer::~LiveServer() = default;

std::string LiveServer::Url() const { return ""; }
