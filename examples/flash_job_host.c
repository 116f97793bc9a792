/* A host program written in C that runs a file-driven job: it loads a
 * property-package file, sets the package up, runs the flash series of a job
 * file with ISOSPLITWRAPPER and prints the report the job wrote. The job
 * releases the package at its end. Exits with 1 when the package cannot be
 * set up, the job file cannot be run or the report cannot be read.
 * Usage: valdrin_flash_job <package file> <job file> */
#include <stdio.h>
#include <string.h>

#include "valdrin.h"

/* The report name: the second line of the job file, up to the first blank. */
static int report_name(const char* jobfile, char* name, size_t size) {
  char line[512];
  FILE* f = fopen(jobfile, "r");
  int ok = 0;
  if (!f) return 0;
  if (fgets(line, sizeof line, f) && fgets(line, sizeof line, f)) ok = sscanf(line, "%255s", name) == 1;
  fclose(f);
  return ok && strlen(name) < size;
}

int main(int argc, char** argv) {
  const char* package = argc > 1 ? argv[1] : "example_package.dat";
  const char* jobfile = argc > 2 ? argv[2] : "example_flash.job";
  int32_t nc = 0, ierr = 0;
  char report[256], line[1024];
  FILE* f;
  SETUPPPKG_FROMFILE(package, &nc, &ierr, (int32_t)strlen(package));
  if (ierr != 0) {
    printf("Could not read the package file %s (status %d)\n", package, ierr);
    return 1;
  }
  PREPARE_PACKAGE();
  if (!ISSETUPOK()) {
    printf("The package of %s is not set up\n", package);
    FINISHUP();
    return 1;
  }
  ISOSPLITWRAPPER(jobfile, &nc, &ierr, (int32_t)strlen(jobfile));
  printf("Flash job %s on %s: status %d\n\n", jobfile, package, ierr);
  if (!report_name(jobfile, report, sizeof report) || !(f = fopen(report, "r"))) {
    printf("No report to show\n");
    return 1;
  }
  while (fgets(line, sizeof line, f)) fputs(line, stdout);
  fclose(f);
  /* A nonzero status is the failure of the last point; the report shows every point. */
  return ierr == 0 ? 0 : 1;
}
