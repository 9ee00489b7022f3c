// The translator's small formatter: its texts are names, numbers and swizzles pasted into
// templates, for which the general printf machinery costs more than the translation itself.
#include "Base/Os/Err.h"
#include "Engine/Gr/Gles3/GlShaderGlslPriv.h"

#include <cstring>

namespace {

// Formats text into a fixed buffer with a small subset of printf: %s, %c, %d, %u and %%, a width
// with optional zero fill for numbers, and a precision only as %.*s. Each character passes through
// the writer, which stores what fits and counts the rest. As with snprintf, the result is the
// length the whole text needs, so a value not below the buffer size means the text was cut.
struct Writer {
    char*  out;
    size_t size;
    // Counts the characters offered, not those stored, so it may run past size.
    size_t length = 0;

    void Put(char c) {
        // Keeps the last byte for the terminator. Adding to length instead of subtracting from
        // size keeps a size of 0 from wrapping around.
        if (length + 1 < size)
            out[length] = c;
        ++length;
    }
    void Put(const char* text, size_t n) {
        if (length + 1 < size) {
            const size_t room = size - 1 - length;
            std::memcpy(out + length, text, n < room ? n : room);
        }
        length += n;
    }
};

}  // namespace

int GlslFormatV(char* out, size_t size, const char* format, va_list args) {
    Writer w{out, size};
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            const char* end = std::strchr(f, '%');
            const size_t n  = end ? (size_t)(end - f) : std::strlen(f);
            w.Put(f, n);
            // The loop's own increment supplies the last step. n is at least 1, as *f is neither a
            // percent sign nor the end.
            f += n - 1;
            continue;
        }
        ++f;
        int  precision = -1;
        bool zero      = false;
        int  width     = 0;
        if (*f == '.' && f[1] == '*') {
            precision = va_arg(args, int);
            f += 2;
        }
        // "%04u" sets zero fill and a width of 4, so 7 is written as 0007.
        if (*f == '0') {
            zero = true;
            ++f;
        }
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (*f++ - '0');
        switch (*f) {
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s)
                    s = "(null)";
                // With a precision, no more than that many characters are read, so the string need
                // not be terminated within them.
                size_t n = precision >= 0 ? strnlen(s, (size_t)precision) : std::strlen(s);
                w.Put(s, n);
                break;
            }
            case 'c': w.Put((char)va_arg(args, int)); break;
            case 'd':
            case 'u': {
                unsigned long long value;
                bool               negative = false;
                if (*f == 'd') {
                    // Widened before the negation, since the magnitude of the smallest int does
                    // not fit in an int.
                    const long long v = va_arg(args, int);
                    negative          = v < 0;
                    value             = negative ? (unsigned long long)(-v) : (unsigned long long)v;
                } else {
                    value = va_arg(args, unsigned);
                }
                char digits[24];
                int  n = 0;
                // Runs at least once so that 0 gives a digit. The digits come out lowest first and
                // are written back in reverse.
                do {
                    digits[n++] = (char)('0' + value % 10);
                    value /= 10;
                } while (value);
                if (negative)
                    w.Put('-');
                for (int pad = n; pad < width; ++pad)
                    w.Put(zero ? '0' : ' ');
                while (n)
                    w.Put(digits[--n]);
                break;
            }
            case '%': w.Put('%'); break;
            default: ASSERT_MSG(false, "GlslFormat: unsupported conversion"); break;
        }
    }
    if (size)
        out[w.length < size ? w.length : size - 1] = 0;
    return (int)w.length;
}

int GlslFormat(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = GlslFormatV(out, size, format, args);
    va_end(args);
    return length;
}
