/*
 * Writes the answer to our status query into the host's record: the state, and the message as
 * zero-terminated UTF-8 cut to the room that the record's declared size leaves. messageCapacity
 * works that room out from the size field, and fill leaves the record untouched when it is zero.
 */
#include "VstStatusAnswer.h"

#include <algorithm>
#include <cstdint>

size_t VstStatusAnswer::messageCapacity (const VstStatusQuery::Record& record) noexcept
{
    constexpr auto offset = offsetof (VstStatusQuery::Record, message);

    // A size that ends at or before the message leaves no room. For example, a size equal to the
    // offset gives 0.
    if (record.size <= (int32_t) offset)
        return 0;

    // The room is what the size reaches past the message start, capped at the array's own length.
    return std::min ((size_t) record.size - offset, sizeof (record.message));
}

void VstStatusAnswer::fill (VstStatusQuery::Record& record, int32_t state, const juce::String& message) noexcept
{
    const size_t capacity = messageCapacity (record);
    if (capacity == 0)
        return;

    record.state = state;

    auto* dest = reinterpret_cast<unsigned char*> (record.message);
    size_t used = 0;

    for (auto p = message.getCharPointer();;)
    {
        auto c = (uint32_t) p.getAndAdvance();
        if (c == 0)
            break;

        // Surrogates and values past U+10FFFF become U+FFFD, so the bytes stay valid UTF-8.
        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            c = 0xfffd;

        unsigned char bytes[4];
        size_t n;

        if (c < 0x80)
        {
            bytes[0] = (unsigned char) c;
            n = 1;
        }
        else if (c < 0x800)
        {
            bytes[0] = (unsigned char) (0xc0 | (c >> 6));
            bytes[1] = (unsigned char) (0x80 | (c & 0x3f));
            n = 2;
        }
        else if (c < 0x10000)
        {
            bytes[0] = (unsigned char) (0xe0 | (c >> 12));
            bytes[1] = (unsigned char) (0x80 | ((c >> 6) & 0x3f));
            bytes[2] = (unsigned char) (0x80 | (c & 0x3f));
            n = 3;
        }
        else
        {
            bytes[0] = (unsigned char) (0xf0 | (c >> 18));
            bytes[1] = (unsigned char) (0x80 | ((c >> 12) & 0x3f));
            bytes[2] = (unsigned char) (0x80 | ((c >> 6) & 0x3f));
            bytes[3] = (unsigned char) (0x80 | (c & 0x3f));
            n = 4;
        }

        // The terminating zero always fits.
        if (used + n + 1 > capacity)
            break;

        // Only whole characters are copied. With capacity 4 and "ab" already used, a 2-byte
        // character needs 2+2+1=5 bytes and ends the text.
        std::copy (bytes, bytes + n, dest + used);
        used += n;
    }

    dest[used] = 0;
}
