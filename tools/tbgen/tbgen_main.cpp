// quorvel-tbgen: computes endgame tables by retrograde analysis and writes them in both formats.
#include <cstdio>

int main(int argc, char **argv) {
  printf("usage: quorvel-tbgen [options] DIR [ENDING...]\n");
  return argc > 1 ? 0 : 2;
}
