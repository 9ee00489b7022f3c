// Fixed-width integer and float names used throughout the program.
#pragma once

#include <cstddef>
#include <cstdint>

using u8  = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8  = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using s32 = std::int32_t;
using f32 = float;
using f64 = double;

// An unsigned integer as wide as a pointer.
using unsigned_ptr = std::uintptr_t;

#define ARRAY_COUNT(a) (u32)(sizeof(a) / sizeof((a)[0]))
