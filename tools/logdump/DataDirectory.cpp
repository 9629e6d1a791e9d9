#include "DataDirectory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "PackedFile.h"

namespace fs = std::filesystem;

namespace {

// A letter, then digits, then the end or (for data files) "_" and more.
bool numbered(const std::string& name, char letter, bool suffixAllowed) {
    if (name.size() < 2 || name[0] != letter) return false;
    size_t k = 1;
    while (k < name.size() && std::isdigit(static_cast<unsigned char>(name[k]))) ++k;
    if (k == 1) return false;
    return k == name.size() || (suffixAllowed && name[k] == '_');
}

unsigned long long numberOf(const std::string& name) { return std::strtoull(name.c_str() + 1, nullptr, 10); }

std::vector<std::string> list(const std::string& directory, bool (*wanted)(const std::string&), bool directories) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator items(directory, error);
    if (error) throw std::runtime_error("cannot read " + directory + ": " + error.message());
    for (const fs::directory_entry& item : items) {
        const std::string name = item.path().filename().string();
        if (wanted(name) && item.is_directory(error) == directories) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return numberOf(a) != numberOf(b) ? numberOf(a) < numberOf(b) : a < b;
    });
    return names;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool DataDirectory::IsRunName(const std::string& name) { return numbered(name, 'R', false); }

bool DataDirectory::IsDataFileName(const std::string& name) { return numbered(name, 'D', true); }

std::vector<std::string> DataDirectory::Runs(const std::string& datadir) { return list(datadir, IsRunName, true); }

std::vector<std::string> DataDirectory::Files(const std::string& rundir) {
    return PackedFile::Readable(list(rundir, IsDataFileName, false));
}

std::vector<DataFile> DataDirectory::Select(const std::string& given) {
    const std::string path = withoutTrailingSlashes(given);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) throw std::runtime_error("cannot read " + given + ": " + error.message());
    if (fs::is_regular_file(status)) return {{path, given, fs::path(path).parent_path().string()}};
    if (!fs::is_directory(status)) throw std::runtime_error(given + " is neither a file nor a directory");

    std::vector<DataFile> files;
    const std::vector<std::string> runs = Runs(path);
    for (const std::string& run : runs) {
        for (const std::string& file : Files(path + "/" + run))
            files.push_back({path + "/" + run + "/" + file, run + "/" + PackedFile::RawName(file), path + "/" + run});
    }
    if (!runs.empty()) return files;

    const std::string run = fs::path(path).filename().string();
    const std::vector<std::string> names = Files(path);
    if (names.empty() && !IsRunName(run)) throw std::runtime_error(given + " holds no runs and no data files");
    for (const std::string& file : names) files.push_back({path + "/" + file, run + "/" + PackedFile::RawName(file), path});
    return files;
}
