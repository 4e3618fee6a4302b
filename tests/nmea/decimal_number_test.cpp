// NmeaDecimalValue reads most numbers without strtod; what it reads must be
// strtod's double in the C locale, bit for bit, in every rounding mode.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "nmea/nmea.h"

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

TEST(NmeaDecimalProperty, ReadsStrtodsDoubleInEveryRoundingMode) {
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        size_t failures = Mismatches(40000, static_cast<uint64_t>(mode) + 2);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(failures, 0u) << "rounding mode " << mode;
    }
}

// The edges of the one-operation reading: exactly 2^53 and one above, 10^22
// and 10^23, 22 and 23 decimals, zeros that hide a long integer, signed zeros.
TEST(NmeaDecimalProperty, EdgesOfTheExactReading) {
    const char* texts[] = {
        "9007199254740992",
        "9007199254740993",
        "9007199254740992.0000",
        "900719925474099.3",
        "1e22",
        "1e23",
        "1.5e22",
        "123e21",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "1.2345678901234567e-10",
        "10000000000000000000000",
        "100000000000000000000000",
        "-0",
        "-0.000e5",
        "0e400",
        "1e-400",
        "1e400",
        "-1e400",
        "0.1",
        "0.3",
        "2.675",
        "4503599627370495.5",
        "123456789012345678901234567890",
    };
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    for (const char* text : texts) {
        const double want = strtod_l(text, nullptr, c);
        const double got = NmeaDecimalValue(text);
        EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0)
            << '"' << text << "\" read " << got << ", strtod " << want;
    }
    freelocale(c);
}

}  // namespace
