#include "support/captures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/paths.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string CapturePath(const std::string& name) {
    return CapturesDir() + "/" + name;
}

std::string ReadCapture(const std::string& name) {
    return ReadFile(CapturePath(name));
}

std::vector<std::string> ReadAllCaptures() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(CapturesDir()))
        if (entry.path().extension() == ".log") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> captures;
    for (const auto& path : paths) captures.push_back(ReadFile(path));
    return captures;
}
