/* The peer of the protocol benchmarks: a bare line echo in C. It says ready
 * like the helper, then writes every line back as soon as it has read it. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  fputs("{\"event\":\"ready\"}\n", stdout);
  fflush(stdout);
  while ((length = getline(&line, &capacity, stdin)) > 0) {
    fwrite(line, 1, (size_t)length, stdout);
    fflush(stdout);
  }
  free(line);
  return 0;
}
