function test_package_lifecycle ()
  % The package's lifecycle as a new user meets it: PREPARE_PACKAGE, and
  % a calculation after it, say when and why a set-up fails; a count refused for lack of memory leaves a
  % set-up package set up and answering as before; a package defined after
  % RELEASE_PACKAGE is the package given, while one defined over an earlier
  % package without it computes with the earlier species' values; and what
  % the reference says of one-component tensions, the density profile and
  % the dispersion constants.

  % ---- a set-up that fails raises an error with the library's reason
  fault = {
    2, @() TCPCOMEGA (1, 190.56, -45.99e5, 0.011), ["Species 1 has no usable cubic parameters: the critical " ...
       "pressure -45.99 bar is not positive (the co-volume b0 is derived from it); the set-up is refused."]
    2, @() TCPCOMEGA (1, -100, 45.99e5, 0.011), ["Species 1 has no usable cubic parameters: the critical " ...
       "temperature -100 K is not positive; the set-up is refused."]
    410, @() SEGMENTSET (1, NaN, 3.7039, 150.03), "Species 1 has no valid segment number for PC-SAFT; the package is not set up."
  };
  for k = 1:rows (fault)
    [model, spoil, why] = fault{k, :};
    label = sprintf ("set-up fault %d", k);
    RELEASE_PACKAGE ();
    methane_butane (model);
    spoil ();
    vt_expect_error ("PREPARE_PACKAGE", 0, {}, ["The package was not set up:\n" why "\n"], label);
    vt_check (! vt_fugacity_runs (300, 20e5, [1 2]), [label ": not set up"]);
    % A calculation afterwards names the reason too.
    vt_expect_error ("FUGACITY", 2, {300, 20e5, [1 2]},
                     ["Valdrin has not been setup yet; the last set-up failed:\n" why "\n"], [label ": FUGACITY"]);
    methane_butane (model);   % the values mended
    PREPARE_PACKAGE ();
    vt_check (vt_fugacity_runs (300, 20e5, [1 2]), [label ": set up once mended"]);
  end

  % ---- a count refused for lack of memory: the package answers as before
  RELEASE_PACKAGE ();
  methane_butane (2);
  PREPARE_PACKAGE ();
  N = [1 2];
  [Z0, lnphi0, FX0, FP0, FT0, IC0] = FUGACITY (300, 20e5, N);
  counts = [SPECIESCOUNT() NOPAIRCORRECTION() NOGEMIXPAIR() NOUNLIKESITES() NOPAIRORIENT() SALTCOUNT()];
  huge = 2147483647;
  refused = {"SPECIESCOUNT", huge; "NOPAIRCORRECTION", huge; "NOGEMIXPAIR", huge; "NOUNLIKESITES", huge;
             "NOPAIRORIENT", huge; "SALTCOUNT", huge};
  % 1e8 species need about 96 GB (a species record takes about 960 bytes),
  % refused where that is more than half the memory.
  if (memory_total_bytes () < 190e9)
    refused(end + 1, :) = {"SPECIESCOUNT", 1e8};
  end
  for k = 1:rows (refused)
    [cmd, n] = refused{k, :};
    label = sprintf ("%s(%d)", cmd, n);
    vt_expect_error (cmd, 0, {n}, sprintf ("The count %d was not taken: not enough memory for tables of that size\n", n),
                     label);
    try
      [Z, lnphi, FX, FP, FT, IC] = FUGACITY (300, 20e5, N);
      vt_check (isequal ({Z, lnphi, FX, FP, FT, IC}, {Z0, lnphi0, FX0, FP0, FT0, IC0}), [label ": same answers"]);
    catch err
      vt_check (false, [label ": FUGACITY refused: " err.message]);
    end
  end
  vt_check (isequal ([SPECIESCOUNT() NOPAIRCORRECTION() NOGEMIXPAIR() NOUNLIKESITES() NOPAIRORIENT() SALTCOUNT()],
                     counts), "counts unchanged by the refused counts");
  vt_check (isequal (vt_get_all ("PAIRCORRECTION", 3, 1), [1 2 0.02]), "kij entry unchanged by the refused counts");

  % ---- a new package starts with RELEASE_PACKAGE
  RELEASE_PACKAGE ();
  methane_butane (2);
  PREPARE_PACKAGE ();
  Z_fresh = z_of (300, 20e5, N);
  vt_near (Z_fresh, srk_z (300, 20, N / sum (N)), 1e-10, 0, "fresh SRK package: Z of the cubic solved here");
  vt_near (Z_fresh, 0.082482, 0, 5e-7, "fresh SRK package: the Z of docs/plugins.md");
  RELEASE_PACKAGE ();
  cpa_water_ethanol ();
  PREPARE_PACKAGE ();
  methane_butane (2);    % over the CPA package, without RELEASE_PACKAGE
  PREPARE_PACKAGE ();
  vt_check (isequal (vt_get_all ("BONDINGSET", 3, 1), [22 69.2 2003.25]), "CHOOSEAMODEL and SPECIESCOUNT keep water's values");
  vt_near (z_of (300, 20e5, N), 0.064187, 0, 5e-7,
           "SRK over a CPA package computes with water's association and co-volume (docs/plugins.md)");
  SPECIESCOUNT (3);      % more species than the CPA package had: every species afresh
  vt_check (isequal (vt_get_all ("BONDINGSET", 3, 1), [0 0 0]), "a larger count starts every species afresh");
  RELEASE_PACKAGE ();
  methane_butane (2);
  PREPARE_PACKAGE ();
  vt_check (z_of (300, 20e5, N) == Z_fresh, "after RELEASE_PACKAGE the package is the one given");
  % An eCPA brine before: its ion and its salt table stay without the release.
  RELEASE_PACKAGE ();
  vt_ecpa_package ();
  PREPARE_PACKAGE ();
  methane_butane (2);
  vt_check (SALTCOUNT () == 2 && vt_get_all ("CHARGEDSPECIES", 4, 2)(1) == 1, "CHOOSEAMODEL and SPECIESCOUNT keep the salt table and the ion");
  % What was never given reads the library's marker (docs/plugins.md).
  vt_check (isequal (vt_get_all ("CHARGEDSPECIES", 4, 1), [0 -435659.1 -435659.1 -435659.1]),
            "CHARGEDSPECIES of an uncharged species: the not-given marker");
  RELEASE_PACKAGE ();
  vt_check (SALTCOUNT () == 0, "RELEASE_PACKAGE clears the salt table");
  methane_butane (2);
  PREPARE_PACKAGE ();
  [x, beta, type, ierr] = ISOSPLIT (300, 40e5, [0.3 0.7]);
  vt_check (ierr == 0 && isequal (type, [-1; 1]), "after the brine and RELEASE_PACKAGE: vapour and liquid");
  vt_near (beta(1), 0.14917, 0, 5e-6, "after the brine and RELEASE_PACKAGE: the vapour fraction of docs/plugins.md");
  vt_check (z_of (300, 20e5, N) == Z_fresh, "after the brine and RELEASE_PACKAGE: the fresh package's Z");

  % ---- CAPILLARY with one component: P is not used; the profile's rows
  RELEASE_PACKAGE ();
  CHOOSEAMODEL (410);
  SPECIESCOUNT (1);
  TCPCOMEGA (1, 507.6, 30.25e5, 0.301);
  SEGMENTSET (1, 3.0576, 3.7983, 236.77);
  GRADIENTCOEF (1, 4e-19);
  PREPARE_PACKAGE ();
  T = 298.15;
  [st, npcal, denpath, ierr] = CAPILLARY (T, 1e5, 1);
  vt_check (ierr == 0 && st > 0 && isequal (size (denpath), [2 npcal]), "n-hexane tension and profile");
  vt_check (CAPILLARY (T, 0, 1) == st && CAPILLARY (T, 50e5, 1) == st, "one component: the same tension for any P");
  % Row 1 is z [1e-10 m] across the interface, row 2 the density [mol/m3],
  % from the saturated vapour to the saturated liquid at T.
  Psat = BOILPRES (T, 1);
  rho = @(phase) Psat / (z_of (T, Psat, 1, phase) * 8.31446215927544 * T);
  vt_check (all (diff (denpath(1, :)) > 0), "profile: z increases along the path");
  vt_near (denpath(2, [1 end]), [rho(-1) rho(1)], 1e-6, 0, "profile: the saturated vapour and liquid at its ends");
  vt_check (denpath(1, end) - denpath(1, 1) > 5 && denpath(1, end) - denpath(1, 1) < 1000,
            "profile: an interface some Angstrom wide (z in 1e-10 m)");

  % ---- the dispersion constants are the library's, not the package's
  U = DISPCONSTTABLE ();
  DISPCONSTTABLE (U * 1.01);
  RELEASE_PACKAGE ();
  vt_check (isequal (DISPCONSTTABLE (), U * 1.01), "RELEASE_PACKAGE keeps the dispersion constants");
  CHOOSEAMODEL (2);
  vt_check (isequal (DISPCONSTTABLE (), U * 1.01), "a cubic model keeps them");
  CHOOSEAMODEL (410);
  vt_check (isequal (DISPCONSTTABLE (), U), "a PC-SAFT model replaces them by its set");
