// End to end: the printed paper of a small laid-out tank (two racks of
// three boxes of 2 x 2 tubes), read back from the PDF files that the real
// qevstore writes: the text of an inventory sheet with pdftotext, the bar
// codes of labels with zbarimg and dmtxread from pages drawn by pdftoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/testing/command_test.h"
#include "host/testing/pdf_tools.h"

namespace {

using qevstore::testing::decodedCodes;
using qevstore::testing::Engine;
using qevstore::testing::Outcome;
using qevstore::testing::pdfPagePng;
using qevstore::testing::pdfPages;
using qevstore::testing::pdfText;
using qevstore::testing::requireTool;

constexpr int kRack2 = 1026, kBox11 = 1027;

// The text with every run of blanks made one space.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || (!out.empty() && out.back() != ' ' && out.back() != '\n')) out += c;
  return out;
}

class PaperTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(requireTool("pdftotext", "poppler-utils"));
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    // Box B01 holds three samples, one moved in from B02; B1 stays free.
    for (const char* command :
         {"sample put 1/R01/B01/A1 --id 7 --name serum --code S7", "sample put 1/R01/B01/A2 --id 9",
          "sample put 1/R01/B02/A1 --id 8 --name 血浆 --code P8 --state 2", "sample move 1/R01/B02/A1 1/R01/B01/B2"}) {
      const Outcome r = run(command + at());
      ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
    }
  }

  // Runs a command that writes a PDF; fails the test unless it succeeds.
  std::string printed(const std::string& arguments, const std::string& name) {
    const std::string pdf = dir_ + "/" + name;
    const Outcome r = run(arguments + " -o " + pdf + at());
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    return pdf;
  }
};

TEST_P(PaperTest, TheSheetOfABoxListsItsSamplesWithTheTimeEachCameIn) {
  const std::string text = squeezed(pdfText(printed("print box 1/R01/B01", "box.pdf")));
  EXPECT_NE(text.find("Inventory of box 1/R01/B01"), std::string::npos) << text;
  EXPECT_NE(text.find("3 of 4 tube positions hold samples, 1 free"), std::string::npos) << text;
  EXPECT_NE(text.find("position sample name bar code state put in"), std::string::npos) << text;
  // One row per sample in position order, each with the minute it came to
  // its position (sample 8: its move, not its put); the free position has none.
  const auto cameIn = [&](int sample, const char* action) {
    return value("select dat_when from sample_history where num_sample = " + std::to_string(sample) +
                 " and chr_action = '" + action + "'")
        .substr(0, 16);
  };
  const std::string rows = "\nA1 7 serum S7 stored " + cameIn(7, "put") + "\nA2 9 stored " + cameIn(9, "put") +
                           "\nB2 8 血浆 P8 to go out " + cameIn(8, "move") + "\n";
  EXPECT_NE(text.find(rows), std::string::npos) << rows << "\nin\n" << text;
  const std::string table = text.substr(text.find("position sample"));
  EXPECT_EQ(table.find("\nB1 "), std::string::npos) << table;
  EXPECT_EQ(pdfPages(dir_ + "/box.pdf"), 1);

  // The same sheet on standard output.
  const Outcome r = run("print box 1/R01/B01 -o -" + at());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.rfind("%PDF-", 0), 0u);
  const std::string copy = dir_ + "/stdout.pdf";
  std::ofstream(copy, std::ios::binary) << r.out;
  EXPECT_NE(squeezed(pdfText(copy)).find("\nA1 7 serum S7 stored "), std::string::npos);

  // A rack's sheet names each sample by its path below the rack, and its
  // map counts what each box holds.
  const std::string rack = squeezed(pdfText(printed("print rack 1/R01", "rack.pdf")));
  EXPECT_NE(rack.find("\nB01/A1 7 serum S7 stored "), std::string::npos) << rack;
  EXPECT_NE(rack.find("3 of 12 tube positions hold samples, 9 free"), std::string::npos) << rack;
  for (const char* count : {"B01", "3/4", "B02", "0/4"}) EXPECT_NE(rack.find(count), std::string::npos) << count;
}

