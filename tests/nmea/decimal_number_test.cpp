// NmeaDecimalValue reads numbers with std::from_chars; what it reads must be
// strtod's double in the C locale, bit for bit, out-of-range numbers included.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "nmea/nmea.h"

using namespace trelvix;

namespace {

// Field-like texts that start as a number (a digit, or a point and a digit,
// after optional blanks and a sign): receiver fields, long digit strings on
// both sides of the point, leading and trailing zeros, exponents small and
// large, and text after the number.
class FieldText {
  public:
    explicit FieldText(uint64_t seed) : random_(seed) {}

    std::string Next() {
        std::string text;
        if (Chance(16)) text += Chance(2) ? " " : "\t ";
        if (Chance(4)) text += Chance(2) ? '-' : '+';
        switch (random_() % 4) {
            case 0:  // as receivers send them: ddmm.mmmm, hhmmss.sss, 0.9, 123.45
                text += Digits(1 + random_() % 5, 2) + "." + Digits(random_() % 5, 2);
                break;
            case 1: {  // long digit runs, either side possibly empty
                std::string whole = Digits(random_() % 26, 3);
                std::string fraction = Digits(random_() % 26, 3);
                if (whole.empty() && fraction.empty()) whole = "7";
                text += whole;
                if (!fraction.empty() || Chance(2)) text += "." + fraction;
                break;
            }
            case 2:  // zeros on the outside of few digits
                text += std::string(random_() % 20, '0') + Digits(1 + random_() % 4, 1) +
                        std::string(random_() % 20, '0');
                if (Chance(2))
                    text += "." + std::string(random_() % 20, '0') + Digits(random_() % 4, 1) +
                            std::string(random_() % 6, '0');
                break;
            default:  // a point first
                text += "." + Digits(1 + random_() % 18, 2);
                break;
        }
        if (Chance(3)) {
            text += Chance(2) ? 'e' : 'E';
            if (Chance(2)) text += Chance(2) ? '-' : '+';
            if (!Chance(8)) {
                uint64_t magnitude = Chance(4) ? random_() % 400 : random_() % 30;
                text += std::string(random_() % 3, '0') + std::to_string(magnitude);
            }
        }
        if (Chance(4)) {
            const char* tails[] = {",", "*", "M", ".5", "e", "-", " 12", "N"};
            text += tails[random_() % std::size(tails)];
        }
        return text;
    }

  private:
    bool Chance(unsigned in) { return random_() % in == 0; }
    // n digits; zeroBias raises the share of zeros (1: none extra).
    std::string Digits(size_t n, unsigned zeroBias) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += Chance(zeroBias) ? static_cast<char>('0' + random_() % 10) : '0';
        return s;
    }

    std::mt19937_64 random_;
};

// Compares with strtod_l in the C locale, bit for bit (so -0.0 is not 0.0);
// returns the mismatches and reports the first few.
size_t Mismatches(size_t count, uint64_t seed) {
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    FieldText source(seed);
    size_t failures = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string text = source.Next();
        const double want = strtod_l(text.c_str(), nullptr, c);
        const double got = NmeaDecimalValue(text.c_str());
        if (std::memcmp(&want, &got, sizeof got) == 0) continue;
        if (++failures <= 10) {
            char a[64], b[64];
            std::snprintf(a, sizeof a, "%a", got);
            std::snprintf(b, sizeof b, "%a", want);
            ADD_FAILURE() << '"' << text << "\" read " << a << ", strtod " << b;
        }
    }
    freelocale(c);
    return failures;
}

TEST(NmeaDecimalProperty, ReadsStrtodsDoubleForFieldTexts) {
    EXPECT_EQ(Mismatches(400000, 1), 0u);
}

// Numbers past a double's range either way (by their exponent or by their
// digits alone, a long mantissa against a large exponent), the edges of that
// range, signed zeros, ties and long digit strings.
TEST(NmeaDecimalProperty, EdgesAndNumbersOutOfRange) {
    const std::string zeros(400, '0');
    const std::string texts[] = {
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "1e99999999999999999999",
        "1e-99999999999999999999",
        "1" + zeros,
        "-0." + zeros + "1",
        "1" + zeros + "e-800",
        "0." + zeros + "1e800",
        "5.e400",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "4.9406564584124654e-324",
        "-0",
        "-0.000e5",
        "0e400",
        "0.1",
        "2.675",
        "4503599627370495.5",
        "9007199254740993",
        "123456789012345678901234567890",
    };
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    for (const std::string& text : texts) {
        const double want = strtod_l(text.c_str(), nullptr, c);
        const double got = NmeaDecimalValue(text.c_str());
        EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0)
            << '"' << text << "\" read " << got << ", strtod " << want;
    }
    freelocale(c);
}

}  // namespace
