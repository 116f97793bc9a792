function test_parameter_commands ()
  % What the parameter, count, table and lifecycle commands store in the
  % library (read back through the commands and, in the library's units,
  % straight from the library), their defaults, and the set-up flag.
  MISSING = -435659.1;

  % ---- state lives in the library, shared by every plug-in
  SPECIESCOUNT (3);
  vt_check (SPECIESCOUNT () == 3, "SPECIESCOUNT(3) sets 3");
  clear SPECIESCOUNT   % unload that plug-in: the count stays with the library
  vt_check (SPECIESCOUNT () == 3 && RAWPARAMETER (10, 0) == 3, "count read again after unloading the plug-in");
  TCPCOMEGA (3, 500, 3e6, 0.2);   % index 3 is valid for the other plug-ins too
  vt_check (vt_get_all ("TCPCOMEGA", 3, 3)(1) == 500, "another plug-in sees the three components");

  % ---- unit conversions round-trip; the library holds bar and cm
  TCPCOMEGA (1, 647.29, 4.6e6, 0.3443);
  vt_check (RAWPARAMETER (17, 1) == 46, "critical pressure 4.6e6 Pa stored as 46 bar");
  [Tc, Pc, omega] = TCPCOMEGA (1);
  vt_check (isequal ([Tc Pc omega], [647.29 4.6e6 0.3443]), "TCPCOMEGA Get returns Pa");
  SEGMENTSET (2, 2.5, 3.7, 250);
  vt_near (RAWPARAMETER (51, 2), 3.7e-8, 1e-15, 0, "segment diameter 3.7 Angstrom stored as 3.7e-8 cm");
  [m, sig, eps] = SEGMENTSET (2);
  vt_check (isequal ([m sig eps], [2.5 3.7 250]), "SEGMENTSET Get returns Angstrom");
  SRKCORE (1, 14.515, 1017.3, 0.67359);
  vt_check (isequal (RAWPARAMETER (30, 1), 14.515) || abs (RAWPARAMETER (30, 1) / 14.515 - 1) < 1e-15, "b0 in cm3/mol");
  [b0, G, c1] = SRKCORE (1);
  vt_near ([b0 G c1], [14.515 1017.3 0.67359], 1e-15, 0, "SRKCORE round trip");
  TCPCOMEGA (2, 512.64, 80.97e5, 0.5659);
  vt_check (vt_get_all ("TCPCOMEGA", 3, 2)(1) == 512.64, "index 2 addresses component 2");

  % ---- whole entries: omitted inputs are written with the defaults
  SHIFTALPHA (1, 1.5, 0.2, 0.3);
  SHIFTALPHA (1, 2.5);
  [c, c2, c3] = SHIFTALPHA (1);
  vt_near ([c c2 c3], [2.5 0 0], 1e-15, 0, "SHIFTALPHA with the shift alone writes c2 = c3 = 0");
  vt_near (SHIFTALPHA (1), 2.5, 1e-15, 0, "SHIFTALPHA with one output");
  DONORSHELL (1, 0, 4, 2.1);
  [h, z, mu] = DONORSHELL (1);
  vt_check (isequal ([h z mu], [0 4 2.1]), "DONORSHELL round trip");
  DONORTILT (1, 0.5, -0.3, 0.1);
  [a, b, g] = DONORTILT (1);
  vt_check (isequal ([a b g], [0.5 -0.3 0.1]), "DONORTILT round trip");
  BONDINGSET (1, 22, 69.2, 2003.25);
  [s, bv, e] = BONDINGSET (1);
  vt_check (isequal ([s bv e], [22 69.2 2003.25]), "BONDINGSET round trip");
  DIPOLESET (1, 1.855, 1.636, 1e6);
  % bp is taken but not stored by the library: it reads 0.
  vt_check (isequal (vt_get_all ("DIPOLESET", 3, 1), [1.855 1.636 0]), "DIPOLESET round trip");
  GRADIENTCOEF (1, 2.5e-20);
  vt_check (GRADIENTCOEF (1) == 2.5e-20, "GRADIENTCOEF Get returns the stored value");

  % An omitted bmix is stored as not given, never as a co-volume.
  CHARGEDSPECIES (2, 1, 2.32, 0);
  vt_check (RAWPARAMETER (82, 2) == MISSING * 1e6, "bmix omitted: stored as not given");
  [q, sg, rb, bm] = CHARGEDSPECIES (2);
  vt_check (isequal ([q sg bm], [1 2.32 MISSING]), "CHARGEDSPECIES Get returns the marker for bmix");
  vt_check (rb == MISSING, "a Born radius of 0 is not given");
  CHARGEDSPECIES (3, -1, 3.62, 3.1, 33);
  [q, sg, rb, bm] = CHARGEDSPECIES (3);
  vt_near ([q sg rb bm], [-1 3.62 3.1 33], 1e-15, 0, "CHARGEDSPECIES with bmix");
  vt_near (RAWPARAMETER (82, 3), 33, 1e-15, 0, "bmix given in cm3/mol");

  % ---- pair tables
  NOPAIRCORRECTION (2);
  PAIRCORRECTION (1, 1, 2, 0.1, 1e-3, 5, 0.01);
  PAIRCORRECTION (1, 1, 2, 0.05);
  out = vt_get_all ("PAIRCORRECTION", 6, 1);
  vt_check (isequal (out, [1 2 0.05 0 0 0]), "PAIRCORRECTION Set with kija alone zeroes kijb, kijc, kijd");
  % A pair index must be a whole number: 2.9 is refused, not stored as 2.
  vt_expect_error ("PAIRCORRECTION", 0, {2, 2.9, 3, -0.02}, "Input 2 must be a whole number\n", "pair index 2.9");
  vt_check (isequal (vt_get_all ("PAIRCORRECTION", 3, 2), [0 0 0]), "refused pair index: entry 2 left as it was");
  PAIRCORRECTION (2, 2, 3, -0.02);
  vt_check (isequal (vt_get_all ("PAIRCORRECTION", 3, 2), [2 3 -0.02]), "pair entry 2 stored");
  NOGEMIXPAIR (1);
  GEMIXPAIR (1, 1, 2, 500);
  vt_check (isequal (vt_get_all ("GEMIXPAIR", 10, 1), [1 2 500 500 0 0 0 0 0.3 0.3]), "GEMIXPAIR defaults");
  GEMIXPAIR (1, 1, 2, 500, -100, 1, 2, 3, 4, 0.2);
  vt_check (isequal (vt_get_all ("GEMIXPAIR", 10, 1), [1 2 500 -100 1 2 3 4 0.2 0.2]), "GEMIXPAIR alphaji from alphaij");
  NOUNLIKESITES (1);
  UNLIKESITES (1, 1, 2, 4, 0.05, 2500, 1, 2);
  vt_check (isequal (vt_get_all ("UNLIKESITES", 5, 1), [1 2 4 0.05 2500]), "UNLIKESITES with five outputs");
  vt_check (isequal (vt_get_all ("UNLIKESITES", 7, 1), [1 2 4 0.05 2500 1 2]), "UNLIKESITES with seven outputs");
  UNLIKESITES (1, 1, 2, 1);
  vt_check (isequal (vt_get_all ("UNLIKESITES", 7, 1), [1 2 1 0 0 0 0]), "UNLIKESITES defaults");
  NOPAIRORIENT (1);
  PAIRORIENT (1, 1, 2, 0, 1, 4, 2, 0.5, -0.3);
  vt_check (isequal (vt_get_all ("PAIRORIENT", 8, 1), [1 2 0 1 4 2 0.5 -0.3]), "PAIRORIENT round trip");
  NOPAIRCORRECTION (3);
  vt_check (NOPAIRCORRECTION () == 3 && isequal (vt_get_all ("PAIRCORRECTION", 6, 3), [0 0 0 0 0 0]),
            "a count gives fresh entries");

  % ---- salt recipes
  SALTCOUNT (2);
  SALTRECIPE (2, [2 3], [1 1]);
  [ix, st] = SALTRECIPE (2);
  vt_check (isequal (ix, [2; 3]) && isequal (st, [1; 1]), "SALTRECIPE round trip");
  SALTRECIPE (1, [1; 2; 3], [1 2 0.5]);
  [ix, st] = SALTRECIPE (1);
  vt_check (isequal (ix, [1; 2; 3]) && isequal (st, [1; 2; 0.5]), "SALTRECIPE with a column and a row");
  SALTRECIPE (1, zeros (1, 0), zeros (1, 0));
  [ix, st] = SALTRECIPE (1);
  vt_check (isequal (size (ix), [0 1]) && isequal (size (st), [0 1]), "SALTRECIPE emptied");
  % Two matrices are refused and slot 0 (the salt-count code) is never written.
  try
    evalc ("SALTRECIPE (2, [1 2; 3 1], [1 1; 1 1])");
  end
  [ix, st] = SALTRECIPE (2);
  vt_check (SALTCOUNT () == 2 && isequal (ix, [2; 3]) && isequal (st, [1; 1]), "matrix recipe refused, table intact");

  % ---- model and dispersion constants
  vt_check (CHOOSEAMODEL () == 10, "eCPA is the default model");
  vt_expect_error ("CHOOSEAMODEL", 0, {2.9}, "Input 1 must be a whole number\n", "CHOOSEAMODEL 2.9");
  vt_check (CHOOSEAMODEL () == 10, "CHOOSEAMODEL 2.9 refused, model kept");
  CHOOSEAMODEL (2);
  vt_check (CHOOSEAMODEL () == 2, "CHOOSEAMODEL 2: SRK");
  CHOOSEAMODEL (410);
  vt_check (CHOOSEAMODEL () == 100, "CHOOSEAMODEL 410: PC-SAFT");
  U = DISPCONSTTABLE ();
  vt_check (isequal (size (U), [6 7]) && all (isfinite (U(:))) && any (U(:) != 0), "dispersion constants read");
  DISPCONSTTABLE (U * 1.01);
  vt_check (isequal (DISPCONSTTABLE (), U * 1.01), "DISPCONSTTABLE round trip");
  try
    evalc ("DISPCONSTTABLE (ones (7, 6))");
  end
  vt_check (isequal (DISPCONSTTABLE (), U * 1.01), "a refused matrix changes nothing");
  CHOOSEAMODEL (410);
  vt_check (isequal (DISPCONSTTABLE (), U), "choosing a SAFT model reloads the standard constants");

  % ---- the description: Valdrin, the contact, the order of calls from CHOOSEAMODEL on
  text = evalc ("DESCRIBE_PACKAGE ()");
  lines = strsplit (text, "\n", "CollapseDelimiters", false);
  vt_check (numel (lines) == 24 && isempty (lines{end}), "DESCRIBE_PACKAGE: 21 printed lines, two of them ending in an empty line");
  vt_check (strncmp (lines{1}, "Valdrin: ", 9), "DESCRIBE_PACKAGE names Valdrin first");
  vt_check (numel (strfind (text, "Brannick, support@valdrin.invalid")) == 2, "DESCRIBE_PACKAGE: contact and support");
  vt_check (any (strcmp (lines, "1. CHOOSEAMODEL (optional, eCPA is the default model)"))
            && any (strcmp (lines, "7. RELEASE_PACKAGE when ALL the calculations have been done")),
            "DESCRIBE_PACKAGE: the order of calls");

  % ---- flash options: defaults, a partial Set resets the rest, refusals write nothing
  RELEASE_PACKAGE ();
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 8), [4 -1 4 150 1e-10 1e-7 100 0]), "flash option defaults");
  ISOSPLITOPTIONS (1, 5, 10, 20, 1e-8, 1e-6, 50, 1);
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 8), [1 -1 10 20 1e-8 1e-6 50 1]), "all eight options set");
  try
    evalc ("ISOSPLITOPTIONS (4, -1, -2)");
  end
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 8), [1 -1 10 20 1e-8 1e-6 50 1]), "a refused Set writes nothing");
  ISOSPLITOPTIONS (0);
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 8), [0 -1 4 150 1e-10 1e-7 100 0]), "one input resets the rest");
  ISOSPLITOPTIONS (4, 0);
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 2), [4 0]), "iapp_start 0 kept; two outputs");
  ISOSPLITOPTIONS (4, 5, 4, 150, 1e-10, 1e-7, 100, -3);
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 8), [4 -1 4 150 1e-10 1e-7 100 0]), "iapp_start 5 and ispecialcomps -3");

  % ---- the set-up flag: parameter writes clear it, option writes keep it
  vt_cpa_package ();
  PREPARE_PACKAGE ();
  vt_check (vt_fugacity_runs (320, 5e5, [2 1 0.5]), "package set up");
  ISOSPLITOPTIONS (3);
  vt_check (vt_fugacity_runs (320, 5e5, [2 1 0.5]), "an option write keeps the set-up");
  GRADIENTCOEF (1, 1e-20);
  vt_check (! vt_fugacity_runs (320, 5e5, [2 1 0.5]), "a parameter write clears the set-up");
  PREPARE_PACKAGE ();
  CHOOSEAMODEL (1);
  vt_check (! vt_fugacity_runs (320, 5e5, [2 1 0.5]), "choosing a model clears the set-up");
  PREPARE_PACKAGE ();
  vt_check (vt_fugacity_runs (320, 5e5, [2 1 0.5]), "set up again");
  RELEASE_PACKAGE ();
  vt_check (! vt_fugacity_runs (320, 5e5, [2 1 0.5]) && SPECIESCOUNT () == 0 && CHOOSEAMODEL () == 10, "released: nothing left");
  vt_check (isequal (vt_get_all ("ISOSPLITOPTIONS", 1), 4), "release restores the flash options");
end
