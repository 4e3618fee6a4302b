// The reporting of failed system calls.

#include "platform/error_report.h"

#include <cerrno>
#include <string>

#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/ui.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

class ErrorReportTest : public TrelvixTest {};

TEST_F(ErrorReportTest, ReportErrorShowsTheSystemTextUnderTheCaption) {
    // Opening "COM7:" fails when no device has that number.
    std::string path;
    ASSERT_FALSE(platform::ResolveComPort(7, &path));
    ReportError(u"Cannot open COM7:");

    platform::SetLastError(EACCES);
    ReportError8("Caf\xe9");  // caption in the system code page
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EACCES));

    const auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"No such file or directory");
    EXPECT_EQ(boxes[0].caption, u"Cannot open COM7:");
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(boxes[1].text, u"Permission denied");
    EXPECT_EQ(boxes[1].caption, u"Caf\u00e9");
    EXPECT_EQ(boxes[1].style, platform::MB_OK | platform::MB_ICONINFORMATION);
}

}  // namespace
