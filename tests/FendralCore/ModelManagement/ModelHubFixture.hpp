#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Hub/TestHubServer.hpp"

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    // A path that cannot be opened gives an empty string, just like an empty file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void writeFile(const fs::path& path, const std::string& content) {
    // An ofstream creates the file but not its folders, so these must exist first. A file already
    // there is replaced.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Relative paths of the regular files below `folder`, sorted.
inline std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The generic form uses forward slashes on every platform, so a name can be appended to a
        // repo prefix as it is.
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    // Directory iteration has no defined order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The description of the `Error` that `operation` throws; a test failure when it throws none.
template <typename Error>
std::string descriptionOfFailure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        // Only `Error` is caught here; an exception of another type passes through to the caller.
        return error.description();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Collects the engine log at debug level for one test and restores the quiet default after it.
class LogCapture {
public:
    LogCapture() {
        // The callback keeps a pointer to this object, which is why copying is deleted and the
        // destructor has to detach it.
        FendralCore::Logging::shared().setLoggingCallback([this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        FendralCore::Logging::shared().setLogLevel(FendralCore::Logging::LogLevel::debug);
    }
    ~LogCapture() {
        FendralCore::Logging::shared().setLogLevel(FendralCore::Logging::LogLevel::none);
        FendralCore::Logging::shared().setLoggingCallback({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        // Hands out a copy made under the lock, so callers can search it while other threads go on
        // logging.
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool anyContains(const std::string& text) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A fresh download base and a test hub for each test.
class ModelHubTest : public ::testing::Test {
protected:
    ModelHubTest() {
        std::random_device device;
        scratch = fs::temp_directory_path() /
                  ("model-management-" + std::to_string(device()) + "-" + std::to_string(device()));
        base = scratch / "base";
        fs::create_directories(base);
    }
    ~ModelHubTest() override {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code error;
        fs::remove_all(scratch, error);
    }

    // Serves every file below `folder` as `repo` files under `prefix/`.
    void serveFolder(const std::string& repo, const fs::path& folder, const std::string& prefix) {
        for (const auto& name : filesBelow(folder)) server.addFile(repo, prefix + "/" + name, readFile(folder / name));
    }

    // The hub cache's folder of the repository, and its snapshot of the test hub's current commit,
    // in which the files sit at their repository paths.
    static fs::path repoCache(const fs::path& cache, const std::string& repo) {
        std::string name = "models--" + repo;
        if (const auto slash = name.find('/'); slash != std::string::npos) name.replace(slash, 1, "--");
        return cache / name;
    }
    fs::path repoCache(const std::string& repo) const { return repoCache(base, repo); }
    fs::path repoFolder(const std::string& repo) const { return repoCache(repo) / "snapshots" / server.commit(repo); }

    // Members are destroyed in reverse order after the destructor body, so the log detaches before
    // the server goes away.
    TestHubServer server;
    LogCapture log;
    fs::path scratch;
    fs::path base;
};
