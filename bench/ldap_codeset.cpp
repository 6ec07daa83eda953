// UTF-8 to and from code page 1252 (single-byte) and Shift-JIS (double-byte):
// the code-set library's converters against ICU's ucnv_convertEx on the same
// text, in MB/s of UTF-8. After the run the ratios ours / ICU (time per
// iteration) are printed.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codeset/oby.h"
#include "ratio_reporter.h"

namespace {

// One code page under the names the two libraries use, with a converter from each. The same text
// is kept in both encodings, so the two directions work on matching input.
struct Page {
  const char* ours;
  const char* icu;
  std::string utf8;   // the text in UTF-8
  std::string local;  // the same text in the code page
  OBYConverter* cv = nullptr;
  UConverter* icu_cv = nullptr;
};

// Every round-trip character of the code page above U+007F, with ASCII text
// between them, repeated to about 1 MB of UTF-8.
void prepare(Page& p) {
  // Has to be in the environment before oby_open is called.
  setenv("OBYDIR", HMV_CODESET_HOME, 1);
  p.cv = oby_open(p.ours);
  UErrorCode err = U_ZERO_ERROR;
  p.icu_cv = ucnv_open(p.icu, &err);
  if (!p.cv || U_FAILURE(err)) {
    std::fprintf(stderr, "cannot open %s\n", p.ours);
    std::exit(1);
  }
  std::string piece;
  char out[8];
  // Stops once the piece reaches 64 KB. The size is tested before a character is added, so the
  // last one can carry it a few bytes past that.
  for (unsigned u = 0x80; u <= 0xFFFF && piece.size() < 64 * 1024; ++u) {
    char in[4];
    int n = 0;
    if (u < 0x800) {
      // Two-byte form: U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      in[0] = static_cast<char>(0xC0 | (u >> 6));
      in[1] = static_cast<char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      // Surrogates are not characters and have no valid UTF-8 form.
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      // Three-byte form: U+3042 gives 0xE3, 0x81, 0x82.
      in[0] = static_cast<char>(0xE0 | (u >> 12));
      in[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      in[2] = static_cast<char>(0x80 | (u & 0x3F));
      n = 3;
    }
    // Cleared for each character, so the test below tells whether this one was substituted.
    // Characters the code page lacks are left out of the text.
    p.cv->subst_count = 0;
    int m = oby_from_utf8(p.cv, in, n, out, sizeof out);
    if (p.cv->subst_count == 0 && m > 0) piece.append(in, static_cast<std::size_t>(n)).append("ab ");
  }
  while (p.utf8.size() < (1u << 20)) p.utf8 += piece;
  // More than enough room: a non-ASCII character takes at least two bytes in UTF-8 and at most two
  // in these code pages. The string is cut to the converted length afterwards.
  p.local.assign(p.utf8.size() * 2, '\0');
  int m = oby_from_utf8(p.cv, p.utf8.data(), static_cast<int>(p.utf8.size()), p.local.data(),
                        static_cast<int>(p.local.size()));
  p.local.resize(static_cast<std::size_t>(m));
}

// Prepares a page on first use and keeps it for later benchmarks; a null cv marks one that is not
// ready. The benchmarks call this before their timed loop, so the setup is not measured. The index
// must be 0 or 1.
Page& page(int which) {
  static Page pages[2] = {{"1252", "windows-1252", {}, {}}, {"SJIS", "Shift_JIS", {}, {}}};
  Page& p = pages[which];
  if (!p.cv) prepare(p);
  return p;
}

void BM_ours_from_utf8(benchmark::State& state) {
  Page& p = page(static_cast<int>(state.range(0)));
  std::vector<char> out(p.utf8.size() * 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(oby_from_utf8(p.cv, p.utf8.data(), static_cast<int>(p.utf8.size()), out.data(),
                                           static_cast<int>(out.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.utf8.size()));
}

void BM_icu_from_utf8(benchmark::State& state) {
  Page& p = page(static_cast<int>(state.range(0)));
  UErrorCode err = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &err);
  std::vector<char> out(p.utf8.size() * 2);
  // ucnv_convertEx goes through UTF-16, passing the text through this buffer in chunks.
  UChar pivot[1024];
  for (auto _ : state) {
    const char* src = p.utf8.data();
    char* dst = out.data();
    // Equal source and target pointers mean an empty pivot. They are set again for each pass
    // because the call moves them.
    UChar *ps = pivot, *pt = pivot;
    // ICU calls return at once if err already holds a failure, so an old one would turn later
    // passes into no work.
    err = U_ZERO_ERROR;
    ucnv_convertEx(p.icu_cv, utf8, &dst, out.data() + out.size(), &src, src + p.utf8.size(), pivot, &ps, &pt,
                   pivot + 1024, true, true, &err);
    benchmark::DoNotOptimize(dst);
  }
  // The page's own converter stays open, since other benchmarks share it.
  ucnv_close(utf8);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.utf8.size()));
}

void BM_ours_to_utf8(benchmark::State& state) {
  Page& p = page(static_cast<int>(state.range(0)));
  // One local byte can become three in UTF-8: 0x80 in code page 1252 is the euro sign, E2 82 AC.
  std::vector<char> out(p.local.size() * 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(oby_to_utf8(p.cv, p.local.data(), static_cast<int>(p.local.size()), out.data(),
                                         static_cast<int>(out.size())));
  // Counts the UTF-8 size and not the input size, so rates compare across both directions.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.utf8.size()));
}

void BM_icu_to_utf8(benchmark::State& state) {
  Page& p = page(static_cast<int>(state.range(0)));
  UErrorCode err = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &err);
  std::vector<char> out(p.local.size() * 3);
  UChar pivot[1024];
  for (auto _ : state) {
    const char* src = p.local.data();
    char* dst = out.data();
    UChar *ps = pivot, *pt = pivot;
    err = U_ZERO_ERROR;
    ucnv_convertEx(utf8, p.icu_cv, &dst, out.data() + out.size(), &src, src + p.local.size(), pivot, &ps, &pt,
                   pivot + 1024, true, true, &err);
    benchmark::DoNotOptimize(dst);
  }
  ucnv_close(utf8);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.utf8.size()));
}

BENCHMARK(BM_ours_from_utf8)->Arg(0)->Arg(1);
BENCHMARK(BM_icu_from_utf8)->Arg(0)->Arg(1);
BENCHMARK(BM_ours_to_utf8)->Arg(0)->Arg(1);
BENCHMARK(BM_icu_to_utf8)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    std::printf("(time per iteration, ours over ICU; below 1 is faster; /0 is 1252, /1 is Shift-JIS)\n");
    for (const char* arg : {"/0", "/1"}) {
      r.PrintRatio(std::string("BM_ours_from_utf8") + arg, std::string("BM_icu_from_utf8") + arg);
      r.PrintRatio(std::string("BM_ours_to_utf8") + arg, std::string("BM_icu_to_utf8") + arg);
    }
  });
}
