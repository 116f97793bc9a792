/* Runs one file-driven job of Valdrin and prints its report.
 *
 * Usage: valdrin_run_job <kind> <package file> <job file>
 * kind: flash, envelope, saturation, properties, kij or paramest.
 *
 * The host loads the package file, sets the package up, checks it, runs the
 * job (which writes its report and releases the package at its end) and
 * prints the report, also when the job failed: a job file that ended early
 * or could not be read leaves the line that says where in its report. Exits
 * with 0 when the job ran with status 0, 1 otherwise. */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "valdrin.h"

/* The report name: the second line of the job file, up to its first blank
 * or comma (a name with folders, sub/x.out, is read whole), or the text
 * between quotes when the name is quoted. */
static int report_name(const char* jobfile, char* name, size_t size) {
  char line[512];
  int ok = 0;
  FILE* f = fopen(jobfile, "r");
  if (!f) return 0;
  if (fgets(line, sizeof line, f) && fgets(line, sizeof line, f)) {
    const char* s = line + strspn(line, " \t");
    if (*s == '\'' || *s == '"') {
      const char* end = strchr(s + 1, *s);
      size_t n = end ? (size_t)(end - s - 1) : 0;
      if (end && n < size) {
        memcpy(name, s + 1, n);
        name[n] = '\0';
        ok = 1;
      }
    } else {
      size_t n = strcspn(s, " \t,\r\n");
      if (n > 0 && n < size) {
        memcpy(name, s, n);
        name[n] = '\0';
        ok = 1;
      }
    }
  }
  fclose(f);
  return ok;
}

/* Prints the report when it is a regular file: a report named /dev/full
 * (or another device or pipe) is no file to read back, and reading such a
 * device never ends. */
static void print_file(const char* name) {
  char line[4096];
  struct stat st;
  FILE* f;
  if (stat(name, &st) != 0) {
    printf("(no report %s)\n", name);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    printf("(the report %s is not a regular file: not printed)\n", name);
    return;
  }
  f = fopen(name, "r");
  if (!f) {
    printf("(no report %s)\n", name);
    return;
  }
  while (fgets(line, sizeof line, f)) fputs(line, stdout);
  fclose(f);
}

int main(int argc, char** argv) {
  const char *kind, *package, *jobfile;
  int32_t nc = 0, ierr = 0, len;
  char report[256];
  if (argc != 4) {
    printf("Usage: valdrin_run_job <flash|envelope|saturation|properties|kij|paramest> <package file> <job file>\n");
    return 1;
  }
  kind = argv[1];
  package = argv[2];
  jobfile = argv[3];
  len = (int32_t)strlen(jobfile);

  SETUPPPKG_FROMFILE(package, &nc, &ierr, (int32_t)strlen(package));
  if (ierr != 0) {
    printf("Could not read the package file %s (status %d)\n", package, (int)ierr);
    return 1;
  }
  PREPARE_PACKAGE();
  if (!ISSETUPOK()) {
    printf("The package of %s is not set up\n", package);
    FINISHUP();
    return 1;
  }

  /* nc is the composition length of every row of the job file. */
  if (strcmp(kind, "flash") == 0) {
    ISOSPLITWRAPPER(jobfile, &nc, &ierr, len);
  } else if (strcmp(kind, "envelope") == 0) {
    BOUNDARYTRACEWRAPPER(jobfile, &nc, &ierr, len);
  } else if (strcmp(kind, "saturation") == 0) {
    SATURATIONWRAPPER(jobfile, &nc, &ierr, len);
  } else if (strcmp(kind, "properties") == 0) {
    PHASEPROPSWRAPPER(jobfile, &nc, &ierr, len);
  } else if (strcmp(kind, "kij") == 0) {
    KIJREGRESS(jobfile, &ierr, len);
  } else if (strcmp(kind, "paramest") == 0) {
    PARAMEST(jobfile, &ierr, len);
  } else {
    printf("Unknown job kind %s\n", kind);
    FINISHUP();
    return 1;
  }
  /* The job has released the package: load it again before anything else. */
  printf("%s job %s on %s: status %d\n\n", kind, jobfile, package, (int)ierr);
  /* A job file found nowhere, or one without a report name, has no report;
   * neither has a job whose report would have replaced one of its inputs
   * (status -5): the file of that name is the input, left as it was. */
  if (ierr != -5 && report_name(jobfile, report, sizeof report)) print_file(report);
  return ierr == 0 ? 0 : 1;
}
