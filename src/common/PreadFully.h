#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to length bytes at offset of an open file with pread, on through interrupted and
// short reads: the number read (short at the end of the file), or -1 when nothing could be read.
std::int64_t PreadFully(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length);
