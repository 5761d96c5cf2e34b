/*
 * Collects processor and machine facts from Linux's /proc and /sys files and from the standard
 * library. The processor getters share one parsed copy of /proc/cpuinfo, and each getter keeps its
 * result in a function-local static, so later calls return the same string without touching the
 * system again. A file that cannot be opened yields empty strings rather than an error.
 */
#include "FendralCore/Logging/DeviceInfo.hpp"

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "FendralCore/Utilities/TextUtilities.hpp"

namespace FendralCore {
namespace {

// The fields of the first processor in /proc/cpuinfo, plus the count of distinct physical cores.
struct CpuInfo {
    std::map<std::string, std::string> fields;
    std::size_t physicalCores = 0;

    static const CpuInfo& read() {
        // A function-local static is initialised once even when several threads call first, so the
        // file is parsed a single time.
        static const CpuInfo info = [] {
            CpuInfo result;
            std::ifstream file("/proc/cpuinfo");
            std::set<std::string> coreKeys;
            std::string line;
            std::string physicalId;
            bool firstProcessor = true;
            while (std::getline(file, line)) {
                // A blank line ends a processor's block; from the first one on, fields are no
                // longer stored, but core ids are still collected.
                if (trimmed(line).empty()) {
                    firstProcessor = false;
                    continue;
                }
                const auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                const std::string key = trimmed(line.substr(0, colon));
                const std::string value = trimmed(line.substr(colon + 1));
                if (key == "physical id") physicalId = value;
                // Hardware threads of one core repeat the same pair and the set counts it once:
                // two entries with physical id 0 and core id 3 both give "0:3". The physical id
                // must have been read before the core id, as the file lists them.
                if (key == "core id") coreKeys.insert(physicalId + ":" + value);
                if (firstProcessor) result.fields.emplace(key, value);
            }
            result.physicalCores = coreKeys.size();
            return result;
        }();
        return info;
    }

    std::string field(const std::string& key) const {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    }
};

std::string firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return trimmed(line);
}

}  // namespace

const std::string& DeviceInfo::processor() {
    static const std::string value = CpuInfo::read().field("model name");
    return value;
}

const std::string& DeviceInfo::cores() {
    static const std::string value = [] {
        const auto count = CpuInfo::read().physicalCores;
        // Without any "core id" line the set is empty, so the processor's own "cpu cores" field is
        // used, which may be empty too.
        return count > 0 ? std::to_string(count) : CpuInfo::read().field("cpu cores");
    }();
    return value;
}

const std::string& DeviceInfo::threads() {
    static const std::string value = [] {
        // The standard lets this return 0 when the number is unknown; that becomes an empty
        // string, not "0".
        const unsigned count = std::thread::hardware_concurrency();
        return count > 0 ? std::to_string(count) : std::string();
    }();
    return value;
}

const std::string& DeviceInfo::vendor() {
    static const std::string value = CpuInfo::read().field("vendor_id");
    return value;
}

const std::string& DeviceInfo::family() {
    static const std::string value = CpuInfo::read().field("cpu family");
    return value;
}

const std::string& DeviceInfo::hwModel() {
    static const std::string value = firstLine("/sys/class/dmi/id/product_name");
    return value;
}

}  // namespace FendralCore
