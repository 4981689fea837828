// The appending number and date writers and the fields' display text that a grid builds its page
// from: the same bytes as the general conversions (Format, FloatToStr, DateTimeToStr) for every
// value, including those the fast ways leave to the general ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/db/DBClient.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The module's settings changed for one test and put back afterwards.
class SettingsGuard {
  public:
    SettingsGuard() : saved_(FormatSettings()) {}
    ~SettingsGuard() { FormatSettings() = saved_; }

  private:
    TFormatSettings saved_;
};

// Doubles that sit on the edges of the fast ways: halves of the last decimal in binary and in
// decimal, digits beyond 15, the limits of the fixed fast way, signs, zeros, tiny and huge values.
std::vector<double> EdgeValues() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.005,
                                  0.015,
                                  0.025,
                                  0.035,
                                  1.005,
                                  2.675,
                                  1.125,
                                  -1.125,
                                  0.125,
                                  -0.125,
                                  0.375,
                                  1.5,
                                  2.5,
                                  -0.5,
                                  0.001,
                                  -0.001,
                                  0.0049999,
                                  0.0050001,
                                  -0.005,
                                  123.456,
                                  -123.455,
                                  999.995,
                                  9.995,
                                  99999999.995,
                                  1e14 + 0.5,
                                  1e15 - 0.01,
                                  1e15,
                                  999999999999999.9,
                                  1e16,
                                  1e17,
                                  123456789012345678.0,
                                  -1e20,
                                  1e21,
                                  1e22,
                                  0.1,
                                  0.2,
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  2.0 / 3,
                                  -2.0 / 3,
                                  1e-5,
                                  1.5e-7,
                                  1e-4,
                                  9.9999e-5,
                                  12345678901234.5,
                                  99999.99999999999,
                                  100000,
                                  1e-300,
                                  5e-324,
                                  -5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::epsilon(),
                                  4503599627370497.0,
                                  9007199254740993.0,
                                  1234.5,
                                  12.34,
                                  -0.01,
                                  0.994999,
                                  0.995,
                                  0.9950000001,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN()};
    // Every thousandth from -20 to 20: the halves of a cent that money rounds away from zero.
    for (int i = -20000; i <= 20000; ++i) values.push_back(i / 1000.0);
    // Random bits over a wide range of magnitudes.
    std::mt19937_64 random(20240131);
    std::uniform_int_distribution<int> exponent(-40, 70);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    for (int i = 0; i < 30000; ++i) values.push_back(std::ldexp(mantissa(random), exponent(random)));
    // Short decimals as databases hold them.
    std::uniform_int_distribution<long long> cents(-10000000000LL, 10000000000LL);
    for (int i = 0; i < 20000; ++i)
        values.push_back(static_cast<double>(cents(random)) / (i % 2 ? 100 : 10000));
    return values;
}

std::string Appended(void (*append)(std::string&, double, const TFormatSettings&), double value,
                     const TFormatSettings& settings) {
    std::string out = "x";  // appends after what is there
    append(out, value, settings);
    return out.substr(1);
}

TEST(AppendNumberTest, SameTextAsTheGeneralConversions) {
    const std::vector<double> values = EdgeValues();
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    for (const TFormatSettings& settings : {TFormatSettings(), comma}) {
        for (const double v : values) {
            ASSERT_EQ(Appended(AppendFloat, v, settings), FloatToStr(v, settings)) << std::hexfloat << v;
            for (const int decimals : {0, 1, 2, 4, 15, 18}) {
                std::string fixed = "x";
                AppendFixed(fixed, v, decimals, settings);
                ASSERT_EQ(fixed.substr(1), Format("%." + std::to_string(decimals) + "f", {v}, settings))
                    << std::hexfloat << v << " decimals " << decimals;
            }
        }
    }
    // Integers at every change of their number of digits, and random ones of every length.
    std::vector<long long> integers = {0, std::numeric_limits<long long>::max(),
                                       std::numeric_limits<long long>::min(),
                                       std::numeric_limits<long long>::min() + 1};
    for (long long power = 1; power <= std::numeric_limits<long long>::max() / 10; power *= 10)
        for (const long long v : {power - 1, power, power + 1, 10 * power - 1})
            integers.insert(integers.end(), {v, -v});
    std::mt19937_64 random(99);
    for (int i = 0; i < 20000; ++i)
        integers.push_back(static_cast<long long>(random() >> (i % 64)) * (i % 3 ? 1 : -1));
    for (const long long v : integers) {
        std::string out = "x";
        AppendInt(out, v);
        ASSERT_EQ(out.substr(1), IntToStr(v));
        char text[kMaxIntText + 1];
        ASSERT_EQ(std::string(text, WriteInt(text, v)), IntToStr(v));
    }
}

