/*
 * Owns file descriptors, writes whole buffers, judges names and UTF-8, and turns bytes into
 * percent escapes and back. A descriptor has one owner at a time: moving or releasing it leaves -1
 * behind, which Reset() doesn't close. Encoder and decoder share one rule for which bytes need an
 * escape, and the decoder passes its finished output through the UTF-8 check.
 */
#include "bytes.h"

#include <cstdint>
#include <cstring>

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace velumar::bytes {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void Descriptor::Reset(int fd)
{
    // The descriptor held so far is closed first, so `fd` must not be that same number: it would
    // be kept already closed.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int Descriptor::Release()
{
    return std::exchange(fd_, -1);
}

int Descriptor::Close()
{
    // Releasing before close() keeps the destructor from closing the number again, even when
    // close() reports an error. With nothing held, close(-1) fails with EBADF.
    return ::close(Release());
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        // Interrupted before any byte was written: try again from the same place.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and trying again could loop for ever.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool IsBareName(std::string_view name)
{
    // The length 2 is given because a plain literal would end at the NUL and only '/' would be
    // looked for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool IsTestName(std::string_view name)
{
    return IsBareName(name) && name.find('.') == std::string_view::npos;
}

bool IsUtf8(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Most of a line is ASCII: eight bytes at a time while it is.
        std::uint64_t word;
        // The mask picks the top bit of each of the eight bytes, so byte order doesn't matter;
        // memcpy allows any alignment.
        while (n - i >= 8 && (std::memcpy(&word, s.data() + i, 8), !(word & 0x8080808080808080ULL)))
            i += 8;
        if (i >= n)
            break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned min;
        unsigned cp;
        // C0 and C1 could only begin overlong forms, and F5 upwards only code points above
        // U+10FFFF, so none of them is a lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, min = 0x80, cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, min = 0x800, cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, min = 0x10000, cp = c & 0x07u;
        } else {
            return false;
        }
        // The character is cut off by the end of the text; checked before its further bytes are
        // read.
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // The lead byte alone can't rule these out: E0 80 80 gives 0, below 0x800; ED A0 80 gives
        // the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

bool Escaped(unsigned char c, unsigned char firstPlain)
{
    return c < firstPlain || c == 0x7F || c == '%';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // lower case is another spelling of the same byte
}

}  // namespace

std::string PercentEncode(std::string_view in, unsigned char firstPlain)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(in.size());
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (Escaped(c, firstPlain)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view in, unsigned char firstPlain,
                                         PercentFault* fault)
{
    const auto fail = [fault](PercentFault f) {
        if (fault)
            *fault = f;
        return std::nullopt;
    };
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c != '%') {
            if (Escaped(c, firstPlain))
                return fail(PercentFault::RawControl);
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Two digits must follow: in "%4" i + 2 equals the size and is refused, in "%41" it is
        // still inside.
        if (i + 2 >= in.size())
            return fail(PercentFault::ShortEscape);
        const int hi = HexValue(in[i + 1]);
        const int lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return fail(PercentFault::BadHex);
        const auto byte = static_cast<unsigned char>(hi * 16 + lo);
        // With firstPlain 0x20, "%41" is refused because 'A' stands for itself, while "%0A" and
        // "%25" pass.
        if (!Escaped(byte, firstPlain))
            return fail(PercentFault::NeedlessEscape);
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    if (!IsUtf8(out))
        return fail(PercentFault::NotUtf8);
    if (fault)
        *fault = PercentFault::None;
    return out;
}

}  // namespace velumar::bytes
