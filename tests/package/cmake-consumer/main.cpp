// Uses the installed libvarnel as another program would: makes two
// one-area archives, merges one into the other, merges them as gob files
// through an export of C++ linkage, and splits the merge out again.
#include <varnel/varnel.h>
#include <cstdio>

namespace {

int failures = 0;

void expect(const char* call, int result, int wanted) {
  if (result != wanted) {
    std::fprintf(stderr, "%s returned %d, not %d\n", call, result, wanted);
    ++failures;
  }
}

}  // namespace

int main() {
  expect("GSL_Create_Empty_Gob a", GSL_Create_Empty_Gob("00a0b0.gob", "a.gob"), 1);
  expect("GSL_Create_Empty_Gob b", GSL_Create_Empty_Gob("00a0b1.gob", "b.gob"), 1);
  char out[] = "both.gob", first[] = "a.gob", second[] = "b.gob";
  expect("GSL_Merge_Gobs", GSL_Merge_Gobs(out, first, second), 1);
  expect("GSL_Merge", GSL_Merge("b.gob", "a.gob"), 1);
  expect("GSL_GetGob", GSL_GetGob("00a0b1.gob", "a.gob", "copy.gob"), 1);
  expect("GSL_Split", GSL_Split("b.gob", "a.gob"), 1);
  expect("GSL_RemGob of a split area", GSL_RemGob("00a0b1.gob", "a.gob"), 0);
  expect("GSL_GetGob of a missing file", GSL_GetGob("00a0b0.gob", "missing.gsl", "x.gob"), 0);
  if (failures != 0) return 1;
  std::puts("cmake consumer: 8 calls as expected");
  return 0;
}
