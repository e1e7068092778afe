/* Uses the installed libvarnel from C, built with
 *   cc main.c $(pkg-config --cflags --libs varnel)
 * (scripts/package-check.sh builds and runs it): makes a one-area archive,
 * extracts its area and writes the area's layout text. */
#include <stdio.h>
#include <varnel/varnel.h>

static int failures = 0;

static void expect(const char* call, int result, int wanted) {
  if (result != wanted) {
    fprintf(stderr, "%s returned %d, not %d\n", call, result, wanted);
    ++failures;
  }
}

int main(void) {
  FILE* layout;
  char line[128];
  expect("GSL_Create_Empty_Gob", GSL_Create_Empty_Gob("00a0b0.gob", "area.gob"), 1);
  expect("GSL_GetGob", GSL_GetGob("00a0b0.gob", "area.gob", "copy.gob"), 1);
  expect("GSL_Gob2Lay", GSL_Gob2Lay("copy.gob", "area.lay"), 1);
  expect("GSL_RemGob of an absent area", GSL_RemGob("00a0b9.gob", "area.gob"), 0);
  layout = fopen("area.lay", "r");
  if (layout == NULL || fgets(line, sizeof line, layout) == NULL) {
    fputs("no layout text written\n", stderr);
    ++failures;
  }
  if (layout != NULL) fclose(layout);
  if (failures != 0) return 1;
  printf("pkg-config consumer: 4 calls as expected; layout begins %s", line);
  return 0;
}
