// Prints the label font's measurements as LabelFont takes them in a fresh process: whether it
// used the display, the line height, then the width of each argument, one per line, in pixels.
// The LabelFont test starts it without a usable X display.

#include "LabelFont.h"

#include <cstdio>

int main(int argc, char **argv) {
  printf("display %d\n", LabelFont::uses_display() ? 1 : 0);
  printf("height %d\n", LabelFont::line_height());
  for (int i = 1; i < argc; i++)
    printf("%d\n", LabelFont::text_width(argv[i]));
  return 0;
}
