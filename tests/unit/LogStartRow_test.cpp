// The text of the row that begins each run in the log file: the local
// date and time of the start and its offset from UTC, in every kind of
// zone (east and west, half and quarter hours, a date other than UTC's).
#include "LogStartRow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct StartCase {
    const char *name;
    long long utcSecond;   // since 1970
    int year, month, day, hour, minute, second;   // the local time
    const char *text;
};

// 2027-01-02 03:25:58 UTC
const long long Start = 1798860358;

const StartCase Cases[] = {
    { "AnHourEast", Start, 2027, 1, 2, 4, 25, 58, "Log started 2027-01-02 04:25:58 UTC+01:00" },
    { "Utc", Start, 2027, 1, 2, 3, 25, 58, "Log started 2027-01-02 03:25:58 UTC+00:00" },
    { "WestOnTheDayBefore", Start, 2027, 1, 1, 22, 25, 58, "Log started 2027-01-01 22:25:58 UTC-05:00" },
    { "HalfAnHourWest", Start, 2027, 1, 1, 23, 55, 58, "Log started 2027-01-01 23:55:58 UTC-03:30" },
    { "HalfAnHourEast", Start, 2027, 1, 2, 8, 55, 58, "Log started 2027-01-02 08:55:58 UTC+05:30" },
    { "AQuarterEast", Start, 2027, 1, 2, 9, 10, 58, "Log started 2027-01-02 09:10:58 UTC+05:45" },
    { "FarEastNextDay", Start + 12 * 3600, 2027, 1, 3, 5, 10, 58, "Log started 2027-01-03 05:10:58 UTC+13:45" },
    { "FarWest", Start, 2027, 1, 1, 16, 25, 58, "Log started 2027-01-01 16:25:58 UTC-11:00" },
    // 1999-12-31 23:30:00 UTC, the new year east; 2024-02-29 in a leap year.
    { "AcrossTheYear", 946683000, 2000, 1, 1, 1, 30, 0, "Log started 2000-01-01 01:30:00 UTC+02:00" },
    { "LeapDay", 1709164800, 2024, 2, 28, 17, 0, 0, "Log started 2024-02-28 17:00:00 UTC-07:00" },
    { "LocalMeanTime", 0, 1970, 1, 1, 0, 9, 21, "Log started 1970-01-01 00:09:21 UTC+00:09:21" },
};

void PrintTo(const StartCase &c, std::ostream *out)
{
    *out << c.text;
}

class LogStartRowText : public ::testing::TestWithParam<StartCase> {};

TEST_P(LogStartRowText, ShowsTheLocalDateTimeAndOffset)
{
    const StartCase &c = GetParam();
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    char text[LogStartTextSize];
    FormatLogStartText(c.utcSecond, local, text, sizeof text);
    EXPECT_EQ(std::string(text), c.text);
}

INSTANTIATE_TEST_SUITE_P(, LogStartRowText, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<StartCase> &info) { return info.param.name; });

// The C runtime's own local time agrees with the offset it is given back
// as, at a few moments of the year (summer time included, where the zone
// has one).
TEST(LogStartRow, TheOffsetOfTheRuntimesLocalTime)
{
    for (long long second : { Start, Start + 182LL * 86400, 0LL + 86400 * 365 * 40 }) {
        time_t calendar = (time_t)second;
        struct tm local = *localtime(&calendar);
        struct tm utc = *gmtime(&calendar);
        long long offset = UtcOffsetAt(second, local);
        EXPECT_EQ(offset % 60, 0);
        long long ofDay = (local.tm_hour - utc.tm_hour) * 3600LL + (local.tm_min - utc.tm_min) * 60LL;
        int days = local.tm_yday - utc.tm_yday;
        if (days > 1)
            days = -1;   // the year turned between them
        if (days < -1)
            days = 1;
        EXPECT_EQ(offset, ofDay + days * 86400LL) << second;
    }
}

} // namespace