// The rest runs on SQLite alone: beyond the sheet's reads, which the test
// above runs on both engines, it reads only rights rows and bar codes.
class PaperOnSqliteTest : public PaperTest {};

// A user who may see the rack but not one of its boxes gets the sheet of the
// rack without that box's samples.
TEST_P(PaperOnSqliteTest, ASheetLeavesOutWhatTheUserMayNotSee) {
  ASSERT_EQ(run("sample put 1/R01/B02/B2 --id 20 --name secret --code X20" + at()).status, 0);
  for (const char* grant : {"grant 2 1 4", "grant 2 1028 0"}) ASSERT_EQ(run(grant + at()).status, 0) << grant;
  const Outcome r = run("print rack 1/R01 --user 2 -o " + dir_ + "/rack.pdf" + at());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = squeezed(pdfText(dir_ + "/rack.pdf"));
  EXPECT_NE(text.find("\nB01/A1 7 serum S7 stored "), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("X20"), std::string::npos) << text;
  EXPECT_NE(text.find("3 of 8 tube positions hold samples, 5 free"), std::string::npos) << text;
  EXPECT_NE(text.find("4 tube positions below are left out: user 2 may not see them"), std::string::npos) << text;
  EXPECT_NE(text.find("hidden"), std::string::npos) << text;
  // Nor does that box's sample get a label.
  ASSERT_EQ(run("labels 1/R01 --tubes --user 2 -o " + dir_ + "/tubes.pdf" + at()).status, 0);
  const std::string labels = pdfText(dir_ + "/tubes.pdf");
  EXPECT_NE(labels.find("S7"), std::string::npos) << labels;
  EXPECT_EQ(labels.find("X20"), std::string::npos) << labels;
  // User 1 sees it all.
  EXPECT_NE(squeezed(pdfText(printed("print rack 1/R01", "all.pdf"))).find("\nB02/B2 20 secret X20 stored "),
            std::string::npos);
}

TEST_P(PaperOnSqliteTest, BadPathsAndMissingRightsAreNamedAndWriteNothing) {
  ASSERT_EQ(run("grant 2 " + std::to_string(kBox11) + " 0" + at()).status, 0);
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"print rack 1/R01/B01", 1, "1/R01/B01 (node 1027) is a box position, not a rack; print box 1/R01/B01 prints it"},
      {"print box 1/R01/B01/A1", 1, "1/R01/B01/A1 (node 1033) is a tube position, not a box"},
      {"print box 1/R01/B09", 1, "level 2 (B09) does not match"},
      {"print shelf 1", 2, "print what: box, rack or tank, not 'shelf'"},
      {"print box 1/R01/B01 --user 2", 1, "user 2 may not see 1/R01/B01 (node 1027)"},
      {"labels 1/R01/B01/B1", 1, "1/R01/B01/B1 (node 1035) holds no sample to label"},
      {"labels 1/R01/B01/A1 1/R01/B01/A2", 1, "sample 9 at 1/R01/B01/A2 has no bar code to print"},
      {"labels 1/R02 1/R01/B01/A1 --user 2", 1, "user 2 may not see 1/R01/B01/A1"},
      {"labels 1/R03", 1, "level 1 (R03) does not match"},
      {"labels 1/R02 --skip 24", 1, "--skip 24 leaves no place on a page of 24 labels"},
  };
  const std::string pdf = dir_ + "/refused.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = run(c.arguments + " -o " + pdf + at());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
}

