// Small byte-level pieces that the saved tests, the results log and the
// exam service's protocol share. Standard C++ and POSIX only, so that the
// protocol and its fuzzer link them without Qt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velumar::bytes {

// A file descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }

    int get() const { return fd_; }
    void Reset(int fd = -1);
    int Release();
    // Closes now, so that a failing close is seen: close()'s result.
    int Close();

private:
    int fd_;
};

// Writes all `size` bytes, through short writes and signals. False with
// errno set when a write fails (EIO for one that wrote nothing).
bool WriteAll(int fd, const void* data, std::size_t size);

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes);

// A name within one folder: not empty, not "." or "..", no '/' and no NUL.
bool IsBareName(std::string_view name);
// A test file's name: a bare name without a dot, so neither "Itog.mp3", nor a
// hidden file, nor a test saved as .txt.
bool IsTestName(std::string_view name);

// The percent codec: every byte below `firstPlain`, DEL and '%' as %XX in
// upper-case hex, every other byte as itself. Decoding takes only that one
// spelling (no lower-case hex, no byte escaped that stands for itself) and
// UTF-8 behind it, so that decoding and encoding again give the same bytes.
std::string PercentEncode(std::string_view bytes, unsigned char firstPlain);
enum class PercentFault { None, ShortEscape, BadHex, NeedlessEscape, RawControl, NotUtf8 };
std::optional<std::string> PercentDecode(std::string_view text, unsigned char firstPlain,
                                         PercentFault* fault = nullptr);

}  // namespace velumar::bytes
