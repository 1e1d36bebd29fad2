#pragma once

#include "driver/DirectFlashUpdate.h"
#include "protocol/LittleEndian.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kolvra::test {

// Direct flash images that pass the card's checks: a 64 KB image with its header and body
// checksums in place, a 512 KB image whose word sum is not 0. The bytes follow the seed, so two
// images of one size differ.
inline std::vector<std::uint8_t> MakeDirectImage(std::uint32_t size, std::uint8_t seed = 1)
{
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i)
        image[i] = std::uint8_t((i * 31 + seed) ^ (i >> 9));
    auto sum = [&](std::uint32_t from, std::uint32_t to) {
        std::uint16_t total = 0;
        for (std::uint32_t offset = from; offset < to; offset += 2)
            total = std::uint16_t(total + LoadLe16(&image[offset]));
        return total;
    };
    auto put = [&](std::uint32_t offset, std::uint16_t value) { StoreLe16(&image[offset], value); };
    if (size == kDirectSmallImage) {
        put(62, sum(0, 62));
        put(size - 2, sum(64, size - 2));
    } else if (sum(0, size) == 0) {
        image[0] ^= 1;
    }
    return image;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace kolvra::test
