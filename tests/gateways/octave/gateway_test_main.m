function gateway_test_main (name)
  % Runs test_<name> with the plug-ins on the path, in a temporary directory
  % of its own and on a freshly released package, then exits with status 0
  % when every check passed and 1 otherwise.
  addpath (getenv ("VALDRIN_GATEWAYS"));
  addpath (getenv ("VALDRIN_TEST_MEX"));
  global VT_CHECKS VT_FAILURES
  VT_CHECKS = 0;
  VT_FAILURES = 0;
  home = pwd ();
  work = tempname ();
  mkdir (work);
  cd (work);
  completed = true;
  try
    RELEASE_PACKAGE ();
    feval (["test_" name]);
  catch err
    completed = false;
    printf ("ERROR: %s\n", err.message);
    for s = err.stack'
      printf ("  at %s line %d\n", s.name, s.line);
    end
  end
  cd (home);
  confirm_recursive_rmdir (false);
  rmdir (work, "s");
  printf ("%s: %d checks, %d failed\n", name, VT_CHECKS, VT_FAILURES);
  exit (double (! (completed && VT_FAILURES == 0)));
end
