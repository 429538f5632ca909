#include "platform/letter_case.hpp"

#include <gtest/gtest.h>

// As the UI shows flash errors.
TEST(Capitalized, FirstUpperRestLower) {
    EXPECT_EQ(capitalized("[ERROR] XMODEM send failed, no response OR incorrect response "
                          "from EVM"),
              "[error] xmodem send failed, no response or incorrect response from evm");
    EXPECT_EQ(capitalized("unable"), "Unable");
    EXPECT_EQ(capitalized(""), "");
}

TEST(Capitalized, EveryLetterOfEveryScript) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Unable to Open /dev/ttyÄÖ_ÜSB Port", "Unable to open /dev/ttyäö_üsb port"},
        {"éCOLE ÉTÉ ÀÇÑØÞ", "École été àçñøþ"},      // Latin-1
        {"łÓDŹ ŒUVRE ĞİŞ", "Łódź œuvre ği\u0307ş"},  // Latin Extended-A
        {"σΟΦΟΣ ΛΟΓΟΣ.", "Σοφος λογος."},            // Greek, final sigma
        {"пОРТ НЕ НАЙДЕН ЁЖ", "Порт не найден ёж"},  // Cyrillic
        {"ßTRASSE", "SStrasse"},                     // upper case of ß is two letters
        {"ＦＵＬＬＷＩＤＴＨ", "Ｆｕｌｌｗｉｄｔｈ"},
        {"日本 PORT", "日本 port"},
        {"A\xff"
         "B",
         "A\xff"
         "b"},  // a byte that is not UTF-8 stays as it is
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(capitalized(text), expected) << text;
}
