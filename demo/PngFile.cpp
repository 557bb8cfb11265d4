// Layout: the signature, then chunks of (length, type, data, CRC-32 of
// type and data): IHDR, one IDAT with the zlib stream of the rows (each
// row behind its filter byte 0), and IEND.
#include "PngFile.h"

#include <cstdint>
#include <cstdio>

// Passing an earlier result as `crc` would continue that checksum, because the inversion on entry
// undoes the one on exit. The table is built on the first call and kept for later ones.
static uint32_t Crc32(const unsigned char *data, size_t size, uint32_t crc = 0)
{
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        built = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reducing both sums at each byte keeps them below 65521, so each fits its 16-bit half of the
// result. Empty data gives 1.
static uint32_t Adler32(const std::vector<unsigned char> &data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

static void PutBigEndian(std::vector<unsigned char> &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length counts the data alone, while the CRC covers type and data, so these two are joined
// first. `type + 4` leaves out the string's terminating null.
static void PutChunk(std::vector<unsigned char> &out, const char type[5], const std::vector<unsigned char> &data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, Crc32(body.data(), body.size()));
}

// A zlib stream of stored blocks: a block holds at most 65,535 bytes.
static std::vector<unsigned char> StoredZlib(const std::vector<unsigned char> &raw)
{
    std::vector<unsigned char> out = { 0x78, 0x01 };
    size_t at = 0;
    // The body runs at least once, so empty input still gets a final block, of length 0. With
    // 100,000 bytes the blocks hold 65,535 and 34,465, and only the second is marked last.
    do {
        size_t size = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + size == raw.size();
        out.push_back(last ? 1 : 0);
        // Length and its complement go low byte first, unlike PNG's own numbers: 34,465 (0x86A1)
        // becomes A1 86 5E 79.
        out.push_back(static_cast<unsigned char>(size));
        out.push_back(static_cast<unsigned char>(size >> 8));
        out.push_back(static_cast<unsigned char>(~size));
        out.push_back(static_cast<unsigned char>(~size >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + size);
        at += size;
    } while (at < raw.size());
    // The checksum is taken over the raw bytes, without the block headers.
    PutBigEndian(out, Adler32(raw));
    return out;
}

bool WritePngFile(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb)
{
    // The signs are tested first, so the casts below can't wrap; the exact size keeps every row
    // read inside `rgb`.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
        return false;

    std::vector<unsigned char> header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header.push_back(8);   // bits per channel
    header.push_back(2);   // colour type: RGB
    header.push_back(0);   // compression: deflate
    header.push_back(0);   // filter method
    header.push_back(0);   // no interlace

    std::vector<unsigned char> rows;
    rows.reserve(rgb.size() + height);
    for (int y = 0; y < height; y++) {
        rows.push_back(0);   // filter: none
        const unsigned char *row = &rgb[static_cast<size_t>(y) * width * 3];
        rows.insert(rows.end(), row, row + width * 3);
    }

    std::vector<unsigned char> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(rows));
    PutChunk(png, "IEND", {});

    // Binary mode, or Windows would expand each 0x0A byte to two.
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
    // `fclose` comes first so that the file is closed even after a short write; its failure counts
    // too, since buffered bytes may be written only then.
    return fclose(file) == 0 && written;
}
