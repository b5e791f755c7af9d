/*
 * Turns the fields of a message into a flat run of bytes and back. Writer appends each value to
 * one vector with no tags or padding, so the reading side must ask for the same fields in the same
 * order. Reader walks a buffer it does not own, which must outlive it, and keeps one failure flag:
 * after a bad field, reads hand back zero, the low bound or something empty, so a message body can
 * read straight through and the caller tests the outcome once at the end.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** The fields of a message: each written as it is in memory (the two processes share a
    machine), each read with a bound. */
namespace varnel::remote
{
class Writer
{
public:
    void u32 (std::uint32_t v) { raw (&v, sizeof (v)); }
    void i32 (std::int32_t v) { raw (&v, sizeof (v)); }
    void u64 (std::uint64_t v) { raw (&v, sizeof (v)); }
    void f32 (float v) { raw (&v, sizeof (v)); }
    void f64 (double v) { raw (&v, sizeof (v)); }
    void boolean (bool v) { u32 (v ? 1 : 0); }

    // The size goes first, in 32 bits, and must fit there: three bytes of data take 4 + 3 = 7 in
    // out.
    void bytes (const void* data, std::size_t size)
    {
        u32 ((std::uint32_t) size);
        raw (data, size);
    }

    void string (const std::string& s) { bytes (s.data(), s.size()); }

    std::vector<std::uint8_t> out;

private:
    void raw (const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        out.insert (out.end(), p, p + size);
    }
};

/** Reads fields in order; the first one out of bounds makes every later read fail. */
class Reader
{
public:
    Reader (const std::uint8_t* data, std::size_t size) noexcept
        : p (data)
        , left (size)
    {
    }

    std::uint32_t u32() noexcept { return rawValue<std::uint32_t>(); }
    std::int32_t i32() noexcept { return rawValue<std::int32_t>(); }
    std::uint64_t u64() noexcept { return rawValue<std::uint64_t>(); }

    std::int32_t i32In (std::int32_t low, std::int32_t high) noexcept
    {
        const auto v = i32();
        return check (v >= low && v <= high) ? v : low;
    }

    float f32In (float low, float high) noexcept
    {
        const auto v = rawValue<float>();
        return check (std::isfinite (v) && v >= low && v <= high) ? v : low;
    }

    double f64In (double low, double high) noexcept
    {
        const auto v = rawValue<double>();
        return check (std::isfinite (v) && v >= low && v <= high) ? v : low;
    }

    bool boolean() noexcept
    {
        const auto v = u32();
        return check (v <= 1) && v == 1;
    }

    std::string string (std::uint32_t maxBytes)
    {
        const auto size = u32();

        // Tested before anything is allocated or copied, so a false length costs nothing.
        if (! check (size <= maxBytes && size <= left))
            return {};

        std::string s (reinterpret_cast<const char*> (p), size);
        skip (size);
        return s;
    }

    std::vector<std::uint8_t> bytes (std::uint32_t maxBytes)
    {
        const auto size = u32();

        if (! check (size <= maxBytes && size <= left))
            return {};

        std::vector<std::uint8_t> b (p, p + size);
        skip (size);
        return b;
    }

    /** A count of items, each at least minItemBytes long, that fits what is left. */
    std::uint32_t count (std::uint32_t maxItems, std::uint32_t minItemBytes) noexcept
    {
        // The product is taken in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits
        // and seem to fit. A refused count becomes 0, so callers size their lists to nothing.
        const auto n = u32();
        return check (n <= maxItems && (std::uint64_t) n * minItemBytes <= left) ? n : 0;
    }

    bool check (bool condition) noexcept
    {
        // Once false, good stays false: a later valid field cannot hide an earlier bad one.
        good = good && condition;
        return good;
    }

    bool ok() const noexcept { return good; }
    bool finished() const noexcept { return good && left == 0; }

private:
    template <typename T>
    T rawValue() noexcept
    {
        T v {};

        if (check (left >= sizeof (T)))
        {
            // Copied rather than cast, since a string of odd length leaves p unaligned for what
            // follows.
            std::memcpy (&v, p, sizeof (T));
            skip (sizeof (T));
        }

        return v;
    }

    // The caller must have checked n against left; a larger n would wrap left round to a huge
    // size.
    void skip (std::size_t n) noexcept
    {
        p += n;
        left -= n;
    }

    const std::uint8_t* p;
    std::size_t left;
    bool good = true;
};
} // namespace varnel::remote
