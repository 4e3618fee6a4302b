// What the report says about the system: the release's numbers and the
// vendor and model texts.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logging_test_support.h"

using namespace trelvix;

using namespace platform;

namespace {

TEST(SystemInfoTest, ReleaseNumbersAreTheLeadingThree) {
    struct Case {
        const char* release;
        uint32_t major, minor, build;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
        {"4.19", 4, 19, 0},
        {"6.8.0rc1", 6, 8, 0},
        {"3", 3, 0, 0},
        {"", 0, 0, 0},
        {"x.1.2", 0, 0, 0},
        {"99999999999.1.2", 4294967295u, 1, 2},
    };
    for (const Case& c : cases) {
        uint32_t major = 7, minor = 7, build = 7;
        ParseReleaseNumbers(c.release, &major, &minor, &build);
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
        EXPECT_EQ(build, c.build) << c.release;
    }
}

TEST(SystemInfoTest, VendorAndModelComeFromTheFirmwareTexts) {
    struct Case {
        const char* vendor;  // nullptr: no such file
        const char* product;
        const char* deviceTreeModel;
        std::string expected;
    };
    const std::string treeModel("Raspberry Pi 4 Model B Rev 1.4\0", 31);
    const Case cases[] = {
        {"LENOVO\n", "20XW0055GE\n", nullptr, "LENOVO 20XW0055GE"},
        {"QEMU\n", nullptr, treeModel.c_str(), "QEMU"},
        {nullptr, "Standard PC\t(Q35)  \n", nullptr, "Standard PC (Q35)"},
        {nullptr, nullptr, treeModel.c_str(), "Raspberry Pi 4 Model B Rev 1.4"},
        {"\n", "\n", "Board\nsecond line", "Board"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        logging_test::TempDir root;
        ASSERT_FALSE(root.path.empty());
        auto put = [&](const char* path, const char* text) {
            if (text == nullptr) return;
            const std::filesystem::path file = root.path + path;
            std::filesystem::create_directories(file.parent_path());
            logging_test::WriteWholeFile(file.string(), text);
        };
        put("/sys/class/dmi/id/sys_vendor", c.vendor);
        put("/sys/class/dmi/id/product_name", c.product);
        put("/proc/device-tree/model", c.deviceTreeModel);
        char out[kSystemTextBytes];
        ReadVendorModel(root.path.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.expected);
    }
    // A long text is cut to the room given.
    char small[6];
    logging_test::TempDir root;
    std::filesystem::create_directories(root.path + "/sys/class/dmi/id");
    logging_test::WriteWholeFile(root.path + "/sys/class/dmi/id/sys_vendor", "ABCDEFGHIJ\n");
    ReadVendorModel(root.path.c_str(), small, sizeof small);
    EXPECT_EQ(std::string(small), "ABCDE");
}

TEST(SystemInfoTest, RealSystemNamesItself) {
    SystemInfo info;
    ReadSystemInfo(&info);
    EXPECT_EQ(std::string(info.platform).rfind("Linux ", 0), 0u) << info.platform;
    EXPECT_GT(info.major, 0u);
    uint32_t major = 0, minor = 0, build = 0;
    ParseReleaseNumbers(info.release, &major, &minor, &build);
    EXPECT_EQ(major, info.major);
}

}  // namespace
