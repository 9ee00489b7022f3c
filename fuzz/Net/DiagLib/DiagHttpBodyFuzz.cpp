// A web server's reply to the diagnostic tool's address test is outside data: arbitrary bytes,
// cut into pieces as the connection hands them over (the first byte picks the piece sizes). The
// report line is the text between the tags of the whole reply, whatever the cuts, or the
// refusal; nothing may assert or read outside the input.
#include "Base/Os/Err.h"
#include "Net/DiagLib/DiagTests.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 16))
        return 0;
    const size_t step = 1 + data[0] % 64;
    const uint8_t* reply = data + 1;
    const size_t   bytes = size - 1;
    DiagHttpBody pieces, whole;
    for (size_t at = 0; at < bytes; at += step)
        pieces.Add(reply + at, bytes - at < step ? bytes - at : step);
    whole.Add(reply, bytes);
    const std::string text = pieces.ReportText();
    ASSERT(text == whole.ReportText());
    if (text != "Invalid http response\n") {
        ASSERT(text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0);
        const std::string all((const char*)reply, bytes);
        ASSERT(all.find("<body>" + text.substr(0, text.size() - 2) + "</body>") != std::string::npos);
    }
    return 0;
}
