// FormatWide makes the templates' conversions itself; its text must be the C
// library's, byte for byte, for every value. Each case here is checked against
// vsnprintf in the "C" locale under the default rounding mode (its result cut
// to 511 bytes and to the target's capacity, as FormatWide cuts it).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

using namespace trelvix;

namespace {

constexpr size_t kCap = 1024;

// ThreadSanitizer runs the C library's formatter through its own interceptor,
// tens of times slower; there the properties are checked on a tenth of the
// values.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kShare = 10;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr size_t kShare = 10;
#else
constexpr size_t kShare = 1;
#endif
#else
constexpr size_t kShare = 1;
#endif

// What the C library makes of the template, as UTF-16.
size_t Reference(char16_t* out, size_t cap, const char* format, ...) {
    char narrow[512];
    va_list args;
    va_start(args, format);
    int produced = std::vsnprintf(narrow, sizeof narrow, format, args);
    va_end(args);
    if (produced < 0) narrow[0] = '\0';
    return platform::CodePageToUtf16(narrow, out, cap);
}

std::string Ascii(const char16_t* text) {
    std::string s;
    for (; *text != 0; ++text) s += *text < 0x80 ? static_cast<char>(*text) : '?';
    return s;
}

// Counts mismatches and reports the first few of them in full.
class Comparer {
  public:
    template <typename... Args>
    void Check(const char* format, Args... args) {
        CheckCap(kCap, format, args...);
    }

    template <typename... Args>
    void CheckCap(size_t cap, const char* format, Args... args) {
        char16_t got[kCap + 1];
        std::fill(got, got + kCap + 1, u'#');
        size_t n = platform::FormatWide(got, cap, format, args...);
        Compare(got, n, cap, format, args...);
    }

    // The same for the template given as a template argument.
    template <platform::Template T, typename... Args>
    void Check(Args... args) {
        CheckCap<T>(kCap, args...);
    }

    template <platform::Template T, typename... Args>
    void CheckCap(size_t cap, Args... args) {
        char16_t got[kCap + 1];
        std::fill(got, got + kCap + 1, u'#');
        size_t n = platform::FormatWide<T>(got, cap, args...);
        Compare(got, n, cap, T.text, args...);
    }

    size_t failures() const { return failures_; }
    size_t checked() const { return checked_; }

  private:
    template <typename... Args>
    void Compare(const char16_t* got, size_t n, size_t cap, const char* format, Args... args) {
        char16_t want[kCap + 1];
        std::fill(want, want + kCap + 1, u'#');
        size_t m = Reference(want, cap, format, args...);
        ++checked_;
        if (n == m && std::equal(got, got + kCap + 1, want)) return;
        if (++failures_ <= 10) {
            std::string values;
            ((values += " " + Describe(args)), ...);
            ADD_FAILURE() << "template \"" << format << "\" cap " << cap << " values" << values
                          << "\n  got  \"" << Ascii(got) << "\" (" << n << ")\n  want \""
                          << Ascii(want) << "\" (" << m << ")";
        }
    }

    static std::string Describe(double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%a", v);
        return text;
    }
    static std::string Describe(int v) { return std::to_string(v); }
    static std::string Describe(long v) { return std::to_string(v); }
    static std::string Describe(unsigned v) { return std::to_string(v); }
    static std::string Describe(const char* v) { return v == nullptr ? "(nullptr)" : v; }

    size_t failures_ = 0;
    size_t checked_ = 0;
};

// Conversion specifications "%" flag width precision, over a grid.
std::vector<std::string> Specs(const std::vector<std::string>& precisions,
                               const std::vector<char>& conversions) {
    const char* flags[] = {"", "0", "00"};
    const char* widths[] = {"", "1", "2", "3", "4", "5", "8", "9", "12", "25"};
    std::vector<std::string> specs;
    for (char conversion : conversions)
        for (const char* flag : flags)
            for (const char* width : widths)
                for (const std::string& precision : precisions)
                    specs.push_back(std::string("<%") + flag + width + precision + conversion +
                                    ">");
    return specs;
}

// The program's templates that take one double.
const char* const kFixedTemplates[] = {
    " HDOP: %03.01f  ",
    " Latitude: %09.07f \xB0N      ",
    " Longitude: %09.07f \xB0"
    "E        ",
    " Speed: %04.02f m/s        ",
    " Course: %04.02f \xB0        ",
    " Altitude MSL: %04.02f m      ",
    " Geoid Separation: %04.02f m      ",
    " EstimatedHorizontalPrecisionError: %04.02f m          ",
    " Northing: %0.2f m             ",
    " Easting: %0.2f m             ",
    " Altitude Ellipsoid: %04.02f m      ",
    " %0.0f",
    "%0.0f",
};

// Doubles of every kind a receiver or a decoder can produce, and then some.
class DoubleSource {
  public:
    explicit DoubleSource(uint64_t seed) : random_(seed) {}

