// The export as a process: standard output gets its first statements while
// the table is still read; SIGINT, SIGTERM and a closed pipe end it with
// 128 + the signal and take away only what was half written; CSV for
// spreadsheet programs starts with a byte order mark when asked.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/cli_runner.h"

namespace pagewright {
namespace {

namespace fs = std::filesystem;
using namespace build;
using testing::BackgroundRun;
using testing::RunPagewright;
using testing::ShellQuote;

// dbo.Small (10 rows), dbo.Mid (20,000: its export as text is more than a
// pipe holds and less than the 1 MiB an output file buffers) and dbo.Big
// (600,000 rows, a second or so of export).
std::string Text(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

class ExportProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    file_ = new TempFile("streams.mdf");
    CatalogBuilder b;
    for (const auto& [name, rows] : {std::pair{"Small", 10}, std::pair{"Mid", 20000}, std::pair{"Big", 600000}}) {
      TableDef t;
      t.name = name;
      t.columns = {IntColumn("Id", false), VarcharColumn("Word", 40)};
      for (int i = 0; i < rows; ++i) t.rows.push_back({IntValue(i), TextValue("row " + std::to_string(i) + " of the table")});
      b.AddTable(t);
    }
    b.Build().WriteTo(file_->path());
  }
  static void TearDownTestSuite() { delete file_; }

  static std::string Export(const std::string& options) { return "export " + ShellQuote(file_->str()) + " " + options; }
  // The files of `folder`.
  static std::set<std::string> Files(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
  }
  static bool AnyPartial(const fs::path& folder) {
    for (const std::string& f : Files(folder))
      if (f.size() > 8 && f.compare(f.size() - 8, 8, ".partial") == 0) return true;
    return false;
  }
  // Waits (up to a minute) until `ready` holds while `run` goes on.
  static bool WaitFor(BackgroundRun& run, const std::function<bool()>& ready) {
    for (int i = 0; i < 60000 && run.Running(); ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
  }

  static TempFile* file_;
};
TempFile* ExportProcess::file_ = nullptr;

// Each format's first line can be read while the process still works on
// the table (its summary line not yet written): it is blocked on the full
// pipe, not holding the text back.
TEST_F(ExportProcess, StandardOutputGetsTheFirstLinesWhileTheTableIsRead) {
  for (const auto& [format, first, lines] :
       {std::tuple{"sql", "-- Written by Korvane Pagewright: the recovered tables, their rows, keys and modules.", 0},
        std::tuple{"csv", "Id,Word", 20001}, std::tuple{"jsonl", "{\"Id\":0,\"Word\":\"row 0 of the table\"}", 20000}}) {
    SCOPED_TRACE(format);
    BackgroundRun run(Export(std::string("--tables Mid --format ") + format + " --output -"));
    EXPECT_EQ(run.ReadLine(), first);
    EXPECT_EQ(run.Err().find("dbo.Mid:"), std::string::npos) << run.Err();
    EXPECT_TRUE(run.Running());
    const std::string rest = run.ReadRest();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    if (lines > 0) EXPECT_EQ(testing::SplitLines(rest).size() + 1, static_cast<size_t>(lines));
    EXPECT_NE(run.Err().find("dbo.Mid: 20000 rows"), std::string::npos);
  }
}

TEST_F(ExportProcess, AClosedPipeEndsTheExportWith141AndNoComplaint) {
  BackgroundRun run(Export("--tables Big --format csv --output -"));
  EXPECT_EQ(run.ReadLine(), "Id,Word");
  run.CloseOutput();
  EXPECT_EQ(run.Wait(), 141);
  EXPECT_EQ(run.Err().find("failed"), std::string::npos) << run.Err();
  EXPECT_EQ(run.Err().find("pagewright export:"), std::string::npos) << run.Err();
  EXPECT_NE(run.Err().find("; stopped\n"), std::string::npos) << run.Err();
}

// A signal to a process blocked on a pipe nobody reads ends it too.
TEST_F(ExportProcess, SigtermEndsAnExportBlockedOnStandardOutput) {
  BackgroundRun run(Export("--format sql --output -"));
  EXPECT_EQ(run.ReadLine().rfind("-- Written by Korvane Pagewright", 0), 0u);
  ASSERT_TRUE(WaitFor(run, [&] { return run.Err().find("dbo.Small: 10 rows") != std::string::npos; })) << run.Err();
  // Time to fill the pipe and wait on it: the write itself must give way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(30), 143) << run.Err();
  EXPECT_NE(run.Err().find("pagewright export: stopped; the unfinished output was removed"), std::string::npos)
      << run.Err();
}

// Interrupted while dbo.Big is written: the finished CSV file of dbo.Small
// stays whole, the half-written one goes; the SQLite file, one output for
// every table, goes whole.
TEST_F(ExportProcess, InterruptedExportsRemoveWhatTheyHalfWrote) {
  const fs::path folder = file_->folder() / "csv";
  {
    BackgroundRun run(Export("--format csv --threads 1 --output " + ShellQuote(folder.string())));
    ASSERT_TRUE(WaitFor(run, [&] { return run.Err().find("dbo.Mid: ") != std::string::npos && AnyPartial(folder); }))
        << run.Err();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 130) << run.Err();
    EXPECT_NE(run.Err().find("dbo.Big: "), std::string::npos);
    EXPECT_NE(run.Err().find("; stopped\n"), std::string::npos) << run.Err();
  }
  EXPECT_EQ(Files(folder), (std::set<std::string>{"dbo.Small.csv", "dbo.Mid.csv"}));
  EXPECT_EQ(testing::SplitLines(Text(folder / "dbo.Mid.csv")).size(), 20001u);

  const fs::path sqlite = file_->folder() / "out";
  fs::create_directories(sqlite);
  BackgroundRun run(Export("--format sqlite --threads 1 --output " + ShellQuote((sqlite / "all.sqlite").string())));
  ASSERT_TRUE(WaitFor(run, [&] { return run.Err().find("dbo.Mid: ") != std::string::npos; })) << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 143) << run.Err();
  EXPECT_EQ(Files(sqlite), std::set<std::string>{});
}

TEST_F(ExportProcess, ByteOrderMarkOnlyWhenAskedAndOnlyForCsv) {
  auto run = RunPagewright(Export("--tables Small --format csv --output - --bom"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 12), "\xEF\xBB\xBFId,Word\r\n");
  EXPECT_EQ(RunPagewright(Export("--tables Small --format csv --output -")).out.substr(0, 9), "Id,Word\r\n");
  const fs::path folder = file_->folder() / "bom";
  ASSERT_EQ(RunPagewright(Export("--tables Small,Mid --format csv --bom --output " + ShellQuote(folder.string()))).exitCode, 0);
  for (const char* name : {"dbo.Small.csv", "dbo.Mid.csv"})
    EXPECT_EQ(Text(folder / name).substr(0, 3), "\xEF\xBB\xBF") << name;
  auto refused = RunPagewright(Export("--format sqlite --bom --output x.sqlite"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("option --bom: only for --format csv"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace pagewright
