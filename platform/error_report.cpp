#include "platform/error_report.h"

#include <string>

#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace trelvix {

namespace {

// text: the last error's text, UTF-8 in the process's locale (plain ASCII in
// the "C" locale).
void ShowSystemError(const std::string& text, const char16_t* caption) {
    const std::u16string wide = platform::FromUtf8(text);
    platform::MessageBox(wide.c_str(), caption != nullptr ? caption : u"",
                         platform::MB_OK | platform::MB_ICONINFORMATION);
}

}  // namespace

void ReportError(const char16_t* caption) {
    // Taken first: anything called below may set it again.
    ShowSystemError(platform::LastErrorText(), caption);
}

void ReportError8(const char* caption) {
    const std::string text = platform::LastErrorText();
    char16_t wide[256];
    platform::CodePageToUtf16(caption != nullptr ? caption : "", wide, 256);
    ShowSystemError(text, wide);
}

void ReportErrorWithHint(const char16_t* caption, const std::string& systemText,
                         const std::string& hint) {
    ShowSystemError(hint.empty() ? systemText : systemText + kHintBreak + hint, caption);
}

std::string ErrorLines(const std::string& caption, const std::string& text) {
    std::string out = caption;
    if (!out.empty() && out.back() != ':') out += ':';
    const size_t hint = text.rfind(kHintBreak);
    const size_t end = hint == std::string::npos ? text.size() : hint;
    if (!out.empty() && end > 0) out += ' ';
    for (size_t i = 0; i < end; ++i) out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    if (hint != std::string::npos) out += "\n  " + text.substr(hint + 2);
    return out;
}

}  // namespace trelvix