    double Next() {
        switch (random_() % 6) {
            case 0: {  // any bit pattern: all magnitudes, subnormals, infinities, NaNs
                uint64_t bits = random_();
                double v;
                std::memcpy(&v, &bits, sizeof v);
                return v;
            }
            case 1: {  // decimal-looking values such as 12.345
                double v = static_cast<double>(random_() % 1000000000u) /
                           static_cast<double>(Power(static_cast<int>(random_() % 10u)));
                return Signed(v);
            }
            case 2: {  // exact ties at precision p: odd multiples of 2^-(p+1)
                int p = static_cast<int>(random_() % 9u);
                double odd = static_cast<double>(2 * (random_() % 2000000u) + 1);
                return Signed(std::ldexp(odd, -(p + 1)));
            }
            case 3: {  // a unit or two beside a decimal of few digits
                double v = static_cast<double>(random_() % 100000u) /
                           static_cast<double>(Power(static_cast<int>(random_() % 8u)));
                for (int k = static_cast<int>(random_() % 3u); k > 0; --k)
                    v = std::nextafter(v, (random_() & 1) != 0 ? INFINITY : -INFINITY);
                return Signed(v);
            }
            case 4: {  // floats widened, as the decoders pass them
                float f = static_cast<float>(std::ldexp(static_cast<double>(random_() % (1u << 24)),
                                                        static_cast<int>(random_() % 40u) - 30));
                return Signed(static_cast<double>(f));
            }
            default: {  // values near and past the exact range's upper end
                double v = std::ldexp(static_cast<double>(random_() >> 11),
                                      static_cast<int>(random_() % 80u));
                return Signed(v);
            }
        }
    }

    std::mt19937_64& random() { return random_; }

  private:
    static double Power(int k) {
        double v = 1;
        while (k-- > 0) v *= 10;
        return v;
    }
    double Signed(double v) { return (random_() & 1) != 0 ? -v : v; }

