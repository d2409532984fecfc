/*
 * These tests check boot page decoding. They cover the version table, reading the database name
 * from the page's UTF-16 name field, and the collation lookup that fills AppState. They also check
 * how ReadBootPageInto finds the boot page in a built file, how collation table text is parsed,
 * and which damage BootPageProblem and PlausibleDatabaseName reject. Pages come from the test
 * builder's BootPageBytes and DatabaseBuilder, so each expectation can be traced back to the bytes
 * written.
 */
#include "pagestore/boot_page.h"

#include <gtest/gtest.h>

#include "pagestore/collation_table.h"
#include "pagestore/database_reader.h"
#include "support/builder/database_builder.h"
#include "support/read_fixture.h"

namespace pagewright {
namespace {

using build::BootInfo;
using build::BootPageBytes;

// Each line holds name, id and code page separated by tabs. One id uses the full 32 bits and two
// fit in 16 bits, which the collation tests below rely on.
void AddCollations(AppState& s) {
  ParseCollationTable("SQL_Latin1_General_CP1_CI_AS\t872468488\t1252\nLatin1_General_CI_AS\t53256\t1252\n"
                      "Cyrillic_General_CI_AS\t53269\t1251\n",
                      s.collations);
}

// Known numbers give text with a leading space, while the unknown text has none; 660 and 661 share
// one entry and 600 is not in the table.
TEST(VersionTable, KnownAndUnknownNumbers) {
  EXPECT_EQ(VersionText(661), " SQL Server 2008 R2");
  EXPECT_EQ(VersionText(660), " SQL Server 2008 R2");
  EXPECT_EQ(VersionText(539), " SQL Server 2000");
  EXPECT_EQ(VersionText(782), " SQL Server 2014");
  EXPECT_EQ(VersionText(612), " SQL Server 2005 SP2+ with VarDecimal enabled");
  EXPECT_EQ(VersionText(600), "Unknown SQL Version");
}

TEST(VersionTable, SqlServer2016To2022AreNamed) {
  EXPECT_EQ(VersionText(852), " SQL Server 2016");
  EXPECT_EQ(VersionText(868), " SQL Server 2017");
  EXPECT_EQ(VersionText(869), " SQL Server 2017");
  // Every number from 895 through 904 is checked, and streaming v names the one that fails.
  for (int v = 895; v <= 904; ++v) EXPECT_EQ(VersionText(v), " SQL Server 2019") << v;
  EXPECT_EQ(VersionText(957), " SQL Server 2022");
  // The numbers around them stay unknown.
  for (int v : {851, 853, 867, 870, 894, 905, 950, 956, 958})
    EXPECT_EQ(VersionText(v), "Unknown SQL Version") << v;
}

// Only the padding at the end is dropped: the trailing blank of the third name goes, while the
// spaces inside the second name stay.
TEST(BootPageName, PaddingIsRemovedAndInnerSpacesKept) {
  AppState s;
  AddCollations(s);
  EXPECT_EQ(DecodeBootInto(BootPageBytes({u"Northwind"}), s).databaseName, "Northwind");
  EXPECT_EQ(DecodeBootInto(BootPageBytes({u"D:\\WEB PROJECTS 4.0\\CART.MDF"}), s).databaseName,
            "D:\\WEB PROJECTS 4.0\\CART.MDF");
  EXPECT_EQ(DecodeBootInto(BootPageBytes({u"name with trailing blank "}), s).databaseName, "name with trailing blank");
}

// The last unit is set apart so that a reader stopping at 127 units fails; 128 ASCII units give
// 128 UTF-8 bytes.
TEST(BootPageName, AllOf128UnitsAreRead) {
  std::u16string longName(128, u'N');
  longName[127] = u'Z';
  AppState s;
  AddCollations(s);
  std::string name = DecodeBootInto(BootPageBytes({longName}), s).databaseName;
  EXPECT_EQ(name.size(), 128u);
  EXPECT_EQ(name.back(), 'Z');
}

TEST(BootPageName, NonLatinCharactersSurvive) {
  AppState s;
  AddCollations(s);
  EXPECT_EQ(DecodeBootInto(BootPageBytes({u"Склад"}), s).databaseName, "Склад");
  EXPECT_EQ(DecodeBootInto(BootPageBytes({u"销售数据"}), s).databaseName, "销售数据");
}

// Bytes 2 and 3 after the offset are the second UTF-16 unit, 'b'. Zeroing them ends the name after
// "a", so the 'c' beyond is never read. No collation table is needed to decode the name.
TEST(BootPageName, StopsAtTheFirstZeroUnit) {
  auto bytes = BootPageBytes({u"abc"});
  bytes[kBootNameOffset + 2] = 0;
  bytes[kBootNameOffset + 3] = 0;
  AppState s;
  EXPECT_EQ(DecodeBootInto(bytes, s).databaseName, "a");
}

TEST(BootPageCollation, ThirtyTwoBitIdIsFoundFirst) {
  AppState s;
  AddCollations(s);
  // The fields given are name, version number 655 and collation id. The full 32-bit id matches the
  // first table entry, so key, name and code page all come from it.
  auto page = DecodeBootInto(BootPageBytes({u"x", 655, 872468488}), s);
  EXPECT_TRUE(s.collationFound);
  EXPECT_EQ(s.collationKey, 872468488);
  EXPECT_EQ(s.collationName, "SQL_Latin1_General_CP1_CI_AS");
  EXPECT_EQ(s.collationCodePage, 1252);
  EXPECT_EQ(s.versionText, " SQL Server 2008");
}

TEST(BootPageCollation, LowSixteenBitsAreTriedWhenTheUpperHalfHoldsOtherData) {
  AppState s;
  AddCollations(s);
  // The top byte is set, so the full value matches nothing. Its low 16 bits, 53269, match the
  // Cyrillic entry, and that low half is what becomes collationKey.
  auto page = DecodeBootInto(BootPageBytes({u"x", 655, static_cast<int32_t>(0x7F000000 | 53269)}), s);
  EXPECT_EQ(s.collationKey, 53269);
  EXPECT_EQ(s.collationName, "Cyrillic_General_CI_AS");
  EXPECT_EQ(s.collationCodePage, 1251);
}

TEST(BootPageCollation, UnknownIdLeavesTheStateAsItWas) {
  AppState s;
  AddCollations(s);
  s.collationName = "earlier";
  // 12345 is below 65536, so its low 16 bits equal the full value and neither lookup finds it;
  // collationFound turns false but the earlier name is kept.
  auto page = DecodeBootInto(BootPageBytes({u"x", 655, 12345}), s);
  EXPECT_FALSE(s.collationFound);
  EXPECT_EQ(s.collationName, "earlier");
}

TEST(BootPageCollation, ManualChoiceIsLookedUpInstead) {
  AppState s;
  AddCollations(s);
  s.collationAutoDetect = false;
  s.manualCollationKey = 53256;
  // With auto-detect off, manualCollationKey is looked up and the page's 32-bit id is passed over.
  auto page = DecodeBootInto(BootPageBytes({u"x", 655, 872468488}), s);
  EXPECT_EQ(s.collationName, "Latin1_General_CI_AS");
  EXPECT_EQ(s.collationKey, 53256);
}

// The claims value becomes the page's own number, which the read tests compare with where the page
// actually lies in the file.
build::PageBuilder SystemPage(int32_t position, int32_t claims, int32_t objectId) {
  build::PageBuilder p(1, claims);
  p.ObjectId(objectId);
  (void)position;
  return p;
}

TEST(ReadBootPage, FindsPageNineAndSetsTheName) {
  // A 24-page file with the boot page in its usual place and page 16 claiming 16, so positions and
  // page numbers agree.
  build::DatabaseBuilder db(24);
  db.Boot({u"Shop"});
  db.SetPage(16, SystemPage(16, 16, 7));
  build::TempFile file(db.Build());
  AppState s;
  AddCollations(s);
  auto reader = OpenForTest(s, file.str(), file.str(), nullptr);
  ASSERT_TRUE(ReadBootPageInto(s, *reader));
  EXPECT_EQ(reader->databaseName, "Shop");
}

TEST(ReadBootPage, ShiftShownBySysallocunitsMovesTheBootPage) {
  build::DatabaseBuilder db(30);
  // Position 20 claims page 21, a shift of one, so page 9 is looked for at position 9 - 1 = 8,
  // where the boot bytes are put.
  db.SetPage(8, BootPageBytes({u"Shifted"}));
  db.SetPage(20, SystemPage(20, 21, 7));  // position 20 claims page 21
  build::TempFile file(db.Build());
  AppState s;
  AddCollations(s);
  auto reader = OpenForTest(s, file.str(), file.str(), nullptr);
  ASSERT_TRUE(ReadBootPageInto(s, *reader));
  EXPECT_EQ(reader->databaseName, "Shifted");
}

TEST(ReadBootPage, FallsBackToSyscolparsAndRefusesPositionsOutsideTheFile) {
  build::DatabaseBuilder db(30);
  db.Boot({u"ok"});
  db.SetPage(20, SystemPage(20, 40, 41));  // shift 20: position -11
  build::TempFile file(db.Build());
  AppState s;
  auto reader = OpenForTest(s, file.str(), file.str(), nullptr);
  // When the shifted position lies outside the file, ReadBootPageInto returns false and no name is
  // set rather than bytes being read from elsewhere.
  EXPECT_FALSE(ReadBootPageInto(s, *reader));
  EXPECT_TRUE(reader->databaseName.empty());
}

TEST(CollationTableFile, ParsesNameIdAndCodePage) {
  CollationTable t;
  // Lines may end in CRLF, and lines without two tabs are skipped. The code page may have leading
  // blanks and trailing letters, and a later duplicate id wins. That leaves ids 100, 200, -5 and
  // 0.
  ParseCollationTable("Custom\t100\t1252\r\nbad line\nonly\ttab\n\t200\t936\nCustom2\t100\t1250\n"
                      "Neg\t-5\t  1253xyz\nWord\tabc\tdef\n",
                      t);
  ASSERT_EQ(t.count(100), 1u);
  EXPECT_EQ(t.at(100).name, "Custom2") << "a later line replaces an earlier one";
  EXPECT_EQ(t.at(100).codePage, 1250);
  EXPECT_EQ(t.at(200).name, "") << "the name may be empty";
  EXPECT_EQ(t.at(-5).codePage, 1253);
  EXPECT_EQ(t.at(0).name, "Word") << "text that is not a number reads as 0";
  EXPECT_EQ(t.size(), 4u);
}

TEST(CollationTableFile, IdIsSignExtendedFromThirtyTwoBits) {
  CollationTable t;
  // 4294967295 has all 32 bits set, so it is read as the signed value -1.
  ParseCollationTable("Big\t4294967295\t1252\n", t);
  EXPECT_EQ(t.count(-1), 1u);
}

TEST(CollationTableFile, MissingFileLeavesTheTableEmpty) {
  AppState s;
  // LoadCollationTable takes a folder; when the table file cannot be read it gives an empty table
  // and no failure.
  s.collations = LoadCollationTable("/nonexistent-folder");
  EXPECT_TRUE(s.collations.empty());
}

}  // namespace
}  // namespace pagewright