end

function methane_butane (model)
  % Methane and n-butane (SRK, PR or PC-SAFT) with kij 0.02, as the example
  % of docs/plugins.md defines them. Not set up.
  CHOOSEAMODEL (model);
  SPECIESCOUNT (2);
  TCPCOMEGA (1, 190.56, 45.99e5, 0.011);
  TCPCOMEGA (2, 425.12, 37.96e5, 0.200);
  if (model >= 400)
    SEGMENTSET (1, 1.0, 3.7039, 150.03);
    SEGMENTSET (2, 2.3316, 3.7086, 222.88);
  end
  NOPAIRCORRECTION (1);
  PAIRCORRECTION (1, 1, 2, 0.02);
end

function Z = z_of (T, P, N, phase = 0)
  % Z of FUGACITY, which returns at least Z and IC.
  [Z, IC] = FUGACITY (T, P, N, phase);
end

function cpa_water_ethanol ()
  % Water (4C) and ethanol (2B) with CPA. Not set up.
  CHOOSEAMODEL (1);
  SPECIESCOUNT (2);
  TCPCOMEGA (1, 647.29, 220.64e5, 0.3443);
  TCPCOMEGA (2, 513.92, 61.48e5, 0.649);
  SRKCORE (1, 14.515, 1017.3, 0.67359);
  SRKCORE (2, 49.11, 2123.8, 0.7369);
  BONDINGSET (1, 22, 69.2, 2003.25);
  BONDINGSET (2, 11, 8.0, 2589.8);