    std::mt19937_64 random_;
};

TEST(FormatWideProperty, FixedPointMatchesTheCLibraryForAllDoubles) {
    const std::vector<std::string> specs =
        Specs({"", ".", ".0", ".1", ".2", ".3", ".4", ".5", ".6", ".7", ".02", ".07", ".12", ".17",
               ".19", ".20", ".40"},
              {'f'});
    DoubleSource source(20240601);
    Comparer comparer;
    for (size_t i = 0; i < 200000 / kShare; ++i) {
        const double v = source.Next();
        comparer.Check(specs[i % specs.size()].c_str(), v);
        comparer.Check(kFixedTemplates[i % std::size(kFixedTemplates)], v);
    }
    EXPECT_EQ(comparer.failures(), 0u) << "of " << comparer.checked();
}

TEST(FormatWideProperty, IntegersMatchTheCLibrary) {
    const std::vector<std::string> specs =
        Specs({"", ".", ".0", ".1", ".2", ".3", ".5", ".10", ".12"}, {'d', 'i', 'u', 'x', 'X'});
    const int limits[] = {0, 1, -1, 9, 10, -10, 99, 100, 255, INT_MAX, INT_MIN, INT_MIN + 1};
    std::mt19937_64 random(77);
    Comparer comparer;
    for (const std::string& spec : specs) {
        for (int v : limits) comparer.Check(spec.c_str(), v);
        for (size_t k = 0; k < 200 / kShare; ++k) {
            // Uniform 32-bit values and short ones, both signs; a negative int
            // read by %u, %x or %X wraps.
            uint32_t bits = static_cast<uint32_t>(random());
            if ((k & 1) != 0) bits %= 1000u;
            if ((k & 2) != 0) bits = 0u - bits;
            comparer.Check(spec.c_str(), static_cast<int>(bits));
        }
    }
    EXPECT_EQ(comparer.failures(), 0u) << "of " << comparer.checked();
}

TEST(FormatWideProperty, ProgramTemplatesMatchTheCLibrary) {
    std::mt19937_64 random(5);
    auto u = [&] {
        uint32_t v = static_cast<uint32_t>(random());
        return static_cast<unsigned>((v & 3) == 0 ? v : v % 200u);
    };
    auto d = [&] { return static_cast<int>(u()); };
    const char* names[] = {"None", "SBAS", "External RTCM", "", "x\xB0y", "200"};
    DoubleSource source(9);
    Comparer c;
    for (size_t k = 0; k < 3000 / kShare; ++k) {
        c.Check(" UTC: %04u-%02u-%02u %02u:%02u:%02u", u(), u(), u(), u(), u(), u());
        c.Check("%02u ", u());
        c.Check("%03u ", u());
        c.Check("%02X ", u());
        c.Check("%u", u());
        c.Check("%d", d());
        c.Check(" %u", u());
        c.Check("COM%u:", u());
        c.Check("dword:%08x", u());
        c.Check("hex(%x):", u());
        c.Check("%03u  %02u:%02u:%02u", u(), u(), u(), u());
        c.Check(" Map Datum: %u", u());
        c.Check(" Fix: %u SV Kalman Filter, %u SVs", u(), u());
        c.Check(" Fix: %u-D Least-Squares, %u SVs", u() - 3u, u());
        c.Check(" Fix: %d SVs DGPS Age %d s        ", d(), d());
        c.Check(" Sv:  %d %d %d %d %d %d %d %d %d %d %d %d             ", d(), d(), d(), d(), d(),
                d(), d(), d(), d(), d(), d(), d());
        c.Check(" Cor: %d %d %d %d %d %d %d %d %d %d %d %d m             ", d(), d(), d(), d(), d(),
                d(), d(), d(), d(), d(), d(), d());
        c.Check(" DGPS Source: %s                  ", names[k % std::size(names)]);
        c.Check("Cannot open %s", names[k % std::size(names)]);
        c.Check(
            "Messages %u\rEffective Baudrate %.0f\rBytes %u Bad %u\rErrors FE=%u PE=%u OE=%u "
            "QOE=%u",
            u(), source.Next(), u(), u(), u(), u(), u(), u());
    }
    EXPECT_EQ(c.failures(), 0u) << "of " << c.checked();
}

// Every template the decoders put on the status screen, in the form they
// use: given as a template argument.
TEST(FormatWideProperty, CompiledProgramTemplatesMatchTheCLibrary) {
    std::mt19937_64 random(6);
    auto u = [&] {
        uint32_t v = static_cast<uint32_t>(random());
        return static_cast<unsigned>((v & 3) == 0 ? v : v % 200u);
    };
    auto d = [&] { return static_cast<int>(u()) - ((random() & 1) != 0 ? 100 : 0); };
    const char* names[] = {"None", "SBAS", "External RTCM", "", "x\xB0y", "200"};
    DoubleSource source(10);
    auto f = [&] { return source.Next(); };
    Comparer c;
    for (size_t k = 0; k < 3000 / kShare; ++k) {
        const char* name = names[k % std::size(names)];
        c.Check<" UTC: %04u-%02u-%02u %02u:%02u:%02u">(u(), u(), u(), u(), u(), u());
        c.Check<" HDOP: %03.01f  ">(f());
        c.Check<" Latitude: %09.07f \xB0N      ">(f());
        c.Check<
            " Longitude: %09.07f \xB0"
            "E        ">(f());
        c.Check<" Speed: %04.02f m/s        ">(f());
        c.Check<" Course: %04.02f \xB0        ">(f());
        c.Check<" Altitude MSL: %04.02f m      ">(f());
        c.Check<" Geoid Separation: %04.02f m      ">(f());
        c.Check<" Fix: %d SVs                      ">(d());
        c.Check<" Fix: %d SVs DGPS Age %d s        ">(d(), d());
        c.Check<"%s">(name);
        c.Check<"%02u ">(u());
        c.Check<"%03u ">(u());
        c.Check<" DGPS Source: %s                  ">(name);
        c.Check<" Sv:  %d %d %d %d %d %d %d %d %d %d %d %d             ">(
            d(), d(), d(), d(), d(), d(), d(), d(), d(), d(), d(), d());
        c.Check<" Cor: %d %d %d %d %d %d %d %d %d %d %d %d m             ">(
            d(), d(), d(), d(), d(), d(), d(), d(), d(), d(), d(), d());
        c.Check<" Age: %d %d %d %d %d %d %d %d %d %d %d %d s            ">(
            d(), d(), d(), d(), d(), d(), d(), d(), d(), d(), d(), d());
        c.Check<" Fix: %u SV Kalman Filter, %u SVs">(u(), u());
        c.Check<" Fix: 4+ SV Kalman Filter, %u SVs">(u());
        c.Check<" Fix: %u-D Least-Squares, %u SVs">(u(), u());
        c.Check<" Map Datum: %u">(u());
        c.Check<" EstimatedHorizontalPrecisionError: %04.02f m          ">(f());
        c.Check<" Northing: %0.2f m             ">(f());
        c.Check<" Easting: %0.2f m             ">(f());
        c.Check<" Altitude Ellipsoid: %04.02f m      ">(f());
    }
    // Those without conversions.
    c.Check<" Fix: -                           ">();
    c.Check<" Fix: Dead Reckoning              ">();
    c.Check<"                                      ">();
    c.Check<" Sv: ">();
    c.Check<" Cor:">();
    c.Check<" Age:">();
    c.Check<"                            ">();
    c.Check<" m                          ">();
    c.Check<" s                          ">();
    c.Check<" Fix: No Fix">();
    c.Check<" Fix: Dead Reckoning">();
    c.Check<", DGPS                                ">();
    c.Check<" Map Datum: WGS-84">();
    c.Check<" Map Datum: Tokyo Mean">();
    c.Check<" Map Datum: Tokyo Japan">();
    c.Check<" Map Datum: Tokyo Korea">();
    c.Check<" Map Datum: Tokyo Okinawa">();
    EXPECT_EQ(c.failures(), 0u) << "of " << c.checked();
}

// The flags, widths and precisions of the conversions made here, given as
// template arguments: each is made with its specification known when the
// program is compiled.
TEST(FormatWideProperty, CompiledConversionsMatchTheCLibrary) {
    const int limits[] = {0, 1, -1, 9, 10, -10, 99, 100, 255, INT_MAX, INT_MIN, INT_MIN + 1};
    std::mt19937_64 random(78);
    DoubleSource source(21);
    Comparer c;
    for (size_t k = 0; k < 20000 / kShare; ++k) {
        int i = static_cast<int>(random());
        if ((k & 1) != 0) i %= 1000;
        if (k < std::size(limits)) i = limits[k];
        const auto u = static_cast<unsigned>(i);
        c.Check<"<%d|%i|%5d|%05d|%.3d|%08.3d|%.0d|%25d>">(i, i, i, i, i, i, i, i);
        c.Check<"<%u|%2u|%02u|%04u|%.12u|%5.0u>">(u, u, u, u, u, u);
        c.Check<"<%x|%X|%08x|%02X|%9.5x|%.0X>">(u, u, u, u, u, u);
        const double v = source.Next();
        c.Check<"<%f|%.0f|%.1f|%03.01f|%04.02f|%09.07f|%012.07f>">(v, v, v, v, v, v, v);
        c.Check<"<%5.1f|%0.2f|%.19f|%.20f|%25.3f|%025.3f|%.f>">(v, v, v, v, v, v, v);
    }
    const char* strings[] = {"", "a", "abc", "x\xB0\x80\x9F", nullptr};
    for (const char* text : strings)
        c.Check<"<%s|%6s|%.2s|%8.2s|%05s|%%|%.0s>">(text, text, text, text, text, text);
    EXPECT_EQ(c.failures(), 0u) << "of " << c.checked();
}

// The cases where a hand-made formatter usually goes wrong, with the C
// library's answers written out so that the reference itself is checked.
TEST(FormatWide, AwkwardCases) {
    struct Case {
        const char* format;
        double value;
        const char16_t* text;
    };
    const Case fixed[] = {
        {"%.2f", -0.0, u"-0.00"},
        {"%.0f", -0.0, u"-0"},
        {"%.2f", -0.001, u"-0.00"},
        {"%05.2f", -1.5, u"-1.50"},
        {"%06.2f", -1.5, u"-01.50"},
        {"%6.2f", -1.5, u" -1.50"},
        {"%.0f", 0.5, u"0"},
        {"%.0f", 1.5, u"2"},
        {"%.0f", 2.5, u"2"},
        {"%.0f", -2.5, u"-2"},
        {"%.2f", 0.125, u"0.12"},
        {"%.2f", 0.375, u"0.38"},
        {"%.2f", 1.005, u"1.00"},  // 1.005 is just below 1.005 in binary
        {"%.1f", 0.05, u"0.1"},    // 0.05 is just above 0.05
        {"%.7f", 1e-8, u"0.0000000"},
        {"%.7f", 6e-8, u"0.0000001"},
        {"%09.07f", 52.1234567, u"52.1234567"},
        {"%09.07f", 1.5, u"1.5000000"},
        {"%012.07f", 1.5, u"0001.5000000"},
        {"%03.01f", 0.95, u"0.9"},
        {"%03.01f", 0.25, u"0.2"},
        {"%04.02f", 2.675, u"2.67"},  // 2.675 is just below 2.675
        {"%f", 1.0, u"1.000000"},
        {"%.0f", 4503599627370495.5, u"4503599627370496"},
        {"%.0f", 1e22, u"10000000000000000000000"},
        {"%.3f", 4.9406564584124654e-324, u"0.000"},
        {"%5.1f", INFINITY, u"  inf"},
        {"%05.1f", -INFINITY, u" -inf"},
        {"%.1f", NAN, u"nan"},
    };
    Comparer comparer;
    for (const Case& c : fixed) {
        char16_t out[kCap];
        platform::FormatWide(out, kCap, c.format, c.value);
        EXPECT_EQ(std::u16string(out), c.text) << c.format << " of " << c.value;
        comparer.Check(c.format, c.value);
    }

    struct IntegerCase {
        const char* format;
        int value;
        const char16_t* text;
    };
    const IntegerCase integers[] = {
        {"%u", -1, u"4294967295"}, {"%05d", -42, u"-0042"},     {"%.0d", 0, u""},
        {"%5.0d", 0, u"     "},    {"%08.3d", -5, u"    -005"}, {"%d", INT_MIN, u"-2147483648"},
        {"%02X ", 0xAB, u"AB "},   {"%02X ", 0x0F, u"0F "},     {"%X", -1, u"FFFFFFFF"},
        {"%x%%%u", 255, u"ff%0"},  {"%-5d|", 7, u"7    |"},     {"%+d", 7, u"+7"},
        {"% d", 7, u" 7"},         {"%#x", 255, u"0xff"},       {"%5%|%d", 3, u"%|3"},
        {"%c", 'A', u"A"},
    };
    for (const IntegerCase& c : integers) {
        char16_t out[kCap];
        platform::FormatWide(out, kCap, c.format, c.value, 0u);
        EXPECT_EQ(std::u16string(out), c.text) << c.format << " of " << c.value;
        comparer.Check(c.format, c.value, 0u);
    }

    // Strings: precision, width, a null pointer, the code page's high bytes.
    const std::string longText(700, 'x');
    comparer.Check("[%s]", "abc");
    comparer.Check("[%6s]", "abc");
    comparer.Check("[%.2s]", "abc");
    comparer.Check("[%.2s]", "a");
    comparer.Check("[%8.2s]", "abc");
    comparer.Check("[%05s]", "abc");
    // A null pointer the compiler cannot see, or its printf checks would
    // reject the case made on purpose.
    static const char* volatile null = nullptr;
    comparer.Check("[%s]", null);
    comparer.Check("[%.3s]", null);
    comparer.Check("%s\x80\x81\x9F\xA0\xFF", "\x8C\xB0");
    comparer.Check("%s|%d", longText.c_str(), 5);
    // Numbers that the 511-byte cut goes through.
    for (size_t length = 495; length <= 512; ++length) {
        const std::string lead(length, 'y');
        comparer.Check("%s%d|", lead.c_str(), -123456789);
        comparer.Check("%s%08X|", lead.c_str(), 0xBEEFu);
        comparer.Check("%s%012.07f|", lead.c_str(), -52.1234567);
        comparer.Check("%s%.3f|", lead.c_str(), 1e25);
        comparer.Check("%s%e|%d", lead.c_str(), 1.5, 12345);
        comparer.Check("%s%7.1f|", lead.c_str(), NAN);
    }
    comparer.Check("%600d|", 5);
    comparer.Check("%4000d|", 5);
    comparer.Check("%5000d|", 5);
    comparer.Check("%.600d|", 5);
    comparer.Check("%.600s|", longText.c_str());
    comparer.Check("%e %g %a", 1.5, 1.5, 1.5);
    // A conversion made by the C library after ones made here, and values
    // that go to it on their own, between and after others.
    comparer.Check("%05d|%e|%s|%.2f", 7, 1.5, "x", 2.5);
    comparer.Check("%d|%08.3f|%u", -3, -INFINITY, 4u);
    comparer.Check("%x|%.2f|%d", 255u, 1e30, 9);
    comparer.Check("%d %s %.1f trailing %", 5, "x", 2.5);
    comparer.Check("%1e300f", 1.5);
    comparer.Check("%.0f", 1e300);
    comparer.Check("%*d|%.*f", 4, 9, 2, 1.005);  // '*' takes its number from the arguments
    comparer.Check("%ld", 3L);
    comparer.Check("trailing %", 0);
    EXPECT_EQ(comparer.failures(), 0u);
}

// The result is cut to the target's capacity; a capacity of 0 writes nothing.
TEST(FormatWide, CutsAtEveryCapacity) {
    Comparer comparer;
    for (size_t cap = 0; cap <= 14; ++cap) {
        comparer.CheckCap(cap, " Speed: %04.02f m/s        ", 12.345);
        comparer.CheckCap(cap, "%05d|%s|%X", -12, "abc", 0xBEEFu);
        comparer.CheckCap(cap, "%+d %s", 5, "abc");
    }
    EXPECT_EQ(comparer.failures(), 0u);
}

// Given as template arguments, the same: the text is cut at the target's
// capacity and at 511 units, also inside a number.
TEST(FormatWide, CompiledTemplatesCutAtEveryCapacity) {
    Comparer comparer;
    for (size_t cap = 0; cap <= 14; ++cap) {
        comparer.CheckCap<" Speed: %04.02f m/s        ">(cap, 12.345);
        comparer.CheckCap<"%05d|%s|%X">(cap, -12, "abc", 0xBEEFu);
        comparer.CheckCap<" Latitude: %09.07f \xB0N      ">(cap, -1e300);
    }
    for (size_t length = 490; length <= 512; ++length) {
        const std::string lead(length, 'y');
        comparer.Check<"%s%d|">(lead.c_str(), -123456789);
        comparer.Check<"%s%08X|">(lead.c_str(), 0xBEEFu);
        comparer.Check<"%s%012.07f|">(lead.c_str(), -52.1234567);
        comparer.Check<"%s%.3f|">(lead.c_str(), 1e25);
        comparer.Check<"%s%7.1f|">(lead.c_str(), static_cast<double>(NAN));
        comparer.Check<"%s%s|">(lead.c_str(), "abcdefghijklmnopqrstuvwxyz");
        comparer.Check<"%s Longitude: %09.07f \xB0">(lead.c_str(), 25.47258);
    }
    comparer.Check<"%511d|%511d">(5, -5);
    comparer.Check<"%.511d|">(-5);
    comparer.Check<"%511.3f|">(1.5);
    comparer.Check<"%0511.3f|">(-1.5);
    EXPECT_EQ(comparer.failures(), 0u);
}

}  // namespace
