// Placeholder until the profile store is written.
#include "ProfileSection.h"

#include <cstring>

ProfileSection::ProfileSection(const char *section, const char *fileName)
    : fileName(_strdup(fileName)), section(_strdup(section)) {}
ProfileSection::~ProfileSection() { free(fileName); free(section); }
bool ProfileSection::WriteInt(const char *, int) { return false; }
bool ProfileSection::ReadInt(const char *, int *value, int defaultValue) { *value = defaultValue; return true; }