end

function Z = srk_z (T, P, x)
  % Z of methane and n-butane (kij 0.02) by SRK at T [K], P [bar] and mole
  % fractions x: the root of the cubic of lower Gibbs energy.
  R = 83.1446215927544;            % cm3 bar/(mol K)
  Tc = [190.56; 425.12]; Pc = [45.99; 37.96]; w = [0.011; 0.200];
  m = 0.48 + 1.574 * w - 0.176 * w .^ 2;
  a = 0.42748 * R ^ 2 * Tc .^ 2 ./ Pc .* (1 + m .* (1 - sqrt (T ./ Tc))) .^ 2;
  b = 0.08664 * R * Tc ./ Pc;
  aij = sqrt (a * a') .* [1 0.98; 0.98 1];
  x = x(:);
  am = x' * aij * x;
  bm = x' * b;
  A = am * P / (R * T) ^ 2;
  B = bm * P / (R * T);
  r = roots ([1, -1, A - B - B ^ 2, -A * B]);
  r = real (r(abs (imag (r)) < 1e-12 & real (r) > B));
  g = arrayfun (@(Z) x' * (b / bm * (Z - 1) - log (Z - B) - A / B * (2 * aij * x / am - b / bm) * log (1 + B / Z)), r);
  [~, k] = min (g);
  Z = r(k);
end

function bytes = memory_total_bytes ()
  % The machine's memory from /proc/meminfo (Inf when it cannot be read).
  bytes = Inf;
  fid = fopen ("/proc/meminfo", "r");
  if (fid < 0)
    return;
  end
  text = fread (fid, Inf, "char=>char")';
  fclose (fid);
  kb = sscanf (text(strfind (text, "MemTotal:") + 9:end), "%f", 1);
  if (! isempty (kb))
    bytes = kb * 1024;
  end
end
