#include "LogStartRow.h"

#include <cstdio>

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar (`month` 1 to 12): the civil-calendar count in eras of 400
// years, exact for every date a clock can show.
static long long DaysFromCivil(long long year, unsigned int month, unsigned int day)
{
    year -= month <= 2;
    long long era = (year >= 0 ? year : year - 399) / 400;
    unsigned int yearOfEra = (unsigned int)(year - era * 400);
    unsigned int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + (long long)dayOfEra - 719468;
}

long long UtcOffsetAt(long long utcSecond, const struct tm &local)
{
    long long localSecond = DaysFromCivil(local.tm_year + 1900LL, (unsigned int)local.tm_mon + 1,
                                          (unsigned int)local.tm_mday) *
                                86400 +
                            local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return localSecond - utcSecond;
}

void FormatLogStartText(long long utcSecond, const struct tm &local, char *text, size_t size)
{
    long long offset = UtcOffsetAt(utcSecond, local);
    char sign = offset < 0 ? '-' : '+';
    unsigned long long away = (unsigned long long)(offset < 0 ? -offset : offset);
    // Every zone is within a day of UTC; a broken clock's odd offset is cut
    // by the room of `zone`, never overrun.
    unsigned long long hours = away / 3600;
    unsigned int minutes = (unsigned int)(away / 60 % 60);
    unsigned int seconds = (unsigned int)(away % 60);
    char zone[16];
    if (seconds)
        snprintf(zone, sizeof zone, "UTC%c%02llu:%02u:%02u", sign, hours, minutes, seconds);
    else
        snprintf(zone, sizeof zone, "UTC%c%02llu:%02u", sign, hours, minutes);
    snprintf(text, size, "Log started %04d-%02d-%02d %02d:%02d:%02d %s", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, zone);
}
