/*
 * Hands the command line to cmd::Main and returns its result as exit status.
 */
#include "internal/cmd/app.h"

int main(int argc, char** argv) {
  return cmd::Main(argc, argv);
}
