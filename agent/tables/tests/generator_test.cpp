// The generator refuses descriptions that disagree with the row rule.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the table generator as a child process on small descriptions of a table named TOY and
// checks its exit code, its messages and the header it writes. Each test joins the common head
// lines with its own column lines. Run stores that text in a scratch folder, starts the generator
// there and collects what it prints. The folder is removed with everything in it after each test.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyd_gen_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs the generator on one description; returns its exit code and output.
  int Run(const std::string& name, const std::string& text, std::string* output) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // generator opens it.
    std::ofstream(path) << text;
    // Standard error is merged into standard output because popen reads only the latter, and the
    // tests search the text for error messages.
    std::string cmd = std::string(VYD_PYTHON) + " " + VYD_TABLES_GENERATOR + " --out '" + dir_ +
                      "/out' '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    // Output is appended to what the caller's string already holds, so a string used for a second
    // run must be cleared first.
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    int status = pclose(p);
    // A generator killed by a signal gives -1, which matches neither the success code 0 nor the
    // refusal code 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

const char* kHead = "table TOY\napplication VYD\nunit vogzbtoy\nvariant A\nallocation 3\n";

TEST_F(GeneratorTest, good_description_generates_the_table) {
  std::string out;
  EXPECT_EQ(Run("toy.table", std::string(kHead) + "columns 3\nrowsize 12\n"
                                 "column name 9 6 @0\ncolumn count 3 4 @8  # padded\n"
                                 "column more 9 0 @12\n",
                &out),
            1)
      << "a zero-length column is refused";
  out.clear();
  // The text covers bytes 0 to 5 and the integer moves up from 6 to 8, so the row ends at 12. The
  // two skipped bytes must appear in the header as pad1_[2].
  EXPECT_EQ(Run("toy.table", std::string(kHead) + "columns 2\nrowsize 12\n"
                                 "column name 9 6 @0\ncolumn count 3 4 @8\n",
                &out),
            0)
      << out;
  std::ifstream h(dir_ + "/out/tables/gen/vyd_toy_row.h");
  std::stringstream text;
  text << h.rdbuf();
  EXPECT_NE(text.str().find("char pad1_[2];"), std::string::npos);
  EXPECT_NE(text.str().find("static_assert(offsetof(vyd_toy_row, count) == 8);"), std::string::npos);
}

TEST_F(GeneratorTest, disagreements_stop_the_build) {
  // Each body breaks one rule, and the message must name it. In the first, a 6-byte text is
  // followed by an integer published at 6, where the rule puts it at 8. In the fourth, the row
  // ends at 6, which is no multiple of 4.
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"columns 2\nrowsize 12\ncolumn name 9 6 @0\ncolumn count 3 4 @6\n", "column count at 8 by the row rule, published 6"},
      {"columns 2\nrowsize 16\ncolumn name 9 6 @0\ncolumn count 3 4 @8\n", "rows end at 12, declared 16"},
      {"columns 3\nrowsize 12\ncolumn name 9 6 @0\ncolumn count 3 4 @8\n", "2 columns, declared 3"},
      {"columns 1\nrowsize 6\ncolumn name 9 6 @0\n", "not a multiple of 4"},
      {"columns 1\nrowsize 4\ncolumn count 5 4 @0\n", "unknown type 5"},
      {"columns 1\nrowsize 4\ncolumn Count 3 4 @0\n", "bad column name"},
      {"columns 1\nrowsize 4\ncolumn count 3 4 @0\nbogus 1\n", "unknown keyword"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run("toy.table", std::string(kHead) + c.body, &out), 1) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  std::string out;
  // The columns are valid here, so the refusal comes from the file name, which must be the table's
  // name in lower case.
  EXPECT_EQ(Run("other.table", std::string(kHead) + "columns 1\nrowsize 4\ncolumn count 3 4 @0\n", &out), 1);
  EXPECT_NE(out.find("should be named toy.table"), std::string::npos) << out;
}

}  // namespace
