// Runs the built engine_dump as a whole process, as benchmarks and people do.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// status is the exit code, or -1 when popen fails or the child did not exit normally.
struct result {
  int status;
  std::string out;
};

// ENGINE_DUMP is the path of the built binary. stderr is discarded, so out holds only the JSON or
// the count line.
result run(const std::string& args) {
  const std::string cmd = std::string(ENGINE_DUMP) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose waits for the child and returns its wait status, which is decoded below.
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class EngineDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and the test name, so concurrent runs get separate
    // directories. TearDown deletes the directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("engine_dump_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // Binary mode writes the bytes unchanged, including deliberately invalid UTF-8.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(EngineDump, PrintsBlocksReaderTextAndObjects) {
  const auto file = write("a.md", "# T\xC3\xA9\n\nSee [d](x) **b**.\n");
  const auto r = run(file);
  ASSERT_EQ(r.status, 0);
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["blocks"].size(), 4u);
  EXPECT_EQ(j["blocks"][0]["type"], "heading");
  EXPECT_EQ(j["blocks"][0]["text"], "T\xC3\xA9");
  // "# Té" is 4 code points but 5 bytes, so end counts code points.
  EXPECT_EQ(j["blocks"][0]["end"], 4);  // code points, not bytes
  EXPECT_EQ(j["reader_text"], "Heading level 1: T\xC3\xA9\nSee Link: d bold(b).");
  EXPECT_EQ(j["readtext"], j["reader_text"]);
  bool saw_link = false;
  for (const auto& o : j["reader_objects"]) {
    if (o["type"] == "link") {
      saw_link = true;
      EXPECT_EQ(o["target"], "x");
      // The link starts after "# Té" plus two newlines, which is 4 + 2 = 6 code points.
      EXPECT_EQ(o["source_start"], 6);
    }
    if (o["type"] == "bold") {
      EXPECT_FALSE(o.contains("source_start"));
    }
  }
  EXPECT_TRUE(saw_link);

  // Turning off these options drops the heading label and the bold markup from the reader text,
  // but the link label stays.
  const auto plain = nlohmann::json::parse(run("--no-headings --no-formatting " + file).out);
  EXPECT_EQ(plain["reader_text"], "T\xC3\xA9\nSee Link: d b.");
}

TEST_F(EngineDump, CountsAndRefusesInvalidInput) {
  const auto r = run("--count " + write("a.md", "- a\n- b\n"));
  EXPECT_EQ(r.status, 0);
  // A two-item list gives two blocks.
  EXPECT_EQ(r.out, "blocks=2 reader_objects=3 reader_chars=24\n");
  // A lone invalid byte makes the tool reject the file with status 1, the same as a missing file.
  EXPECT_EQ(run(write("bad.md", "ok \xFF")).status, 1);
  EXPECT_EQ(run((dir_ / "missing.md").string()).status, 1);
}

}  // namespace
