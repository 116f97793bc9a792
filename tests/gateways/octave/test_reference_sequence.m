function test_reference_sequence ()
  % The documented call sequence through the plug-ins gives the numbers of
  % the same sequence through the C exports (written by the reference
  % program into this test's directory) to 1e-12, with the plug-ins' unit
  % conversions undone: Pa and bar, m3 and cm3, T and P times derivatives.
  file = fullfile (pwd (), "reference.txt");
  status = system (sprintf ('"%s" "%s"', getenv ("VALDRIN_REFERENCE_PROGRAM"), file));
  vt_check (status == 0, "reference program ran");
  ref = read_reference (file);

  vt_cpa_package ();
  PREPARE_PACKAGE ();
  vt_check (ref.cpa.setup == 1, "reference package set up");
  compare (ref.cpa.liquid, 320, 5e5, [2.0 1.0 0.5], 1, "CPA liquid");
  compare (ref.cpa.vapour, 400, 1e5, [0.1 0.2 3.0], -1, "CPA vapour");
  RELEASE_PACKAGE ();

  vt_pcsaft_package ();
  PREPARE_PACKAGE ();
  vt_check (ref.pcsaft.setup == 1, "reference PC-SAFT package set up");
  compare (ref.pcsaft.state, 300, 20e5, [1 2], 0, "PC-SAFT");
  compare_equilibria (ref.pcsaft, [0.3 0.7]);
  compare_diagrams_tension (ref.pcsaft, [0.3 0.7]);
  RELEASE_PACKAGE ();

  % Water and NaCl with eCPA: the water is user component 1, no species
  % being classed as water by an identity.
  vt_ecpa_package ();
  PREPARE_PACKAGE ();
  vt_check (ref.ecpa.setup == 1, "reference eCPA package set up");
  [AW, PHI, GAMMA, VAPP] = ACTIVITY (298.15, 1e5, [0 0.1 1 3]);
  vt_check (all (isfinite ([AW; PHI; GAMMA; VAPP])), "ACTIVITY: numbers with water as user component 1");
  vt_near (AW, ref.ecpa.aw(:), 1e-12, 0, "ACTIVITY: AW");
  vt_near (PHI, ref.ecpa.phi(:), 1e-12, 0, "ACTIVITY: PHI");
  vt_near (GAMMA, ref.ecpa.gamma(:), 1e-12, 0, "ACTIVITY: GAMMA");
  vt_near (VAPP, ref.ecpa.vapp(:), 1e-12, 0, "ACTIVITY: VAPP");
  RELEASE_PACKAGE ();

  % Water and n-hexane with CPA: diagrams with all three lines and a
  % three-phase point.
  vt_water_hexane_package ();
  PREPARE_PACKAGE ();
  w = ref.water_hexane;
  vt_check (w.setup == 1, "reference water and n-hexane package set up");
  vt_check (all ([w.isot.status(1:3) w.isop.status(1:3)] > 1) && abs (w.isot.status(6)) > 1e-16
            && abs (w.isop.status(6)) > 1e-16, "reference diagrams: three lines and a three-phase point each");
  compare_diagram (w.isot, @() ISOTDIAGRAM (400), 1e5, "ISOTDIAGRAM (400), water and n-hexane");
  compare_diagram (w.isop, @() ISOPDIAGRAM (5e5), 1, "ISOPDIAGRAM (5 bar), water and n-hexane");
  RELEASE_PACKAGE ();

  % Ternary diagrams: three mutually immiscible liquids (a three-phase
  % triangle and its tie-line regions), and a gap closing at a plait point.
  vt_three_liquids_package ();
  PREPARE_PACKAGE ();
  vt_check (ref.three_liquids.setup == 1, "reference three-liquid package set up");
  m = ref.three_liquids.map;
  vt_check (m.counts(1) >= 1 && m.counts(2) >= 3, "reference: a triangle and the regions around it");
  compare_ternary (m, 300, 1e5, "TRIANGLEMAP (300 K, 1 bar), three liquids");
  RELEASE_PACKAGE ();

  plait_package ();
  PREPARE_PACKAGE ();
  vt_check (ref.plait.setup == 1, "reference water, ethanol and n-hexane package set up");
  m = ref.plait.map;
  last = m.idx(end) - 1;
  vt_check (m.counts(2) >= 1 && last >= 1 && norm (m.tl_p1(3 * last - 2:3 * last) - m.tl_p2(3 * last - 2:3 * last)) < 1e-6,
            "reference: a region ending at a plait point");
  compare_ternary (m, 298.15, 1.01325e5, "TRIANGLEMAP (298.15 K, 1 atm), plait point");
  RELEASE_PACKAGE ();
end

% One ternary diagram from the plug-in at T and P_pa [Pa] against the
% export's numbers at P_pa / 1e5 bar: the counts, the triangle corners as
% 3 x nr_3p, the region index as a column of nr_tl + 1, the tie-line ends as
% 3 x (idx_tl(end) - 1).
function compare_ternary (m, T, P_pa, label)
  tol = 1e-12;
  [nr_3p, p1, p2, p3, nr_tl, idx_tl, tl_p1, tl_p2] = TRIANGLEMAP (T, P_pa);
  ntri = m.counts(1);
  ntl = m.idx(end) - 1;
  vt_check (nr_3p == ntri && nr_tl == m.counts(2), [label ": nr_3p and nr_tl"]);
  vt_check (isequal (idx_tl, m.idx(:)), [label ": idx_tl, a column of nr_tl + 1"]);
  corners = {p1, m.p1; p2, m.p2; p3, m.p3};
  for k = 1:3
    vt_check (isequal (size (corners{k, 1}), [3 ntri]), sprintf ("%s: corner %d as 3 x nr_3p", label, k));
    vt_near (corners{k, 1}, reshape (corners{k, 2}, 3, ntri), tol, 0, sprintf ("%s: corner %d", label, k));
  end
  ends = {tl_p1, m.tl_p1, "left"; tl_p2, m.tl_p2, "right"};
  for k = 1:2
    vt_check (isequal (size (ends{k, 1}), [3 ntl]), sprintf ("%s: %s ends as 3 x %d", label, ends{k, 3}, ntl));
    vt_near (ends{k, 1}, reshape (ends{k, 2}, 3, ntl), tol, 0, sprintf ("%s: %s ends", label, ends{k, 3}));
  end
end

function plait_package ()
  % Water (4C), ethanol (2B) and n-hexane with CPA, three kij entries. Not
  % set up.
  CHOOSEAMODEL (1);
  SPECIESCOUNT (3);
  TCPCOMEGA (1, 647.29, 220.64e5, 0.3443);
  TCPCOMEGA (2, 513.92, 61.48e5, 0.649);
  TCPCOMEGA (3, 507.6, 30.25e5, 0.301);
  SRKCORE (1, 14.515, 1017.3, 0.67359);
  SRKCORE (2, 49.1, 2124.14, 0.7369);
  SRKCORE (3, 107.89, 2639.86, 0.8313);
  BONDINGSET (1, 22, 69.2, 2003.25);
  BONDINGSET (2, 11, 8.0, 2589.7);
  BONDINGSET (3, 0, 0, 0);
  NOPAIRCORRECTION (3);
  PAIRCORRECTION (1, 1, 2, -0.11);
  PAIRCORRECTION (2, 1, 3, 0.03);
  PAIRCORRECTION (3, 2, 3, 0.01);
end

% Saturation points, envelopes and stability tests of the feed n at 350 K
% and 20 bar, as the reference program computed them.
function compare_equilibria (r, n)
  tol = 1e-12;
  T = 350;
  [P, LNK, ierr] = BOILPRES (T, n);
  vt_near ([P / 1e5, ierr], r.boilpres, tol, 0, "BOILPRES without an estimate");
  vt_near (LNK, r.boilpres_lnK(:), tol, 0, "BOILPRES: ln K");
  [P, LNK, ierr] = BOILPRES (T, n, 50e5);
  vt_near ([P / 1e5, ierr], r.boilpres_guess, tol, 0, "BOILPRES from 50 bar");
  [P, LNK, ierr] = MISTPRES (T, n);
  vt_near ([P / 1e5, ierr], r.mistpres, tol, 0, "MISTPRES");
  vt_near (LNK, r.mistpres_lnK(:), tol, 0, "MISTPRES: ln K");
  [T1, LNK, ierr] = BOILTEMP (20e5, n);
  vt_near ([T1, ierr], r.boiltemp, tol, 0, "BOILTEMP");
  vt_near (LNK, r.boiltemp_lnK(:), tol, 0, "BOILTEMP: ln K");
  [T1, LNK, ierr] = MISTTEMP (20e5, n, 400);
  vt_near ([T1, ierr], r.misttemp_guess, tol, 0, "MISTTEMP from 400 K");
  vt_near (LNK, r.misttemp_guess_lnK(:), tol, 0, "MISTTEMP: ln K");
  vt_check (all ([r.boilpres(2) r.mistpres(2) r.boiltemp(2) r.misttemp_guess(2)] == 0), "reference points converged");

  envelopes = {r.envelope_dew, {n}, "dew side"; r.envelope_bubble, {n, 0, 2e5}, "bubble side"};
  for k = 1:rows (envelopes)
    [e, args, label] = envelopes{k, :};
    [Te, Pe, Type, ierr] = BOUNDARYTRACE (args{:});
    vt_check (numel (Te) == e.status(1) && ierr == e.status(2) && e.status(1) > 10,
              ["BOUNDARYTRACE, " label ": count and status"]);
    vt_near (Te, e.T(:), tol, 0, ["BOUNDARYTRACE, " label ": T"]);
    vt_near (Pe / 1e5, e.P(:), tol, 0, ["BOUNDARYTRACE, " label ": P"]);
    vt_check (isequal (Type, 4 - e.type(:)), ["BOUNDARYTRACE, " label ": point types"]);
  end

  x = n' / sum (n);
  for s = {r.tangent_low, r.tangent_low_trial, "below"; r.tangent_high, r.tangent_high_trial, "above"}'
    [t, trial, label] = s{:};
    [status, tm, TrialComp, ZFactor, info] = TANGENTCHECK (T, t(1) * 1e5, 1, 1, x);
    label = ["TANGENTCHECK " label " the bubble point"];
    vt_check (status == t(2) && info == t(5), [label ": status and info"]);
    vt_near ([tm ZFactor], t([3 4]), tol, 1e-13, [label ": tm and Z"]);
    vt_near (TrialComp, trial, tol, 0, [label ": trial composition (a row)"]);
  end
  vt_check (r.tangent_low(2) == 2 && r.tangent_high(2) == 1, "reference: unstable below, stable above");

  % The flash with the library's phase amounts kept, and normalised.
  f = r.flash;
  vt_check (f(2) == 2 && f(3) == 0, "reference: a two-phase flash");
  [X, B, Ty, ierr] = ISOSPLIT (T, f(1) * 1e5, n, 1);
  vt_near (X, reshape (r.flash_x, 2, 2), tol, 0, "ISOSPLIT: phase compositions");
  vt_near (B, r.flash_beta(:), tol, 0, "ISOSPLIT kept: phase amounts");
  vt_check (isequal (Ty, r.flash_types(:)) && ierr == f(3), "ISOSPLIT: types and status");
  [X, B] = ISOSPLIT (T, f(1) * 1e5, n);
  vt_near (B, r.flash_beta(:) / sum (r.flash_beta), tol, 0, "ISOSPLIT: phase fractions");
end

% The binary diagrams (pressures in Pa on the isotherms) and the interfacial
% tension with its profile, as the reference program computed them.
function compare_diagrams_tension (r, n)
  tol = 1e-12;
  runs = {r.isot, @() ISOTDIAGRAM (300), 1e5, "ISOTDIAGRAM (300)";
          r.isop, @() ISOPDIAGRAM (10e5), 1, "ISOPDIAGRAM (10 bar)";
          r.isot_fine, @() ISOTDIAGRAM (300, 0.2, 300), 1e5, "ISOTDIAGRAM (300, 0.2, 300)"};
  for k = 1:rows (runs)
    [d, fn, yscale, label] = runs{k, :};
    compare_diagram (d, fn, yscale, label);
  end
  vt_check (r.isot_fine.status(1) > r.isot.status(1), "a smaller step traces more points");

  runs = {r.capillary_gm, 0, {}, "CAPILLARY, default method";
          r.capillary_tpd, 0, {0}, "CAPILLARY, adaptive tpd path";
          r.capillary_linear, 20e5, {20, 300}, "CAPILLARY at 20 bar, linear path, 300 points"};
  for k = 1:rows (runs)
    [c, P, extra, label] = runs{k, :};
    vt_check (c.status(3) == 0 && c.status(1) > 0, [label ": reference converged"]);
    [st, npcal, denpath, ierr] = CAPILLARY (250, P, n, extra{:});
    vt_near (st, c.status(1), tol, 0, [label ": st"]);
    vt_check (npcal == c.status(2) && ierr == c.status(3), [label ": npcal and ierr"]);
    vt_near (denpath, reshape (c.denpath, 3, npcal), tol, 1e-9, [label ": profile"]);
  end

  % The collocation tension: the plug-in's default beta is the zero matrix,
  % a given matrix reaches the library column by column, and a one-phase
  % feed gives the library's status with st NaN, no error.
  vt_check (r.beta_default(2) == 0 && r.beta_cross(2) == 0 && r.beta_default(1) > 0,
            "reference collocation tensions converged");
  vt_check (r.beta_one_phase(2) != 0 && isnan (r.beta_one_phase(1)), "reference: one phase at 500 bar, st NaN");
  runs = {r.beta_default, 0, {}, "CAPILLARY_BETA, default beta";
          r.beta_cross, 0, {[0 0.3; 0.3 0]}, "CAPILLARY_BETA, beta_12 = 0.3";
          r.beta_lower, 0, {[0 0; 0.3 0]}, "CAPILLARY_BETA, beta(2,1) only";
          r.beta_one_phase, 500e5, {}, "CAPILLARY_BETA, one phase at 500 bar"};
  for k = 1:rows (runs)
    [c, P, extra, label] = runs{k, :};
    [st, ierr] = CAPILLARY_BETA (250, P, n, extra{:});
    vt_check (ierr == c(2), [label ": ierr"]);
    if (isnan (c(1)))
      vt_check (isnan (st), [label ": st NaN"]);
    else
      vt_near (st, c(1), tol, 0, [label ": st"]);
    end
  end
end

% One binary diagram from the plug-in (fn) against the export's numbers d:
% the line counts, the three lines (y divided by yscale to the library's
% unit), and the three-phase point, whose export order x, y, w the plug-in
% returns as X3, W3 and y3.
function compare_diagram (d, fn, yscale, label)
  tol = 1e-12;
  lines = {"vl1", "ll", "vl2"};
  out = cell (1, 14);
  [out{:}] = fn ();
  vt_check (isequal ([out{13} out{14}], d.status([4 5])), [label ": NSCRIT and IRES"]);
  vt_check (d.status(1) > 10 && d.status(5) >= 0, [label ": reference traced its first line"]);
  for l = 1:3
    vt_check (isequal (size (out{3 * l - 2}), [d.status(l) 1]), sprintf ("%s: line %d has the library's count", label, l));
    vt_near (out{3 * l - 2}, d.([lines{l} "_x"])(:), tol, 0, sprintf ("%s: line %d, x", label, l));
    vt_near (out{3 * l - 1}, d.([lines{l} "_w"])(:), tol, 0, sprintf ("%s: line %d, w", label, l));
    vt_near (out{3 * l} / yscale, d.([lines{l} "_y"])(:), tol, 0, sprintf ("%s: line %d, y", label, l));
  end
  if (abs (d.status(6)) < 1e-16)
    vt_check (all (cellfun (@(a) isequal (size (a), [0 1]), out(10:12))), [label ": no three-phase point, 0 x 1 empties"]);
  else
    vt_near ([out{10} out{11} out{12} / yscale], [d.status(6) d.point3([2 1])], tol, 0, [label ": three-phase point"]);
  end
end

function compare (r, T, P_pa, n, phase, label)
  tol = 1e-12;
  P = P_pa / 1e5;
  [Z, FUG, FUGX, FUGP, FUGT, IC] = FUGACITY (T, P_pa, n, phase);
  vt_near (Z, r.Z, tol, 0, [label ": Z"]);
  vt_check (IC == r.ic && IC != 0, [label ": root"]);
  vt_near (FUG, r.lnphi(:), tol, 1e-14, [label ": ln phi"]);
  vt_near (FUGT / T, r.dlnphidT(:), tol, 1e-16, [label ": d ln phi/dT"]);
  vt_near (FUGP / P, r.dlnphidP(:), tol, 1e-16, [label ": d ln phi/dP"]);
  vt_near (FUGX, reshape (r.dlnphidn, numel (n), numel (n)), tol, 1e-14, [label ": n d ln phi/dn"]);
  [UR, HR, AR, GR, SR, CPR, CVR, DPDV, DPDT, STPM, SRI, RPH] = STATEFUNCS (T, P_pa, n, phase);
  vt_near ([UR HR AR GR SR CPR CVR], r.aux(1:7), tol, 1e-14, [label ": reduced residual properties"]);
  V = r.V;
  vt_near (DPDV, -r.aux(8) * V / P, tol, 0, [label ": -V/P dP/dV"]);
  vt_near (DPDT, r.aux(9) * T / P, tol, 0, [label ": T/P dP/dT"]);
  vt_check (RPH == r.ic, [label ": STATEFUNCS root"]);

  % The Helmholtz derivatives at the volume of the state, in m3.
  [F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN] = RESIDFREE (T, V / 1e6, n);
  vt_near (F, r.F, tol, 1e-14, [label ": F"]);
  vt_near (FV / 1e6, r.FV, tol, 0, [label ": FV"]);
  vt_near (FT, r.FT, tol, 0, [label ": FT"]);
  vt_near (FN, r.FN(:), tol, 1e-14, [label ": FN"]);
  vt_near (FVV / 1e12, r.FVV, tol, 0, [label ": FVV"]);
  vt_near (FVT / 1e6, r.FVT, tol, 0, [label ": FVT"]);
  vt_near (FTT, r.FTT, tol, 0, [label ": FTT"]);
  vt_near (FVN / 1e6, r.FVN(:), tol, 0, [label ": FVN"]);
  vt_near (FTN, r.FTN(:), tol, 0, [label ": FTN"]);
  vt_near (FNN, reshape (r.FNN, numel (n), numel (n)), tol, 1e-14, [label ": FNN"]);

  [ns, CompIdx, SiteSign, SiteFrac] = UNBONDED (T, P_pa, n, phase);
  vt_check (ns == r.ns, [label ": site count"]);
  vt_check (isequal (CompIdx, r.site_comp(:)) && isequal (SiteSign, r.site_sign(:)), [label ": sites"]);
  vt_near (SiteFrac, r.site_frac(:), tol, 0, [label ": site fractions"]);
end

function ref = read_reference (file)
  % Lines "a.b.c count values...": nested fields of a struct.
  ref = struct ();
  fid = fopen (file, "r");
  while (true)
    line = fgetl (fid);
    if (! ischar (line))
      break;
    end
    parts = strsplit (strtrim (line), " ");
    values = str2double (parts(3:end));
    keys = strsplit (parts{1}, ".");
    ref = setfield (ref, keys{:}, values);
  end
  fclose (fid);
end