TEST_P(PaperOnSqliteTest, LabelsDecodeToTheCodesOfTheirBoxesAndTubes) {
  ASSERT_NO_FATAL_FAILURE(requireTool("zbarimg", "zbar-tools"));
  ASSERT_NO_FATAL_FAILURE(requireTool("pdftoppm", "poppler-utils"));
  exec("update container_node set chr_code = 'BOX-11' where num_node = " + std::to_string(kBox11));
  // Code 128 on the default sheet of 3 x 8 labels.
  const std::string pdf = printed("labels 1/R01/B01 1/R02 1/R01/B01/A1 1/R01/B01/B2", "labels.pdf");
  EXPECT_EQ(decodedCodes(pdfPagePng(pdf, dir_ + "/labels", 300), false),
            (std::vector<std::string>{"$00" + std::to_string(kRack2), "BOX-11", "P8", "S7"}));
  const std::string text = squeezed(pdfText(pdf));
  // Each code with its path under it, the labels of a row side by side.
  EXPECT_NE(text.find("BOX-11 $001026 S7\n1/R01/B01 1/R02 1/R01/B01/A1\n"), std::string::npos) << text;
  const Outcome out = run("labels 1/R01/B01 -o -" + at());
  EXPECT_EQ(out.out.rfind("%PDF-", 0), 0u) << out.err;

  // --tubes: a label for each sample below the path that has a bar code.
  const Outcome tubes = run("labels 1/R01 --tubes -o " + dir_ + "/tubes.pdf" + at());
  ASSERT_EQ(tubes.status, 0) << tubes.err;
  EXPECT_NE(tubes.err.find("sample 9 at 1/R01/B01/A2 has no bar code: no label"), std::string::npos) << tubes.err;
  EXPECT_EQ(decodedCodes(pdfPagePng(dir_ + "/tubes.pdf", dir_ + "/tubes", 300), false),
            (std::vector<std::string>{"P8", "S7"}));
}

TEST_P(PaperOnSqliteTest, TheLabelLayoutComesFromTheSettings) {
  ASSERT_NO_FATAL_FAILURE(requireTool("dmtxread", "dmtx-utils"));
  ASSERT_NO_FATAL_FAILURE(requireTool("zbarimg", "zbar-tools"));
  // Two labels of 40 x 20 mm a page, 10 mm in from the top left corner.
  std::ofstream(qevstore::systemSettingsPath(home_), std::ios::app)
      << "\n[LABELS]\nSymbology=datamatrix\nWidth=40\nHeight=20\nColumns=2\nRows=1\nMarginLeft=10\nMarginTop=10\n";
  const std::string pdf = printed("labels 1/R01/B01/A1 1/R01/B01/B2 1/R01/B01", "labels.pdf");
  EXPECT_EQ(pdfPages(pdf), 2);
  // The first row of labels at 200 dpi: x and y from 10 mm, 80 x 20 mm.
  const auto firstRow = [&](const std::string& file, const std::string& base) {
    return pdfPagePng(file, dir_ + "/" + base, 200, 78, 78, 632, 158);
  };
  EXPECT_EQ(decodedCodes(firstRow(pdf, "matrix"), true), (std::vector<std::string>{"P8", "S7"}));
  // --skip leaves the first place empty; --symbology overrides the setting.
  const std::string skipped = printed("labels 1/R01/B01/A1 1/R01/B01/B2 --skip 1 --symbology code128", "skip.pdf");
  EXPECT_EQ(pdfPages(skipped), 2);
  EXPECT_EQ(decodedCodes(firstRow(skipped, "bars"), false), std::vector<std::string>{"S7"});

  std::string settings = qev::testing::readFile(qevstore::systemSettingsPath(home_));
  settings.replace(settings.find("Width=40"), 8, "Width=wide");
  std::ofstream(qevstore::systemSettingsPath(home_), std::ios::trunc) << settings;
  const Outcome r = run("labels 1/R01/B01 -o " + dir_ + "/bad.pdf" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[LABELS] Width=wide in " + qevstore::systemSettingsPath(home_) +
                       " is no length in millimetres above 0"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, PaperTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);
INSTANTIATE_TEST_SUITE_P(Engines, PaperOnSqliteTest, ::testing::Values(Engine::kSqlite), qevstore::testing::engineName);

}  // namespace
