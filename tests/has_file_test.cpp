/*
 * Table-driven test of hasFile: each case gives the names a queue shows and whether the fixed
 * archive name should count as listed among them. The cases expect padding spaces (including a
 * no-break space) to be ignored, "…" or "..." to stand for an elided middle or tail, letter case
 * to matter, and empty or blank lists to match nothing.
 */
#include "has_file.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(HasFile, RecognisesTheNameTheQueueShows) {
  const std::string base = "Halvorinde_Loja-Centro_2024-05-01_10-30.zip";
  const struct {
    std::vector<std::string> names;
    bool listed;
  } cases[] = {
      {{"  Halvorinde_Loja-Centro_2024-05-01_10-30.zip \u00a0"}, true},
      {{"Halvorinde_Loja…10-30.zip"}, true},
      {{"Halvorinde_Loja...10-30.zip"}, true},
      {{"Halvorinde_Loja-Ce…"}, true},
      {{"Outro.zip", "", "Halvorinde_Loja…zip"}, true},
      {{"Halvorinde_Loja-Centro_2024-05-01_10-30.zip…"}, true},  // pieces may overlap
      {{"…10-30.zip"}, false},
      {{"halvorinde_Loja…10-30.zip"}, false},
      {{"Halvorinde…Loja…zip"}, false},
      {{"Halvorinde....zip"}, true},  // the first three dots become "…", then ".zip"
      {{"Outro_arquivo.zip"}, false},
      {{}, false},
      {{"", "   ", "\t"}, false},
  };
  for (const auto& c : cases) {
    // The names are printed on failure because the cases carry no labels of their own.
    EXPECT_EQ(hasFile(c.names, base), c.listed) << ::testing::PrintToString(c.names);
  }
}

}  // namespace
}  // namespace quillmore
