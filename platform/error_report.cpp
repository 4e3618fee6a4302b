#include "platform/error_report.h"

#include <cstdint>
#include <string>

#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/ui.h"

void ReportError(const char16_t* caption) {
    // Taken first: anything called below may set it again.
    const uint32_t code = platform::GetLastError();
    // The system's text is UTF-8 in the process's locale (plain ASCII in the
    // "C" locale).
    const std::u16string text = platform::FromUtf8(platform::SystemMessageText(code));
    platform::MessageBox(text.c_str(), caption != nullptr ? caption : u"",
                         platform::MB_OK | platform::MB_ICONINFORMATION);
}

void ReportError8(const char* caption) {
    const uint32_t code = platform::GetLastError();
    char16_t wide[256];
    platform::CodePageToUtf16(caption != nullptr ? caption : "", wide, 256);
    platform::SetLastError(code);
    ReportError(wide);
}
