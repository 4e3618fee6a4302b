// trelvix-replay --json and --json-lines on the shared captures: the decoded
// position agrees with the receiver's own NMEA text to the precision that
// text gives, epoch by epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

const std::string kReplay = ToolPath("trelvix-replay");

// The number after "key": in a JSON line; NaN when it is null or missing.
double JsonNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nan("");
    const char* value = json.c_str() + at + key.size() + 3;
    if (std::string(value, 4) == "null") return std::nan("");
    return std::strtod(value, nullptr);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& sentence) {
    std::vector<std::string> fields;
    std::istringstream in(sentence.substr(0, sentence.find('*')));
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// A position field (ddmm.mmmm or dddmm.mmmm) with its hemisphere, in signed
// degrees, and half a unit of its last digit, in degrees.
struct TextDegrees {
    double degrees;
    double halfUnit;
};
TextDegrees Degrees(const std::string& field, const std::string& hemisphere, int degreeDigits) {
    const double whole = std::stod(field.substr(0, static_cast<size_t>(degreeDigits)));
    const std::string minutes = field.substr(static_cast<size_t>(degreeDigits));
    const size_t decimals = minutes.size() - minutes.find('.') - 1;
    double value = whole + std::stod(minutes) / 60.0;
    if (hemisphere == "S" || hemisphere == "W") value = -value;
    return {value, 0.5 * std::pow(10.0, -static_cast<double>(decimals)) / 60.0};
}

// The RMC sentences of a capture, in order: one per epoch.
std::vector<std::vector<std::string>> RmcSentences(const std::string& capture) {
    std::vector<std::vector<std::string>> rmc;
    for (const std::string& line : Lines(ReadFile(CapturePath(capture)))) {
        const size_t at = line.find("$GPRMC,");
        if (at != std::string::npos) rmc.push_back(Fields(line.substr(at + 1)));
    }
    return rmc;
}

class ReplayJson : public ::testing::TestWithParam<const char*> {};

TEST_P(ReplayJson, EachEpochsPositionAgreesWithTheRmcText) {
    const std::vector<std::vector<std::string>> rmc = RmcSentences(GetParam());
    ASSERT_FALSE(rmc.empty());
    const RunResult r = RunCommand(kReplay + " --json-lines '" + CapturePath(GetParam()) + "'");
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> epochs = Lines(r.out);
    ASSERT_EQ(epochs.size(), rmc.size());
    for (size_t i = 0; i < rmc.size(); ++i) {
        SCOPED_TRACE(epochs[i]);
        const std::vector<std::string>& f = rmc[i];
        if (f[3].empty()) continue;  // no position in this report
        const TextDegrees latitude = Degrees(f[3], f[4], 2);
        const TextDegrees longitude = Degrees(f[5], f[6], 3);
        EXPECT_NEAR(JsonNumber(epochs[i], "latitudeDegrees"), latitude.degrees, latitude.halfUnit);
        EXPECT_NEAR(JsonNumber(epochs[i], "longitudeDegrees"), longitude.degrees,
                    longitude.halfUnit);
        // Knots at 1853.2 m per nautical mile (the receiver display's knot).
        EXPECT_NEAR(JsonNumber(epochs[i], "speedMetresPerSecond"),
                    std::stod(f[7]) * 1853.2 / 3600.0, 1e-9);
    }
}

TEST_P(ReplayJson, TheFinalStateIsTheLastEpochs) {
    const std::string path = CapturePath(GetParam());
    const RunResult all = RunCommand(kReplay + " --json '" + path + "'");
    const RunResult epochs = RunCommand(kReplay + " --json-lines '" + path + "'");
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(epochs.status, 0);
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 1u);
    // The captures end with their epoch's last sentence, or with sentences
    // that change no position after it.
    EXPECT_EQ(JsonNumber(lines[0], "latitudeDegrees"),
              JsonNumber(Lines(epochs.out).back(), "latitudeDegrees"));
}

INSTANTIATE_TEST_SUITE_P(NmeaCaptures, ReplayJson,
                         ::testing::Values("nd-1005.log", "nokia-ld-4w.log"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The SiRF binary captures: one object, every value a number, true, false,
// null, a string, an object or an array (JSON's own reader checks it), and
// the position of the last message 41 with a fix is where the screen says.
TEST(ReplayJsonSirf, EveryCaptureGivesOneWellFormedObject) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not available to check the JSON";
    for (const char* capture :
         {"bu303-moving.log", "bu303b-nofix.log", "nd-1005.log", "nokia-ld-4w.log"}) {
        SCOPED_TRACE(capture);
        const RunResult r = RunCommand(kReplay + " --json '" + CapturePath(capture) +
                                       "' | python3 -c 'import json,sys; "
                                       "print(type(json.loads(sys.stdin.read())).__name__)'");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "dict\n");
    }
}

TEST(ReplayJsonSirf, TheEcefPositionOfMessage2IsOnTheEarthNearTheGeodeticOne) {
    const RunResult r = RunCommand(kReplay + " --json '" + CapturePath("bu303-moving.log") + "'");
    ASSERT_EQ(r.status, 0);
    const double x = JsonNumber(r.out, "ecefXMetres");
    const double y = JsonNumber(r.out, "ecefYMetres");
    const double z = JsonNumber(r.out, "ecefZMetres");
    // Within the range of the Earth's surface, and in the same direction as
    // the latitude and longitude of message 41 (to a few hundredths of a
    // degree: the capture moves).
    const double radius = std::sqrt(x * x + y * y + z * z);
    EXPECT_GT(radius, 6.35e6);
    EXPECT_LT(radius, 6.40e6);
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    EXPECT_NEAR(std::atan2(y, x) * kDegrees, JsonNumber(r.out, "longitudeDegrees"), 0.05);
    EXPECT_NEAR(std::atan2(z, std::hypot(x, y)) * kDegrees, JsonNumber(r.out, "latitudeDegrees"),
                0.3);  // geocentric, not geodetic, latitude
}

TEST(ReplayJsonOptions, JsonAndJsonLinesExcludeEachOther) {
    const RunResult r =
        RunCommand(kReplay + " --json --json-lines '" + CapturePath("nd-1005.log") + "' 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("usage: trelvix-replay"), std::string::npos);
}

}  // namespace
