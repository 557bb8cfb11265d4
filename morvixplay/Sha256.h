// SHA-256 of the PCM a plug-in hands over, so that a build can tell when a
// plug-in's audio has changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Add(const void *data, size_t size);
    // The digest in lower-case hex; the object is finished then.
    std::string HexDigest();

private:
    void Block(const unsigned char *block);

    uint32_t state_[8];
    unsigned char pending_[64];
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};
