function test_saturation_commands ()
  % The saturation, envelope and stability commands in the plug-ins' units
  % on methane and n-hexane with PC-SAFT: each point against an independent
  % route (the inverse saturation command, equal fugacities through
  % FUGACITY, the envelope against the dew and bubble points, the stability
  % test at the bubble point), the output forms, start estimates, the
  % saturation iteration limit and the library's failures returned as
  % statuses.
  vt_pcsaft_package ();
  PREPARE_PACKAGE ();
  n = [0.3 0.7];
  x = n' / sum (n);

  % ---- bubble and dew points by both routes, and equal fugacities
  points = {@BOILPRES, @BOILTEMP, 1, "bubble"; @MISTPRES, @MISTTEMP, -1, "dew"};
  for k = 1:rows (points)
    [at_T, at_P, side, label] = points{k, :};
    for T = [250 300 350]
      [P, LNK, ierr] = at_T (T, n);
      tag = sprintf ("%s point at %g K", label, T);
      vt_check (ierr == 0 && P > 0 && isequal (size (LNK), [2 1]), [tag ": converged"]);
      [T2, LNK2, ierr2] = at_P (P, n);
      vt_near (T2, T, 1e-7, 0, [tag ": the temperature at its pressure"]);
      vt_near (LNK2, LNK, 1e-5, 1e-6, [tag ": the same K-factors"]);
      % The feed and the incipient phase, y = K x (bubble) or x = y / K (dew).
      w = x .* exp (side * LNK);
      vt_near (sum (w), 1, 1e-6, 0, [tag ": the incipient phase sums to 1"]);
      [Zf, FUGf, ICf] = FUGACITY (T, P, x, side);
      [Zw, FUGw, ICw] = FUGACITY (T, P, w, -side);
      vt_check (ICf == 1 && ICw == 1 && Zw * side > Zf * side, [tag ": liquid and vapour roots"]);
      vt_near (log (w) + FUGw, log (x) + FUGf, 0, 1e-6, [tag ": equal fugacities"]);
    end
  end

  % ---- output forms, start estimates, units and composition forms
  [P3, LNK3, ierr3] = BOILPRES (350, n);
  P1 = BOILPRES (350, n);
  vt_check (P1 == P3, "BOILPRES: one output is the pressure");
  [T3, LNKT, ierrT] = BOILTEMP (P3, n);
  vt_check (BOILTEMP (P3, n) == T3 && BOILTEMP (P3, n, 0) == T3 && BOILTEMP (P3, n, -50) == T3,
            "BOILTEMP: a Tguess of 0 or below is no estimate");
  vt_check (BOILPRES (350, n, -1e5) == P3 && BOILPRES (350, n, 0) == P3, "BOILPRES: a negative Pguess is no estimate");
  [Pg, LNKg, ierrg] = BOILPRES (350, n, 70e5);
  vt_check (ierrg == 0, "BOILPRES from 70 bar (Pa in)");
  vt_near (Pg, P3, 1e-8, 0, "BOILPRES: the same point from an estimate");
  [Pc, LNKc] = BOILPRES (350, n');
  vt_check (Pc == P3 && isequal (LNKc, LNK3), "BOILPRES: a column composition");
  [Ps, LNKs, ierrs] = BOILPRES (350, 4 * n);
  vt_near ([Ps; LNKs], [P3; LNK3], 1e-10, 1e-12, "BOILPRES: mole numbers of any scale");
  [Td, LNKd, ierrd] = MISTTEMP (2e5, n, 380);
  vt_near (Td, MISTTEMP (2e5, n), 1e-8, 0, "MISTTEMP: the same point from an estimate");

  % ---- the library's failures come back as statuses, not errors
  [Pf, LNKf, ierrf] = BOILPRES (600, n);   % above the envelope's highest temperature
  vt_check (ierrf != 0 && isnan (Pf) && all (isnan (LNKf)), "BOILPRES above the envelope: status and NaN");
  [Tf, LNKf, ierrf] = MISTTEMP (400e5, n);  % above the cricondenbar
  vt_check (ierrf != 0 && isnan (Tf), "MISTTEMP above the cricondenbar: status and NaN");

  % ---- the iteration limit reaches the solvers; the package stays set up
  COEXISTSETTINGS (50);
  vt_check (RAWPARAMETER (-20, 0) == 50, "COEXISTSETTINGS(50) stores 50");
  % The limit bounds the one-dimensional iteration; the Newton refinement
  % that follows it converges the point all the same.
  COEXISTSETTINGS (1);
  vt_check (RAWPARAMETER (-20, 0) == 1, "COEXISTSETTINGS(1) stores 1");
  [P, LNK, ierr] = BOILPRES (350, n);
  vt_check (ierr == 0, "one step of the iteration, then the refinement: converged");
  vt_near ([P; LNK], [P3; LNK3], 1e-8, 1e-10, "one step of the iteration: the same point");
  COEXISTSETTINGS (100);
  [P, LNK, ierr] = BOILPRES (350, n);
  vt_check (ierr == 0, "the limit restored: converged (no set-up needed)");
  vt_near ([P; LNK], [P3; LNK3], 1e-12, 1e-12, "the limit restored, the same point");

  % ---- phase envelopes: the dew side from 1 bar, the bubble side from 2 bar
  [Td, Pd, Typed, ierrd] = BOUNDARYTRACE (n);
  [Td2, Pd2] = BOUNDARYTRACE (n, 1, 1e5);
  vt_check (isequal (Td2, Td) && isequal (Pd2, Pd), "BOUNDARYTRACE: defaults beta 1 and 1 bar; two outputs");
  [Td1, Pd1] = BOUNDARYTRACE (n, 1);
  vt_check (isequal (Td1, Td) && isequal (Pd1, Pd), "BOUNDARYTRACE with beta given: the start pressure is 1 bar");
  [Td3, Pd3, Typed3] = BOUNDARYTRACE (n);
  vt_check (isequal (Typed3, Typed), "BOUNDARYTRACE: three outputs");
  vt_check (ierrd == 0 && numel (Td) > 50 && isequal (size (Pd), size (Td)) && columns (Td) == 1,
            "dew side traced: count x 1 columns");
  vt_check (Pd(1) == 1e5, "the trace starts at Pinit, in Pa");
  [Tb, Pb, Typeb, ierrb] = BOUNDARYTRACE (n, 0, 2e5);
  vt_check (ierrb == 0 && Pb(1) == 2e5, "bubble side traced from 2 bar");
  vt_check (all (ismember ([Typed; Typeb], -2:3)), "point types within -2..3");
  crit_d = find (Typed == 3);
  crit_b = find (Typeb == 3);
  vt_check (numel (crit_d) == 1 && numel (crit_b) == 1, "one critical point (type 3) on each trace");
  vt_near ([Td(crit_d) Pd(crit_d)], [Tb(crit_b) Pb(crit_b)], 1e-3, 0, "both traces meet at the critical point");
  vt_check (max (Pd) == Pd(Typed == 1) && max (Td) == Td(Typed == 2), "types 1 and 2 at the pressure and temperature maxima");
  % The converged points of the traces up to 5 K before the first extremum
  % are dew and bubble points. (The extrema and the crossings of the
  % temperature grid, 2 K apart, and of the pressure grid, 10 + 3 k bar, are
  % interpolated between converged points.) The envelope traces the feed as
  % one phase: below about 130 K the liquid feed splits into a methane-rich
  % and a hexane-rich liquid (ISOSPLIT), and there it has no bubble point,
  % which BOILPRES reports as a failure.
  for s = {Td, Pd, Typed, @MISTPRES, "dew"; Tb, Pb, Typeb, @BOILPRES, "bubble"}'
    [Te, Pe, Type, at_T, label] = s{:};
    on_grid = abs (Te / 2 - round (Te / 2)) < 1e-9 | abs (mod (Pe / 1e5 - 10 + 1.5, 3) - 1.5) < 1e-9;
    first = find (Type != 0, 1);
    converged = find (! on_grid & Type == 0 & (1:numel (Te))' < first & Te < Te(first) - 5);
    vt_check (numel (converged) >= 4, sprintf ("%s trace: %d converged points", label, numel (converged)));
    for k = converged'
      [P, LNK, ierr] = at_T (Te(k), n, 1.02 * Pe(k));
      [xf, betaf, typesf] = ISOSPLIT (Te(k), Pe(k), n);
      if (numel (betaf) >= 2 && all (typesf == 1) && min (betaf) > 1e-4)
        vt_check (ierr != 0 && isnan (P) && all (isnan (LNK)),
                  sprintf ("%s trace, point %d at %.3f K: two liquids, no %s point", label, k, Te(k), label));
        continue;
      end
      vt_check (ierr == 0, sprintf ("%s trace, point %d: solved", label, k));
      vt_near (P, Pe(k), 1e-9, 0, sprintf ("%s trace, point %d at %.3f K: a %s point", label, k, Te(k), label));
    end
  end
  % A refused trace returns no points and the library's status.
  [Te, Pe, Type, ierr] = BOUNDARYTRACE (n, 1.5);
  vt_check (isequal (size (Te), [0 1]) && isequal (size (Type), [0 1]) && ierr == 4, "beta 1.5: no points, status 4");

  % ---- stability at the bubble pressure and off it
  [Pbub, LNK] = BOILPRES (350, n);
  y = x .* exp (LNK);
  [st, tm, trial, Zy, info] = TANGENTCHECK (350, Pbub, 1, 1, x);
  vt_check (st != 2 && abs (tm) < 1e-7, "the bubble-point liquid is at the limit of stability");
  vt_near (trial, y' / sum (y), 1e-5, 0, "its best trial phase is the incipient vapour");
  vt_check (isequal (size (trial), [1 2]), "TrialComp is a row");
  [Zv, FUGv, ICv] = FUGACITY (350, Pbub, y / sum (y), -1);
  vt_near (Zy, Zv, 1e-5, 0, "the trial's Z is that of the vapour root");
  [st, tm, trial] = TANGENTCHECK (350, 0.7 * Pbub, 1, 1, x);
  vt_check (st == 2 && tm < -1e-3 && trial(1) > x(1), "below the bubble point: unstable, methane-rich trial");
  [st, tm] = TANGENTCHECK (350, 1.5 * Pbub, 1, 1, x);
  vt_check (st == 1 && tm > -1e-10, "above the bubble point: stable");
  % The two phases of the bubble point together are stable.
  st = TANGENTCHECK (350, Pbub, 2, [0.5 0.5], [x y / sum(y)]);
  vt_check (st == 1 || st == 3, "the coexisting pair is stable");
  % A phase without amounts cannot be tested: the library's status, no error.
  [st, tm, trial, Zy, info] = TANGENTCHECK (350, Pbub, 1, 1, [0; 0]);
  vt_check (st == -1 && isnan (tm) && all (isnan (trial)), "a zero composition: status -1 and NaN");
  RELEASE_PACKAGE ();
end
