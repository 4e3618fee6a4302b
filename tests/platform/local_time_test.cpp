// LocalTimeOfDay converts the clock once per second and hands that result to
// every later call in the same second; it must still be the C library's local
// time, also after the time zone changes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "platform/clock.h"

using namespace trelvix;

namespace {

// Reads LocalTimeOfDay and localtime_r within one second of the clock;
// false when the second turned between them (the caller tries again).
bool SameSecond(platform::TimeOfDay& read, tm& expected) {
    const time_t before = time(nullptr);
    read = platform::LocalTimeOfDay();
    localtime_r(&before, &expected);
    return time(nullptr) == before;
}

void ExpectLibraryTime(const char* zone) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        platform::TimeOfDay read{};
        tm expected{};
        if (!SameSecond(read, expected)) continue;
        EXPECT_EQ(read.hour, static_cast<unsigned>(expected.tm_hour)) << zone;
        EXPECT_EQ(read.minute, static_cast<unsigned>(expected.tm_min)) << zone;
        EXPECT_EQ(read.second, static_cast<unsigned>(expected.tm_sec)) << zone;
        return;
    }
    FAIL() << "the clock kept turning to a new second";
}

// Waits for the clock's next second (at most one second).
void NextSecond() {
    const time_t start = time(nullptr);
    while (time(nullptr) == start) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

TEST(LocalTime, IsTheLibrarysLocalTimeAcrossAZoneChange) {
    const char* saved = getenv("TZ");
    const std::string savedZone = saved != nullptr ? saved : "";
    platform::ResetClock();

    // Zones 13 hours apart: the hour differs whatever the time.
    setenv("TZ", "XST-6", 1);
    tzset();
    NextSecond();
    ExpectLibraryTime("UTC+6");
    ExpectLibraryTime("UTC+6");  // the second read of that second

    setenv("TZ", "YST7", 1);
    tzset();
    NextSecond();
    ExpectLibraryTime("UTC-7");

    if (saved != nullptr)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // The zone's change shows from the next second on; later tests start there.
    NextSecond();
}

TEST(LocalTime, FakeTimeOfDayWinsUntilReset) {
    platform::SetFakeTimeOfDay({23, 59, 58});
    platform::TimeOfDay fake = platform::LocalTimeOfDay();
    EXPECT_EQ(fake.hour, 23u);
    EXPECT_EQ(fake.minute, 59u);
    EXPECT_EQ(fake.second, 58u);
    platform::ResetClock();
    ExpectLibraryTime("process zone");
}

}  // namespace