namespace pagewright {
namespace {

// What makes the bytes at position 9 a boot page whose name can be shown.
TEST(BootPageProblem, SoundPagesPassAndDestroyedOnesSayWhy) {
  // The expected place of the boot page is passed along with the bytes; an empty string means no
  // problem was found.
  const PageId at{1, 9};
  const std::vector<uint8_t> sound = build::BootPageBytes({});
  EXPECT_EQ(BootPageProblem(sound, at), "");
  // An all-zero page is reported for its page number, so that check runs before the page type
  // check.
  EXPECT_EQ(BootPageProblem(std::vector<uint8_t>(kPageSize, 0), at), "wrong page number");
  std::vector<uint8_t> random(kPageSize);
  uint32_t x = 12345;
  // A fixed linear congruential sequence fills the page, so the bytes are the same on every run;
  // any reason at all is accepted.
  for (auto& b : random) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  EXPECT_NE(BootPageProblem(random, at), "");
  std::vector<uint8_t> otherType = sound;
  otherType[1] = 1;  // a data page at position 9
  EXPECT_EQ(BootPageProblem(otherType, at), "not a boot page (page type 1)");
  // A name field of control characters or of text after the padding is no
  // name SQL Server stored.
  std::vector<uint8_t> control = sound;
  // The first name unit becomes 0x0007, a control character.
  control[kBootNameOffset] = 0x07;
  control[kBootNameOffset + 1] = 0;
  EXPECT_EQ(BootPageProblem(control, at), "its name field holds no readable name");
  std::vector<uint8_t> afterEnd = build::BootPageBytes({u"Db"});
  // "Db" takes units 0 and 1, and unit 2 is zeroed to end it. Unit 100 then holds 'x', text lying
  // after the padding.
  afterEnd[kBootNameOffset + 4] = afterEnd[kBootNameOffset + 5] = 0;  // the name ends; padding must follow
  afterEnd[kBootNameOffset + 2 * 100] = 'x';
  afterEnd[kBootNameOffset + 2 * 100 + 1] = 0;
  EXPECT_FALSE(PlausibleDatabaseName(afterEnd));
  EXPECT_TRUE(PlausibleDatabaseName(build::BootPageBytes({u"Ведомости 2019"})));
  // An empty name field is not a plausible name.
  EXPECT_FALSE(PlausibleDatabaseName(build::BootPageBytes({u""})));
}

}  // namespace
}  // namespace pagewright
