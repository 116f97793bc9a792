function test_diagram_commands ()
  % The diagram and tension commands in the plug-ins' units on methane and
  % n-hexane with PC-SAFT, and a three-phase diagram of water and n-hexane
  % with CPA: the points of the diagram lines against the
  % saturation commands (an independent route), the output shapes of a
  % diagram without a liquid-liquid line or three-phase point, the defaults
  % and the room of the lines; the tension's profile against the bulk
  % densities from FUGACITY, its output forms and point counts, agreement
  % of the path methods, the collocation tension (CAPILLARY_BETA) against
  % the path, and the library's failures returned as statuses.
  vt_pcsaft_package ();
  PREPARE_PACKAGE ();

  % ---- isotherm at 300 K: methane supercritical, one vapour-liquid line
  out = cell (1, 14);
  [out{:}] = ISOTDIAGRAM (300);
  [X1, W1, P1, XL, WL, PL, X2, W2, P2, X3, W3, P3, NSCRIT, IRES] = out{:};
  vt_check (IRES == 0 && NSCRIT == 2, "isotherm: status 0, only n-hexane subcritical (code 2)");
  vt_check (numel (X1) > 10 && isequal (size (W1), size (X1)) && isequal (size (P1), size (X1)) && columns (X1) == 1,
            "isotherm: line 1 as columns of one length");
  vt_check (all (cellfun (@(a) isequal (size (a), [0 1]), out(4:12))),
            "isotherm: no liquid-liquid line, no second line, no three-phase point (0 x 1 empties)");
  vt_check (isscalar (NSCRIT) && isscalar (IRES), "NSCRIT and IRES are scalars");
  % Each point of the line with distinct phases is the bubble point of its
  % liquid x, with the vapour w as the incipient phase; pressures in Pa.
  far = find (abs (X1 - W1) > 0.05);
  vt_check (numel (far) >= 5, sprintf ("isotherm: %d points with distinct phases", numel (far)));
  for k = far(1:ceil (numel (far) / 6):end)'
    [Pb, LNK, ierr] = BOILPRES (300, [X1(k) 1 - X1(k)], 1.01 * P1(k));
    tag = sprintf ("isotherm point %d at x = %.4f", k, X1(k));
    vt_check (ierr == 0, [tag ": bubble point solved"]);
    vt_near (P1(k), Pb, 1e-6, 0, [tag ": the bubble pressure (Pa)"]);
    y = [X1(k); 1 - X1(k)] .* exp (LNK);
    vt_near (W1(k), y(1), 1e-5, 1e-6, [tag ": the incipient vapour"]);
  end
  % Defaults: step 0.5 and room 100; a small room caps every line.
  same = cell (1, 14);
  [same{:}] = ISOTDIAGRAM (300, 0.5, 100);
  vt_check (isequaln (same, out), "isotherm: defaults are smax 0.5 and npmax 100");
  small = cell (1, 14);
  [small{:}] = ISOTDIAGRAM (300, 0.5, 5);
  vt_check (numel (small{1}) <= 5 && numel (small{1}) >= 1, "isotherm: npmax 5 gives at most 5 points");
  vt_near (small{3}, P1(1:numel (small{3})), 1e-12, 0, "isotherm: the capped line is the start of the full one");

  % ---- isobar at 10 bar: both components below their critical pressures
  [X1, W1, T1, XL, WL, TL, X2, W2, T2, X3, W3, T3, NSCRIT, IRES] = ISOPDIAGRAM (10e5);
  vt_check (IRES == 0 && NSCRIT == 3 && numel (X1) > 10, "isobar: status 0, both subcritical");
  far = find (abs (X1 - W1) > 0.05);
  vt_check (numel (far) >= 5, sprintf ("isobar: %d points with distinct phases", numel (far)));
  for k = far(1:ceil (numel (far) / 6):end)'
    [Tb, LNK, ierr] = BOILTEMP (10e5, [X1(k) 1 - X1(k)], T1(k) + 0.5);
    tag = sprintf ("isobar point %d at x = %.4f", k, X1(k));
    vt_check (ierr == 0, [tag ": bubble point solved"]);
    vt_near (T1(k), Tb, 1e-7, 0, [tag ": the bubble temperature (K)"]);
  end
  % A refused diagram from the library comes back as a status, no error.
  out = cell (1, 14);
  [out{:}] = ISOTDIAGRAM (300, -1);
  vt_check (out{14} == -2 && all (cellfun (@isempty, out(1:12))), "smax -1: the library's refusal as IRES -2, no lines");

  % ---- interfacial tension at the bubble point of the feed at 250 K
  n = [0.3 0.7];
  x = n' / sum (n);
  [st, npcal, denpath, ierr] = CAPILLARY (250, 0, n);
  vt_check (ierr == 0 && st > 0 && st < 50, sprintf ("tension at the bubble point: %g mN/m", st));
  vt_check (npcal == 500 && isequal (size (denpath), [3 500]), "default method: 500 points, nc + 1 rows");
  vt_check (all (diff (denpath(1, :)) > 0), "row 1 is the increasing coordinate z");
  % The ends of the profile are the bulk phases: the feed as liquid and the
  % incipient vapour, each at its density P/(Z R T) in mol/m3.
  [Pb, LNK] = BOILPRES (250, n);
  y = x .* exp (LNK);
  y = y / sum (y);
  [Zl, ICl] = FUGACITY (250, Pb, x, 1);
  [Zv, ICv] = FUGACITY (250, Pb, y, -1);
  vt_check (ICl == 1 && ICv == 1, "liquid and vapour roots at the bubble point");
  R = 8.31446215927544;
  ends = [denpath(2:3, 1) denpath(2:3, end)];
  [~, liquid] = max (sum (ends));
  vt_near (ends(:, liquid), x * Pb / (Zl * R * 250), 1e-6, 0, "the dense end is the liquid feed");
  vt_near (ends(:, 3 - liquid), y * Pb / (Zv * R * 250), 1e-6, 0, "the other end is the incipient vapour");
  % Output forms: one output st; two st and ierr; three without ierr.
  vt_check (CAPILLARY (250, 0, n) == st, "one output: st");
  [st2, ierr2] = CAPILLARY (250, -1e5, n);
  vt_check (st2 == st && ierr2 == 0, "two outputs: st and ierr; a negative P also asks for the bubble point");
  [st3, npcal3, denpath3] = CAPILLARY (250, 0, 2 * n, 11);
  vt_near ([st3 npcal3], [st npcal], 1e-10, 0, "three outputs: st and npcal; amounts of any scale");
  % Point counts: 200 by default for the equal-step tpd path, npmax when given.
  [st1, npcal1, denpath1, ierr1] = CAPILLARY (250, 0, n, 1);
  vt_check (ierr1 == 0 && npcal1 == 200 && columns (denpath1) == 200, "equal-step tpd path: 200 points by default");
  [st8, npcal8, denpath8] = CAPILLARY (250, 0, n, 1, 800);
  vt_check (npcal8 == 800, "equal-step tpd path with npmax 800: 800 points");
  [stg, npcalg, denpathg] = CAPILLARY (250, 0, n, 11, 800);
  vt_check (npcalg == 800, "geometric-mean path with npmax 800: 800 points");
  % The path methods: the two geometric-mean paths give one tension, so do
  % the two tpd paths; the tension is least along the geometric-mean path
  % (the path of gradient theory with geometric-mean cross parameters), and
  % no other path gives less.
  for iopt = [0 1 10 20]
    [sti, ierri] = CAPILLARY (250, 0, n, iopt);
    vt_check (ierri == 0, sprintf ("method %d converged", iopt));
    vt_check (sti >= st * (1 - 5e-3), sprintf ("method %d: no less than the geometric-mean path", iopt));
    s_by(iopt + 1) = sti;
  end
  vt_near (s_by(11), st, 5e-3, 0, "adaptive and equal-step geometric-mean paths agree");
  vt_near (s_by(1), s_by(2), 1e-3, 0, "adaptive and equal-step tpd paths agree");
  % A feed the flash finds single-phase: the library's status, st NaN.
  [stf, ierrf] = CAPILLARY (250, 500e5, n);
  vt_check (ierrf != 0 && isnan (stf), "single phase at 500 bar: status and NaN, no error");
  vt_check (CAPILLARY (250, 0, n) == st, "the package still gives the same tension");
  % ---- CAPILLARY_BETA: the collocation tension with a cross-influence matrix
  [stb, ierrb] = CAPILLARY_BETA (250, 0, n);
  vt_check (ierrb == 0, "collocation tension at the bubble point");
  vt_near (stb, st, 0.02, 0, "collocation agrees with the geometric-mean path");
  vt_check (CAPILLARY_BETA (250, -1e5, 2 * n, zeros (2)) == stb, "one output; zero beta as default; any scale");
  [stc, ierrc] = CAPILLARY_BETA (250, 0, n, [0 0.3; 0.3 0]);
  vt_check (ierrc == 0 && abs (stc / stb - 1) > 1e-3, "beta reaches the library: another cross influence, another tension");
  [stb1, ierrb1] = CAPILLARY_BETA (250, 500e5, n);
  vt_check (ierrb1 == 1 && isnan (stb1), "single phase at 500 bar: status 1 and NaN, no error");
  [stb2, ierrb2] = CAPILLARY_BETA (250, 0, n, [0 NaN; 0 0]);
  vt_check (ierrb2 == -4 && isnan (stb2), "a NaN in beta: the library's refusal as a status");
  vt_check (CAPILLARY_BETA (250, 0, n) == stb, "the package still gives the same collocation tension");
  RELEASE_PACKAGE ();

  % ---- water and n-hexane with CPA: two liquids and a vapour
  vt_water_hexane_package ();
  PREPARE_PACKAGE ();
  [X1, W1, P1, XL, WL, PL, X2, W2, P2, X3, W3, P3, NSCRIT, IRES] = ISOTDIAGRAM (400);
  vt_check (IRES == 0 && NSCRIT == 3, "water and n-hexane at 400 K: status 0, both subcritical");
  vt_check (isscalar (X3) && isscalar (W3) && isscalar (P3) && X3 < W3 && P3 > 1e5 && P3 < 50e5,
            "a three-phase point: scalars, pressure in Pa");
  vt_check (numel (XL) > 1 && numel (X2) > 1, "liquid-liquid and second vapour-liquid lines traced");
  % Every line starts at the three-phase point: the hexane-rich liquid X3 and
  % the water-rich liquid W3 each with the one vapour.
  vt_near ([X1(1) XL(1) WL(1) X2(1)], [X3 X3 W3 W3], 1e-9, 1e-12, "the lines start at the liquids of the three-phase point");
  vt_near ([P1(1) PL(1) P2(1)], [P3 P3 P3], 1e-9, 0, "the lines start at its pressure");
  vt_near (W2(1), W1(1), 1e-9, 1e-12, "one vapour at the three-phase point");
  % The isobar at that pressure finds the same point at 400 K.
  [X1p, W1p, T1p, XLp, WLp, TLp, X2p, W2p, T2p, X3p, W3p, T3p, NSCRITp, IRESp] = ISOPDIAGRAM (P3);
  vt_check (IRESp == 0 && isscalar (T3p), "the isobar through the three-phase point");
  vt_near ([X3p W3p T3p], [X3 W3 400], 1e-6, 1e-8, "the isobar's three-phase point is the isotherm's");
  RELEASE_PACKAGE ();
end
