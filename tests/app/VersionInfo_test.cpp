/*
 * Tests for ReadVersionInfo, which fills a VersionInfo from a record of sections. There is a fixed
 * part with two four-number versions, a translation, and a strings section whose name must match
 * that translation. The three constants make up a complete record, and each test builds variants
 * from them. ok is nonzero only when every part was found, and long strings are cut to fit their
 * fields.
 */
#include "app/VersionInfo.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

// The fixed part writes ProductVersion with commas and FileVersion with dots, and both are read as
// four numbers.
const std::string kFixed = "[Fixed]\nProductVersion=2,10,3,4\nFileVersion=2.10.3.5\n";
const std::string kTranslation = "[VarFileInfo]\nTranslation=0409,04b0\n";
// The section name joins the two translation values without the comma, and that is how the strings
// are tied to the translation.
const std::string kStrings = "[StringFileInfo\\040904b0]\n"
                             "InternalName=Kolvra\n"
                             "LegalCopyright=Copyright (C) Norvik\n"
                             "ProductName=Norvik OEM Card Configuration Utility\n"
                             "ProductVersion=2.10\n"
                             "FileDescription=Card utility\n"
                             "FileVersion=2.10.3.5\n";

TEST(VersionInfoTest, ReadsACompleteRecord)
{
    VersionInfo info;
    // buildDate is set before the read and must come out unchanged, so reading does not clear
    // fields it does not fill.
    info.buildDate = "Mar  4 2024";
    ReadVersionInfo(kFixed + kTranslation + kStrings, info);
    EXPECT_NE(info.ok, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(info.productVersion, info.productVersion + 4),
              (std::vector<std::uint32_t>{2, 10, 3, 4}));
    EXPECT_EQ(std::vector<std::uint32_t>(info.fileVersion, info.fileVersion + 4),
              (std::vector<std::uint32_t>{2, 10, 3, 5}));
    EXPECT_EQ(info.InternalName, "Kolvra");
    EXPECT_EQ(info.LegalCopyright, "Copyright (C) Norvik");
    EXPECT_EQ(info.ProductName, "Norvik OEM Card Configuration Utility");
    EXPECT_EQ(info.ProductVersion, "2.10");
    EXPECT_EQ(info.FileDescription, "Card utility");
    EXPECT_EQ(info.FileVersion, "2.10.3.5");
    EXPECT_EQ(info.buildDate, "Mar  4 2024");
}

TEST(VersionInfoTest, AnyMissingPartLeavesItNotOk)
{
    // Removes the first occurrence of the line, checking that the line was there, so each record
    // lacks exactly one part.
    auto without = [](std::string text, const std::string& line) {
        std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return text.erase(at, line.size());
    };
    const std::string complete = kFixed + kTranslation + kStrings;
    // Each record lacks one part: a version with too few numbers, a translation that names another
    // strings section, a missing string, or no text at all.
    const std::string records[] = {
        without(complete, "ProductVersion=2,10,3,4\n"),
        without(complete, "FileVersion=2.10.3.5\n"), // the fixed one, which comes first
        "[Fixed]\nProductVersion=2,10\nFileVersion=1,0,0,0\n" + kTranslation + kStrings,
        without(complete, "Translation=0409,04b0\n"),
        kFixed + "[VarFileInfo]\nTranslation=0407,04b0\n" + kStrings, // strings for another language
        without(complete, "InternalName=Kolvra\n"),
        without(complete, "LegalCopyright=Copyright (C) Norvik\n"),
        without(complete, "ProductName=Norvik OEM Card Configuration Utility\n"),
        without(complete, "ProductVersion=2.10\n"),
        without(complete, "FileDescription=Card utility\n"),
        complete.substr(0, complete.rfind("FileVersion=")), // the string one, the last line
        "",
        "garbage",
    };
    for (const std::string& record : records) {
        VersionInfo info;
        // ok starts nonzero, so the test shows that reading a bad record clears it rather than
        // just leaving it unset.
        info.ok = 1;
        ReadVersionInfo(record, info);
        EXPECT_EQ(info.ok, 0) << record;
    }
}

TEST(VersionInfoTest, CutsStringsToTheirFields)
{
    std::string strings = kStrings;
    // 19 and 49 are the lengths of the original "key=value" text, without the newline, so exactly
    // that line's content is replaced by an over-long value.
    strings.replace(strings.find("InternalName=Kolvra"), 19, "InternalName=" + std::string(40, 'I'));
    strings.replace(strings.find("ProductName=Norvik OEM Card Configuration Utility"), 49,
                    "ProductName=" + std::string(200, 'P'));
    VersionInfo info;
    ReadVersionInfo(kFixed + kTranslation + strings, info);
    EXPECT_NE(info.ok, 0);
    // InternalName is cut to 31 characters and ProductName to 127, and the record still counts as
    // complete.
    EXPECT_EQ(info.InternalName, std::string(31, 'I'));
    EXPECT_EQ(info.ProductName, std::string(127, 'P'));
}

} // namespace
} // namespace kolvra
