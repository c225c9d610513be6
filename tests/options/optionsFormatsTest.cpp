#include "options/optionsFormats.h"

#include "httpserver/textFunctions.h"
#include "options/packedData.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(PackedData, compressesOnlyWhenItSavesFivePercent) {
    std::string shortText = "0123456789";
    EXPECT_EQ(packData(shortText), base64Encode(shortText));
    std::string repeated(1000, 'a');
    std::string packed = packData(repeated);
    EXPECT_LT(packed.size(), 100u);
    EXPECT_EQ(unpackData(packed), repeated);
    EXPECT_EQ(unpackData(base64Encode(shortText)), shortText);
    std::string binary("\x78\x9c\x00\xff", 4); // looks like a zlib header, is not a stream
    EXPECT_EQ(unpackData(base64Encode(binary)), binary);
}

TEST(OptionsFormats, columnsMoveToTheEndInSavedOrder) {
    std::vector<TconnColumn> columns = builtinConnColumns();
    applyColumnsText("Speed;10|File;abc|Nope;5|IP address;0|", columns);
    std::vector<TconnColumn> wanted = {{"Status", 180}, {"Time left", 55}, {"Progress", 70},
                                       {"Speed", 10},   {"File", 180},     {"IP address", 0}};
    EXPECT_EQ(columns, wanted);
    EXPECT_EQ(columnsToText(wanted), "Status;180|Time left;55|Progress;70|Speed;10|File;180|IP address;0|");
}

TEST(OptionsFormats, iconMasksAndUserImages) {
    EXPECT_EQ(iconMasksFromText("*.a;*.b|10001||*.c|x||||"),
              (std::vector<TiconMask>{{"*.a;*.b", 10001}, {"*.c", 0}}));
    EXPECT_EQ(iconMasksToText({{"*.a", 3}, {"*.b", 10002}}), "*.a|3||*.b|10002||");
    std::map<int, std::string> images = {{10001, std::string(300, 'x')}, {10002, "gif"}};
    std::string text = userImagesToText(images);
    EXPECT_TRUE(text.starts_with("10001:"));
    EXPECT_TRUE(text.ends_with("|10002:" + base64Encode("gif") + "|"));
    EXPECT_EQ(userImagesFromText(text + "junk|:x|"), images);
}

TEST(OptionsFormats, delimitedTextQuotesBlanksAndQuotes) {
    std::vector<std::string> list = {"1.2.3.4", "a b", "q\"uote", "x;y"};
    std::string text = delimitedText(list, ';');
    EXPECT_EQ(text, "1.2.3.4;\"a b\";\"q\"\"uote\";\"x;y\"");
    EXPECT_EQ(fromDelimitedText(text, ';'), list);
    EXPECT_EQ(fromDelimitedText(" 1.1.1.1 ;;2.2.2.2", ';'),
              (std::vector<std::string>{"1.1.1.1 ", "2.2.2.2"}));
}

} // namespace
} // namespace kiv
