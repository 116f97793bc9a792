function test_argument_checks ()
  % One table over the commands: each row a call that must fail with its
  % message body after printing the command's usage text, in the order of
  % checks each command makes. The rows run in three package states (empty,
  % defined, set up); no failed call may change the package.
  AC = "Function called with incorrect no. of input/output arguments";
  NS = "Valdrin has not been setup yet\n";
  NC = "Number of components is invalid\n";
  IDX = "idx must be between 1 and nc (number of components)";
  TM = "Temperature must be positive\n";
  PM = "Pressure must be positive\n";
  SZ = "The size of mole numbers is invalid\n";
  CP = "Composition must be positive\n";
  SUM = "You must define composition (sum(n) = 0)\n";
  cls = @(k) sprintf ("Input %d must be a real double array (not integer, logical, char, complex or sparse)\n", k);
  empty = @(k) sprintf ("Input %d must not be empty\n", k);
  single_value = @(k, n) sprintf ("Input %d must be a single value, not an array of %d elements\n", k, n);
  whole = @(k) sprintf ("Input %d must be a whole number\n", k);
  range = @(k) sprintf ("Input %d is out of range (a whole number from -2147483648 to 2147483647)\n", k);
  n3 = [1 1 1];

  % ---- empty package: argument counts, input classes, missing set-up and components
  rows = {
    "SPECIESCOUNT", 1, {3}, AC
    "SALTCOUNT", 0, {1, 2}, AC
    "NOPAIRCORRECTION", 2, {}, AC
    "NOGEMIXPAIR", 1, {1}, AC
    "NOPAIRORIENT", 0, {1, 2}, AC
    "PAIRCORRECTION", 0, {1, 1, 2}, AC
    "PAIRCORRECTION", 2, {1}, AC
    "PAIRCORRECTION", 7, {1}, AC
    "GEMIXPAIR", 9, {1}, AC
    "UNLIKESITES", 4, {1}, AC
    "UNLIKESITES", 0, {1, 1, 2, 0, 0, 0, 0, 0, 0}, AC
    "PAIRORIENT", 0, {1, 1, 2, 0, 0, 0, 0, 0}, AC
    "SALTRECIPE", 1, {1}, AC
    "SALTRECIPE", 2, {1, 1}, AC
    "DONORSHELL", 1, {1, 0, 4, 1}, AC
    "DONORTILT", 2, {1}, AC
    "SRKCORE", 0, {1, 2, 3}, AC
    "BONDINGSET", 4, {1}, AC
    "TCPCOMEGA", 0, {1, 2}, AC
    "CHARGEDSPECIES", 3, {1}, AC
    "CHARGEDSPECIES", 0, {1, 1, 2, 3, 4, 5}, AC
    "DIPOLESET", 0, {1, 2, 3, 4, 5}, AC
    "SHIFTALPHA", 0, {1, 2, 3}, AC
    "SHIFTALPHA", 2, {1}, AC
    "SEGMENTSET", 1, {1, 2, 3, 4}, AC
    "GRADIENTCOEF", 0, {1, 2, 3}, AC
    "PREPARE_PACKAGE", 0, {1}, AC
    "PREPARE_PACKAGE", 1, {}, AC
    "RELEASE_PACKAGE", 1, {}, AC
    "DESCRIBE_PACKAGE", 0, {1}, AC
    "DESCRIBE_PACKAGE", 1, {}, AC
    "DISPCONSTTABLE", 1, {ones(6, 7)}, AC
    "CHOOSEAMODEL", 1, {11}, AC
    "ISOSPLITOPTIONS", 9, {}, AC
    "ISOSPLITOPTIONS", 1, {1}, AC
    "ISOSPLITOPTIONS", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, AC
    "FUGACITY", 1, {300, 1e5, n3}, AC
    "FUGACITY", 7, {300, 1e5, n3}, AC
    "FUGACITY", 2, {300, 1e5}, AC
    "FUGACITY", 2, {300, 1e5, n3, 0, 1}, AC
    "STATEFUNCS", 1, {300, 1e5}, AC
    "STATEFUNCS", 13, {300, 1e5, n3}, AC
    "STATEFUNCS", 1, {300, 1e5, n3, 0, 1}, AC
    "RESIDFREE", 2, {300, 1e-3, n3}, AC
    "RESIDFREE", 3, {300, 1e-3, n3}, AC
    "RESIDFREE", 5, {300, 1e-3, n3}, AC
    "RESIDFREE", 1, {300, 1e-3, n3, 0}, AC
    "ACTIVITY", 3, {300, 1e5, 1}, AC
    "ACTIVITY", 4, {300, 1e5}, AC
    "UNBONDED", 3, {300, 1e5, n3}, AC
    "UNBONDED", 4, {300, 1e5, n3, 0, 0}, AC
    "ISOSPLIT", 5, {300, 1e5, n3}, AC
    "ISOSPLIT", 1, {300, 1e5}, AC
    "ISOSPLIT", 1, {300, 1e5, n3, 0, 1}, AC
    "TANGENTCHECK", 6, {300, 1e5, 1, 1, n3'}, AC
    "TANGENTCHECK", 1, {300, 1e5, 1, 1}, AC
    "BOILPRES", 4, {300, n3}, AC
    "BOILTEMP", 1, {1e5}, AC
    "MISTTEMP", 1, {1e5, n3, 300, 1}, AC
    "MISTPRES", 1, {}, AC
    "COEXISTSETTINGS", 1, {50}, AC
    "COEXISTSETTINGS", 0, {}, AC
    "COEXISTSETTINGS", 0, {50, 1}, AC
    "BOUNDARYTRACE", 1, {n3}, AC
    "BOUNDARYTRACE", 5, {n3}, AC
    "BOUNDARYTRACE", 2, {}, AC
    "BOUNDARYTRACE", 2, {n3, 1, 1e5, 0}, AC
    "ISOTDIAGRAM", 13, {300}, AC
    "ISOTDIAGRAM", 14, {}, AC
    "ISOTDIAGRAM", 14, {300, 0.5, 100, 1}, AC
    "ISOPDIAGRAM", 1, {1e5}, AC
    "ISOPDIAGRAM", 15, {1e5}, AC
    "CAPILLARY", 5, {300, 1e5, n3}, AC
    "CAPILLARY", 1, {300, 1e5}, AC
    "CAPILLARY", 4, {300, 1e5, n3, 11, 500, 1}, AC
    "CAPILLARY_BETA", 3, {300, 1e5, n3}, AC
    "CAPILLARY_BETA", 1, {300, 1e5}, AC
    "CAPILLARY_BETA", 2, {300, 1e5, n3, zeros(3), 1}, AC
    % Inputs that are not real double arrays are refused before anything else.
    "SPECIESCOUNT", 0, {int32(3)}, cls(1)
    "SPECIESCOUNT", 0, {true}, cls(1)
    "SPECIESCOUNT", 0, {"3"}, cls(1)
    "SPECIESCOUNT", 0, {3 + 1i}, cls(1)
    "SPECIESCOUNT", 0, {sparse(3)}, cls(1)
    "SPECIESCOUNT", 0, {single(3)}, cls(1)
    "SPECIESCOUNT", 0, {{3}}, cls(1)
    "SPECIESCOUNT", 0, {[]}, empty(1)
    "TCPCOMEGA", 0, {1, 647, uint32(4.6e6), 0.3}, cls(3)
    "FUGACITY", 2, {300, 1e5, int8(n3)}, cls(3)
    "FUGACITY", 2, {300, 1e5, n3 > 0}, cls(3)
    "ACTIVITY", 4, {300, 1e5, [1 2], complex([1 2], 0)}, cls(4)
    "DISPCONSTTABLE", 0, {single(ones(6, 7))}, cls(1)
    "SALTRECIPE", 0, {1, int16([1 2]), [1 1]}, cls(2)
    "ISOSPLIT", 1, {300, 1e5, uint8(n3)}, cls(3)
    "TANGENTCHECK", 1, {300, 1e5, 1, 1, single(n3')}, cls(5)
    "BOILPRES", 1, {300, n3, int32(5)}, cls(3)
    "COEXISTSETTINGS", 0, {int8(50)}, cls(1)
    "COEXISTSETTINGS", 0, {[]}, empty(1)
    "BOUNDARYTRACE", 2, {n3 > 0}, cls(1)
    "ISOTDIAGRAM", 14, {int32(300)}, cls(1)
    "ISOPDIAGRAM", 14, {1e5, 0.5, single(100)}, cls(3)
    "CAPILLARY", 1, {300, 1e5, int8(n3)}, cls(3)
    % A scalar input takes exactly one element: a matrix, a longer vector or
    % a 3-D array is refused rather than read by its first element.
    "ISOSPLIT", 4, {[300 400; 1 2], 30e5, [0.5 0.5]}, single_value(1, 4)
    "ISOSPLIT", 1, {300, [30e5 40e5], n3}, single_value(2, 2)
    "BOILPRES", 1, {ones(1, 1, 2), n3}, single_value(1, 2)
    "FUGACITY", 2, {300, 1e5, n3, [1 1]}, single_value(4, 2)
    "TCPCOMEGA", 0, {1, [647 600], 220e5, 0.3}, single_value(2, 2)
    "PAIRCORRECTION", 0, {[1; 2], 1, 2, 0.1}, single_value(1, 2)
    "SPECIESCOUNT", 0, {[3 4]}, single_value(1, 2)
    "ISOTDIAGRAM", 14, {300, 0.5, [100 200]}, single_value(3, 2)
    "TRIANGLEMAP", 8, {300, ones(2, 2, 2)}, single_value(2, 8)
    % A whole-number input (count, index, code, option) must be an integer
    % within the 32-bit range: no truncation, no silent clamping.
    "SPECIESCOUNT", 0, {4.5}, whole(1)
    "SPECIESCOUNT", 0, {Inf}, whole(1)
    "SPECIESCOUNT", 0, {2^31}, range(1)
    "NOPAIRCORRECTION", 0, {-2^31 - 1}, range(1)
    "CHOOSEAMODEL", 0, {410.5}, whole(1)
    "TCPCOMEGA", 3, {1.5}, whole(1)
    "ISOSPLIT", 1, {300, 1e5, n3, 0.5}, whole(4)
    "ISOSPLITOPTIONS", 0, {4.2}, whole(1)
    "TANGENTCHECK", 1, {300, 1e5, 1.5, 1, n3'}, whole(3)
    "CAPILLARY", 1, {300, 1e5, n3, 11, 3e9}, range(5)
    % No set-up package, no components.
    "FUGACITY", 2, {300, 1e5, n3}, NS
    "STATEFUNCS", 1, {300, 1e5, n3}, NS
    "RESIDFREE", 1, {300, 1e-3, n3}, NS
    "ACTIVITY", 4, {300, 1e5, 1}, NS
    "UNBONDED", 4, {300, 1e5, n3}, NS
    "ISOSPLIT", 1, {300, 1e5, n3}, NS
    "ISOSPLIT", 0, {300, 1e5, n3}, NS
    "STATEFUNCS", 0, {300, 1e5, n3}, NS
    "TANGENTCHECK", 0, {300, 1e5, 1, 1, n3'}, NS
    "BOILPRES", 0, {300, n3}, NS
    "CAPILLARY", 0, {300, 1e5, n3}, NS
    "CAPILLARY_BETA", 0, {300, 1e5, n3}, NS
    "FUGACITY", 0, {300, 1e5, n3}, NS
    "ISOTDIAGRAM", 0, {300}, NS
    "TANGENTCHECK", 1, {300, 1e5, 1, 1, n3'}, NS
    "BOILTEMP", 1, {1e5, n3}, NS
    "BOILPRES", 3, {300, n3, 1e5}, NS
    "MISTTEMP", 2, {1e5, n3}, NS
    "MISTPRES", 1, {300, n3}, NS
    "BOUNDARYTRACE", 4, {n3, 1, 1e5}, NS
    "ISOTDIAGRAM", 14, {300}, NS
    "ISOPDIAGRAM", 14, {1e5, 0.5, 100}, NS
    "CAPILLARY", 1, {300, 1e5, n3}, NS
    "PREPARE_PACKAGE", 0, {}, NC
    "DONORSHELL", 0, {1, 0, 4, 1}, NC
    "TCPCOMEGA", 3, {1}, NC
    "TCPCOMEGA", 0, {1}, NC
    "GRADIENTCOEF", 1, {1}, NC
    "PAIRCORRECTION", 0, {1, 1, 2, 0.1}, NC
    "GEMIXPAIR", 10, {1}, NC
    "UNLIKESITES", 5, {1}, NC
    "PAIRORIENT", 8, {1}, NC
    "SALTRECIPE", 0, {1, [1], [1]}, NC
  };
  run_rows (rows, "empty package");
  vt_check (SPECIESCOUNT () == 0 && CHOOSEAMODEL () == 10, "empty package unchanged");

  % ---- a defined package (counts given), not set up
  SPECIESCOUNT (3);
  NOPAIRCORRECTION (1);
  NOGEMIXPAIR (1);
  NOUNLIKESITES (1);
  NOPAIRORIENT (1);
  SALTCOUNT (2);
  counts = [SPECIESCOUNT() NOPAIRCORRECTION() NOGEMIXPAIR() NOUNLIKESITES() NOPAIRORIENT() SALTCOUNT()];
  kij = "idx must be between 1 and nkij (number of binary interactions)";
  hv = "idx must be between 1 and nhv (number of Huron-Vidal/NRTL interactions)";
  crs = "idx must be between 1 and ncrs (number of special cross-associations)";
  perm = "idx must be between 1 and nperm (number of special cross h-bond parameters)";
  first = "first index (i) must be between 1 and nc (number of components)";
  second = "second index (j) must be between 1 and nc (number of components)";
  napp = "index must be from 1 to napp (no. of apparent components)\n";
  rows = {
    "SPECIESCOUNT", 0, {0}, "The number of species must be at least 1\n"
    "SPECIESCOUNT", 0, {-2}, "The number of species must be at least 1\n"
    "SPECIESCOUNT", 0, {0.9}, whole(1)
    "SPECIESCOUNT", 0, {NaN}, whole(1)
    "SALTCOUNT", 0, {0}, "The number of salts (apparent components) must be at least 1\n"
    "NOPAIRCORRECTION", 0, {-1}, "The number of kij entries must be at least 1\n"
    "NOGEMIXPAIR", 0, {0}, "The number of Huron-Vidal/NRTL entries must be at least 1\n"
    "NOUNLIKESITES", 0, {0}, "The number of cross-association entries must be at least 1\n"
    "NOPAIRORIENT", 0, {0}, "The number of cross hydrogen-bond entries must be at least 1\n"
    "CHOOSEAMODEL", 0, {0}, "The model number must be positive\n"
    "CHOOSEAMODEL", 0, {-3}, "The model number must be positive\n"
    % Component index: a whole number, then 1..nc.
    "DONORSHELL", 0, {4, 0, 4, 1}, IDX
    "DONORSHELL", 0, {0, 0, 4, 1}, IDX
    "DONORSHELL", 0, {-1, 0, 4, 1}, IDX
    "DONORSHELL", 0, {0.5, 0, 4, 1}, whole(1)
    "DONORTILT", 3, {4}, IDX
    "SRKCORE", 3, {NaN}, whole(1)
    "BONDINGSET", 0, {3.99 + 1, 22, 0.07, 2000}, whole(1)
    "BONDINGSET", 0, {1, 22.5, 0.07, 2000}, whole(2)
    "TCPCOMEGA", 0, {0, 647, 220e5, 0.34}, IDX
    "CHARGEDSPECIES", 4, {7}, IDX
    "DIPOLESET", 0, {-5, 1, 1, 1}, IDX
    "SHIFTALPHA", 1, {4}, IDX
    "SEGMENTSET", 3, {0}, IDX
    "GRADIENTCOEF", 0, {4, 1e-20}, IDX
    "TCPCOMEGA", 0, {1, 647, [], 0.34}, empty(3)
    % Pair tables: the entry index, then i, then j (as given, within 1..nc).
    "PAIRCORRECTION", 0, {2, 1, 2, 0.1}, kij
    "PAIRCORRECTION", 0, {0, 1, 2, 0.1}, kij
    "PAIRCORRECTION", 3, {0}, kij
    "PAIRCORRECTION", 0, {1, 0, 2, 0.1}, first
    "PAIRCORRECTION", 0, {1, 0.5, 2, 0.1}, whole(2)
    "PAIRCORRECTION", 0, {1, 4, 2, 0.1}, first
    "PAIRCORRECTION", 0, {1, NaN, 2, 0.1}, whole(2)
    "PAIRCORRECTION", 0, {1, 0, 4, 0.1}, first
    "PAIRCORRECTION", 0, {1, 1, 4, 0.1}, second
    "PAIRCORRECTION", 0, {1, 1, 0.5, 0.1}, whole(3)
    "PAIRCORRECTION", 0, {1, 1, 3.5, 0.1}, whole(3)
    "GEMIXPAIR", 0, {2, 1, 2, 500}, hv
    "GEMIXPAIR", 10, {5}, hv
    "GEMIXPAIR", 0, {1, 0, 2, 500}, "first index (nrtli) must be between 1 and nc (number of components)"
    "GEMIXPAIR", 0, {1, 1, 0, 500}, "second index (nrtlj) must be between 1 and nc (number of components)"
    "UNLIKESITES", 0, {2, 1, 2, 0}, crs
    "UNLIKESITES", 0, {1, 0.2, 2, 0}, whole(2)
    "UNLIKESITES", 0, {1, 1, 2, 0.5}, whole(4)
    "UNLIKESITES", 0, {1, 1, 9, 0}, second
    "PAIRORIENT", 0, {2, 1, 2, 0, 0, 4, 4, 0.5, 0.5}, perm
    "PAIRORIENT", 0, {1, 0, 2, 0, 0, 4, 4, 0.5, 0.5}, first
    "PAIRORIENT", 0, {1, 1, -2, 0, 0, 4, 4, 0.5, 0.5}, second
    % Salt recipes: entry index, shapes, lengths, then the species indices.
    "SALTRECIPE", 0, {3, [1], [1]}, napp
    "SALTRECIPE", 0, {0, [1], [1]}, napp
    "SALTRECIPE", 2, {0}, napp
    "SALTRECIPE", 0, {1, [1 2], [1 1 1]}, "indices and stoichiometry must have the same length\n"
    "SALTRECIPE", 0, {1, 1:7, ones(1, 7)}, "indices and stoichiometry can at most have 6 elements\n"
    "SALTRECIPE", 0, {1, [1 2; 2 1], [1 1; 1 1]}, "indices and stoichiometry must be vectors\n"
    "SALTRECIPE", 0, {1, [1 4], [1 1]}, "indices must be between 1 and nc (number of components)\n"
    "SALTRECIPE", 0, {1, [0.5], [1]}, "indices must be between 1 and nc (number of components)\n"
    "SALTRECIPE", 0, {1, [1 2.9], [1 1]}, "Input 2 must hold whole numbers (species indices)\n"
    "DISPCONSTTABLE", 0, {ones(7, 6)}, "The size of the matrix is invalid\n"
    "DISPCONSTTABLE", 0, {ones(6, 7, 2)}, "The size of the matrix is invalid\n"
    % Flash options: the first bad input in position order decides.
    "ISOSPLITOPTIONS", 0, {4, -1, -2}, "maximum iteration number for SS phase split must be non-negative\n"
    "ISOSPLITOPTIONS", 0, {4, -1, -2, -1}, "maximum iteration number for SS phase split must be non-negative\n"
    "ISOSPLITOPTIONS", 0, {4, -1, 4, -1}, "maximum iteration number for second-order phase split must be non-negative\n"
    "ISOSPLITOPTIONS", 0, {4, -1, 4, 150, 0}, "gibbs decreasing criterion must be positive and small\n"
    "ISOSPLITOPTIONS", 0, {4, -1, 4, 150, NaN}, "gibbs decreasing criterion must be positive and small\n"
    "ISOSPLITOPTIONS", 0, {4, -1, 4, 150, 1e-10, 0}, "tolerance for converegence must be positive and small\n"
    "ISOSPLITOPTIONS", 0, {4, -1, 4, 150, 1e-10, 1e-7, 0}, "The number of SS steps for one acceleration step must be positive\n"
    "ISOSPLITOPTIONS", 0, {4, -1, 4, 150, 1e-10, 1e-7, 0.5}, whole(7)
    "ISOSPLITOPTIONS", 0, {4, [], -2}, empty(2)
  };
  run_rows (rows, "defined package");
  vt_check (isequal ([SPECIESCOUNT() NOPAIRCORRECTION() NOGEMIXPAIR() NOUNLIKESITES() NOPAIRORIENT() SALTCOUNT()],
                     counts), "counts unchanged by the refused calls");
  vt_check (CHOOSEAMODEL () == 10, "model unchanged by the refused calls");
  opt = cell (1, 8);
  [opt{:}] = ISOSPLITOPTIONS ();
  vt_check (isequal (cell2mat (opt), [4 -1 4 150 1e-10 1e-7 100 0]), "flash options unchanged by the refused calls");
  RELEASE_PACKAGE ();

  % ---- a set-up package: the value checks of the calculation commands
  vt_cpa_package ();
  PREPARE_PACKAGE ();
  n = [2 1 0.5];
  [Z0, FUG0] = FUGACITY (320, 5e5, n, 1);
  limit0 = RAWPARAMETER (-20, 0);
  x3 = [0.5; 0.3; 0.2];
  NP = "Number of phases must be positive\n";
  PF = "Phase fraction must be positive\n";
  PC = "The size of phase composition is invalid\n";
  PN = "Phase composition has to be non-negative\n";
  TWO = "Valdrin must be intialized with only two components\n";
  SMALL = "npmax is too small for the calculation method\n";
  BETA = "The size of beta is invalid (it must be nc*nc)\n";
  LARGE = "npmax can at most be 100000\n";
  rows = {
    "FUGACITY", 2, {300, 1e5, [1 1]}, SZ
    "FUGACITY", 2, {300, 1e5, [1 1 1 1]}, SZ
    "FUGACITY", 2, {300, 1e5, ones(3, 3)}, SZ
    "FUGACITY", 2, {300, 1e5, zeros(0, 0)}, SZ
    "FUGACITY", 2, {-1, 1e5, [1 1]}, SZ
    "FUGACITY", 2, {0, 1e5, n3}, TM
    "FUGACITY", 2, {NaN, 1e5, n3}, TM
    "FUGACITY", 2, {300, 0, n3}, PM
    "FUGACITY", 2, {-5, -5, n3}, TM
    "FUGACITY", 2, {300, 1e5, [1 -1 1]}, CP
    "FUGACITY", 2, {300, 1e5, [1 NaN 1]}, CP
    "FUGACITY", 2, {0, 1e5, [1 -1 1]}, TM
    "FUGACITY", 2, {300, -1, [1 -1 1]}, PM
    "FUGACITY", 2, {300, 1e5, [0 0 0]}, SUM
    "FUGACITY", 2, {300, 1e5, n3, []}, empty(4)
    "FUGACITY", 2, {300, 1e5, n3, 0.7}, whole(4)
    "COEXISTSETTINGS", 0, {50.9}, whole(1)
    "STATEFUNCS", 1, {300, 1e5, [1 1]}, SZ
    "STATEFUNCS", 1, {300, -1, n3}, PM
    "STATEFUNCS", 1, {300, 1e5, [0 0 0]}, SUM
    "RESIDFREE", 1, {300, 0, n3}, "Volume must be positive\n"
    "RESIDFREE", 1, {300, -1e-3, n3}, "Volume must be positive\n"
    "RESIDFREE", 1, {0, 0, n3}, TM
    "RESIDFREE", 1, {300, 1e-3, [1 1]}, SZ
    "RESIDFREE", 1, {300, 1e-3, [-1 1 1]}, CP
    "UNBONDED", 4, {300, 1e5, [1 1]}, SZ
    "UNBONDED", 4, {300, 1e5, [0 0 0]}, SUM
    "ACTIVITY", 4, {0, 1e5, [1 2]}, TM
    "ACTIVITY", 4, {300, 0, 1}, PM
    "ACTIVITY", 4, {300, 1e5, zeros(1, 0)}, "Molality list must contain objects\n"
    "ACTIVITY", 4, {300, 1e5, ones(2, 2)}, "Molality list must contain objects\n"
    "ACTIVITY", 4, {300, 1e5, ones(5, 1), ones(4, 1)}, "All solute molality lists must be of same length\n"
    "ACTIVITY", 4, {300, 1e5, [1 -1]}, CP
    "ACTIVITY", 4, {300, 1e5, [1 2], [1 -1]}, CP
    "ACTIVITY", 4, {300, 1e5, [1 2], [1 2 3]}, "All solute molality lists must be of same length\n"
    "ACTIVITY", 4, {300, 1e5, [1 2]}, "The activities are computed under eCPA only; the model in use is 1 (CHOOSEAMODEL() gives 10 for eCPA)\n"
    % Flash: feed size, T, P, feed entries and sum, then the flag.
    "ISOSPLIT", 1, {300, 1e5, [1 1]}, SZ
    "ISOSPLIT", 4, {-1, -1, [1 1 1 1]}, SZ
    "ISOSPLIT", 1, {0, 1e5, [1 -1 1]}, TM
    "ISOSPLIT", 1, {300, 0, [1 -1 1]}, PM
    "ISOSPLIT", 1, {300, 1e5, [1 -1 1]}, CP
    "ISOSPLIT", 2, {300, 1e5, [0 0 0]}, SUM
    "ISOSPLIT", 1, {300, 1e5, n3, []}, empty(4)
    % Stability test: T, P, the phase count (at most 5), fractions, then
    % the compositions (nc x nPhase).
    "TANGENTCHECK", 1, {0, 0, 0, 1, x3}, TM
    "TANGENTCHECK", 1, {300, -1, 0, 1, x3}, PM
    "TANGENTCHECK", 1, {300, 1e5, 0, 1, x3}, NP
    "TANGENTCHECK", 1, {300, 1e5, 0.9, 1, x3}, whole(3)
    "TANGENTCHECK", 1, {300, 1e5, NaN, 1, x3}, whole(3)
    "TANGENTCHECK", 1, {300, 1e5, 6, ones(1, 6) / 6, repmat(x3, 1, 6)}, "Number of phases can at most be 5\n"
    "TANGENTCHECK", 1, {300, 1e5, 2, 1, [x3 x3]}, "The size of phase fraction is invalid\n"
    "TANGENTCHECK", 1, {300, 1e5, 2, ones(2, 2), [x3 x3]}, "The size of phase fraction is invalid\n"
    "TANGENTCHECK", 1, {300, 1e5, 2, [0.5 NaN], x3}, PF
    "TANGENTCHECK", 1, {300, 1e5, 2, [-0.1 1.1], x3'}, PF
    "TANGENTCHECK", 1, {300, 1e5, 1, 1, x3'}, PC
    "TANGENTCHECK", 1, {300, 1e5, 2, [0.5 0.5], x3}, PC
    "TANGENTCHECK", 1, {300, 1e5, 2, [0.5 0.5], [x3; x3]}, PC
    "TANGENTCHECK", 1, {300, 1e5, 1, 1, [0.5; -0.1; 0.6]}, PN
    "TANGENTCHECK", 1, {300, 1e5, 2, [0.5 0.5], [x3 [0.1; NaN; 0]]}, PN
    % Saturation points: the given quantity and the composition in each
    % command's order (composition before T at given T, P before it at given P).
    "BOILTEMP", 1, {1e5, [1 1]}, SZ
    "BOILTEMP", 1, {-1, [1 1]}, SZ
    "BOILTEMP", 1, {0, [1 -1 1]}, PM
    "BOILTEMP", 1, {1e5, [1 -1 1]}, CP
    "BOILTEMP", 3, {1e5, [0 0 0], 300}, SUM
    "MISTTEMP", 1, {-1e5, n3}, PM
    "MISTTEMP", 1, {1e5, [NaN 1 1]}, CP
    "MISTTEMP", 2, {1e5, [1 1]}, SZ
    "MISTTEMP", 1, {0, [1 -1 1]}, PM
    "MISTTEMP", 3, {1e5, [0 0 0], 300}, SUM
    "BOILPRES", 1, {300, ones(3, 3)}, SZ
    "BOILPRES", 1, {0, [1 -1 1]}, CP
    "BOILPRES", 1, {0, n3}, TM
    "BOILPRES", 1, {300, [0 0 0]}, SUM
    "BOILPRES", 1, {300, [1 -1 1], []}, empty(3)
    "MISTPRES", 2, {NaN, n3}, TM
    "MISTPRES", 1, {300, [1 1 -1]}, CP
    "MISTPRES", 1, {0, [1 1]}, SZ
    "MISTPRES", 3, {0, [1 -1 1], -1}, CP
    "MISTPRES", 1, {300, [0 0 0]}, SUM
    % Envelope: composition, then the start pressure.
    "BOUNDARYTRACE", 2, {[1 1]}, SZ
    "BOUNDARYTRACE", 4, {[1 1 1 1], 1, 0}, SZ
    "BOUNDARYTRACE", 2, {[1 -1 1], 1, 0}, CP
    "BOUNDARYTRACE", 3, {[0 0 0]}, SUM
    "BOUNDARYTRACE", 2, {n3, 1, 0}, "Pinit must be positive\n"
    "BOUNDARYTRACE", 4, {n3, 0, -1e5}, "Pinit must be positive\n"
    "BOUNDARYTRACE", 2, {n3, [], 1e5}, empty(2)
    % Diagrams need two components, checked before the temperature or pressure.
    "ISOTDIAGRAM", 14, {300}, TWO
    "ISOTDIAGRAM", 14, {0, 0.5, 0}, TWO
    "ISOPDIAGRAM", 14, {-1e5}, TWO
    % Tension: T, the size of the feed, its entries and sum (P is not
    % tested: 0 or below asks for the bubble point), then the number of path
    % points, at least what the method needs (8 for the adaptive tpd path and
    % every unlisted code, 4 equal-step tpd and adaptive gm, 3 equal-step gm,
    % 2 linear) and at most 100000, before the profile is made.
    "CAPILLARY", 1, {0, 1e5, [1 1]}, TM
    "CAPILLARY", 1, {NaN, -1, n3}, TM
    "CAPILLARY", 1, {300, 1e5, [1 1]}, SZ
    "CAPILLARY", 1, {300, -1e5, [1 -1 1]}, CP
    "CAPILLARY", 1, {300, 0, [0 0 0]}, SUM
    "CAPILLARY", 1, {300, 1e5, n3, 0, 7}, SMALL
    "CAPILLARY", 1, {300, 1e5, n3, 99, 7}, SMALL
    "CAPILLARY", 1, {300, 1e5, n3, 99, 7.9}, whole(5)
    "CAPILLARY", 1, {300, 1e5, n3, 1, 3}, SMALL
    "CAPILLARY", 1, {300, 1e5, n3, 10, 3}, SMALL
    "CAPILLARY", 1, {300, 1e5, n3, 11, 2}, SMALL
    "CAPILLARY", 2, {300, 1e5, n3, 20, 1}, SMALL
    "CAPILLARY", 3, {300, 1e5, n3, 11, -5}, SMALL
    "CAPILLARY", 1, {300, 1e5, n3, 11, NaN}, whole(5)
    "CAPILLARY", 1, {300, 1e5, n3, 1, 100001}, LARGE
    "CAPILLARY", 4, {300, 1e5, n3, 11, 2^31 - 1}, LARGE
    "CAPILLARY", 4, {300, 1e5, n3, 11, 1e12}, range(5)
    "CAPILLARY", 2, {300, 1e5, n3, 11, []}, empty(5)
    "CAPILLARY", 2, {300, 1e5, n3, [], 500}, empty(4)
    % CAPILLARY_BETA: T, the feed, then beta, which must be nc x nc.
    "CAPILLARY_BETA", 1, {0, 1e5, n3}, TM
    "CAPILLARY_BETA", 2, {NaN, 0, n3, zeros(3)}, TM
    "CAPILLARY_BETA", 1, {300, 1e5, [1 1]}, SZ
    "CAPILLARY_BETA", 1, {300, 1e5, [1 -1 1]}, CP
    "CAPILLARY_BETA", 2, {300, 0, [0 0 0]}, SUM
    "CAPILLARY_BETA", 1, {300, 1e5, n3, zeros(2)}, BETA
    "CAPILLARY_BETA", 2, {300, 1e5, n3, zeros(1, 9)}, BETA
    "CAPILLARY_BETA", 1, {300, 1e5, n3, zeros(3, 4)}, BETA
  };
  run_rows (rows, "set-up package");
  [Z1, FUG1] = FUGACITY (320, 5e5, n, 1);
  vt_check (Z1 == Z0 && isequal (FUG1, FUG0), "set-up package unchanged by the refused calls");
  vt_check (RAWPARAMETER (-20, 0) == limit0, "saturation iteration limit unchanged by the refused calls");
  RELEASE_PACKAGE ();

  % ---- a set-up binary: the diagram commands' own values
  vt_pcsaft_package ();
  PREPARE_PACKAGE ();
  [P0, LNK0] = BOILPRES (300, [0.3 0.7]);
  ROOM = "npmax must be between 1 and 1000\n";
  rows = {
    "ISOTDIAGRAM", 14, {0}, TM
    "ISOTDIAGRAM", 14, {NaN}, TM
    "ISOTDIAGRAM", 14, {-300, 0.5, 0}, TM
    "ISOTDIAGRAM", 14, {300, 0.5, 0}, ROOM
    "ISOTDIAGRAM", 14, {300, 0.5, 0.9}, whole(3)
    "ISOTDIAGRAM", 14, {300, 0.5, -100}, ROOM
    "ISOTDIAGRAM", 14, {300, 0.5, 1001}, ROOM
    "ISOTDIAGRAM", 14, {300, 0.5, 2^31 - 1}, ROOM
    "ISOTDIAGRAM", 14, {300, 0.5, 1e10}, range(3)
    "ISOTDIAGRAM", 14, {300, 0.5, NaN}, whole(3)
    "ISOTDIAGRAM", 14, {300, [], 100}, empty(2)
    "ISOPDIAGRAM", 14, {0}, PM
    "ISOPDIAGRAM", 14, {-1e5, 0.5, 0}, PM
    "ISOPDIAGRAM", 14, {1e5, 0.5, 2000}, ROOM
  };
  run_rows (rows, "set-up binary");
  [P1, LNK1] = BOILPRES (300, [0.3 0.7]);
  vt_check (P1 == P0 && isequal (LNK1, LNK0), "set-up binary unchanged by the refused calls");
  RELEASE_PACKAGE ();

  % ---- a set-up pure component: too few components for a binary diagram,
  % refused before the temperature or pressure is looked at
  CHOOSEAMODEL (410);
  SPECIESCOUNT (1);
  TCPCOMEGA (1, 190.56, 45.99e5, 0.011);
  SEGMENTSET (1, 1.0, 3.7039, 150.03);
  PREPARE_PACKAGE ();
  P0 = BOILPRES (150, 1);
  rows = {
    "ISOTDIAGRAM", 14, {150}, TWO
    "ISOTDIAGRAM", 14, {0, 0.5, 0}, TWO
    "ISOPDIAGRAM", 14, {10e5}, TWO
    "ISOPDIAGRAM", 14, {-1, 0.5, 5000}, TWO
    "CAPILLARY", 1, {150, 0, [1 1]}, SZ
  };
  run_rows (rows, "set-up pure component");
  vt_check (BOILPRES (150, 1) == P0 && P0 > 0, "pure component unchanged by the refused calls");
  RELEASE_PACKAGE ();
end

function run_rows (rows, state)
  for k = 1:size (rows, 1)
    [cmd, nout, args, body] = rows{k, :};
    vt_expect_error (cmd, nout, args, body, sprintf ("%s, row %d: %s", state, k, cmd));
  end
end