TEST(AppendDateTimeTest, SameTextAsDateTimeToStrForEveryPattern) {
    std::vector<TDateTime> values = {
        0, 1, -1, -0.5, -1.25, 45000, 45000.5, 45000.999999999, 45000 + 0.5 / 86400000, 2958465.99999,
        -693593, -693594, 1e6, 0.75, 45292.0416666667,
        // where the 32-bit way gives way to the general one
        2147483647.9999999, 2147483648.0, -2147483648.0, -2147483647.5, 3e9, -3e9};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> any(-700000, 2958465);
    for (int i = 0; i < 2000; ++i) values.push_back(any(random));
    struct Patterns {
        std::string date, time;
        char dateSeparator, timeSeparator;
    };
    const std::vector<Patterns> patterns = {
        {"yyyy/m/d", "hh:nn:ss", '/', ':'},
        {"dd.mm.yy", "h:n:s", '/', ':'},
        {"m/d/yyyy", "hh:mm:ss.zzz", '-', '.'},  // mm right after an hour is minutes
        {"ddd d mmm yyyy", "hh:nn", '/', ':'},
        {"dddd, mmmm d, yyyy", "h:nn:ss z", '/', ':'},
        {"yyyymmdd", "hhnnss", '/', ':'},
        {"d-m-y", "HH:NN:SS", '/', ':'},
        {"qq m/d x", "hh:nn:ss", '/', ':'},               // letters that are no field stay
        {"yyyy/mm/dd 'at'", "hh:nn:ss am/pm", '/', ':'},  // quotes and markers: the general way
        {"ddddd", "tt", '/', ':'},                        // nested formats: the general way
        {"", "", '/', ':'},
    };
    SettingsGuard guard;
    for (const Patterns& p : patterns) {
        TFormatSettings& settings = FormatSettings();
        settings.ShortDateFormat = p.date;
        settings.LongTimeFormat = p.time;
        settings.DateSeparator = p.dateSeparator;
        settings.TimeSeparator = p.timeSeparator;
        const TDateTimeText writer(settings);
        for (const TDateTime v : values) {
            std::string out = "x";
            AppendDateTime(out, v, settings);
            ASSERT_EQ(out.substr(1), DateTimeToStr(v, settings)) << p.date << " " << p.time << " " << v;
            if (writer.MaxSize() == 0) continue;
            // Within its room, and no byte but a digit that it does not own up to.
            std::string text(writer.MaxSize(), '\0');
            text.resize(static_cast<std::size_t>(writer.Write(text.data(), v) - text.data()));
            ASSERT_EQ(text, out.substr(1)) << p.date << " " << p.time << " " << v;
            for (const char c : text)
                ASSERT_TRUE((c >= '0' && c <= '9') || writer.OtherBytes().find(c) != std::string::npos)
                    << p.date << " " << p.time << " " << v << " " << c;
        }
        // Only the patterns the general way alone writes have no room.
        EXPECT_EQ(writer.MaxSize() == 0, p.date.find_first_of("'\"") != std::string::npos ||
                                             p.time.find_first_of("'\"") != std::string::npos ||
                                             p.date.find("ddddd") != std::string::npos ||
                                             p.time.find("am/pm") != std::string::npos || p.time == "tt")
            << p.date << " " << p.time;
    }
}

// One record of every field type, written in the edit buffer and read back as display text.
TEST(DisplayTextTest, EveryFieldTypeShowsTheGeneralText) {
    SettingsGuard guard;
    TComponent owner(nullptr);
    auto* data = new TClientDataSet(&owner);
    data->FieldDefs()->Add("I", ftInteger);
    data->FieldDefs()->Add("F", ftFloat);
    data->FieldDefs()->Add("C", ftCurrency);
    data->FieldDefs()->Add("D", ftDateTime);
    data->FieldDefs()->Add("B", ftBoolean);
    data->FieldDefs()->Add("S", ftString, 20);
    data->CreateDataSet();
    data->Append();
    TField* integer = data->FieldByName("I");
    TField* real = data->FieldByName("F");
    TField* money = data->FieldByName("C");
    TField* date = data->FieldByName("D");

    for (TField* field : {integer, real, money, date, data->FieldByName("B"), data->FieldByName("S")}) {
        field->Clear();
        EXPECT_EQ(field->DisplayText(), "") << field->FieldName();
    }
    for (const long long v : {0LL, 7LL, -42LL, 2147483648LL, std::numeric_limits<long long>::min()}) {
        integer->SetAsInteger(v);
        EXPECT_EQ(integer->DisplayText(), IntToStr(v));
    }
    data->FieldByName("B")->SetAsBoolean(true);
    EXPECT_EQ(data->FieldByName("B")->DisplayText(), "True");
    data->FieldByName("S")->SetAsString("a <b>");
    EXPECT_EQ(data->FieldByName("S")->DisplayText(), "a <b>");

    for (const char separator : {'.', ','}) {
        FormatSettings().DecimalSeparator = separator;
        for (const double v : EdgeValues()) {
            if (!std::isfinite(v)) continue;  // the fields take numbers only
            real->SetAsFloat(v);
            money->SetAsCurrency(v);
            ASSERT_EQ(real->DisplayText(), FloatToStr(v)) << std::hexfloat << v;
            ASSERT_EQ(money->DisplayText(), Format("%.2f", {v})) << std::hexfloat << v;
        }
    }
    for (const std::string& pattern : {std::string("yyyy/m/d"), std::string("dd mmm yyyy")}) {
        FormatSettings().ShortDateFormat = pattern;
        for (const TDateTime v : {0.0, 45000.0, 45000.25, -1.5, 45000.0 + 1.0 / 86400}) {
            date->SetAsDateTime(v);
            EXPECT_EQ(date->DisplayText(), DateTimeToStr(v)) << pattern << " " << v;
        }
    }
    data->Cancel();
}

}  // namespace
